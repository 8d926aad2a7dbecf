// The pieces the main forms are built from: a field label, a path field with its browse button and
// a push button, each placed on its parent (the form or a group box), which also owns it.
#pragma once

#include "controls/xComboEdit.h"
#include "ui/StdCtrls.h"

#include <tuple>
#include <utility>

// A label 16 high without automatic size.
TLabel* FieldLabel(TWinControl* parent, int left, int top, int width, const WideString& caption);
// A combo edit 21 high.
TxComboEdit* PathField(TWinControl* parent, int left, int top, int width);
// A push button 75 by 25 that takes the focus by Tab.
TButton* FormButton(TWinControl* parent, int left, int top, const WideString& caption);
// A group box with its caption (" Parameters ", " Progress ").
TGroupBox* CaptionedGroup(TWinControl* parent, int left, int top, int width, int height, const WideString& caption);
// A path row: the label at `top` and, 17 below, the path field that the label's access key focuses
// and whose button runs `onBrowse`.
std::pair<TLabel*, TxComboEdit*> PathRow(TWinControl* parent, int left, int top, int width, const WideString& caption,
                                         TNotifyEvent onBrowse);
