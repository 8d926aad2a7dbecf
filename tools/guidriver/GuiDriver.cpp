/*
 * Finds windows of running programs, reads their state across process borders and drives them with
 * real mouse and keyboard input, reporting trouble as gtest failures. Lookups enumerate windows
 * and filter them with a TWindowTest; the waits repeat such a check through WaitUntil until it
 * holds or the time is up. ClickAt, PressChords and Type get the target's top-level window to the
 * front first and then hand one batch of events to SendInputs. TypeInto and AnswerBox build on
 * them and wait for the visible effect. The last click's time and place are shared without a lock,
 * so clicks must come from one thread at a time.
 */
#include "tools/guidriver/GuiDriver.h"

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace GuiDriver {

namespace {

// Narrows the class name character by character, which suits ASCII names; the text goes through
// UTF-8 instead. It asks the window for its text, so describing a hung window can take as long as
// Patience.
std::string Describe(HWND wnd)
{
    std::wstring cls = ClassOf(wnd);
    return std::string(cls.begin(), cls.end()) + " '" + Str(TextOf(wnd)) + "'";
}

// The batch goes out in one call, so other input can't slip in between its events. SendInput
// returns how many events it inserted; a smaller number is reported as a test failure, but the
// caller isn't told and carries on.
void SendInputs(std::vector<INPUT>& inputs)
{
    if (!inputs.empty() && SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)) != inputs.size())
        ADD_FAILURE() << "input refused: " << GetLastError();
}

INPUT Key(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    switch (vk) {
    // These keys share their scan codes with keypad keys or with the left-hand Alt and Ctrl; only
    // the extended flag tells them apart. Home and keypad 7, for example, both have scan code
    // 0x47.
    case VK_LEFT: case VK_RIGHT: case VK_UP: case VK_DOWN: case VK_HOME: case VK_END:
    case VK_PRIOR: case VK_NEXT: case VK_INSERT: case VK_DELETE: case VK_RMENU: case VK_RCONTROL:
        in.ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
        break;
    default:
        break;
    }
    if (up)
        in.ki.dwFlags |= KEYEVENTF_KEYUP;
    return in;
}

// Two clicks close together in time and place are a double click: separate clicks keep apart.
std::chrono::steady_clock::time_point LastClick;
// Starts far off the screen, so the first click finds no near predecessor and never waits.
POINT LastClickAt{-10000, -10000};

void KeepApartFromLastClick(POINT p)
{
    if (std::abs(p.x - LastClickAt.x) > GetSystemMetrics(SM_CXDOUBLECLK) ||
        std::abs(p.y - LastClickAt.y) > GetSystemMetrics(SM_CYDOUBLECLK))
        return;
    // The extra 50 ms put the next click clearly past the limit. With a double-click time of 500
    // ms the gap is 550 ms, so a click 200 ms after the last one sleeps for 350 ms.
    const auto gap = std::chrono::milliseconds(GetDoubleClickTime() + 50);
    if (auto since = std::chrono::steady_clock::now() - LastClick; since < gap)
        std::this_thread::sleep_for(gap - since);
}

// What this process knows of the display, for a failure that depends on it.
std::string DisplayState()
{
    RECT desk{};
    GetWindowRect(GetDesktopWindow(), &desk);
    int devices = 0;
    DISPLAY_DEVICEW dev{};
    dev.cb = sizeof dev;
    // The count doubles as the index of the next device to ask for; the call fails at the first
    // index past the end, which leaves the total.
    while (EnumDisplayDevicesW(nullptr, DWORD(devices), &dev, 0))
        ++devices;
    std::string state = "monitors " + std::to_string(GetSystemMetrics(SM_CMONITORS)) + ", display devices " +
                        std::to_string(devices) + ", desktop window " + std::to_string(desk.right - desk.left) +
                        "x" + std::to_string(desk.bottom - desk.top);
    HKEY video = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\VIDEO", 0, KEY_READ, &video) == ERROR_SUCCESS) {
        DWORD values = 0;
        RegQueryInfoKeyW(video, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                         nullptr, nullptr);
        state += ", video map values " + std::to_string(values);
        RegCloseKey(video);
    } else {
        state += ", no video map";
    }
    return state;
}

} // namespace

WideString WindowsPath(const WideString& path)
{
    // Only a path with a leading slash is converted: /tmp/a.exe becomes Z:\tmp\a.exe. Relative
    // paths and paths that already have a drive come back unchanged, so converting twice does no
    // harm.
    if (path.empty() || path[0] != u'/')
        return path;
    WideString out = u"Z:" + path;
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

std::wstring ClassOf(HWND wnd)
{
    // Zeroed, so a failed call gives an empty name. A class name longer than 63 characters is cut
    // off.
    wchar_t name[64] = {};
    GetClassNameW(wnd, name, 64);
    return name;
}

// Asks for the length, then for the text, and each request may wait for Patience. An empty result
// means either that there is no text or that the window did not answer; callers can't tell which.
WideString TextOf(HWND wnd)
{
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(wnd, WM_GETTEXTLENGTH, 0, 0, SMTO_NORMAL, DWORD(Patience.count()), &length))
        return {};
    // One more than the length, because WM_GETTEXT counts the terminator in the buffer size. The
    // zero fill also keeps the result a valid empty string if the second request fails.
    std::wstring text(length + 1, L'\0');
    DWORD_PTR got = 0;
    SendMessageTimeoutW(wnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()), SMTO_NORMAL,
                        DWORD(Patience.count()), &got);
    return FromW(text.c_str());
}

std::vector<HWND> TopWindows(DWORD pid, bool visibleOnly)
{
    // The callback must be a plain function pointer and so can't capture; what it needs travels
    // through the LPARAM in this struct.
    struct Search {
        DWORD pid;
        bool visibleOnly;
        std::vector<HWND> found;
    } s{pid, visibleOnly, {}};
    EnumWindows(
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* search = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(wnd, &owner);
            if ((owner == search->pid || search->pid == 0) && (!search->visibleOnly || IsWindowVisible(wnd)))
                search->found.push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// The window list is taken once, and a refusal or a timeout does not stop the round, so the whole
// call can last `within` times the number of windows. A process without windows counts as answered
// and agreeing. Handlers conventionally return 0 for WM_ENDSESSION, so AllYes is telling only for
// WM_QUERYENDSESSION.
TSessionAnswer SendSessionEnd(DWORD pid, UINT msg, WPARAM wParam, std::chrono::milliseconds within)
{
    TSessionAnswer result;
    for (HWND w : TopWindows(pid, false)) {
        DWORD_PTR answer = 1;
        if (!SendMessageTimeoutW(w, msg, wParam, ENDSESSION_LOGOFF, SMTO_NORMAL, UINT(within.count()), &answer)) {
            result.Answered = false;
            result.AllYes = false;
        } else if (answer == 0) {
            result.AllYes = false;
        }
    }
    return result;
}

std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    // EnumChildWindows descends into nested children by itself. A null parent would make it list
    // top-level windows instead.
    EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

std::vector<HWND> ChildrenOfClass(HWND parent, const std::wstring& cls)
{
    std::vector<HWND> found;
    for (HWND child : Children(parent))
        if (ClassOf(child) == cls)
            found.push_back(child);
    // Rows are compared by exact screen position: a control at top 101 sorts after one at top 100
    // even if it lies further left. Hidden controls are included, unlike in ChildOf.
    std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
        RECT ra{}, rb{};
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return found;
}

TWindowTest IsForm(const WideString& caption)
{
    // The caption is copied into the test, which outlives this call. The class is compared first,
    // so windows of other classes are not sent a text request.
    return [caption](HWND w) { return ClassOf(w) == L"TxForm" && TextOf(w) == caption; };
}

TWindowTest IsDialog(const WideString& caption)
{
    return [caption](HWND w) { return ClassOf(w) == L"#32770" && TextOf(w) == caption; };
}

TWindowTest WithText(const WideString& text)
{
    return [text](HWND w) { return TextOf(w) == text; };
}

HWND ChildOf(HWND parent, const TWindowTest& test)
{
    for (HWND child : Children(parent))
        if (IsWindowVisible(child) && test(child))
            return child;
    return nullptr;
}

// The condition is checked before the clock, so it runs at least once even with a zero wait, and
// once more after the last sleep. Time spent inside the condition is not cut short, so a slow one
// can overrun `within`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds within)
{
    for (auto end = std::chrono::steady_clock::now() + within;; std::this_thread::sleep_for(15ms)) {
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
    }
}

HWND FindTop(DWORD pid, const TWindowTest& test)
{
    for (HWND w : TopWindows(pid))
        if (test(w))
            return w;
    return nullptr;
}

HWND WaitWindow(DWORD pid, const TWindowTest& test, std::chrono::milliseconds within)
{
    HWND found = nullptr;
    // The handle is stored by the check itself, so the window returned is the very one that
    // passed; after a timeout the last failed lookup has left it null.
    WaitUntil([&] { return (found = FindTop(pid, test)) != nullptr; }, within);
    return found;
}

// A window that is merely hidden counts as gone here, whereas AnswerBox waits for its box to be
// destroyed.
bool WaitGone(HWND wnd, std::chrono::milliseconds within)
{
    return WaitUntil([&] { return !IsWindow(wnd) || !IsWindowVisible(wnd); }, within);
}

bool WaitText(HWND wnd, const WideString& text, std::chrono::milliseconds within)
{
    return WaitUntil([&] { return TextOf(wnd) == text; }, within);
}

// The input state of the thread owning the window; all zero when it can't be read.
static GUITHREADINFO ThreadInfo(HWND anyWindowOfThread)
{
    GUITHREADINFO info{};
    // GetGUIThreadInfo fails unless the size is filled in beforehand.
    info.cbSize = sizeof(info);
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(anyWindowOfThread, nullptr), &info))
        return GUITHREADINFO{};
    return info;
}

HWND FocusOf(HWND anyWindowOfThread) { return ThreadInfo(anyWindowOfThread).hwndFocus; }

HWND WaitFocus(HWND expected, std::chrono::milliseconds within)
{
    // The outcome of the wait is dropped and the focus read afresh, so the caller has to compare
    // the result with `expected`.
    WaitUntil([&] { return FocusOf(expected) == expected; }, within);
    return FocusOf(expected);
}

HWND ActiveOf(HWND anyWindowOfThread) { return ThreadInfo(anyWindowOfThread).hwndActive; }

bool InMenu(HWND anyWindowOfThread) { return (ThreadInfo(anyWindowOfThread).flags & GUI_INMENUMODE) != 0; }

bool AcceptsInput(HWND wnd)
{
    // The climb stops at the first window without WS_CHILD. For a popup, GetParent returns the
    // owner, and an owner disabled behind its modal dialog must not make the dialog look disabled.
    for (HWND w = wnd; w; w = (GetWindowLongPtrW(w, GWL_STYLE) & WS_CHILD) ? GetParent(w) : nullptr)
        if (!IsWindowEnabled(w))
            return false;
    return true;
}

// WM_NULL does nothing, but the call returns only once the window's thread has dispatched it,
// which shows that the thread is handling messages.
bool Settle(HWND wnd)
{
    for (int round = 0; round < 2; ++round) {
        DWORD_PTR result = 0;
        if (!SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_NORMAL, DWORD(Patience.count()), &result))
            return false;
    }
    return true;
}

bool BringToFront(HWND wnd)
{
    HWND root = GetAncestor(wnd, GA_ROOT);
    if (GetForegroundWindow() == root)
        return true;
    // Bringing a minimised window to the front does not restore it, so that is done first.
    if (IsIconic(root))
        ShowWindow(root, SW_RESTORE);
    SetForegroundWindow(root);
    // The switch may take effect after the call returns, so the foreground window is polled rather
    // than the call's result trusted.
    if (WaitUntil([&] { return GetForegroundWindow() == root; }))
        return true;
    ADD_FAILURE() << Describe(root) << " did not come to the front";
    return false;
}

bool Click(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    // A client area starts at 0,0, so one of 80 by 24 is clicked at 40,12.
    return ClickAt(control, POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

bool ClickAt(HWND control, POINT at)
{
    // A window being shown, restored or brought up settles first; one that stays disabled,
    // hidden or covered fails the test and is not clicked.
    std::string why;
    // Rewritten by `ready` on its polls, as is `why`: after success it holds the screen point that
    // was checked, after a timeout `why` names the last obstacle.
    POINT p{};
    auto ready = [&] {
        if (!IsWindow(control)) {
            why = "clicked a window that is not there";
            return false;
        }
        if (!IsWindowVisible(control)) {
            why = "clicked a hidden control: " + Describe(control);
            return false;
        }
        if (!AcceptsInput(control)) {
            why = "clicked a disabled control: " + Describe(control);
            return false;
        }
        // The foreground is settled before the hit test, since a window in front could cover the
        // control. After asking for the switch this poll fails on purpose, and the next one sees
        // whether it happened.
        HWND root = GetAncestor(control, GA_ROOT);
        if (GetForegroundWindow() != root) {
            if (IsIconic(root))
                ShowWindow(root, SW_RESTORE);
            SetForegroundWindow(root);
            why = Describe(root) + " did not come to the front";
            return false;
        }
        p = at;
        ClientToScreen(control, &p);
        HWND hit = WindowFromPoint(p);
        // A hit on a descendant is accepted, as with the edit field that fills a combo box.
        if (hit != control && !IsChild(control, hit)) {
            why = "clicked a covered control: " + Describe(control) + " under " + Describe(hit);
            return false;
        }
        return true;
    };
    if (!WaitUntil(ready)) {
        ADD_FAILURE() << why;
        return false;
    }
    KeepApartFromLastClick(p);
    SetCursorPos(p.x, p.y);
    auto cursorThere = [&] {
        POINT now{};
        GetCursorPos(&now);
        return now.x == p.x && now.y == p.y;
    };
    // The result can be ignored: the absolute events below carry the place themselves, and the
    // branch without them checks the cursor again.
    WaitUntil(cursorThere);
    // Every event carries its place: a pointer moved back by the display server meanwhile
    // can't take the button's release elsewhere. That needs the screen's size, which Wine keeps
    // per process and has been seen to lose for good in a long-running test process (its own
    // absolute input then lands at 0,0 too). The click then goes where the cursor was put.
    int width = 0, height = 0;
    auto sized = [&] {
        width = GetSystemMetrics(SM_CXSCREEN);
        height = GetSystemMetrics(SM_CYSCREEN);
        return width > 0 && height > 0;
    };
    // Move, button down and button up, in that order.
    std::vector<INPUT> inputs(3);
    for (INPUT& in : inputs)
        in.type = INPUT_MOUSE;
    // Lost once, it stays lost: later clicks look once instead of waiting again.
    static bool sizeLost = false;
    if (sized() || (!sizeLost && WaitUntil(sized, 2s))) {
        for (INPUT& in : inputs) {
            // Absolute coordinates divide the screen into 65536 steps. Rounding up makes the way
            // back land on the same pixel: at width 1920, x 100 gives 3414, which maps back to
            // 100, while 3413 would map to 99. The 64-bit product avoids overflow from x 32768 on.
            in.mi.dx = LONG((int64_t(p.x) * 65536 + width - 1) / width);
            in.mi.dy = LONG((int64_t(p.y) * 65536 + height - 1) / height);
            in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        }
    } else {
        // The exchange sets the flag and returns its old value, so the message is printed once per
        // process.
        if (!std::exchange(sizeLost, true))
            std::fprintf(stderr, "the screen has no size (%s): clicking where the cursor is put\n",
                         DisplayState().c_str());
        // Placed again just before the button goes down: without a place in the events, a
        // pointer moved back meanwhile (seen after a dialog closes) would take the click.
        SetCursorPos(p.x, p.y);
        if (!WaitUntil(cursorThere)) {
            ADD_FAILURE() << "the cursor does not go to " << p.x << "," << p.y << "; " << DisplayState();
            return false;
        }
        // Without coordinates the move event has no use; button down and button up remain.
        inputs.erase(inputs.begin());
    }
    // Counting from the end fits both batches, of three events or of two. The flags are added, so
    // the absolute place set above stays in the events.
    inputs[inputs.size() - 2].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[inputs.size() - 1].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInputs(inputs);
    LastClick = std::chrono::steady_clock::now();
    LastClickAt = p;
    return true;
}

bool PressKeys(HWND window, std::initializer_list<WORD> chord) { return PressChords(window, {chord}); }

// Within a chord the keys go down in order and up in reverse, so modifiers enclose the key:
// {VK_MENU, 'C'} sends Alt down, C down, C up, Alt up. True means the input was handed over, not
// that the program has handled it.
bool PressChords(HWND window, std::initializer_list<std::initializer_list<WORD>> chords)
{
    if (!BringToFront(window))
        return false;
    std::vector<INPUT> inputs;
    for (const auto& chord : chords) {
        for (WORD vk : chord)
            inputs.push_back(Key(vk, false));
        for (auto it = std::rbegin(chord); it != std::rend(chord); ++it)
            inputs.push_back(Key(*it, true));
    }
    SendInputs(inputs);
    return true;
}

bool Type(HWND window, const WideString& text)
{
    if (!BringToFront(window))
        return false;
    std::vector<INPUT> inputs;
    for (char16_t c : text)
        for (bool up : {false, true}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            // With KEYEVENTF_UNICODE the scan code field carries a UTF-16 unit, so the text does
            // not depend on the keyboard layout. A character outside the basic plane goes out as
            // its two surrogates, each pressed and released.
            in.ki.wScan = WORD(c);
            in.ki.dwFlags = KEYEVENTF_UNICODE | (up ? KEYEVENTF_KEYUP : 0);
            inputs.push_back(in);
        }
    SendInputs(inputs);
    return true;
}

bool TypeInto(HWND edit, const WideString& text)
{
    // Under Wine a form re-activated after a closed box may hand the focus back to its last
    // control just after our click: when the keys went elsewhere, click and clear once more.
    for (int attempt = 1;; ++attempt) {
        if (!Click(edit))
            return false;
        if (!WaitUntil([&] { return FocusOf(edit) == edit; })) {
            ADD_FAILURE() << "the click gave " << Describe(edit) << " no focus";
            return false;
        }
        if (TextOf(edit).empty())
            break;
        // Each step waits for what it shows, so no key is still on its way when this returns.
        PressKey(edit, VK_HOME);
        // Home and Shift+End reach across one line, so this clears single-line fields.
        PressKeys(edit, {VK_SHIFT, VK_END});
        PressKey(edit, VK_DELETE);
        // The first two tries give up after 3 seconds so that a stray focus is soon corrected by a
        // new click; the third has the full Patience before the test fails.
        if (WaitText(edit, u"", attempt < 3 ? std::chrono::milliseconds(3000) : Patience))
            break;
        if (attempt == 3) {
            ADD_FAILURE() << "the field kept '" << Str(TextOf(edit)) << "'";
            return false;
        }
    }
    // The result is not needed, as the field's content decides. The comparison is exact, so a
    // field that reformats or shortens its input counts as a failure.
    Type(edit, text);
    if (WaitText(edit, text))
        return true;
    ADD_FAILURE() << "typed '" << Str(text) << "', the field shows '" << Str(TextOf(edit)) << "'";
    return false;
}

bool IsMessageBox(HWND wnd) { return ClassOf(wnd) == L"#32770" && GetDlgItem(wnd, 0xFFFF); }

TBox ReadBox(HWND wnd)
{
    TBox box;
    box.Handle = wnd;
    box.Caption = TextOf(wnd);
    box.Text = TextOf(GetDlgItem(wnd, 0xFFFF));
    // The standard ids run from IDOK, 1, to IDNO, 7, in this order, which keeps Buttons ascending.
    for (int id : {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
        if (HWND b = GetDlgItem(wnd, id); b && IsWindowVisible(b))
            box.Buttons.push_back(id);
    // Button types are values in the low style bits, not single flags, so the whole type is masked
    // out before comparing. With no default among the visible buttons, DefaultButton stays 0.
    for (int id : box.Buttons)
        if ((GetWindowLongW(GetDlgItem(wnd, id), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            box.DefaultButton = id;
    for (HWND child : Children(wnd))
        if (ClassOf(child) == L"Static" && (GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON)
            box.Icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
    return box;
}

TBox WaitBox(DWORD pid, std::chrono::milliseconds within)
{
    HWND wnd = WaitWindow(pid, IsMessageBox, within);
    return wnd ? ReadBox(wnd) : TBox{};
}

std::vector<HWND> MessageBoxes(DWORD pid)
{
    std::vector<HWND> boxes;
    for (HWND w : TopWindows(pid, false))
        if (IsMessageBox(w))
            boxes.push_back(w);
    return boxes;
}

bool AnswerBox(const TBox& box, int id)
{
    HWND button = GetDlgItem(box.Handle, id);
    if (!button) {
        ADD_FAILURE() << "the box '" << Str(box.Text) << "' has no button " << id;
        return false;
    }
    if (!Click(button))
        return false;
    // The messages here use the text from the snapshot, which stays readable when the box itself
    // no longer answers.
    if (WaitUntil([&] { return !IsWindow(box.Handle); }))
        return true;
    ADD_FAILURE() << "the box '" << Str(box.Text) << "' stayed after its button was clicked";
    return false;
}

HWND FileNameEdit(HWND dialog)
{
    // The ids are tried in order. If the item is a combo box, the edit inside it is returned,
    // because that is what takes the focus and the text; Children also finds it when nested
    // deeper. Without either id, the first visible edit of the dialog is taken, or null if there
    // is none.
    for (int id : {1152, 1148})
        if (HWND item = GetDlgItem(dialog, id)) {
            if (ClassOf(item) == L"ComboBoxEx32" || ClassOf(item) == L"ComboBox")
                for (HWND child : Children(item))
                    if (ClassOf(child) == L"Edit")
                        return child;
            return item;
        }
    for (HWND child : Children(dialog))
        if (ClassOf(child) == L"Edit" && IsWindowVisible(child))
            return child;
    return nullptr;
}

} // namespace GuiDriver
