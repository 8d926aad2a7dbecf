#include "imaging/GR32_LoadGIF.h"

void GIFToBitmap32(const TJvGIFImage* gif, TBitmap32* bitmap)
{
    if (!gif || !bitmap || gif->Empty())
        return;
    const uint32_t transparent = gif->TransparentColor(); // 0x00BBGGRR or NoColor
    const int index = gif->FrameIndex();
    const TJvGIFFrame* frame = index >= 0 && index < gif->Count() ? &gif->Frames(index) : nullptr;
    bitmap->BeginUpdate();
    try {
        bitmap->SetSize(gif->Width(), gif->Height());
        if (transparent == TJvGIFImage::NoColor) {
            // As any graphic: drawn over black, then made opaque.
            if (frame)
                frame->DrawTo(*bitmap, false);
            bitmap->ResetAlpha(255);
        } else {
            // Drawn over its transparent colour; every pixel of that colour becomes transparent, also
            // those of the picture itself that happen to have it.
            const TColor32 key = 0xFF000000 | (transparent & 0xFF) << 16 | (transparent & 0xFF00) | (transparent >> 16 & 0xFF);
            bitmap->Clear(key);
            if (frame)
                frame->DrawTo(*bitmap, true);
            bitmap->ResetAlpha(255);
            TColor32* p = bitmap->Bits();
            const size_t n = size_t(bitmap->Width()) * size_t(bitmap->Height());
            for (size_t i = 0; i < n; ++i)
                if (p[i] == key)
                    p[i] = key & 0x00FFFFFF;
        }
    } catch (...) {
        bitmap->EndUpdate();
        throw;
    }
    bitmap->EndUpdate();
    bitmap->Changed();
}
