// A one-line text field with an ellipsis button inside its border; the button, Alt+Down and F4
// fire OnButtonClick.
#pragma once

#include "controls/xControls.h"
#include "ui/StdCtrls.h"

class TxComboEdit : public TCustomEdit {
public:
    explicit TxComboEdit(TComponent* AOwner);
    ~TxComboEdit() override;
    TNotifyEvent OnButtonClick;
    TWinControl* ButtonPanel() const { return FPanel; }
    TxPngButton* Button() const { return FButton; }
    // The formatting rectangle that keeps the text clear of the button.
    void SetEditRect();

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& message) override;
    void KeyDown(WORD& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;

private:
    void DoButtonClick();
    void LayoutButton();
    void Paste();
    TWinControl* FPanel = nullptr;
    TxPngButton* FButton = nullptr;
};
