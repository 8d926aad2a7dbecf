// Controls of the library: the PNG button (a speed button showing a PNG with alpha).
#pragma once

#include "imaging/PngImage.h"
#include "ui/Buttons.h"

#include <memory>

class TxPngButton : public TSpeedButton {
public:
    explicit TxPngButton(TComponent* AOwner);
    ~TxPngButton() override;
    TPNGObject* PngGlyph() { return FPngGlyph.get(); }
    // Takes a copy of the image.
    void SetPngGlyph(const TPNGObject* png);
    TNotifyEvent OnMouseEnter;
    TNotifyEvent OnMouseLeave;

protected:
    void Paint() override;
    void WndProc(TMessage& message) override;

private:
    void GlyphChanged();
    std::unique_ptr<TPNGObject> FPngGlyph;
    // The grey look of the glyph, made at the first disabled paint after the glyph changed:
    // a disabled field repaints its button on every enable and every expose.
    std::unique_ptr<TPNGObject> FDisabledGlyph;
};

// The start-up of this unit: the short hint pause.
void InitializeControlsUnit();
