/*
 * Makes the standard controls of the main forms, each at its fixed height or size. The parent
 * passed in is also the owner, so callers needn't free what they get back. PathRow joins a label
 * and a path field from the helpers above it into one working row.
 */
#include "controls/app/FormParts.h"

TLabel* FieldLabel(TWinControl* parent, int left, int top, int width, const WideString& caption)
{
    auto* label = new TLabel(parent);
    // Turned off before the bounds and caption are set, so that the caption can't change the width
    // asked for.
    label->SetAutoSize(false);
    label->SetBounds(left, top, width, 16);
    label->SetCaption(caption);
    label->SetParent(parent);
    return label;
}

TxComboEdit* PathField(TWinControl* parent, int left, int top, int width)
{
    auto* edit = new TxComboEdit(parent);
    edit->SetBounds(left, top, width, 21);
    edit->SetParent(parent);
    return edit;
}

TButton* FormButton(TWinControl* parent, int left, int top, const WideString& caption)
{
    auto* button = new TButton(parent);
    button->SetBounds(left, top, 75, 25);
    button->SetCaption(caption);
    button->TabStop = true;
    button->SetParent(parent);
    return button;
}

TGroupBox* CaptionedGroup(TWinControl* parent, int left, int top, int width, int height, const WideString& caption)
{
    auto* group = new TGroupBox(parent);
    group->SetBounds(left, top, width, height);
    group->SetCaption(caption);
    group->SetParent(parent);
    return group;
}

std::pair<TLabel*, TxComboEdit*> PathRow(TWinControl* parent, int left, int top, int width, const WideString& caption,
                                         TNotifyEvent onBrowse)
{
    TLabel* label = FieldLabel(parent, left, top, width, caption);
    // The label is 16 high, so 17 leaves one pixel between them: a row at 17 has its field at 34.
    TxComboEdit* edit = PathField(parent, left, top + 17, width);
    edit->OnButtonClick = std::move(onBrowse);
    label->FocusControl = edit;
    return {label, edit};
}
