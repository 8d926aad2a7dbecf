// The window in which the programs show hints: no border, a grey frame around a white to light
// blue gradient (the tool-tip colour before Vista), wrapped Unicode text, placed just below the
// visible part of the cursor and kept on the desktop.
#pragma once

#include "ui/Forms.h"

class TxVistaHintWindow : public THintWindow {
public:
    explicit TxVistaHintWindow(TComponent* AOwner);
    void ActivateHint(TRect rect, const AnsiString& hint) override;
    void ActivateHintData(TRect rect, const AnsiString& hint, void* data) override;
    // Measures the text and places itself; the rectangle the application computed is not used.
    void ShowHintAt(const TRect& rect, const WideString& text);

    static constexpr TColor FrameColor = 0x767676;
    static constexpr TColor GradientBegin = 0xFFFFFF;
    static constexpr TColor GradientEnd = 0xF0E5E4;

protected:
    void CreateParams(TCreateParams& params) override;
    void WndProc(TMessage& message) override;
    void Paint() override;

private:
    void EraseBackground(HDC dc);
};

// Makes it the application's hint window class (the control library's start-up).
void InstallVistaHintWindow();
