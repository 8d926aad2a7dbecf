/*
 * Parses GIF files into frames of palette indices and turns those into colours only when a frame
 * is drawn or converted. LoadFromStream reads the bytes, has Decode walk the blocks, and
 * afterwards keeps the bytes so that SaveToStream can write them back unchanged. Decode collects
 * each graphic control extension as pending values for the next frame, unpacks the frame with
 * DecodeLZW and puts interlaced rows in order. FFrameIndex selects the current frame and is -1
 * when there is none.
 */
#include "imaging/GifImage.h"

#include "imaging/ImageIO.h"

#include <algorithm>
#include <cstring>

using namespace imaging_detail;

namespace {

// Bounds the sum over all frames, since many frames that each pass MaxImagePixels could still
// exhaust memory together. It equals four frames of the largest size.
constexpr int64_t MaxTotalFramePixels = int64_t(1) << 27;
constexpr size_t MaxFrames = 65536;

// Red goes to the low byte and alpha is dropped: 0xFF112233 becomes 0x00332211.
uint32_t ToBGR(TColor32 c) { return uint32_t(RedComponent(c)) | uint32_t(GreenComponent(c)) << 8 | uint32_t(BlueComponent(c)) << 16; }

std::vector<TColor32> ReadColorTable(TReader& r, int sizeBits)
{
    // The field stores the exponent less one: 0 means 2 entries, 7 means 256 entries or 768 bytes.
    // Callers pass three bits, so 256 is the maximum.
    const size_t n = size_t(1) << (sizeBits + 1);
    const uint8_t* p = r.Bytes(n * 3);
    std::vector<TColor32> table(n);
    for (size_t i = 0; i < n; ++i)
        table[i] = Color32(p[3 * i], p[3 * i + 1], p[3 * i + 2]);
    return table;
}

// Concatenated data sub-blocks up to their terminator; fails when the file ends first.
std::vector<uint8_t> ReadSubBlocks(TReader& r)
{
    std::vector<uint8_t> data;
    for (;;) {
        const uint8_t n = r.U8();
        if (n == 0)
            return data;
        const uint8_t* p = r.Bytes(n);
        data.insert(data.end(), p, p + n);
    }
}

void SkipSubBlocks(TReader& r)
{
    // Has to walk the same length bytes as ReadSubBlocks, so that the reader ends just past the
    // terminator, at the next block.
    for (uint8_t n = r.U8(); n != 0; n = r.U8())
        r.Skip(n);
}

// LZW decoding of one frame into out (pixels in stream order). A broken code stream ends the frame
// early, as viewers do; the pixels it did not reach stay 0.
void DecodeLZW(const std::vector<uint8_t>& data, int minCodeSize, std::vector<uint8_t>& out)
{
    // Codes below clear stand for single indices, clear resets the table, eoi ends the data, and
    // learned strings start at eoi + 1. Each learned string is kept as the code of its beginning
    // (prefix) plus one last byte (suffix), with its first byte cached in first.
    const int clear = 1 << minCodeSize, eoi = clear + 1;
    uint16_t prefix[4096];
    uint8_t suffix[4096];
    uint8_t first[4096];
    uint8_t stack[4097];
    for (int i = 0; i < clear && i < 4096; ++i) {
        prefix[i] = 0xFFFF;
        suffix[i] = uint8_t(i);
        first[i] = uint8_t(i);
    }
    // For a minCodeSize of 2, clear is 4, eoi 5, the first free code 6, and codes start 3 bits
    // wide. An old of -1 means that no code has come since the last reset.
    int codeSize = minCodeSize + 1, next = eoi + 1, old = -1;
    uint32_t bits = 0;
    int bitCount = 0;
    size_t pos = 0, outPos = 0;
    const size_t total = out.size();
    while (outPos < total) {
        while (bitCount < codeSize) {
            if (pos >= data.size())
                return;
            // Codes are packed from the low bits up, so new bytes go above those still waiting.
            // Fewer than 12 bits are left here, so 32 are ample.
            bits |= uint32_t(data[pos++]) << bitCount;
            bitCount += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = eoi + 1;
            old = -1;
            continue;
        }
        if (code == eoi)
            return;
        if (old < 0) {
            // The first code after a reset must be a single index, because no string has been
            // learned yet that it could refer to.
            if (code >= clear)
                return;
            out[outPos++] = uint8_t(code);
            old = code;
            continue;
        }
        int c = code;
        size_t depth = 0;
        uint8_t firstByte;
        if (code < next) {
            firstByte = first[code];
        } else if (code == next) {
            // The code may name the very string about to be learned: the previous string plus its
            // own first byte. With minCodeSize 2, codes 1 and 6 give 1, then 1 1. That last byte
            // is pushed first because the stack empties in reverse.
            firstByte = first[old];
            stack[depth++] = firstByte;
            c = old;
        } else {
            return;
        }
        // Follows the prefixes back to a single index, collecting the string from its end to its
        // start.
        while (c >= 0 && c != 0xFFFF) {
            if (depth >= sizeof stack)
                return;
            stack[depth++] = suffix[c];
            c = c < clear ? -1 : prefix[c];
        }
        while (depth > 0 && outPos < total)
            out[outPos++] = stack[--depth];
        // A full table stops growing, while codes go on at 12 bits until a clear code arrives.
        if (next < 4096) {
            prefix[next] = uint16_t(old);
            suffix[next] = firstByte;
            first[next] = first[old];
            ++next;
            // Widens as soon as the next free code no longer fits: once code 7 is assigned, next
            // is 8 and 3-bit codes become 4-bit ones.
            if (next == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        old = code;
    }
}

} // namespace

uint32_t TJvGIFFrame::TransparentColor() const
{
    if (TransparentIndex < 0)
        return NoColor;
    return ToBGR(IndexColor(uint8_t(TransparentIndex)));
}

void TJvGIFFrame::ToBitmap32(TBitmap32& bitmap) const
{
    // Suspends SetSize's notification; the single Changed at the end follows the finished pixels.
    bitmap.BeginUpdate();
    bitmap.SetSize(Width, Height);
    TColor32* out = bitmap.Bits();
    for (size_t i = 0; i < Indices.size() && !bitmap.Empty(); ++i) {
        TColor32 c = IndexColor(Indices[i]);
        // A transparent pixel keeps its palette colour and loses only its alpha.
        out[i] = int(Indices[i]) == TransparentIndex ? (c & 0x00FFFFFFu) : c;
    }
    bitmap.EndUpdate();
    bitmap.Changed();
}

void TJvGIFFrame::DrawTo(TBitmap32& dst, bool transparent, int dx, int dy) const
{
    // 64-bit sums keep a large offset from overflowing when the frame's own position is added.
    const int64_t ox = int64_t(Left) + dx, oy = int64_t(Top) + dy;
    for (int y = 0; y < Height; ++y) {
        const int64_t ty = oy + y;
        if (ty < 0 || ty >= dst.Height())
            continue;
        TColor32* row = dst.ScanLine(int(ty));
        const uint8_t* src = Indices.data() + size_t(y) * size_t(Width);
        for (int x = 0; x < Width; ++x) {
            const int64_t tx = ox + x;
            if (tx < 0 || tx >= dst.Width())
                continue;
            // Skipped pixels leave what dst already shows. The others overwrite it without
            // blending.
            if (transparent && int(src[x]) == TransparentIndex)
                continue;
            row[tx] = IndexColor(src[x]);
        }
    }
    dst.Changed();
}

void TJvGIFImage::Clear()
{
    FScreenWidth = FScreenHeight = 0;
    FBackgroundIndex = 0;
    FLoopCount = -1;
    FFrameIndex = -1;
    FGlobalColors.clear();
    FFrames.clear();
    FOriginal.clear();
}

void TJvGIFImage::SetFrameIndex(int index)
{
    // With 5 frames, 9 selects frame 4 and -3 selects frame 0.
    FFrameIndex = FFrames.empty() ? -1 : std::clamp(index, 0, int(FFrames.size()) - 1);
    Changed();
}

uint32_t TJvGIFImage::BackgroundColor() const
{
    // The index comes straight from the file and may lie past the end of the colour table, or
    // there may be no table.
    if (FGlobalColors.empty() || size_t(FBackgroundIndex) >= FGlobalColors.size())
        return NoColor;
    return ToBGR(FGlobalColors[size_t(FBackgroundIndex)]);
}

bool TJvGIFImage::Transparent() const
{
    // Looks at all frames, whereas TransparentColor answers for the current one alone.
    return std::any_of(FFrames.begin(), FFrames.end(), [](const TJvGIFFrame& f) { return f.TransparentIndex >= 0; });
}

uint32_t TJvGIFImage::TransparentColor() const
{
    if (FFrameIndex < 0 || size_t(FFrameIndex) >= FFrames.size())
        return NoColor;
    return FFrames[size_t(FFrameIndex)].TransparentColor();
}

void TJvGIFImage::LoadFromStream(TStream& stream)
{
    std::vector<uint8_t> file = ReadRest(stream, MaxImageFileBytes);
    ReadOrClear([&] { Decode(file); }, [this] { Clear(); }, "GIF image too large");
    // Stored only after decoding, since Decode begins with Clear, which empties FOriginal.
    FOriginal = std::move(file);
    Changed();
}

void TJvGIFImage::Decode(const std::vector<uint8_t>& file)
{
    // Starts from an empty state because frames are appended and the global colours are set only
    // when the file has them.
    Clear();
    TReader r(file.data(), file.size());
    const uint8_t* sig = r.Bytes(6);
    if (std::memcmp(sig, "GIF87a", 6) != 0 && std::memcmp(sig, "GIF89a", 6) != 0)
        Fail("Not a GIF image");
    FScreenWidth = r.U16LE();
    FScreenHeight = r.U16LE();
    const uint8_t packed = r.U8();
    FBackgroundIndex = r.U8();
    r.Skip(1); // aspect ratio
    if (packed & 0x80)
        FGlobalColors = ReadColorTable(r, packed & 7);

    int pendingDisposal = 0, pendingDelay = 0, pendingTransparent = -1;
    int64_t totalPixels = 0;
    bool ended = false;
    while (!ended) {
        if (r.AtEnd()) {
            if (FFrames.empty())
                Fail("GIF image ends too early");
            break; // a missing trailer after whole frames is common and harmless
        }
        const uint8_t block = r.U8();
        switch (block) {
        case 0x3B: ended = true; break;
        case 0x21: {
            const uint8_t label = r.U8();
            if (label == 0xF9) {
                std::vector<uint8_t> gce = ReadSubBlocks(r);
                if (gce.size() >= 4) {
                    pendingDisposal = (gce[0] >> 2) & 7;
                    // A delay is stored in hundredths of a second, low byte first; times 10 it is
                    // in milliseconds, so the bytes 10, 0 give 100.
                    pendingDelay = (gce[1] | gce[2] << 8) * 10;
                    pendingTransparent = (gce[0] & 1) ? gce[3] : -1;
                }
            } else if (label == 0xFF) {
                std::vector<uint8_t> app = ReadSubBlocks(r);
                // ReadSubBlocks has joined the blocks: 11 bytes of identifier, then the sub-block
                // number 1 at app[11] and the loop count in the next two bytes.
                if (app.size() >= 14 && (std::memcmp(app.data(), "NETSCAPE2.0", 11) == 0 ||
                                         std::memcmp(app.data(), "ANIMEXTS1.0", 11) == 0) && app[11] == 1)
                    FLoopCount = app[12] | app[13] << 8;
            } else {
                SkipSubBlocks(r);
            }
            break;
        }
        case 0x2C: {
            if (FFrames.size() >= MaxFrames)
                Fail("GIF image has too many frames");
            TJvGIFFrame f;
            f.Left = r.U16LE();
            f.Top = r.U16LE();
            f.Width = r.U16LE();
            f.Height = r.U16LE();
            const uint8_t fp = r.U8();
            f.Interlaced = (fp & 0x40) != 0;
            if (fp & 0x80) {
                f.Colors = ReadColorTable(r, fp & 7);
                f.HasLocalColors = true;
            } else {
                f.Colors = FGlobalColors;
            }
            const int minCodeSize = r.U8();
            // The upper limit keeps the first code width within 12 bits and the single-index codes
            // within the 4096-entry tables.
            if (minCodeSize < 1 || minCodeSize > 11)
                Fail("Invalid GIF code size");
            std::vector<uint8_t> data = ReadSubBlocks(r);
            // Both sides can reach 65535, whose product does not fit an int. The limits are
            // checked before the index buffer is allocated.
            const int64_t pixels = int64_t(f.Width) * f.Height;
            totalPixels += pixels;
            if (pixels > MaxImagePixels || totalPixels > MaxTotalFramePixels)
                Fail("GIF image too large");
            f.Disposal = uint8_t(pendingDisposal);
            f.Delay = pendingDelay;
            f.TransparentIndex = pendingTransparent;
            // A control extension applies to one frame only; without this reset the next frame
            // would inherit its delay and transparency.
            pendingDisposal = pendingDelay = 0;
            pendingTransparent = -1;
            std::vector<uint8_t> stream(size_t(pixels), 0);
            DecodeLZW(data, minCodeSize, stream);
            if (!f.Interlaced) {
                f.Indices = std::move(stream);
            } else {
                f.Indices.assign(size_t(pixels), 0);
                // Interlaced rows arrive in four passes. In a frame 8 rows high, stream rows 0 to
                // 7 belong at 0, 4, 2, 6, 1, 3, 5, 7.
                size_t row = 0;
                const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
                for (int pass = 0; pass < 4; ++pass)
                    for (int y = starts[pass]; y < f.Height; y += steps[pass], ++row)
                        std::memcpy(f.Indices.data() + size_t(y) * size_t(f.Width),
                                    stream.data() + row * size_t(f.Width), size_t(f.Width));
            }
            FFrames.push_back(std::move(f));
            break;
        }
        default:
            if (FFrames.empty())
                Fail("Invalid GIF block");
            ended = true; // junk after whole frames: keep what was read
        }
    }
    // A file without a logical screen size shows its frames at their own extent.
    if (FScreenWidth == 0 || FScreenHeight == 0)
        for (const auto& f : FFrames) {
            FScreenWidth = std::max(FScreenWidth, std::min(f.Left + f.Width, 0xFFFF));
            FScreenHeight = std::max(FScreenHeight, std::min(f.Top + f.Height, 0xFFFF));
        }
    // Needed besides the frame checks, since the screen size comes from the header or from frame
    // offsets: a tiny frame far out can still demand a huge screen.
    if (int64_t(FScreenWidth) * FScreenHeight > MaxImagePixels)
        Fail("GIF image too large");
    FFrameIndex = FFrames.empty() ? -1 : 0;
}

void TJvGIFImage::SaveToStream(TStream& stream) const
{
    // Writes the bytes as they were loaded, not a new encoding; an image with none writes nothing.
    if (!FOriginal.empty())
        stream.WriteBuffer(FOriginal.data(), int64_t(FOriginal.size()));
}

void TJvGIFImage::Assign(const TJvGIFImage& source)
{
    if (&source == this)
        return;
    FScreenWidth = source.FScreenWidth;
    FScreenHeight = source.FScreenHeight;
    FBackgroundIndex = source.FBackgroundIndex;
    FLoopCount = source.FLoopCount;
    FFrameIndex = source.FFrameIndex;
    FGlobalColors = source.FGlobalColors;
    FFrames = source.FFrames;
    FOriginal = source.FOriginal;
    Changed();
}

std::unique_ptr<TGraphic> TJvGIFImage::Clone() const
{
    auto copy = std::make_unique<TJvGIFImage>();
    copy->Assign(*this);
    return copy;
}
