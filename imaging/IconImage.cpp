/*
 * Turns icon and cursor data, from a file or from resources, into a list of decoded images, and
 * writes the list back as a file. Both loaders clear the object, read a directory and hand each
 * image's bytes to AddImage, which decodes a PNG or a bitmap and appends it. FCursor has to be set
 * before the first AddImage call, because it decides whether the two directory words are a hot
 * spot. Saving writes the stored bytes, not the decoded pixels.
 */
#include "imaging/IconImage.h"

#include "imaging/Bitmap32.h"
#include "imaging/ImageIO.h"
#include "imaging/PngFormat.h"

#include <algorithm>
#include <cstring>

using namespace imaging_detail;

namespace {

// Bounds the decoded colours of one bitmap image to 4096 × 4096 × 4 bytes, 64 MiB; PNG images go
// by their own loader's limit.
constexpr int MaxBitmapSide = 4096;
constexpr size_t MaxIconImages = 1024;

} // namespace

int TKIcon::Width() const
{
    int w = 0;
    for (const auto& i : FImages)
        w = std::max(w, i.Width);
    return w;
}

// Taken apart from Width, so the two may come from different images: 16 × 32 and 32 × 16 give 32 ×
// 32.
int TKIcon::Height() const
{
    int h = 0;
    for (const auto& i : FImages)
        h = std::max(h, i.Height);
    return h;
}

// Appends to FImages only as its last step, so an image that fails adds nothing. planes and bpp
// matter only for cursors; size and depth come from the image's own header.
void TKIcon::AddImage(const uint8_t* data, size_t size, uint16_t planes, uint16_t bpp)
{
    TKIconImage img;
    img.Data.assign(data, data + size);
    if (FCursor) {
        img.HotSpotX = planes;
        img.HotSpotY = bpp;
    }
    // The size test comes first so that the comparison stays inside the data.
    if (size >= 8 && std::memcmp(data, PngSignature, 8) == 0) {
        auto png = std::make_shared<TPNGObject>();
        TCustomMemoryStream stream(data, int64_t(size));
        png->LoadFromStream(stream);
        img.IsPNG = true;
        img.Width = png->Width();
        img.Height = png->Height();
        // Indexed by PNG colour type; 1 and 5 do not exist. 16-bit RGBA gives 4 × 16 = 64, which
        // the minimum brings down to 32.
        static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
        img.Bpp = std::min(32, channels[png->Header().ColorType] * png->Header().BitDepth);
        // The PNG carries its own transparency, so the mask marks nothing. Width must be set
        // before MaskRowBytes is asked.
        img.MaskBits.assign(img.MaskRowBytes() * size_t(img.Height), 0);
        img.PNG = std::move(png);
        FImages.push_back(std::move(img));
        return;
    }
    TReader r(data, size);
    const uint32_t headerSize = r.U32LE();
    if (headerSize < 40 || headerSize > size)
        Fail("Invalid icon image header");
    const int32_t width = int32_t(r.U32LE());
    const int32_t doubleHeight = int32_t(r.U32LE());
    r.Skip(2); // planes
    const uint16_t bitCount = r.U16LE();
    const uint32_t compression = r.U32LE();
    r.Skip(12);
    uint32_t colorsUsed = r.U32LE();
    // The stored height counts colour and mask rows together, so 64 means 32 rows. Zero and
    // negative values are refused, which keeps the size sums below from overflowing.
    if (width <= 0 || width > MaxBitmapSide || doubleHeight < 2 || doubleHeight > 2 * MaxBitmapSide)
        Fail("Icon image size out of range");
    if (compression != 0 && !(compression == 3 && (bitCount == 16 || bitCount == 32)))
        Fail("Unsupported icon image compression");
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 16 && bitCount != 24 && bitCount != 32)
        Fail("Unsupported icon image depth");
    const int w = width, h = doubleHeight / 2;
    img.Width = w;
    img.Height = h;
    img.Bpp = bitCount;
    size_t pos = headerSize;
    if (compression == 3 && headerSize == 40)
        pos += 12; // the three colour masks follow a plain header
    std::vector<TColor32> table;
    if (bitCount <= 8) {
        const uint32_t maxColors = 1u << bitCount;
        // Zero stands for a full table: 16 colours at 4 bits.
        if (colorsUsed == 0 || colorsUsed > maxColors)
            colorsUsed = maxColors;
        if (pos + size_t(colorsUsed) * 4 > size)
            Fail("Icon image ends too early");
        // Sized for the depth, not for the stored colours, so that every index a pixel can hold
        // stays inside the table.
        table.resize(maxColors, 0);
        for (uint32_t i = 0; i < colorsUsed; ++i) {
            const uint8_t* q = data + pos + size_t(i) * 4;
            table[i] = Color32(q[2], q[1], q[0], 0);
        }
        pos += size_t(colorsUsed) * 4;
    }
    // Rows are padded to 4 bytes: 17 pixels at 4 bits are 68 bits, so 3 words or 12 bytes.
    const size_t xorRow = ((size_t(w) * bitCount + 31) / 32) * 4;
    const size_t xorSize = xorRow * size_t(h);
    // pos may already be past the end after the colour masks, and the unsigned subtraction would
    // then wrap, so it is tested first.
    if (pos > size || size - pos < xorSize)
        Fail("Icon image ends too early");
    const uint8_t* xorBits = data + pos;
    pos += xorSize;
    img.ColorBits.assign(size_t(w) * size_t(h) * 4, 0);
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = xorBits + size_t(y) * xorRow;
        uint8_t* d = img.ColorBits.data() + size_t(y) * size_t(w) * 4;
        for (int x = 0; x < w; ++x) {
            uint8_t* p = d + size_t(x) * 4;
            switch (bitCount) {
            case 32: std::memcpy(p, s + size_t(x) * 4, 4); break;
            // Only three bytes are copied; alpha stays at the 0 set by assign.
            case 24: std::memcpy(p, s + size_t(x) * 3, 3); break;
            case 16: {
                const unsigned v = s[2 * x] | s[2 * x + 1] << 8;
                // Scales 5 bits to 8: 31 becomes 255, 16 becomes 131.
                p[0] = uint8_t((v & 0x1F) * 255 / 31);
                p[1] = uint8_t(((v >> 5) & 0x1F) * 255 / 31);
                p[2] = uint8_t(((v >> 10) & 0x1F) * 255 / 31);
                break;
            }
            default: {
                // Pixels are packed from the high bit down: at 4 bits, x = 3 starts at bit 12, so
                // byte 1 is shifted by 0 and gives its low half.
                const size_t bit = size_t(x) * bitCount;
                const unsigned index = (s[bit / 8] >> (8 - bitCount - bit % 8)) & ((1u << bitCount) - 1);
                const TColor32 c = table[index];
                p[0] = BlueComponent(c);
                p[1] = GreenComponent(c);
                p[2] = RedComponent(c);
            }
            }
        }
    }
    // Some 32-bit icons leave the AND mask out; their alpha carries the shape.
    const size_t maskSize = img.MaskRowBytes() * size_t(h);
    // pos cannot exceed size here, so the subtraction holds. A 32-bit image with a mask that is
    // cut short is treated as having none.
    if (size - pos >= maskSize)
        img.MaskBits.assign(data + pos, data + pos + maskSize);
    else if (bitCount == 32)
        img.MaskBits.assign(maskSize, 0);
    else
        Fail("Icon mask ends too early");
    FImages.push_back(std::move(img));
}

void TKIcon::LoadFromStream(TStream& stream)
{
    std::vector<uint8_t> file = ReadRest(stream, MaxImageFileBytes);
    Clear();
    ReadOrClear(
        [&] {
            TReader r(file.data(), file.size());
            const uint16_t reserved = r.U16LE(), type = r.U16LE(), count = r.U16LE();
            if (reserved != 0 || (type != 1 && type != 2))
                Fail("Not an icon file");
            if (count == 0 || count > MaxIconImages)
                Fail("Icon file has no images");
            FCursor = type == 2;
            for (uint16_t i = 0; i < count; ++i) {
                TReader e(r.Bytes(16), 16);
                e.Skip(4); // the image's own header gives its size
                const uint16_t planes = e.U16LE(), bpp = e.U16LE();
                const uint32_t bytes = e.U32LE(), offset = e.U32LE();
                // Comparing bytes with what is left after offset avoids adding two 32-bit values
                // that could wrap.
                if (offset > file.size() || bytes > file.size() - offset || bytes == 0)
                    Fail("Icon image outside the file");
                AddImage(file.data() + offset, bytes, planes, bpp);
            }
        },
        [this] { Clear(); }, "Icon too large");
    Changed();
}

void TKIcon::LoadFromResourceData(const uint8_t* group, size_t groupSize,
                                  const std::function<bool(uint16_t, std::vector<uint8_t>&)>& lookup)
{
    Clear();
    ReadOrClear(
        [&] {
            // A null group is read as an empty one and fails at the first word.
            TReader r(group, group ? groupSize : 0);
            const uint16_t reserved = r.U16LE(), type = r.U16LE(), count = r.U16LE();
            if (reserved != 0 || (type != 1 && type != 2))
                Fail("Invalid icon group");
            if (count == 0 || count > MaxIconImages)
                Fail("Icon group has no images");
            FCursor = type == 2;
            for (uint16_t i = 0; i < count; ++i) {
                // Resource entries match the file's 16-byte ones, except that a 2-byte id replaces
                // the 4-byte offset.
                TReader e(r.Bytes(14), 14);
                e.Skip(4); // the image's own header gives its size
                const uint16_t planes = e.U16LE(), bpp = e.U16LE();
                e.Skip(4);
                const uint16_t id = e.U16LE();
                std::vector<uint8_t> data;
                if (!lookup || !lookup(id, data) || data.empty())
                    Fail("Icon image resource missing");
                if (FCursor) {
                    // RT_CURSOR data starts with the hot spot.
                    if (data.size() < 4)
                        Fail("Cursor image too short");
                    // AddImage must see the image header first, so the 4 hot spot bytes are taken
                    // off: 10 0 5 0 gives the spot (10, 5).
                    const uint16_t hx = uint16_t(data[0] | data[1] << 8), hy = uint16_t(data[2] | data[3] << 8);
                    AddImage(data.data() + 4, data.size() - 4, hx, hy);
                } else {
                    AddImage(data.data(), data.size(), planes, bpp);
                }
            }
        },
        [this] { Clear(); }, "Icon too large");
    Changed();
}

void TKIcon::SaveToStream(TStream& stream) const
{
    std::vector<uint8_t> out;
    auto put16 = [&](unsigned v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)}); };
    auto put32 = [&](uint32_t v) { out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); };
    put16(0);
    put16(FCursor ? 2 : 1);
    put16(unsigned(FImages.size()));
    // The first image follows the 6-byte header and the 16-byte entries: with two images it starts
    // at 38.
    uint32_t offset = uint32_t(6 + 16 * FImages.size());
    for (const auto& img : FImages) {
        // A side of 256 does not fit the byte and is written as 0.
        out.push_back(uint8_t(img.Width >= 256 ? 0 : img.Width));
        out.push_back(uint8_t(img.Height >= 256 ? 0 : img.Height));
        // The colour count, 16 at 4 bits; from 8 bits on it would not fit the byte, and 0 is
        // written.
        out.push_back(uint8_t(img.Bpp < 8 ? 1 << img.Bpp : 0));
        out.push_back(0);
        put16(FCursor ? img.HotSpotX : 1);
        put16(FCursor ? img.HotSpotY : unsigned(img.Bpp));
        put32(uint32_t(img.Data.size()));
        put32(offset);
        offset += uint32_t(img.Data.size());
    }
    for (const auto& img : FImages)
        out.insert(out.end(), img.Data.begin(), img.Data.end());
    stream.WriteBuffer(out.data(), int64_t(out.size()));
}

std::unique_ptr<TGraphic> TKIcon::Clone() const
{
    auto copy = std::make_unique<TKIcon>();
    // The byte vectors are copied, but both icons share each PNG object, so a change made to one
    // through the pointer shows in the other.
    copy->FImages = FImages;
    copy->FCursor = FCursor;
    return copy;
}
