// The skeleton the window programs share: the program block, the main form's common behaviour
// (taskbar button on the form from Vista on, the About item of the system menu, minimising,
// dropped files), the message box helper and the About box.
#pragma once

#include "controls/app/AppUtils.h"
#include "controls/app/FormParts.h"
#include "controls/xForms.h"
#include "controls/xImageEx.h"
#include "imaging/IconImage.h"
#include "ui/ComCtrls.h"
#include "ui/StdCtrls.h"
#include "ui/Threads.h"

#include <shobjidl.h>

#include <vector>

// System menu commands of the main forms.
constexpr UINT IDM_ABOUT_SEPARATOR = 1954;
constexpr UINT IDM_ABOUT = 1956;

// Message box flag words the programs use.
constexpr UINT MB_ERROR_OK = MB_ICONERROR | MB_OK;                               // 16
constexpr UINT MB_INFO_OK = MB_ICONINFORMATION | MB_OK;                          // 64
constexpr UINT MB_QUESTION_YESNO = MB_ICONQUESTION | MB_YESNO | MB_DEFBUTTON2;   // 292
constexpr UINT MB_ERROR_OKCANCEL = MB_ICONERROR | MB_OKCANCEL;                   // 17

// Shows text with the application title as caption, owned by the active window with the
// program's other windows disabled; returns the button pressed (IDOK, IDCANCEL, IDYES, IDNO).
int MsgBox(const WideString& text, UINT flags);

// What the About box shows besides the program's icon.
struct TAboutInfo {
    WideString Title;       // the program's title
    WideString Version;     // "v1.3"
    WideString Description; // one line
    WideString Copyright = u"Copyright \u00A9 Quentara";
};

class TfrmAbout : public TxDialog {
public:
    TfrmAbout(TComponent* AOwner, const TAboutInfo& info);
    TxImageEx* imgIcon;
    TLabel* lblTitle;
    TLabel* Label3;
    TLabel* Label2;
    TLabel* Label4;
    TButton* Button1;

private:
    void FormCreate();
};

// The program's icon group resource "MAINICON", every image with its alpha; nullptr when missing.
std::unique_ptr<TKIcon> LoadMainIcon(HINSTANCE instance);

// The program block's first steps: the application object and, from Vista on, the tool-window
// style on its hidden window so that the main form owns the taskbar button.
void InitializeProgram();
// The command-line arguments as wide strings, without the program's own name.
std::vector<WideString> ProgramArguments();

// The base of the programs' TfrmMain.
class TxMainForm : public TForm {
public:
    explicit TxMainForm(TComponent* AOwner);
    ~TxMainForm() override;

    TAboutInfo AboutInfo;
    // The taskbar progress interface where the system has one (else nullptr).
    ITaskbarList3* TaskbarList() const { return FTaskbarList; }

    // The steps of the main forms' creation, for each program to call in its own order.
    void SetApplicationTitle(const WideString& title);
    void CreateVistaAltFixAndFont();
    void AcceptDroppedFiles();
    // Client width: twice the left edge of the first control block plus its width; height: the
    // bottom of the start button plus 12.
    void SizeToControls(TControl* firstBlock, TControl* startButton);
    void AddAboutToSystemMenu(const WideString& aboutItem);
    void InstallAppMinimize();
    void CreateTaskbarList();
    // All of them in the usual order (the sizing left to the program).
    void StandardFormCreate(const WideString& title, const WideString& aboutItem);

    // An End key press, so that the end of a path put into a field is visible.
    static void PressEndKey(TWinControl* field);

    void btnCloseClick(TObject*) { Close(); }
    void AppMinimize(TObject* sender);

    // The forms that run a job on a thread: the controls a job swaps, named once by the form.
    struct TJobControls {
        TWinControl* Params = nullptr; // every control inside is turned off during a job
        TProgressBar* Progress = nullptr;
        TButton* Start = nullptr;
        TButton* Close = nullptr;
        TButton* Cancel = nullptr;
        WideString SessionReason; // why logoff and shutdown wait while a job runs
    };
    void SetJobControls(const TJobControls& controls) { FJob = controls; }
    // A job's start: bar to 0, Create off, Cancel in Close's place, the parameters off, the
    // taskbar button busy and the application-start cursor. Logoff is refused from here on.
    void ShowJobStarted();
    // The thread that does the job, before it starts: the session's end waits for it.
    void WatchJobThread(const TThread* thread);
    // The first step of the job's end handler: its work is over (the result is still to be shown),
    // so logoff is no longer refused and the session's end has nothing to wait for.
    void JobWorkEnded();
    // Its end: Create on, Close back, the parameters on, the bar repainted where the job left it,
    // the default cursor and no progress on the taskbar button.
    void ShowJobEnded();
    // A job's end behind another window: one flash of the taskbar button's window (the form from
    // Vista on, else the application's).
    void FlashWhenInBackground();
    // A job's progress on the bar and the taskbar button (percent of 100, as given).
    void ShowJobProgress(int percent);
    // Every control inside the parameter group on or off.
    void EnableParams(bool enabled);

protected:
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& message) override;
    // A job runs: drops are ignored (and still released).
    virtual bool Busy() const { return false; }
    // The session ends although a job runs: stop it so that it leaves nothing half-written (also a
    // job whose thread is not made yet: it must not start). The form then waits for the job's thread.
    virtual void EndJobForSession() {}
    // True from the session's end during a job until the job's end has been shown: that end shows no
    // box, nobody is left to answer it, and a job whose thread was not made yet is not started.
    bool SessionEnding() const { return FSessionEnding; }
    // The first dropped name; the program decides what it is good for.
    virtual void FileDropped(const WideString& fileName) {}
    virtual void ShowAbout();

private:
    void WMDropFiles(TMessage& message);
    void WMEndSession(TMessage& message);
    void ForgetJobThread();
    ITaskbarList3* FTaskbarList = nullptr;
    TJobControls FJob;
    bool FSessionEnding = false;
    bool FJobWorking = false;       // from the job's start until its work is over
    HANDLE FJobThread = nullptr;    // the job's thread, to wait for its end
    DWORD FJobThreadId = 0;
};
