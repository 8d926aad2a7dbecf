/*
 * Gathers the image in one buffer and hands it to the target whenever it is full. Put, Zeros and
 * direct reads through Space all end in Commit, which advances the position, flushes and reports
 * progress. The first error sticks and stops further writing. The caller must call Flush at the
 * end for the last partial buffer.
 */
#include "mkisofs/Writer.h"

#include "mkisofs/Calendar.h"
#include "mkisofs/Volume.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace iso {

Writer::Writer(Target& target, Sink& sink, uint64_t total, bool quiet)
    : FTarget(target), FSink(sink), FTotal(total), FQuiet(quiet), FBuffer(1 << 17)
{
    FStart = std::chrono::steady_clock::now();
    FStartWall = std::time(nullptr);
    // Pieces of half a percent keep a small image from jumping over percents: 4,096,000 bytes give
    // 20480 per piece. The clamp keeps a piece between one sector and the whole buffer.
    uint64_t step = total / 200 / SectorSize * SectorSize;
    FChunk = static_cast<size_t>(std::clamp<uint64_t>(step, SectorSize, FBuffer.size()));
}

uint32_t Writer::Lba() const { return static_cast<uint32_t>(FWritten / SectorSize); }

void Writer::Put(const void* data, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (count > 0 && !Failed()) {
        // Never zero here, because Commit empties a full buffer.
        size_t n = std::min({count, FBuffer.size() - FFill, FChunk});
        std::copy_n(p, n, FBuffer.data() + FFill);
        Commit(n);
        p += n;
        count -= n;
    }
}

void Writer::Zeros(uint64_t count)
{
    while (count > 0 && !Failed()) {
        size_t n = static_cast<size_t>(std::min<uint64_t>({count, FBuffer.size() - FFill, FChunk}));
        std::fill_n(FBuffer.data() + FFill, n, uint8_t(0));
        Commit(n);
        count -= n;
    }
}

// At byte 5000 this adds 1144; the outer remainder turns a full 2048 into 0 on a boundary.
void Writer::PadSector() { Zeros((SectorSize - FWritten % SectorSize) % SectorSize); }

// The stream must not be past 'lba' already, as the unsigned difference would wrap.
void Writer::ZerosTo(uint32_t lba) { Zeros(uint64_t(lba) * SectorSize - FWritten); }

void Writer::At(uint32_t lba)
{
    // Lba rounds down, so a position inside the right sector needs the second test.
    if (Lba() != lba || FWritten % SectorSize)
        Fail("internal layout error at sector " + std::to_string(Lba()));
}

uint8_t* Writer::Space(size_t& room)
{
    if (FFill == FBuffer.size())
        Flush();
    room = std::min(FBuffer.size() - FFill, FChunk);
    return FBuffer.data() + FFill;
}

void Writer::Commit(size_t n)
{
    FFill += n;
    FWritten += n;
    if (FFill == FBuffer.size())
        Flush();
    Progress();
}

void Writer::Flush()
{
    if (FFill == 0 || Failed())
        return;
    std::string error;
    // Failed looks for a non-empty text, so a target that gives no reason still needs one.
    if (!FTarget.Write(FBuffer.data(), FFill, error))
        FError = error.empty() ? "can't write the image" : error;
    FFill = 0;
}

void Writer::Fail(std::string error)
{
    if (!Failed())
        FError = std::move(error);
}

void Writer::Progress()
{
    if (FQuiet || FTotal == 0)
        return;
    int whole = static_cast<int>(FWritten * 100 / FTotal);
    if (whole <= FLastPercent)
        return;
    FLastPercent = whole;
    double percent = double(FWritten) * 100.0 / double(FTotal);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - FStart).count();
    // Scales the time so far to the whole: 30 seconds at 25 percent put the finish 120 seconds
    // after the start. FWritten can't be zero, since at least one percent is done here.
    int64_t finish = FStartWall + static_cast<int64_t>(elapsed * double(FTotal) / double(FWritten) + 0.5);
    char when[32], line[96];
    FormatLocal(finish, when);
    std::snprintf(line, sizeof line, "%6.2f%% done, estimate finish %s", percent, when);
    FSink.Line(line);
}

} // namespace iso
