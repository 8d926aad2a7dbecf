// Halvorn.exe overwriting a menu data file when the disk takes no more: started by a shell whose
// files can't grow past 1 MB (writes beyond fail, as on a full disk), driven with mouse and keys.
#include "halvorn/Res.h"
#include "halvorn/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

// Helpers that wait, search for windows and feed real mouse and key input serve one end-to-end
// test. WaitUntil repeats a condition until it holds, FindTop and ChildrenOfClass turn class names
// and texts into handles, and ClickAt and TypeInto act on those handles through SendInput. Such
// input goes to the desktop, not to a chosen window, so the form must be in front and uncovered. A
// shell starts the program, so its process id comes from the form once found, and WaitBox uses
// that id to pick out its message boxes.
bool WaitUntil(const std::function<bool()>& condition, DWORD ms = 15000)
{
    for (DWORD start = GetTickCount(); GetTickCount() - start < ms; Sleep(20))
        if (condition())
            return true;
    // One more check after the deadline, so a condition that came true during the last sleep still
    // counts.
    return condition();
}

std::wstring ClassOf(HWND w)
{
    wchar_t name[64] = {};
    GetClassNameW(w, name, 64);
    return name;
}

WideString TextOf(HWND w)
{
    wchar_t buffer[1024] = {};
    // WM_GETTEXT is sent because GetWindowText doesn't fetch the text of a control in another
    // process. The size includes the terminator, so at most 1023 characters arrive.
    SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buffer));
    return WideString(reinterpret_cast<const char16_t*>(buffer));
}

HWND FindTop(const std::function<bool(HWND)>& test)
{
    struct Search {
        const std::function<bool(HWND)>* test;
        HWND found = nullptr;
    } search{&test};
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* s = reinterpret_cast<Search*>(p);
            if (IsWindowVisible(w) && (*s->test)(w)) {
                s->found = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Visible children of a class, top to bottom.
std::vector<HWND> ChildrenOfClass(HWND parent, const std::wstring& cls)
{
    std::vector<HWND> found;
    for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (IsWindowVisible(c) && ClassOf(c) == cls)
            found.push_back(c);
    // Sorted by place on the screen, as the sibling order says nothing about the layout; the test
    // relies on the upper field coming first.
    std::sort(found.begin(), found.end(), [](HWND a, HWND b) {
        RECT ra, rb;
        GetWindowRect(a, &ra);
        GetWindowRect(b, &rb);
        return ra.top != rb.top ? ra.top < rb.top : ra.left < rb.left;
    });
    return found;
}

void SendInputs(std::vector<INPUT>& inputs)
{
    ASSERT_EQ(SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT)), inputs.size());
}

// A click with the mouse at a point of the control (client coordinates); it must be visible,
// enabled and uncovered there.
void ClickAt(HWND control, POINT at)
{
    ASSERT_TRUE(IsWindowVisible(control));
    HWND root = GetAncestor(control, GA_ROOT);
    ASSERT_TRUE(IsWindowEnabled(control) && IsWindowEnabled(root));
    SetForegroundWindow(root);
    ASSERT_TRUE(WaitUntil([&] { return GetForegroundWindow() == root; }));
    ClientToScreen(control, &at);
    ASSERT_TRUE(WaitUntil([&] { return WindowFromPoint(at) == control; })) << "covered";
    // The button events carry no position and act where the cursor is, so it has to arrive before
    // they are sent.
    SetCursorPos(at.x, at.y);
    WaitUntil([&] {
        POINT now{};
        GetCursorPos(&now);
        return now.x == at.x && now.y == at.y;
    });
    std::vector<INPUT> inputs(2);
    inputs[0].type = inputs[1].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInputs(inputs);
}

void Click(HWND control)
{
    RECT r;
    GetClientRect(control, &r);
    ClickAt(control, POINT{r.right / 2, r.bottom / 2});
}

// A click into the text part of an empty field, then the text typed.
void TypeInto(HWND field, const WideString& text)
{
    RECT r;
    GetClientRect(field, &r);
    ClickAt(field, POINT{12, r.bottom / 2});
    std::vector<INPUT> inputs;
    // KEYEVENTF_UNICODE carries the UTF-16 unit itself, whatever the keyboard layout. "ab" gives
    // four inputs: a down, a up, b down, b up.
    for (char16_t c : text)
        for (DWORD up : {DWORD(0), DWORD(KEYEVENTF_KEYUP)}) {
            INPUT in{};
            in.type = INPUT_KEYBOARD;
            in.ki.wScan = c;
            in.ki.dwFlags = KEYEVENTF_UNICODE | up;
            inputs.push_back(in);
        }
    SendInputs(inputs);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(field) == text; })) << WideToUtf8(TextOf(field));
}

struct TBoxSeen {
    HWND Handle = nullptr;
    WideString Text;
};

// Waits for a visible dialog of the process that has an item 0xFFFF, from which the text is read.
// On timeout the handle is null and the text empty.
TBoxSeen WaitBox(DWORD pid)
{
    TBoxSeen box;
    WaitUntil([&] {
        box.Handle = FindTop([&](HWND w) {
            DWORD owner = 0;
            GetWindowThreadProcessId(w, &owner);
            return owner == pid && ClassOf(w) == L"#32770" && GetDlgItem(w, 0xFFFF);
        });
        return box.Handle != nullptr;
    });
    if (box.Handle)
        box.Text = TextOf(GetDlgItem(box.Handle, 0xFFFF));
    return box;
}

class HalvornFullDisk : public ScratchFolder {
protected:
    // Ends a program that a failed test left running, and waits for its end, so that it holds no
    // files open when the base class's TearDown runs.
    void TearDown() override
    {
        if (HWND form = MainForm()) {
            DWORD pid = 0;
            GetWindowThreadProcessId(form, &pid);
            if (HANDLE h = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid)) {
                TerminateProcess(h, 1);
                WaitForSingleObject(h, 5000);
                CloseHandle(h);
            }
        }
        ScratchFolder::TearDown();
    }
    static HWND MainForm()
    {
        return FindTop([](HWND w) { return ClassOf(w) == L"TxForm" && TextOf(w) == u"Halvorn"; });
    }
    // Halvorn started through bash with the file size limit; the shell becomes Wine's loader.
    static bool StartWithFileLimit(int kilobytes)
    {
        // bash counts ulimit -f in units of 1024 bytes, so 1024 means 1048576. The ignored XFSZ
        // signal stays ignored across exec; without the trap a write past the limit would kill the
        // program instead of failing.
        std::string cmd = "/bin/bash -c \"ulimit -f " + std::to_string(kilobytes) +
                          "; trap '' XFSZ; exec /usr/lib/wine/wine64 '" + QT_HALVORN_EXE + "'\"";
        STARTUPINFOA si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (!CreateProcessA("Z:\\bin\\bash", cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
            return false;
        CloseHandle(pi.hProcess);
        CloseHandle(pi.hThread);
        return true;
    }
};

} // namespace

TEST_F(HalvornFullDisk, OverwriteThatFailsHalfWayKeepsTheOldFile)
{
    // MainForm goes by class and caption alone and can't tell two instances apart, so none may run
    // before the start.
    ASSERT_EQ(MainForm(), nullptr) << "another Halvorn runs";
    // 3 << 20 is 3145728 bytes of menu data, three times the limit, so the write fails after it
    // has begun. The test itself writes the source, outside the limited shell.
    TStandalone s = MakeStandalone(600000, 3 << 20, 0, true, 21);
    const WideString source = Path("big.exe"), target = Path("old.qnt");
    Path("old.qnt.~1.tmp"); // removed after the test should it be left
    WriteFile(source, s.Image);
    WriteFile(target, "an older menu data file");

    ASSERT_TRUE(StartWithFileLimit(1024));
    HWND form = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (form = MainForm()) != nullptr; }));
    DWORD pid = 0;
    GetWindowThreadProcessId(form, &pid);
    std::vector<HWND> fields = ChildrenOfClass(form, L"TxEDIT");
    ASSERT_EQ(fields.size(), 2u);
    TypeInto(fields[0], source);
    TypeInto(fields[1], target);
    HWND convert = nullptr, close = nullptr;
    for (HWND b : ChildrenOfClass(form, L"TxBUTTON"))
        (TextOf(b) == u"&Convert" ? convert : close) = b;
    ASSERT_TRUE(convert && close);

    Click(convert);
    TBoxSeen question = WaitBox(pid);
    ASSERT_TRUE(question.Handle);
    EXPECT_EQ(question.Text, FormatMessageText(SOverwriteQuery, target));
    Click(GetDlgItem(question.Handle, IDYES));
    // The question must be gone first, or the next WaitBox could return it again in place of the
    // failure message.
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(question.Handle); }));

    TBoxSeen failure = WaitBox(pid);
    ASSERT_TRUE(failure.Handle);
    EXPECT_EQ(failure.Text, FormatMessageText(SCannotWrite, target));
    Click(GetDlgItem(failure.Handle, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return !IsWindow(failure.Handle); }));

    ASSERT_TRUE(Exists(target)) << "the old file is gone";
    EXPECT_EQ(ReadFile(target), "an older menu data file"); // the old file as it was
    EXPECT_FALSE(Exists(target + u".~1.tmp"));               // and nothing beside it
    EXPECT_EQ(TextOf(fields[1]), target);                    // the fields unchanged

    // The program must still respond after the failure and end by itself.
    Click(close);
    EXPECT_TRUE(WaitUntil([] { return MainForm() == nullptr; }));
}
