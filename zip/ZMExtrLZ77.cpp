/*
 * Expands blocks in which a flag byte governs eight items, each either a literal byte or a
 * two-byte reference into a ring of the latest 4096 output bytes. ExpandLZ77 takes the size field
 * straight from the source, then draws the rest through a reader that meters it against count and
 * sends output through a chunk buffer. The result follows from the reader's leftover count first
 * and the number of bytes written second.
 */
#include "zip/ZMExtrLZ77.h"

#include "zipformat/Bytes.h"

#include <array>
#include <cstdint>

namespace {

constexpr int RingSize = 4096;
// References hold absolute ring positions, so writing must start at the slot the packer used, 16
// before the end.
constexpr int RingStart = 0xFF0;

// Buffered reader over the block: the 4-byte size field is counted in count, so input
// ends when 4 bytes remain.
class TBlockReader {
public:
    TBlockReader(TStream& src, int count) : FSrc(src), FRemaining(count) {}

    bool Next(uint8_t& b)
    {
        // A count of 10 therefore yields 6 packed bytes.
        if (FRemaining <= 4)
            return false;
        if (FPos == FLen) {
            int want = FRemaining - 4;
            if (want > static_cast<int>(FBuf.size()))
                want = static_cast<int>(FBuf.size());
            int32_t got = FSrc.Read(FBuf.data(), want);
            if (got <= 0) {
                // the source has ended or failed: nothing more can be consumed
                FRemaining = 0;
                // The leftover of 0 instead of 4 is what makes ExpandLZ77 return -1 for a source
                // that ends early.
                return false;
            }
            FPos = 0;
            FLen = got;
        }
        --FRemaining;
        b = FBuf[static_cast<size_t>(FPos++)];
        return true;
    }
    int Remaining() const { return FRemaining; }

private:
    TStream& FSrc;
    int FRemaining;
    std::array<uint8_t, 4096> FBuf{};
    int FPos = 0;
    int FLen = 0;
};

// Output gathered in chunks so the destination sees few writes.
class TChunkWriter {
public:
    explicit TChunkWriter(TStream& dst) : FDst(dst) {}
    void Put(uint8_t b)
    {
        FBuf[FLen++] = b;
        if (FLen == FBuf.size())
            Flush();
    }
    void Flush()
    {
        if (FLen)
            FDst.WriteBuffer(FBuf.data(), static_cast<int64_t>(FLen));
        FLen = 0;
    }

private:
    TStream& FDst;
    std::array<uint8_t, 8192> FBuf{};
    size_t FLen = 0;
};

} // namespace

int ExpandLZ77(TStream& dst, TStream& src, int count)
{
    uint8_t size[4];
    src.ReadBuffer(size, 4); // a short read is the stream's own error
    const uint32_t expected = zipformat::Get32(size);

    std::array<uint8_t, RingSize> ring{};
    unsigned w = RingStart;
    uint64_t written = 0;
    TBlockReader in(src, count);
    TChunkWriter out(dst);

    auto emit = [&](uint8_t b) {
        ring[w] = b;
        w = (w + 1) & (RingSize - 1);
        out.Put(b);
        ++written;
    };

    uint8_t flags;
    while (in.Next(flags)) {
        bool ended = false;
        for (unsigned mask = 1; mask <= 0x80; mask <<= 1) {
            if (flags & mask) {
                uint8_t b;
                if (!in.Next(b)) {
                    ended = true;
                    break;
                }
                emit(b);
            } else {
                uint8_t b1, b2;
                if (!in.Next(b1) || !in.Next(b2)) {
                    ended = true;
                    break;
                }
                // With b1 = 0x34 and b2 = 0x52, q is 0x34 + 0x500 = 0x534 and len is 2 + 3 = 5;
                // lengths run from 3 to 18.
                unsigned q = b1 + ((b2 & 0xF0u) << 4);
                unsigned len = (b2 & 0x0Fu) + 3;
                // Copied byte by byte because the source may overlap the output: a reference to
                // the newest byte repeats it len times.
                for (unsigned k = 0; k < len; ++k) {
                    emit(ring[q]);
                    q = (q + 1) & (RingSize - 1);
                }
            }
        }
        if (ended)
            break;
    }
    // Comes before the checks, so dst holds the partial output even when -1 or -2 is returned.
    out.Flush();
    if (in.Remaining() != 4)
        return -1;
    return written == expected ? 0 : -2;
}
