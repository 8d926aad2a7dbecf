// Forms, the application object and the screen object.
#pragma once

#include "ui/Controls.h"

#include <map>

enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow };
enum TPosition { poDesigned, poScreenCenter, poOwnerFormCenter, poMainFormCenter };
constexpr unsigned biSystemMenu = 1, biMinimize = 2, biMaximize = 4;
enum TCloseAction { caNone, caHide, caFree, caMinimize };
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7;

class TButtonControl;

class TCustomForm : public TWinControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;

    TCanvas& Canvas() { return FCanvas; }
    TBorderStyle BorderStyle = bsSizeable;
    unsigned BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TPosition Position = poDesigned;

    void SetClientSize(int width, int height) override;
    void SetVisible(bool visible) override;
    int ShowModal();
    void Close();
    bool CloseQuery();
    int ModalResult = mrNone;
    bool Modal() const { return FModal; }

    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* control);
    // Moves the focus to the next (or previous) control in tab order.
    void SelectNext(TWinControl* current, bool forward);

    // The buttons that Enter and Escape press.
    TButtonControl* DefaultButton = nullptr;
    TButtonControl* CancelButton = nullptr;

    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnPaint;
    TNotifyEvent OnActivate;
    std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;

protected:
    friend class TWinControl;
    void CreateParams(TCreateParams& params) override;
    void CreateWnd() override;
    void WndProc(TMessage& message) override;
    void PaintWindow(HDC dc) override;
    virtual void Paint();
    void PlaceWindow();

public:
    // Alt+letter: focuses the control of a label with that mnemonic, or clicks such a button.
    bool DialogChar(char16_t key);

    TCanvas FCanvas;
    TWinControl* FActiveControl = nullptr;
    bool FModal = false;
    bool FPlaced = false;
};

class TForm : public TCustomForm {
public:
    using TCustomForm::TCustomForm;
};

class TScreen : public TComponent {
public:
    TScreen();
    int FormCount() const { return static_cast<int>(FForms.size()); }
    TCustomForm* Forms(int index) const { return FForms[index]; }
    TCustomForm* ActiveForm();
    // Installed font families (or the names a test set, ui/Environment.h).
    const std::vector<WideString>& Fonts();
    bool FontInstalled(const WideString& name);
    HCURSOR Cursors(TCursor cursor);
    void SetCursors(TCursor cursor, HCURSOR handle);
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor cursor);
    int Width() const { return GetSystemMetrics(SM_CXSCREEN); }
    int Height() const { return GetSystemMetrics(SM_CYSCREEN); }
    int PixelsPerInch() const;
    TFont& HintFont() { return FHintFont; }

private:
    friend class TCustomForm;
    std::vector<TCustomForm*> FForms;
    std::vector<WideString> FFonts;
    bool FFontsRead = false;
    std::map<TCursor, HCURSOR> FCursors;
    TCursor FCursor = crDefault;
    TFont FHintFont;
};

class THintWindow : public TCustomControl {
public:
    explicit THintWindow(TComponent* AOwner);
    virtual void ActivateHint(TRect rect, const AnsiString& hint);
    virtual void ActivateHintData(TRect rect, const AnsiString& hint, void* data);
    virtual TRect CalcHintRect(int maxWidth, const AnsiString& hint, void* data);
    void ReleaseHandle();

protected:
    void CreateParams(TCreateParams& params) override;
    void Paint() override;
};
using THintWindowClass = std::function<THintWindow*(TComponent* AOwner)>;
// The window in which the application shows hints.
extern THintWindowClass HintWindowClass;

// What the application hands to its hint window as data: HintData points at the record itself.
struct THintInfo {
    TControl* HintControl = nullptr;
    THintWindowClass HintWindowClass;
    AnsiString HintStr;
    void* HintData = nullptr;
    TPoint CursorPos;
};

using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;
using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Starts COM for the window thread (once) and creates the hidden application window.
    void Initialize();
    HWND Handle();
    const WideString& Title() const { return FTitle; }
    void SetTitle(const WideString& title);
    TCustomForm* MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm* form) { FMainForm = form; }
    template <class T> void CreateForm(T*& reference)
    {
        reference = new T(this);
        if (!FMainForm)
            FMainForm = reference;
    }
    // Shows the main form and handles messages until the program ends.
    void Run();
    void Terminate();
    bool Terminated() const { return FTerminated; }
    void ProcessMessages();
    // Handles one message, or idles and waits for one.
    void HandleMessage();
    // One idle pass (idle events, queued synchronised calls) without waiting; true when idle.
    bool DoIdle();
    void Minimize();
    void Restore();
    int MessageBox(const WideString& text, const WideString& caption, UINT flags);
    void HandleException(TObject* sender, const std::exception* e);

    bool ShowHint = true;
    int HintPause = 500;
    int HintShortPause = 0;
    int HintHidePause = 2500;
    bool HintShortCuts = true;
    void CancelHint();

    TNotifyEvent OnMinimize;
    TNotifyEvent OnRestore;
    TIdleEvent OnIdle;
    TExceptionEvent OnException;

    // Runs queued synchronised calls of worker threads (also done by the window itself).
    static bool CheckSynchronize();

private:
    friend class TApplicationEvents;
    friend class TWinControl;
    friend class TControl;
    friend LRESULT CALLBACK AppWndProc(HWND, UINT, WPARAM, LPARAM);
    bool ProcessMessage(MSG& msg);
    void Idle();
    void DoMouseMove(HWND wnd, LPARAM lParam);
    void HintTimerExpired();
    void ShowHintFor(TControl* control);

    HWND FHandle = nullptr;
    WideString FTitle;
    TCustomForm* FMainForm = nullptr;
    bool FTerminated = false;
    bool FComStarted = false;
    std::vector<class TApplicationEvents*> FEvents;
    TControl* FMouseControl = nullptr;
    TControl* FCaptureControl = nullptr;
    TControl* FHintControl = nullptr;
    THintWindow* FHintWindow = nullptr;
    bool FHintActive = false;
    DWORD FLastHintHidden = 0;
    THintInfo FHintInfo;
};

class TApplicationEvents : public TComponent {
public:
    explicit TApplicationEvents(TComponent* AOwner);
    ~TApplicationEvents() override;
    TIdleEvent OnIdle;
};

extern TApplication* Application;
extern TScreen* Screen;
