#include "PageMemory.h"

#include <malloc.h>

#include <atomic>
#include <mutex>

namespace {

// glibc's own starting limit; setting it keeps it from rising.
constexpr int kLargeBlock = 128 * 1024;

} // namespace

void PageMemory::mapLargeBlocksApart()
{
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, kLargeBlock); });
}

void PageMemory::trimNowAndThen()
{
    using Clock = std::chrono::steady_clock;
    static std::atomic<Clock::rep> lastTrim{0};
    const Clock::rep now = Clock::now().time_since_epoch().count();
    Clock::rep last = lastTrim.load();
    if (last != 0 && now - last < Clock::duration(kTrimPeriod).count())
        return;
    // One scanner trims; the others that end their passes at the same moment leave it to it.
    if (lastTrim.compare_exchange_strong(last, now))
        malloc_trim(0);
}
