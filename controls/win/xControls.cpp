/*
 * Draws a speed button whose picture is a PNG, with an optional caption beside it, and sets up the
 * library's hints. Paint composes the button in an off-screen buffer: background, themed or
 * classic frame, caption, then glyph. The frame step settles the rectangle and the pressed offset
 * that the later steps use. Glyph changes go through GlyphChanged, which drops the grey copy that
 * Paint makes on demand.
 */
#include "controls/xControls.h"

#include "controls/xGraphics.h"
#include "controls/xHintWindow.h"
#include "ui/Forms.h"
#include "ui/Themes.h"

TxPngButton::TxPngButton(TComponent* AOwner) : TSpeedButton(AOwner), FPngGlyph(std::make_unique<TPNGObject>())
{
    FPngGlyph->OnChange = [this](TGraphic*) { GlyphChanged(); };
}

void TxPngButton::GlyphChanged()
{
    // The grey picture is derived from the glyph, so a stale one would show the old image on a
    // disabled button.
    FDisabledGlyph.reset();
    Invalidate();
}

TxPngButton::~TxPngButton() = default;

void TxPngButton::SetPngGlyph(const TPNGObject* png)
{
    // Only the button's own picture object is filled; png itself is not stored, and null empties
    // the button.
    if (png)
        FPngGlyph->Assign(*png);
    else
        FPngGlyph->Clear();
    GlyphChanged();
}

void TxPngButton::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case CM_MOUSEENTER:
        TSpeedButton::WndProc(m);
        if (OnMouseEnter)
            OnMouseEnter(this);
        return;
    case CM_MOUSELEAVE:
        TSpeedButton::WndProc(m);
        if (OnMouseLeave)
            OnMouseLeave(this);
        return;
    }
    TSpeedButton::WndProc(m);
}

void TxPngButton::Paint()
{
    TRect client = ClientRect();
    TxDoubleBufferedBitmap buffer(FCanvas.Handle(), FWidth, FHeight);
    TCanvas& canvas = buffer.Canvas();
    canvas.Brush().SetColor(clBtnFace);
    canvas.FillRect(client);

    // Enabled decides the state at paint time. A re-enabled button goes back to checked when it is
    // down in a group, otherwise to up.
    if (!Enabled())
        FState = bsDisabled;
    else if (FState == bsDisabled)
        FState = (FDown && GroupIndex != 0) ? bsExclusive : bsUp;
    bool pressed = FState == bsDown || FState == bsExclusive;

    TRect paintRect = client;
    int offsetX = 0, offsetY = 0;
    bool themedDone = false;
    if (ThemeServices()->ThemesEnabled()) {
        if (FParent && FParent->HandleAllocated()) {
            // The parent's background under the button, in the button's coordinates.
            HDC dc = canvas.Handle();
            POINT old;
            // Shifting the origin lines up the parent's coordinates: for a button at (100, 20),
            // the parent's point (100, 20) lands on the buffer's (0, 0). The old origin must be
            // back before the button itself is drawn.
            OffsetViewportOrgEx(dc, -FLeft, -FTop, &old);
            bool drawn = ThemeServices()->DrawParentBackground(FParent->Handle(), dc, nullptr);
            SetViewportOrgEx(dc, old.x, old.y, nullptr);
            if (!drawn) {
                canvas.Brush().SetColor(FParent->Color());
                canvas.FillRect(client);
            }
        }
        TThemedElement element;
        // Disabled wins over pressed, and pressed over hot. A checked button gets the pressed
        // look, since pressed covers bsExclusive.
        if (!Enabled())
            element = Flat ? TThemedElement::ToolButtonDisabled : TThemedElement::PushButtonDisabled;
        else if (pressed)
            element = Flat ? TThemedElement::ToolButtonPressed : TThemedElement::PushButtonPressed;
        else if (FMouseInControl)
            element = Flat ? TThemedElement::ToolButtonHot : TThemedElement::PushButtonHot;
        else
            element = Flat ? TThemedElement::ToolButtonNormal : TThemedElement::PushButtonNormal;
        if (ThemeServices()->DrawElement(canvas.Handle(), element, client)) {
            paintRect = ThemeServices()->ContentRect(canvas.Handle(), element, client);
            themedDone = true;
        } else {
            // No theme can draw here: the classic frame keeps the button readable.
            UINT state = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pressed ? DFCS_PUSHED : 0);
            DrawFrameControl(canvas.Handle(), paintRect.AsRECT(), DFC_BUTTON, state);
            themedDone = true;
        }
        // A themed button shifts its content only sideways when pressed; the classic look moves it
        // down as well. Both themed paths set themedDone, so the classic block runs only with
        // themes off.
        if (element == TThemedElement::PushButtonPressed || element == TThemedElement::ToolButtonPressed)
            offsetX = 1;
    }
    if (!themedDone) {
        if (!Flat) {
            UINT state = DFCS_BUTTONPUSH | DFCS_ADJUSTRECT | (pressed ? DFCS_PUSHED : 0);
            DrawFrameControl(canvas.Handle(), paintRect.AsRECT(), DFC_BUTTON, state);
        } else {
            // A flat button gets an edge only when pressed, hovered while enabled, or in the
            // designer. The inset below applies with or without the edge, so the content area
            // stays the same.
            if (pressed || (FMouseInControl && FState != bsDisabled) || (ComponentState & csDesigning)) {
                DrawEdge(canvas.Handle(), paintRect.AsRECT(), pressed ? BDR_SUNKENOUTER : BDR_RAISEDINNER,
                         BF_RECT | (Transparent ? 0 : BF_MIDDLE));
            } else if (!Transparent) {
                canvas.Brush().SetColor(FColor);
                canvas.FillRect(paintRect);
            }
            InflateRect(paintRect.AsRECT(), -1, -1);
        }
        if (FState == bsExclusive && (!Flat || !FMouseInControl)) {
            // The checked look: a dither of face and highlight.
            static const WORD dither[8] = {0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA};
            HBITMAP bits = CreateBitmap(8, 8, 1, 1, dither);
            HBRUSH brush = CreatePatternBrush(bits);
            HDC dc = canvas.Handle();
            // A monochrome pattern brush takes its colours from the device context's text and
            // background colours, so both are set before the fill and put back after it.
            COLORREF oldText = SetTextColor(dc, ColorToRGB(clBtnFace));
            COLORREF oldBk = SetBkColor(dc, ColorToRGB(clBtnHighlight));
            ::FillRect(dc, paintRect.AsRECT(), brush);
            SetTextColor(dc, oldText);
            SetBkColor(dc, oldBk);
            DeleteObject(brush);
            DeleteObject(bits);
        }
        if (pressed)
            offsetX = offsetY = 1;
    }

    int glyphW = FPngGlyph->Width();
    int glyphH = FPngGlyph->Height();
    int scale = 1;
    // A picture with a scale of 2 is laid out at half its pixel size: 32 by 32 takes up 16 by 16.
    if (GetGraphicScale(FPngGlyph.get(), scale)) {
        glyphW /= scale;
        glyphH /= scale;
    }

    WideString caption = Caption();
    if (!caption.empty()) {
        TRect textRect = client;
        textRect.Left += glyphW + 10;
        textRect.Right -= 4;
        OffsetRect(textRect.AsRECT(), offsetX, offsetY);
        canvas.Brush().SetStyle(bsClear);
        canvas.Font().Assign(FFont);
        DrawWideText(canvas, caption, textRect, DT_VCENTER | DT_SINGLELINE);
        // With a caption the glyph is centred in a strip of its own: a 16-pixel glyph gets 24
        // pixels, 4 on each side, and the text starts at 26.
        paintRect = client;
        paintRect.Right = paintRect.Left + glyphW + 8;
    }

    if (!FPngGlyph->Empty()) {
        TRect imageRect = Bounds(paintRect.Left + (paintRect.Width() - glyphW) / 2,
                                 paintRect.Top + (paintRect.Height() - glyphH) / 2, glyphW, glyphH);
        OffsetRect(imageRect.AsRECT(), offsetX, offsetY);
        if (FState == bsDisabled) {
            if (!FDisabledGlyph) {
                auto bitmap = GraphicToBitmap32(FPngGlyph.get());
                ColorToGrayscale(*bitmap, *bitmap, true);
                FDisabledGlyph = PNGFromBitmap32(*bitmap);
            }
            DrawGraphic(canvas, FDisabledGlyph.get(), imageRect);
        } else {
            DrawGraphic(canvas, FPngGlyph.get(), imageRect);
        }
    }
}

void InitializeControlsUnit()
{
    InstallVistaHintWindow();
    // Without an Application object there is no hint pause to set.
    if (Application)
        Application->HintShortPause = 50;
}

// Any use of the library brings its start-up along.
extern int ControlsStartupAnchor;
[[gnu::used]] static int* const kStartupAnchor = &ControlsStartupAnchor;
