// Icon group parser for alpha icons: ICO/CUR files and RT_GROUP_ICON + RT_ICON resource data.
// Each image is either a device-independent bitmap (1, 4, 8, 16, 24 or 32 bits per pixel, with its
// AND mask) or a whole PNG file.
#pragma once

#include "imaging/Graphic.h"
#include "imaging/PngImage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct TKIconImage {
    int Width = 0, Height = 0;
    int Bpp = 0; // bits per pixel of the stored image (a PNG image counts its channels × depth, at most 32)
    // Bitmap images: colour bits as blue, green, red, alpha per pixel (whatever the stored depth; below
    // 32 bits the alpha byte is 0), rows bottom row first, Width × Height × 4 bytes.
    std::vector<uint8_t> ColorBits;
    // AND mask: 1 bit per pixel, most significant bit first, rows padded to 4 bytes, bottom row first;
    // a set bit marks a transparent pixel. All zero when the file carries none.
    std::vector<uint8_t> MaskBits;
    size_t MaskRowBytes() const { return size_t((Width + 31) / 32) * 4; }
    bool IsPNG = false;
    std::shared_ptr<TPNGObject> PNG; // the image when IsPNG
    std::vector<uint8_t> Data;       // the image's bytes as stored
    uint16_t HotSpotX = 0, HotSpotY = 0; // cursors only (planes/bit count fields of the entry)
};

class TKIcon : public TGraphic {
public:
    TKIcon() = default;
    // The size of the largest image; 0 without images.
    int Width() const override;
    int Height() const override;
    bool Empty() const override { return FImages.empty(); }

    // An ICO (or CUR) file. EInvalidGraphic on bad data.
    void LoadFromStream(TStream& stream) override;
    // Resource data: the RT_GROUP_ICON bytes and a look-up of an RT_ICON resource by its id
    // (false when missing). EInvalidGraphic on bad data or a missing image.
    void LoadFromResourceData(const uint8_t* group, size_t groupSize,
                              const std::function<bool(uint16_t id, std::vector<uint8_t>& data)>& lookup);
    void SaveToStream(TStream& stream) const override; // an ICO file of the stored images
    std::unique_ptr<TGraphic> Clone() const override;
    void Clear() { FImages.clear(); FCursor = false; }

    int IconCount() const { return int(FImages.size()); }
    const TKIconImage& Images(int index) const { return FImages.at(size_t(index)); }
    bool IsCursor() const { return FCursor; }

private:
    void AddImage(const uint8_t* data, size_t size, uint16_t planes, uint16_t bpp);

    std::vector<TKIconImage> FImages;
    bool FCursor = false;
};
