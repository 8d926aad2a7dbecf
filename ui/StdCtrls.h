// Standard controls: buttons, labels, edits and group boxes.
#pragma once

#include "ui/Forms.h"

// Adds no state or behaviour to TWinControl; it gives button classes a common base type that other
// code can test for.
class TButtonControl : public TWinControl {
public:
    using TWinControl::TWinControl;
};

class TButton : public TButtonControl {
public:
    explicit TButton(TComponent* AOwner);
    ~TButton() override;
    bool Default() const { return FDefault; }
    void SetDefault(bool value);
    bool Cancel() const { return FCancel; }
    void SetCancel(bool value);
    int ModalResult = mrNone;
    void Click() override;

protected:
    void CreateParams(TCreateParams& params) override;
    void WndProc(TMessage& message) override;

private:
    // Separate flags, so one button can hold both; the getters read them without asking the
    // window.
    bool FDefault = false;
    bool FCancel = false;
};

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TTextLayout { tlTop, tlCenter, tlBottom };

class TCustomLabel : public TGraphicControl {
public:
    explicit TCustomLabel(TComponent* AOwner);
    // These are plain public fields: assigning one runs no code, so by itself it neither repaints
    // nor resizes the label, unlike a call to SetAutoSize or SetCaption.
    TAlignment Alignment = taLeftJustify;
    TTextLayout Layout = tlTop;
    bool WordWrap = false;
    bool Transparent = true;
    bool ShowAccelChar = true;
    bool AutoSize() const { return FAutoSize; }
    void SetAutoSize(bool value);
    TWinControl* FocusControl = nullptr;
    void SetCaption(const WideString& text) override;

protected:
    void Paint() override;
    // Draws (or with DT_CALCRECT measures) the caption into rect.
    virtual void DoDrawText(TRect& rect, UINT flags);
    virtual void AdjustBounds();
    void FontChanged() override;
    // Protected, so a derived label can set its starting value without going through SetAutoSize.
    bool FAutoSize = true;
};

class TLabel : public TCustomLabel {
public:
    using TCustomLabel::TCustomLabel;
};

class TCustomEdit : public TWinControl {
public:
    explicit TCustomEdit(TComponent* AOwner);
    bool ReadOnly() const { return FReadOnly; }
    void SetReadOnly(bool value);
    int MaxLength() const { return FMaxLength; }
    void SetMaxLength(int value);
    bool AutoSelect = true;
    bool AutoSize = true;
    void SelectAll();
    // No field here holds the selection, unlike the read-only flag and the length limit.
    int SelStart();
    int SelLength();
    // Goes through SetText, so clearing takes the same path as setting any other text.
    void Clear() { SetText(WideString()); }
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& message) override;
    virtual void Change();

private:
    // Kept in the object, so ReadOnly and MaxLength answer from here, whether or not a window
    // exists.
    bool FReadOnly = false;
    int FMaxLength = 0;
};

class TEdit : public TCustomEdit {
public:
    using TCustomEdit::TCustomEdit;
};

class TGroupBox : public TCustomControl {
public:
    explicit TGroupBox(TComponent* AOwner);

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};
