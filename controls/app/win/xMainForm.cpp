/*
 * Carries out what the window programs have in common: start-up, message and About boxes, and the
 * main form's window behaviour and job display. From Vista on the form, not the application's
 * hidden window, holds the taskbar button, which is why styles, minimising and flashing depend on
 * the version. A form with a job names its controls through SetJobControls, then calls
 * ShowJobStarted, WatchJobThread, JobWorkEnded and ShowJobEnded in that order. FJobWorking,
 * FJobThread and FSessionEnding carry the job's state between those calls and the window messages
 * that announce the end of the session.
 */
#include "controls/app/xMainForm.h"

#include "controls/xGraphics.h"
#include "controls/xWindows.h"
#include "ui/SysLibs.h"
#include "ui/Threads.h"

#include "rtl/CommandLine.h"

#include <shellapi.h>

#include <memory>

namespace {
// Windows Vista is version 6.0, so XP and Server 2003, both 5.x, give false.
bool VistaOrLater() { return Win32MajorVersion() > 5; }

// The reason the system shows for a window that holds up logoff or shutdown (Vista on).
void SetShutdownBlockReason(HWND wnd, const WideString& reason)
{
    using TCreate = BOOL(WINAPI*)(HWND, LPCWSTR);
    using TDestroy = BOOL(WINAPI*)(HWND);
    // The functions are looked up at run time because user32 has them only from Vista on; linked
    // directly, they would keep the program from loading on older systems. Where they are missing,
    // nothing happens.
    HMODULE user = GetModuleHandleW(L"user32.dll");
    if (!user)
        return;
    // An empty reason means the opposite request: it removes the one set before, which is how
    // JobWorkEnded calls this.
    if (!reason.empty()) {
        if (auto create =
                reinterpret_cast<TCreate>(reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonCreate"))))
            create(wnd, W(reason));
    } else if (auto destroy = reinterpret_cast<TDestroy>(
                   reinterpret_cast<void*>(GetProcAddress(user, "ShutdownBlockReasonDestroy")))) {
        destroy(wnd);
    }
}
} // namespace

int MsgBox(const WideString& text, UINT flags)
{
    return Application->MessageBox(text, Application->Title(), flags);
}

// ---- program block

void InitializeProgram()
{
    Application->Initialize();
    if (VistaOrLater()) {
        HWND app = Application->Handle();
        SetWindowLongPtrW(app, GWL_EXSTYLE, GetWindowLongPtrW(app, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);
    }
}

std::vector<WideString> ProgramArguments()
{
    // Quotes toggle and backslashes are ordinary: "D:\Menus\" stays D:\Menus\.
    std::vector<WideString> args = SplitCommandLine(FromW(GetCommandLineW()));
    // The first item is the program's own name; the check covers an empty list, which has nothing
    // to erase.
    if (!args.empty())
        args.erase(args.begin());
    return args;
}

// ---- About box

std::unique_ptr<TKIcon> LoadMainIcon(HINSTANCE instance)
{
    // The group resource is only a directory of the icon's sizes. LoadFromResourceData gets it
    // together with a callback that fetches an image by its id, from the resources of type 3
    // (RT_ICON).
    HRSRC group = FindResourceW(instance, L"MAINICON", MAKEINTRESOURCEW(14)); // RT_GROUP_ICON
    if (!group)
        return nullptr;
    HGLOBAL data = LoadResource(instance, group);
    auto* bytes = static_cast<const uint8_t*>(LockResource(data));
    if (!bytes)
        return nullptr;
    auto icon = std::make_unique<TKIcon>();
    try {
        icon->LoadFromResourceData(bytes, SizeofResource(instance, group),
                                   [instance](uint16_t id, std::vector<uint8_t>& out) {
                                       HRSRC r = FindResourceW(instance, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(3));
                                       if (!r)
                                           return false;
                                       // Resource memory belongs to the module and is never freed
                                       // here; the bytes are copied into out.
                                       auto* p = static_cast<const uint8_t*>(LockResource(LoadResource(instance, r)));
                                       if (!p)
                                           return false;
                                       out.assign(p, p + SizeofResource(instance, r));
                                       return true;
                                   });
    } catch (const Exception&) {
        // An icon that can't be read counts as a missing one, so callers have only nullptr to test
        // for.
        return nullptr;
    }
    return icon;
}

namespace {
// With a width of 241 from 16, the label leaves 16 on each side of the 273 wide box, so centred
// text is centred in the box.
TLabel* AboutLabel(TfrmAbout* form, int top, const WideString& text)
{
    auto* label = new TLabel(form);
    label->SetAutoSize(false);
    label->SetBounds(16, top, 241, 18);
    label->Alignment = taCenter;
    label->SetCaption(text);
    label->SetParent(form);
    return label;
}
} // namespace

TfrmAbout::TfrmAbout(TComponent* AOwner, const TAboutInfo& info) : TxDialog(AOwner)
{
    SetCaption(u"About");
    BorderStyle = bsDialog;
    BorderIcons = biSystemMenu;
    Position = poOwnerFormCenter;
    Font().SetName(u"Tahoma");
    Font().SetHeight(-11);
    SetClientSize(273, 228);

    imgIcon = new TxImageEx(this);
    imgIcon->SetAutoSize(false);
    imgIcon->SetBounds(105, 8, 64, 64);
    imgIcon->SetCenter(true);
    imgIcon->SetStretch(true);
    imgIcon->SetKeepAspectRatio(true);
    imgIcon->ShowHint = true;
    imgIcon->SetParent(this);

    lblTitle = AboutLabel(this, 88, info.Title);
    // The title gets a font of its own, so that bold stays with this label. FormCreate must then
    // fix that font separately, since a change to the form's font no longer reaches it.
    lblTitle->SetParentFont(false);
    lblTitle->Font().SetName(u"Tahoma");
    lblTitle->Font().SetHeight(-11);
    lblTitle->Font().SetStyle(fsBold);
    Label3 = AboutLabel(this, 108, info.Version);
    Label2 = AboutLabel(this, 136, info.Description);
    Label4 = AboutLabel(this, 160, info.Copyright);

    Button1 = new TButton(this);
    Button1->SetBounds(99, 192, 75, 25);
    Button1->SetCaption(u"OK");
    Button1->SetDefault(true);
    // Being both the default and the cancel button, OK closes the box on Enter and on Esc.
    Button1->SetCancel(true);
    Button1->ModalResult = mrOk;
    Button1->TabStop = true;
    Button1->SetParent(this);
    // Comes last because it works on lblTitle and imgIcon.
    FormCreate();
}

void TfrmAbout::FormCreate()
{
    FixFormFont(this);
    FixFont(lblTitle->Font());
    // Without an icon the picture just stays empty. With one, release() hands the icon over to the
    // picture.
    if (auto icon = LoadMainIcon(GetModuleHandleW(nullptr)))
        SetPictureGraphic(imgIcon->Picture(), icon.release());
}

// ---- main form

TxMainForm::TxMainForm(TComponent* AOwner) : TForm(AOwner)
{
    BorderStyle = bsSingle;
    BorderIcons = biSystemMenu | biMinimize;
    Position = poScreenCenter;
    SetColor(clBtnFace);
    Font().SetName(u"Tahoma");
    Font().SetHeight(-11);
}

TxMainForm::~TxMainForm()
{
    // Closes the thread handle if a job's end never did.
    ForgetJobThread();
    // The handler set by InstallAppMinimize captures this form and would call into freed memory if
    // it stayed. Application is tested first because it may already be gone.
    if (Application && Application->OnMinimize)
        Application->OnMinimize = nullptr;
    if (FTaskbarList)
        FTaskbarList->Release();
}

void TxMainForm::SetApplicationTitle(const WideString& title) { Application->SetTitle(title); }

void TxMainForm::CreateVistaAltFixAndFont()
{
    // The new object isn't kept in a field: the form passed in is its owner.
    new TxVistaAltFix(this);
    FixFormFont(this);
}

// From here on the window gets WM_DROPFILES, which WndProc passes to WMDropFiles.
void TxMainForm::AcceptDroppedFiles() { DragAcceptFiles(Handle(), TRUE); }

void TxMainForm::SizeToControls(TControl* firstBlock, TControl* startButton)
{
    SetClientSize(2 * firstBlock->Left() + firstBlock->Width(), startButton->Top() + startButton->Height() + 12);
}

void TxMainForm::AddAboutToSystemMenu(const WideString& aboutItem)
{
    // FALSE asks for the window's own copy of the system menu, which can be changed without
    // touching other windows.
    HMENU menu = GetSystemMenu(Handle(), FALSE);
    AppendMenuW(menu, MF_SEPARATOR, IDM_ABOUT_SEPARATOR, nullptr);
    AppendMenuW(menu, MF_STRING, IDM_ABOUT, W(aboutItem));
}

void TxMainForm::InstallAppMinimize()
{
    Application->OnMinimize = [this](TObject* sender) { AppMinimize(sender); };
}

// Needs COM initialised on this thread. On any failure FTaskbarList stays nullptr, and the job
// methods test it before each use, so a job runs the same without taskbar progress.
void TxMainForm::CreateTaskbarList()
{
    ITaskbarList3* list = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER,
                                   IID_ITaskbarList3, reinterpret_cast<void**>(&list))) &&
        list) {
        // The object must be initialised before its first use.
        if (SUCCEEDED(list->HrInit()))
            FTaskbarList = list;
        else
            list->Release();
    }
}

// The title is set first, then the steps that work on the form. CreateTaskbarList isn't among
// them: a form that wants progress on its taskbar button calls it itself.
void TxMainForm::StandardFormCreate(const WideString& title, const WideString& aboutItem)
{
    SetApplicationTitle(title);
    CreateVistaAltFixAndFont();
    AcceptDroppedFiles();
    AddAboutToSystemMenu(aboutItem);
    InstallAppMinimize();
}

void TxMainForm::PressEndKey(TWinControl* field)
{
    SendMessageW(field->Handle(), WM_KEYDOWN, VK_END, 0);
}

// SetJobControls must have run before, as the controls are used without a null test.
void TxMainForm::ShowJobStarted()
{
    FJobWorking = true; // before anything here can pump a message
    FJob.Progress->SetPosition(0);
    FJob.Start->SetEnabled(false);
    FJob.Close->SetVisible(false);
    FJob.Cancel->SetVisible(true);
    EnableParams(false);
    if (FTaskbarList)
        FTaskbarList->SetProgressState(Handle(), TBPF_INDETERMINATE);
    Screen->SetCursor(crAppStart);
    SetShutdownBlockReason(Handle(), FJob.SessionReason);
}

// Takes a duplicate of the thread's handle, which the form owns and closes in ForgetJobThread, so
// it stays valid even if the thread object is freed first. A handle left from an earlier job is
// closed before it is replaced.
void TxMainForm::WatchJobThread(const TThread* thread)
{
    ForgetJobThread();
    FJobThread = thread->DuplicateEndHandle();
    FJobThreadId = thread->ThreadID();
}

void TxMainForm::ForgetJobThread()
{
    if (FJobThread)
        CloseHandle(FJobThread);
    FJobThread = nullptr;
    FJobThreadId = 0;
}

void TxMainForm::JobWorkEnded()
{
    // Lets the call be repeated: the job's end handler calls this first, and ShowJobEnded calls it
    // again for handlers that didn't.
    if (!FJobWorking)
        return;
    FJobWorking = false;
    SetShutdownBlockReason(Handle(), WideString());
}

void TxMainForm::ShowJobEnded()
{
    FJob.Start->SetEnabled(true);
    FJob.Close->SetVisible(true);
    FJob.Cancel->SetVisible(false);
    EnableParams(true);
    FJob.Progress->Repaint();
    Screen->SetCursor(crDefault);
    if (FTaskbarList)
        FTaskbarList->SetProgressState(Handle(), TBPF_NOPROGRESS);
    JobWorkEnded();
    ForgetJobThread();
    // Cleared last, so SessionEnding() stays true for the end handler until the form is back in
    // its idle state.
    FSessionEnding = false;
}

void TxMainForm::FlashWhenInBackground()
{
    if (GetForegroundWindow() != Handle())
        FlashWindow(VistaOrLater() ? Handle() : Application->Handle(), TRUE);
}

void TxMainForm::ShowJobProgress(int percent)
{
    FJob.Progress->SetPosition(percent);
    // The first value also ends the indeterminate state set by ShowJobStarted. The percentage is
    // cast to an unsigned type, so it must not be negative.
    if (FTaskbarList)
        FTaskbarList->SetProgressValue(Handle(), static_cast<ULONGLONG>(percent), 100);
}

// Goes through the controls the group lists as its own; the group itself keeps its state. Needs
// FJob.Params to be set.
void TxMainForm::EnableParams(bool enabled)
{
    for (int i = 0; i < FJob.Params->ControlCount(); ++i)
        FJob.Params->Controls(i)->SetEnabled(enabled);
}

void TxMainForm::AppMinimize(TObject*)
{
    if (!VistaOrLater())
        return;
    // The form is shown and the waiting messages are handled before it is minimised as a window of
    // its own. Other handlers may therefore run in between.
    ShowWindow(Handle(), SW_SHOW);
    Application->ProcessMessages();
    ShowWindow(Handle(), SW_MINIMIZE);
}

void TxMainForm::CreateParams(TCreateParams& p)
{
    // The base class fills in the styles first; set earlier, these changes could be overwritten.
    TForm::CreateParams(p);
    if (VistaOrLater()) {
        p.ExStyle &= ~DWORD(WS_EX_TOOLWINDOW);
        p.ExStyle |= WS_EX_APPWINDOW;
    }
}

void TxMainForm::CreateWnd()
{
    TForm::CreateWnd();
    // The program's own icon on the window and its taskbar button; shared icons belong to the
    // system, so a window made again does not leave its old ones behind.
    HINSTANCE instance = GetModuleHandleW(nullptr);
    if (HANDLE big = LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                GetSystemMetrics(SM_CYICON), LR_SHARED))
        SendMessageW(FHandle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    if (HANDLE small = LoadImageW(instance, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                  GetSystemMetrics(SM_CYSMICON), LR_SHARED))
        SendMessageW(FHandle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

void TxMainForm::ShowAbout()
{
    std::unique_ptr<TfrmAbout> about(new TfrmAbout(this, AboutInfo)); // freed also when showing fails
    about->ShowModal();
}

void TxMainForm::WMDropFiles(TMessage& m)
{
    HDROP drop = reinterpret_cast<HDROP>(m.WParam);
    struct Finish {
        HDROP d;
        ~Finish() { DragFinish(d); } // released in every case, the ignored drop included
    } finish{drop};
    // While a job runs the drop is ignored, and finish still releases it on the way out.
    if (Busy())
        return;
    // The whole name, however long: ask for its length first.
    UINT length = DragQueryFileW(drop, 0, nullptr, 0);
    if (length == 0)
        return;
    // The length leaves out the closing null, so a name of 12 characters needs a buffer of 13, and
    // got is 12 again. Only the name at index 0 is taken, even if several files were dropped.
    std::vector<wchar_t> name(size_t(length) + 1, L'\0');
    UINT got = DragQueryFileW(drop, 0, name.data(), length + 1);
    FileDropped(FromW(name.data(), got));
}

// WParam is zero when the session goes on after all, for instance because another program refused;
// the job then continues untouched.
void TxMainForm::WMEndSession(TMessage& m)
{
    // Idle, or the job's work is over and only its result box is open (this may even run inside the
    // job's end handler): nothing is left half-done.
    if (!m.WParam || !FJobWorking)
        return;
    // Until the job's end has been shown: no box then, and a job not yet made is not made.
    FSessionEnding = true;
    EndJobForSession();
    // Only the job's own thread is waited for, its own copy of the handle: the end handler, run by the
    // wait, forgets the form's. Inside one of that thread's synchronised calls (a message pumped by
    // it) the thread can't move on until this returns, so there is no wait then.
    if (!FJobThread)
        return;
    HANDLE thread = nullptr;
    // SYNCHRONIZE is the one right a wait needs. If no copy can be made, the job has been told to
    // stop but isn't waited for.
    if (!DuplicateHandle(GetCurrentProcess(), FJobThread, GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0))
        return;
    TThread::WaitForEnd(thread, FJobThreadId);
    CloseHandle(thread);
}

void TxMainForm::WndProc(TMessage& m)
{
    switch (m.Msg) {
    case WM_SYSCOMMAND: {
        // Compared whole, before the mask below: 1956 would become 1952 and no longer match.
        if (m.WParam == IDM_ABOUT) {
            ShowAbout();
            m.Result = 0;
            return;
        }
        // The system uses the low four bits itself: a double click on the caption arrives as
        // 0xF032 and only matches SC_MAXIMIZE, 0xF030, once they are cleared.
        UINT command = UINT(m.WParam) & 0xFFF0;
        if (VistaOrLater() && (command == SC_MINIMIZE || command == SC_MAXIMIZE || command == SC_RESTORE)) {
            // These commands go straight to the system's own handling, past TForm, so that the
            // form itself is minimised or restored; afterwards the application's window is hidden
            // again.
            m.Result = DefWindowProcW(FHandle, m.Msg, m.WParam, m.LParam);
            ShowWindow(Application->Handle(), SW_HIDE);
            return;
        }
        break;
    }
    case WM_DROPFILES:
        WMDropFiles(m);
        m.Result = 0;
        return;
    case WM_QUERYENDSESSION:
        // No while a job works; once its work is over its result box doesn't hold the session up.
        // Otherwise as the form's Close.
        m.Result = FJobWorking ? FALSE : (Busy() || CloseQuery()) ? TRUE : FALSE;
        return;
    case WM_ENDSESSION:
        WMEndSession(m);
        m.Result = 0;
        return;
    }
    TForm::WndProc(m);
}
