// The double-buffered form and the dialog base of the control library.
#pragma once

#include "ui/Forms.h"

// Paints its client area and graphic controls off-screen and puts them on the window in one copy.
class TxDoubleBufferedForm : public TForm {
public:
    using TForm::TForm;

protected:
    void WndProc(TMessage& message) override;
    void Paint() override;
};

// A dialog owned by the window of its owner; without an owner the application owns it.
class TxDialog : public TxDoubleBufferedForm {
public:
    explicit TxDialog(TComponent* AOwner);

protected:
    void CreateParams(TCreateParams& params) override;
};
