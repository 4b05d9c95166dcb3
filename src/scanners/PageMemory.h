#pragma once

#include <chrono>

// How the scanners give the memory of their pages back between passes. Two hundred idle queries
// would otherwise hold a result page and a fetch buffer each through every pause.
class PageMemory
{
public:
    // A scanner frees its page buffers only before a pause at least this long; through a shorter one
    // it keeps them, since freeing and touching them afresh would cost more than holding them.
    static constexpr std::chrono::seconds kReleaseBeforePause{2};

    // From now on every large block (a result page, a fetch buffer) is a mapping of its own, which
    // freeing gives back to the system at once. The allocator would otherwise raise that limit after
    // the first such block and keep later pages in its heaps. Once per process; later calls do nothing.
    static void mapLargeBlocksApart();

    // Gives the allocator's free memory back to the system, at most once per kTrimPeriod across all
    // scanners: every call walks every heap of the process, too dear for each scanner's every pass.
    static void trimNowAndThen();
    static constexpr std::chrono::seconds kTrimPeriod{10};
};
