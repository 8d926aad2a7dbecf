// A small window with the library's controls, for looking at them: two path fields with their
// browse buttons, PNG buttons (normal, flat, disabled, with a caption), a progress bar driven
// by a timer and a track bar.
#include "controls/xComboEdit.h"
#include "controls/xForms.h"
#include "controls/xGraphics.h"
#include "controls/xWindows.h"
#include "ui/ComCtrls.h"
#include "ui/ExtCtrls.h"
#include "ui/StdCtrls.h"

#include <cstdlib>
#include <cstring>

namespace {
// The owner and the parent are separate here: the form owns the label, while the group it sits in
// sets the origin of its position.
TLabel* MakeLabel(TComponent* owner, TWinControl* parent, const char16_t* text, int left, int top)
{
    auto* label = new TLabel(owner);
    label->SetParent(parent);
    label->SetBounds(left, top, 300, 16);
    label->SetCaption(text);
    return label;
}
} // namespace

// Builds the whole window by hand, starts the timers and runs the message loop. Initialize has to
// come before CreateForm, and the command-line switches are read last because they act on the
// finished form and its timer.
int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int)
{
    Application->Initialize();
    Application->SetTitle(u"Controls demo");
    TxDoubleBufferedForm* form = nullptr;
    Application->CreateForm(form);
    form->SetCaption(u"Controls demo");
    form->BorderStyle = bsSingle;
    form->BorderIcons = biSystemMenu | biMinimize;
    form->Position = poScreenCenter;
    FixFormFont(form);

    auto* group = new TGroupBox(form);
    group->SetParent(form);
    group->SetBounds(8, 6, 369, 150);
    group->SetCaption(u" Parameters ");

    auto* label1 = MakeLabel(form, group, u"&Input Folder:", 8, 17);
    auto* input = new TxComboEdit(form);
    input->SetParent(group);
    input->SetBounds(8, 34, 353, 21);
    input->SetText(u"C:\\Users\\Public\\Documents\\Menus");
    label1->FocusControl = input;

    // The second row repeats the first one 46 lower: label at 63 for 17, field at 80 for 34.
    auto* label2 = MakeLabel(form, group, u"&Output SFX File:", 8, 63);
    auto* output = new TxComboEdit(form);
    output->SetParent(group);
    output->SetBounds(8, 80, 353, 21);
    output->SetText(u"C:\\Users\\Public\\Desktop\\Menus.exe");
    label2->FocusControl = output;
    // Only this field has a browse handler; the new caption shows that the click arrived.
    output->OnButtonClick = [form](TObject*) { form->SetCaption(u"Browse clicked"); };

    // One image serves all four buttons. It lives until WinMain returns, which is after the form
    // is deleted, so the pointers handed out stay valid for as long as the buttons exist.
    auto png = LoadPNGResource(GetModuleHandleW(nullptr), u"X_COMBO_EDIT", u"PNG");
    const int buttonTop = 112;
    auto* plain = new TxPngButton(form);
    plain->SetParent(group);
    plain->SetBounds(8, buttonTop, 40, 28);
    plain->SetPngGlyph(png.get());
    auto* flat = new TxPngButton(form);
    flat->SetParent(group);
    flat->SetBounds(56, buttonTop, 40, 28);
    flat->Flat = true;
    flat->SetPngGlyph(png.get());
    auto* disabled = new TxPngButton(form);
    disabled->SetParent(group);
    disabled->SetBounds(104, buttonTop, 40, 28);
    disabled->SetPngGlyph(png.get());
    disabled->SetEnabled(false);
    auto* captioned = new TxPngButton(form);
    captioned->SetParent(group);
    captioned->SetBounds(152, buttonTop, 120, 28);
    captioned->SetPngGlyph(png.get());
    captioned->SetCaption(u"Browse...");

    auto* progressBox = new TGroupBox(form);
    progressBox->SetParent(form);
    progressBox->SetBounds(8, 162, 369, 49);
    progressBox->SetCaption(u" Progress ");
    auto* progress = new TProgressBar(form);
    progress->SetParent(progressBox);
    progress->SetBounds(8, 21, 353, 17);
    progress->SetPosition(40);

    auto* track = new TTrackBar(form);
    track->SetParent(form);
    track->SetBounds(16, 218, 337, 23);
    track->SetRange(0, 9);
    track->SetThumbLength(15);
    track->SetPosition(5);

    auto* start = new TButton(form);
    start->SetParent(form);
    start->SetBounds(94, 250, 75, 25);
    start->SetCaption(u"C&reate");
    start->SetDefault(true);
    auto* close = new TButton(form);
    close->SetParent(form);
    close->SetBounds(216, 250, 75, 25);
    close->SetCaption(u"&Close");
    close->SetCancel(true);
    close->OnClick = [form](TObject*) { form->Close(); };
    // Follows the layout of the group and the buttons: 8 + 369 + 8 = 385 wide and 250 + 25 + 12 =
    // 287 high.
    form->SetClientSize(385, 287);

    auto* timer = new TTimer(form);
    timer->SetInterval(100);
    // Adds 5 every 100 ms and starts again at 0 after 100 has been shown. From 40 the bar is full
    // after 12 ticks and back at 0 on the 13th; a full round then takes 21 ticks, about 2.1
    // seconds.
    timer->OnTimer = [progress](TObject*) { progress->SetPosition(progress->Position() >= 100 ? 0 : progress->Position() + 5); };
    timer->SetEnabled(true);

    // "--still" keeps the progress bar at 40 % for screenshots; "--exit-after N" closes after N ms.
    if (std::strstr(commandLine, "--still"))
        timer->SetEnabled(false);
    // The switches are searched for as plain text anywhere in the command line, so their order
    // doesn't matter, but exactly one space must stand before the number.
    if (const char* after = std::strstr(commandLine, "--exit-after ")) {
        auto* quit = new TTimer(form);
        // 13 is the length of "--exit-after " with its space, so atoi starts at the number:
        // "--exit-after 3000" closes the form after 3 seconds.
        quit->SetInterval(static_cast<unsigned>(std::atoi(after + 13)));
        quit->OnTimer = [form](TObject*) { form->Close(); };
        quit->SetEnabled(true);
    }
    Application->Run();
    // Run has returned by now, so no timer or click handler can still use the form. Deleting it
    // also frees the controls and timers that were created with it as owner.
    delete form;
    return 0;
}
