// The one-pass page cleanup must equal the ordered replacement passes on any bytes.

#include "services/TextCleanup.h"
#include "support/CleanupReference.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray fast = input;
    cleanPageText(fast);
    if (fast != CleanupReference::cleanPageText(input))
        std::abort();
    return 0;
}
