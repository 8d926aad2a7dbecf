// The component's own modal dialog, answered the way a user would: by its buttons and edit field.
#include "zip/ZMCore.h"

#include "zip/ZMMsgStr.h"
#include "zip/ZMXcpt.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// Carries one scripted reply between two threads: the test fills Button and Edit before the
// answering thread starts, and reads SeenText and HadEdit only after joining it.
struct Answer {
    std::wstring Button;   // caption of the button to press
    std::wstring Edit;     // text to type first, when there is an edit field
    std::wstring SeenText; // the static texts of the box
    bool HadEdit = false;
    std::atomic<bool> Done{false};
};

BOOL CALLBACK Child(HWND wnd, LPARAM p)
{
    auto* a = reinterpret_cast<Answer*>(p);
    wchar_t cls[32], text[512];
    GetClassNameW(wnd, cls, 32);
    GetWindowTextW(wnd, text, 512);
    // Texts are joined with no separator, so tests search for a substring rather than compare the
    // whole.
    if (!wcscmp(cls, L"Static"))
        a->SeenText += text;
    if (!_wcsicmp(cls, L"Edit")) {
        a->HadEdit = true;
        // SendMessageW returns only once the dialog's thread has handled the message, so the text
        // is in the field before a button is pressed.
        SendMessageW(wnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(a->Edit.c_str()));
    }
    return TRUE;
}

BOOL CALLBACK Press(HWND wnd, LPARAM p)
{
    auto* a = reinterpret_cast<Answer*>(p);
    wchar_t cls[32], text[128];
    GetClassNameW(wnd, cls, 32);
    GetWindowTextW(wnd, text, 128);
    // The match is exact and includes the ampersand of the access key: "&No" matches, "No" does
    // not.
    if (!wcscmp(cls, L"Button") && a->Button == text) {
        // Posted rather than sent, so this thread does not wait while the dialog handles the click
        // and closes.
        PostMessageW(GetParent(wnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(wnd), BN_CLICKED),
                     reinterpret_cast<LPARAM>(wnd));
        a->Done = true;
        return FALSE;
    }
    return TRUE;
}

// Waits for this process's dialog box on another thread and answers it.
std::thread Answerer(Answer& a)
{
    return std::thread([&a] {
        // Up to 200 rounds of 50 ms, about 10 seconds, after which the thread ends with Done still
        // false.
        for (int i = 0; i < 200 && !a.Done; ++i) {
            Sleep(50);
            EnumWindows(
                [](HWND wnd, LPARAM p) -> BOOL {
                    DWORD pid = 0;
                    GetWindowThreadProcessId(wnd, &pid);
                    wchar_t cls[32];
                    GetClassNameW(wnd, cls, 32);
                    // #32770 is the window class of system dialog boxes; the process check keeps
                    // dialogs of other programs out.
                    if (pid != GetCurrentProcessId() || wcscmp(cls, L"#32770") || !IsWindowVisible(wnd))
                        return TRUE;
                    auto* a = reinterpret_cast<Answer*>(p);
                    // A round that finds the box but not the button is repeated, and would
                    // otherwise collect the same texts twice.
                    a->SeenText.clear();
                    // Child must run before Press, which may close the box.
                    EnumChildWindows(wnd, Child, p);
                    EnumChildWindows(wnd, Press, p);
                    return FALSE;
                },
                reinterpret_cast<LPARAM>(&a));
        }
    });
}

TEST(ZipDialog, ButtonsOfTheSetGiveTheirModalResults)
{
    TZMCore c(nullptr);
    c.Unattended = false;
    Answer a;
    a.Button = L"&No";
    // Started before AskUser, which blocks this thread until the box is answered.
    auto t = Answerer(a);
    AnsiString text = "Overwrite it?";
    const int32_t r = c.AskUser("Zip", text, zmtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo));
    t.join();
    EXPECT_EQ(r, IDNO);
    EXPECT_EQ(a.SeenText.find(L"Overwrite it?") != std::wstring::npos, true);
}

TEST(ZipDialog, PasswordKindReturnsTheEnteredText)
{
    TZMCore c(nullptr);
    c.Unattended = false;
    Answer a;
    a.Button = L"&OK";
    a.Edit = L"secret";
    auto t = Answerer(a);
    AnsiString text = MessageText(10155);
    const int32_t r =
        c.AskUser(MessageText(10154), text, zmtPassword + 10004, MsgDlgButton(mbOK) | MsgDlgButton(mbCancel));
    t.join();
    EXPECT_TRUE(a.HadEdit);
    EXPECT_EQ(r, IDOK);
    // The same variable takes the prompt in and brings the typed text back.
    EXPECT_EQ(text, "secret");
}

TEST(ZipDialog, AttendedErrorIsShownThenReported)
{
    TZMCore c(nullptr);
    c.Unattended = false;
    int32_t seen = 0;
    c.Events.OnMessage = [&](TCustomZipMaster*, int32_t code, const AnsiString&) { seen = code; };
    Answer a;
    a.Button = L"&OK";
    auto t = Answerer(a);
    c.ReportException(EZipMaster::CreateNumber(10102, true));
    t.join();
    EXPECT_TRUE(a.Done);
    EXPECT_NE(a.SeenText.find(L"no zip file"), std::wstring::npos);
    EXPECT_EQ(seen, 10102);
}

} // namespace
