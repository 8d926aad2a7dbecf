// Components and controls: owners free what they own, parents show what they hold.
// Every window of the framework goes through one static window procedure that finds its
// control, runs the control's WindowProc (replaceable, so components can hook a form) and
// lets no exception escape into Windows.
#pragma once

#include "ui/Graphics.h"

#include <vector>

// One record passes by reference through all handlers of a message, so each sees the changes of
// those before it, and Result carries the answer back.
struct TMessage {
    UINT Msg = 0;
    WPARAM WParam = 0;
    LPARAM LParam = 0;
    LRESULT Result = 0;
};
using TWndMethod = std::function<void(TMessage&)>;

// Framework messages: notifications among controls, and Windows notifications reflected
// from the parent window to the control they are about.
constexpr UINT CM_BASE = 0xB000;
// The numbers lie between WM_APP (0x8000) and the registered messages (from 0xC000), so they clash
// with neither system nor registered ones. A new one needs an offset not yet taken; they are not
// listed in order.
constexpr UINT CM_ENABLEDCHANGED = CM_BASE + 3;
constexpr UINT CM_FONTCHANGED = CM_BASE + 4;
constexpr UINT CM_TEXTCHANGED = CM_BASE + 18;
constexpr UINT CM_MOUSEENTER = CM_BASE + 19;
constexpr UINT CM_MOUSELEAVE = CM_BASE + 20;
constexpr UINT CM_ENTER = CM_BASE + 10;
constexpr UINT CM_EXIT = CM_BASE + 11;
constexpr UINT CM_VISIBLECHANGED = CM_BASE + 9;
constexpr UINT CN_BASE = 0xBC00;
// A reflected message keeps its Windows number on top of CN_BASE: WM_COMMAND, 0x0111, becomes
// 0xBD11. A control can so tell a notification about itself from a WM_COMMAND sent by its own
// children.
constexpr UINT CN_COMMAND = CN_BASE + WM_COMMAND;
constexpr UINT CN_NOTIFY = CN_BASE + WM_NOTIFY;
constexpr UINT CN_HSCROLL = CN_BASE + WM_HSCROLL;
constexpr UINT CN_VSCROLL = CN_BASE + WM_VSCROLL;
constexpr UINT CN_CTLCOLOREDIT = CN_BASE + WM_CTLCOLOREDIT;
constexpr UINT CN_CTLCOLORSTATIC = CN_BASE + WM_CTLCOLORSTATIC;
constexpr UINT CN_CTLCOLORBTN = CN_BASE + WM_CTLCOLORBTN;

using TShiftState = uint16_t;
// Bits to be combined: Shift held with the left button down is 1 | 8 = 9.
constexpr TShiftState ssShift = 1, ssAlt = 2, ssCtrl = 4, ssLeft = 8, ssRight = 16, ssMiddle = 32;
TShiftState KeyboardShiftState();
enum TMouseButton { mbLeft, mbRight, mbMiddle };
using TMouseEvent = std::function<void(TObject* Sender, TMouseButton, TShiftState, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, WORD& Key, TShiftState)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char16_t& Key)>;

using TCursor = int;
// These are numbers, not handles; TScreen::Cursors turns one into an HCURSOR.
constexpr TCursor crDefault = 0, crArrow = -2, crCross = -3, crIBeam = -4, crHourGlass = -11,
                  crNo = -18, crAppStart = -19, crHandPoint = -21;

enum TComponentStateBit : unsigned { csLoading = 1, csDesigning = 2, csDestroying = 4 };

// Since an owner frees its components, one that is given an owner must be made with new, as
// TApplication::CreateForm does.
class TComponent : public TObject {
public:
    explicit TComponent(TComponent* AOwner);
    ~TComponent() override;
    TComponent* Owner() const { return FOwner; }
    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // The index is not checked; it must be from 0 to ComponentCount() - 1.
    TComponent* Components(int index) const { return FComponents[index]; }
    unsigned ComponentState = 0;
    WideString Name;

protected:
    // Frees every owned component, the last made first.
    void DestroyComponents();

private:
    TComponent* FOwner;
    std::vector<TComponent*> FComponents;
};

// Control style and state bits.
constexpr unsigned csAcceptsControls = 1, csCaptureMouse = 2, csClickEvents = 4, csSetCaption = 8,
                   csOpaque = 16, csParentBackground = 32, csDoubleClicks = 64;
// These belong in ControlState and the ones above in ControlStyle. The values overlap (csClicked
// and csCaptureMouse are both 2), so a bit tested in the wrong field compiles and gives a wrong
// answer.
constexpr unsigned csLButtonDown = 1, csClicked = 2, csFocusing = 4, csCreating = 8;

class TWinControl;
class TCustomForm;

class TControl : public TComponent {
public:
    explicit TControl(TComponent* AOwner);
    ~TControl() override;

    // The parent is where the control shows, the owner is who frees it; the two can be different
    // objects.
    TWinControl* Parent() const { return FParent; }
    virtual void SetParent(TWinControl* parent);

    int Left() const { return FLeft; }
    int Top() const { return FTop; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    // The four setters below all end here, so an override such as TWinControl's sees those changes
    // too. Setting left and then top makes two calls; call this directly to move in one step.
    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
    void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
    void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
    void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }
    TRect BoundsRect() const { return Bounds(FLeft, FTop, FWidth, FHeight); }
    virtual TRect ClientRect();
    int ClientWidth() { return ClientRect().Width(); }
    int ClientHeight() { return ClientRect().Height(); }
    // For a plain control the client area is taken to be the whole bounds; a form overrides this.
    virtual void SetClientSize(int width, int height) { SetBounds(FLeft, FTop, width, height); }
    TPoint ClientToScreen(TPoint p);
    TPoint ScreenToClient(TPoint p);

    bool Visible() const { return FVisible; }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool enabled);
    // Shown and enabled along with every parent.
    bool Showing() const;

    virtual WideString Caption() const { return FText; }
    virtual void SetCaption(const WideString& text);
    // Goes through the virtual Caption(), so a class that overrides that one changes Text() as
    // well.
    WideString Text() const { return Caption(); }
    void SetText(const WideString& text) { SetCaption(text); }

    TFont& Font() { return FFont; }
    bool ParentFont() const { return FParentFont; }
    void SetParentFont(bool value);
    TColor Color() const { return FColor; }
    virtual void SetColor(TColor color);
    bool ParentColor = false;

    WideString Hint;
    bool ShowHint = false;
    TCursor Cursor = crDefault;
    // The default is 2 + 4 + 8 + 64 = 78. Change single bits with |= and &=, since assigning one
    // flag drops the others.
    unsigned ControlStyle = csCaptureMouse | csClickEvents | csSetCaption | csDoubleClicks;
    unsigned ControlState = 0;

    // The message handler of the control; components may put their own in front of it.
    TWndMethod WindowProc;
    LRESULT Perform(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0);

    virtual void Invalidate();
    virtual void Update();
    void Repaint();
    virtual void Click();
    bool MouseCapture() const;
    void SetMouseCapture(bool capture);
    // The control as a windowed one, or nullptr for a control drawn on its parent.
    virtual TWinControl* AsWinControl() { return nullptr; }

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

protected:
    // Derived classes extend the handling by overriding this, while WindowProc is a slot of the
    // single object that can be exchanged at run time.
    virtual void WndProc(TMessage& message);
    virtual void DefaultHandler(TMessage& message);
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void FontChanged();
    // Does nothing for a control without a window; TWinControl overrides it.
    virtual void VisibleChanging() {}
    void ParentFontChanged();

    TWinControl* FParent = nullptr;
    int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
    bool FVisible = true;
    bool FEnabled = true;
    WideString FText;
    TFont FFont;
    // A new control follows its parent's font, but not its colour: ParentColor starts false.
    bool FParentFont = true;
    TColor FColor = clBtnFace;

    // Deriving is not enough here: C++ lets a derived class reach protected members only through
    // its own type, and TWinControl holds its children as TControl pointers.
    friend class TWinControl;
};

TCustomForm* GetParentForm(TControl* control);

// A control drawn on its parent's window.
class TGraphicControl : public TControl {
public:
    explicit TGraphicControl(TComponent* AOwner);
    TCanvas& Canvas() { return FCanvas; }

protected:
    // Needed for the same reason: the parent window has to reach the protected Paint and FCanvas
    // of its graphic children.
    friend class TWinControl;
    virtual void Paint() {}
    void WndProc(TMessage& message) override;
    TCanvas FCanvas;
};

// Handed by reference to the virtual CreateParams, so a derived class can change the style, class
// or size of the window to be made.
struct TCreateParams {
    WideString Caption;
    DWORD Style = 0;
    DWORD ExStyle = 0;
    int X = 0, Y = 0, Width = 0, Height = 0;
    HWND WndParent = nullptr;
    std::wstring WinClassName = L"TxWindow"; // our own class, or the system class below
    const wchar_t* SystemClass = nullptr;    // superclassed system control ("EDIT", "BUTTON"...)
    // Without CS_DBLCLKS Windows sends a window no double-click messages, only a second press.
    UINT ClassStyle = CS_DBLCLKS;
};

class TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* AOwner);
    ~TWinControl() override;

    HWND Handle();
    // Looks at the field only, so asking never creates a window.
    bool HandleAllocated() const { return FHandle != nullptr; }
    void HandleNeeded();
    void RecreateWnd();
    static TWinControl* FromHandle(HWND wnd);

    int ControlCount() const { return static_cast<int>(FControls.size()); }
    // Not checked against ControlCount(). The list holds windowed and graphic children alike; use
    // AsWinControl() to tell them apart.
    TControl* Controls(int index) const { return FControls[index]; }
    TControl* ControlAtPos(TPoint p, bool allowDisabled);

    bool TabStop = false;
    int TabOrder() const;
    void SetTabOrder(int order);
    virtual bool CanFocus();
    bool Focused();
    virtual void SetFocus();

    TBrush& Brush() { return FBrush; }
    void SetColor(TColor color) override;
    void SetBounds(int left, int top, int width, int height) override;
    TRect ClientRect() override;
    void SetCaption(const WideString& text) override;
    WideString Caption() const override;
    void Invalidate() override;
    void Update() override;
    // Saves a dynamic_cast: a non-null answer is the same object with its windowed type.
    TWinControl* AsWinControl() override { return this; }

    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;
    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;

    // Paints the window, then its graphic children, on the DC of the message or of BeginPaint.
    void PaintHandler(TMessage& message);

protected:
    friend class TControl;
    friend class TCustomForm;
    // A free function called by Windows, which could not reach the protected members without this.
    friend LRESULT CALLBACK StdWndProc(HWND, UINT, WPARAM, LPARAM);

    virtual void CreateParams(TCreateParams& params);
    virtual void CreateWnd();
    virtual void DestroyWnd();
    void DestroyHandle();
    void WndProc(TMessage& message) override;
    void DefaultHandler(TMessage& message) override;
    virtual void PaintWindow(HDC dc);
    void PaintControls(HDC dc);
    // The key comes by reference, as in OnKeyDown, so an override can change it for the code that
    // runs afterwards.
    virtual void KeyDown(WORD& key, TShiftState shift);
    virtual void KeyUp(WORD& key, TShiftState shift);
    virtual void KeyPress(char16_t& key);
    void FontChanged() override;
    void VisibleChanging() override;

    HWND FHandle = nullptr;
    WNDPROC FDefWndProc = nullptr;
    std::vector<TControl*> FControls;
    // Holds windowed controls only, since a graphic control has no window to take the focus;
    // FControls above holds both kinds.
    std::vector<TWinControl*> FTabList;
    TBrush FBrush;

private:
    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void UpdateZOrder();
    TControl* MouseTarget(TMessage& message);
    // The window procedure, one concern each; true when the message needs nothing more.
    bool PaintMessage(TMessage& message);
    bool FocusMessage(TMessage& message);
    bool KeyMessage(TMessage& message);
    bool ChildMessage(TMessage& message);
    bool CursorMessage(TMessage& message);
    bool MouseMessage(TMessage& message);
    void PositionChanged(const WINDOWPOS& pos);
};

// A windowed control that paints itself on its canvas.
class TCustomControl : public TWinControl {
public:
    explicit TCustomControl(TComponent* AOwner);
    TCanvas& Canvas() { return FCanvas; }

protected:
    // Derived controls draw here and not in PaintWindow: that one is handed the DC, while this
    // takes none and uses FCanvas.
    virtual void Paint() {}
    void PaintWindow(HDC dc) override;
    TCanvas FCanvas;
};
