// The tool's output as it may come: any bytes, cut into lines, each line read for progress.
#include "tessaly/ConsoleApp.h"
#include "tessaly/MkIsoJob.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the decimal separator and the block size of the reads.
    const char separator = (data[0] & 1) ? ',' : '.';
    const size_t block = 1 + data[0] % 64;
    TConsoleLines list;
    size_t calls = 0;
    TLineCutter cutter(&list,
                       [&](TProcessHandle, const AnsiString& line) {
                           ++calls;
                           if (line.size() > TLineCutter::MaxLine)
                               __builtin_trap();
                           if (auto percent = LineProgress(line, separator))
                               (void)ClampPercent(*percent);
                       },
                       nullptr);
    for (size_t i = 1; i < size; i += block)
        cutter.Feed(reinterpret_cast<const char*>(data + i), std::min(block, size - i));
    cutter.Finish();
    if (list.size() > calls)
        __builtin_trap();
    return 0;
}
