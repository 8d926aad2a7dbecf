// The second half of the control library and the window program skeleton under Wine: the input
// query and the system dialogs answered as a user would, the About box and system menu, dropped
// files, and the gradient, hint window and animated picture checked by their pixels.
#include "controls/app/xMainForm.h"
#include "controls/xDialogs.h"
#include "controls/xGradient.h"
#include "controls/xGraphics.h"
#include "controls/xHintLayout.h"
#include "controls/xHintWindow.h"
#include "controls/xImageEx.h"
#include "controls/xSysUtils.h"
#include "controls/xWindows.h"
#include "imaging/tests/TestImages.h"
#include "tools/guidriver/GuiDriver.h"
#include "ui/Environment.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Application is one object shared by the whole process, so each test starts by initialising it
// again. TearDown drops overrides made through Environment, such as the Windows version set by the
// two browse tests, so that they do not leak into the next test.
class Skeleton : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override { Environment::ResetAll(); }
};

// Handling one message can post another, so several passes are made to let such follow-ups be
// handled before a test reads window state.
void Pump()
{
    for (int i = 0; i < 5; ++i)
        Application->ProcessMessages();
}

// The first visible top-level window of this process that passes the test.
HWND WaitForWindow(const std::function<bool(HWND)>& test) { return GuiDriver::WaitWindow(GetCurrentProcessId(), test); }

using GuiDriver::ClassOf;

// Converts the driver's text to std::wstring so that it compares directly with wide literals.
std::wstring TextOf(HWND wnd) { return GuiDriver::W(GuiDriver::TextOf(wnd)); }

// #32770 is the class Windows gives its standard dialogs: file dialogs, the folder browser and
// message boxes. The library's own input query has another class, which lets the new-folder test
// tell the two apart.
bool IsSystemDialog(HWND wnd) { return ClassOf(wnd) == L"#32770"; }

// Runs an answer on a helper thread while the main thread sits in a modal dialog.
using Answer = GuiDriver::TAside;

// Searches the descendants at every depth, not just direct children, and returns the first visible
// match or null. Callers must handle null, because a missing edit would otherwise leave a modal
// dialog open.
HWND ChildWithClass(HWND parent, const wchar_t* cls)
{
    // The enumeration callback has to be a lambda without captures, so the wanted class and the
    // result travel through the LPARAM in this struct.
    struct Find {
        const wchar_t* cls;
        HWND found = nullptr;
    } f{cls};
    EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* find = reinterpret_cast<Find*>(p);
            std::wstring name = ClassOf(wnd);
            // The comparison ignores case and also accepts the name behind a "Tx" prefix: "Edit"
            // matches both "EDIT" and "TxEdit", but not "TEdit".
            bool match = !_wcsicmp(name.c_str(), find->cls) || (name.rfind(L"Tx", 0) == 0 && !_wcsicmp(name.c_str() + 2, find->cls));
            // Hidden children are passed over, since a user could not type into them. Returning
            // FALSE ends the enumeration at the first hit.
            if (match && IsWindowVisible(wnd)) {
                find->found = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

using GuiDriver::FileNameEdit;

// A copy of an image as COLORREF values, row by row from the top, so it stays valid after the
// bitmap is gone or painted again.
struct Pixels {
    int W = 0, H = 0;
    std::vector<COLORREF> P;
    // There is no range check: x must be below W and y below H. The cast makes the multiplication
    // run in size_t rather than int.
    COLORREF At(int x, int y) const { return P[size_t(y) * W + x]; }
};

// Needs a 32-bit bitmap, because each row is read as one uint32_t per pixel.
Pixels FromBitmap(TBitmap& bmp)
{
    // GDI may still hold drawing calls in its batch. Without the flush, the direct read of the
    // pixel memory could miss the last of them.
    GdiFlush();
    Pixels px{bmp.Width(), bmp.Height(), {}};
    for (int y = 0; y < px.H; ++y) {
        // A pixel reads as 0x00RRGGBB while a COLORREF is 0x00BBGGRR, so the channels are taken
        // apart and put together again: 0x00FF0000 becomes RGB(255, 0, 0).
        auto* row = static_cast<const uint32_t*>(bmp.ScanLine(y));
        for (int x = 0; x < px.W; ++x)
            px.P.push_back(RGB((row[x] >> 16) & 0xFF, (row[x] >> 8) & 0xFF, row[x] & 0xFF));
    }
    return px;
}

// WM_PRINT has the window draw itself into a memory canvas, so the pixels do not depend on whether
// the window is visible or covered on the desktop.
Pixels PrintWindowToMemory(HWND wnd, int w, int h, UINT flags)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(w, h);
    // An unlikely colour goes in first. A spot the window does not paint then reads as RGB(1, 2,
    // 3) and cannot pass for an expected white or red.
    bmp.Canvas().Brush().SetColor(RGB(1, 2, 3));
    bmp.Canvas().FillRect(Bounds(0, 0, w, h));
    SendMessageW(wnd, WM_PRINT, reinterpret_cast<WPARAM>(bmp.Canvas().Handle()), flags);
    return FromBitmap(bmp);
}

// The name is fixed, so whatever an earlier run left behind is removed first. A failing removal
// throws and ends the test instead of letting old files influence it.
fs::path TempFolder(const char* name)
{
    fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

} // namespace

// ---- input query

TEST_F(Skeleton, InputQueryAnsweredByEnterAndEscape)
{
    // One row is one run of the dialog: the key that ends it, the text typed before, and the
    // expected return value and string. The second row shows that Enter on an empty field still
    // counts as a confirmation.
    struct Case {
        WORD key;
        const wchar_t* typed;
        bool result;
        const char16_t* value;
    };
    const Case cases[] = {
        {VK_RETURN, L"New folder 2", true, u"New folder 2"},
        {VK_RETURN, L"", true, u""},
        {VK_ESCAPE, L"ignored", false, u"start"},
    };
    for (const auto& c : cases) {
        // The start value is not empty, so an accepted empty text and an untouched value after
        // Escape give different results.
        WideString value = u"start";
        std::wstring seenCaption, seenPrompt;
        bool masked = false;
        bool result;
        {
            // The helper has to exist before the modal call, which returns only when someone
            // closes the dialog. The enclosing block destroys the helper before the values it
            // writes are compared below.
            Answer answer([&] {
                HWND dialog = WaitForWindow([](HWND w) { return TextOf(w) == L"Make folder"; });
                ASSERT_TRUE(dialog);
                seenCaption = TextOf(dialog);
                HWND edit = ChildWithClass(dialog, L"Edit");
                // With no edit to type into, the dialog is closed from here. Merely returning
                // would leave the main thread waiting inside the modal call.
                if (!edit) {
                    ADD_FAILURE() << "no edit";
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                    return;
                }
                // An edit without masking answers 0 to this message, so the comparison is true
                // only when the mask character is an asterisk.
                masked = SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0) == '*';
                GuiDriver::TypeInto(edit, GuiDriver::FromW(c.typed));
                // The key goes to the edit and not to the dialog, as it would with the focus in
                // the field, so the form's own handling of Enter and Escape is covered too.
                GuiDriver::PressKey(edit, c.key);
            });
            result = WideInputQuery(nullptr, u"Make folder", u"Name:", false, value);
        }
        EXPECT_EQ(seenCaption, L"Make folder");
        EXPECT_FALSE(masked);
        EXPECT_EQ(result, c.result) << int(c.key);
        EXPECT_EQ(value, c.value) << int(c.key);
    }
    // Masked: one "*" per character, the real text returned.
    WideString secret;
    // The same exchange with the masking argument set to true. Reading the mask character shows
    // what the user sees, while the returned string must still be the plain text.
    bool masked = false;
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow([](HWND w) { return TextOf(w) == L"Password"; });
            ASSERT_TRUE(dialog);
            HWND edit = ChildWithClass(dialog, L"Edit");
            masked = SendMessageW(edit, EM_GETPASSWORDCHAR, 0, 0) == '*';
            GuiDriver::TypeInto(edit, u"s3cret");
            GuiDriver::PressKey(edit, VK_RETURN);
        });
        EXPECT_TRUE(WideInputQuery(nullptr, u"Password", u"Word:", true, secret));
    }
    EXPECT_TRUE(masked);
    EXPECT_EQ(secret, u"s3cret");
}

// ---- file dialogs and folder picker

TEST_F(Skeleton, FileDialogsConfirmedAndCancelledFromOutside)
{
    fs::path dir = TempFolder("skeleton_dialogs");
    // The file has to be there because ofFileMustExist is set below; otherwise the dialog would
    // refuse the typed name.
    std::ofstream(dir / "menu.exe") << "MZ";
    std::wstring chosen = (dir / "menu.exe").wstring();

    TOpenDialog open(nullptr);
    open.Filter = u"Programs (*.exe)|*.exe|All files (*.*)|*.*";
    // Deliberately not the first filter, so the later check for 1 shows that the dialog did not
    // keep the requested index.
    open.FilterIndex = 2;
    open.InitialDir = FromW(dir.wstring().c_str());
    open.Options |= OpenOption(ofFileMustExist);
    bool ok;
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            HWND edit = FileNameEdit(dialog);
            if (!edit) {
                ADD_FAILURE() << "no file name field";
                // Cancels the dialog when the field is not found, so that ExecuteFileDialog
                // returns and the recorded failure is reported instead of the test hanging.
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            GuiDriver::TypeInto(edit, GuiDriver::FromW(chosen.c_str()));
            GuiDriver::PressKey(edit, VK_RETURN);
        });
        ok = ExecuteFileDialog(&open);
    }
    ASSERT_TRUE(ok);
    // char16_t and wchar_t are both 16 bits wide on Windows, which the cast relies on. Comparing
    // as paths makes a difference in the kind of separator irrelevant.
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(open.FileName.c_str())), fs::path(chosen));
    ASSERT_EQ(open.Files.size(), 1u);
    EXPECT_EQ(open.Files[0], open.FileName);
    EXPECT_EQ(open.FilterIndex, 1) << "from Vista on the dialog opens on the first filter";

    // Cancel: false, the list emptied, the name left as it was.
    WideString before = open.FileName;
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            // The same dialog object is used again, so FileName and Files still hold the confirmed
            // choice when Escape arrives. That makes it visible which of them a cancel changes.
            GuiDriver::PressKey(dialog, VK_ESCAPE);
        });
        ok = ExecuteFileDialog(&open);
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(open.Files.empty());
    EXPECT_EQ(open.FileName, before);

    // A save dialog: the extension of the suggested name is added to a typed name without one.
    TSaveDialog save(nullptr);
    save.FileName = FromW((dir / "suggested.qnt").wstring().c_str());
    // Typed without an extension: "restored" has to come back as "restored.qnt", with the ending
    // taken from the suggested "suggested.qnt".
    std::wstring typed = (dir / "restored").wstring();
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            HWND edit = FileNameEdit(dialog);
            if (!edit) {
                ADD_FAILURE() << "no file name field";
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            GuiDriver::TypeInto(edit, GuiDriver::FromW(typed.c_str()));
            GuiDriver::PressKey(edit, VK_RETURN);
        });
        ok = ExecuteFileDialog(&save);
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(save.FileName.c_str())), fs::path(typed + L".qnt"));
    // Windows does not delete a folder that is some process's current directory, so the test moves
    // out before the cleanup.
    fs::current_path(fs::temp_directory_path()); // the dialog made the chosen folder current
    // The overload with an error code does not throw, so a file still held open does not turn the
    // cleanup into a test failure.
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// Four confirmed dialogs in turn: no registry key, a key with an empty name, a key with a name,
// and a new dialog that reads back what the third one stored. The order matters, because the first
// two must find nothing written and the last depends on the third.
TEST_F(Skeleton, FileDialogFolderMemoryActsOnlyWithKeyAndName)
{
    fs::path dir = TempFolder("skeleton_memory");
    std::ofstream(dir / "a.txt") << "a";
    std::wstring chosen = (dir / "a.txt").wstring();
    const std::wstring key = L"Software\\QuentaraTests\\Skeleton";
    RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
    auto confirm = [&](TOpenDialog& d, const WideString& name) {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            HWND edit = FileNameEdit(dialog);
            if (!edit) {
                ADD_FAILURE() << "no file name field";
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            GuiDriver::TypeInto(edit, GuiDriver::FromW(chosen.c_str()));
            GuiDriver::PressKey(edit, VK_RETURN);
        });
        return ExecuteFileDialog(&d, name, u"C:\\");
    };
    auto stored = [&]() {
        wchar_t data[MAX_PATH] = {};
        // The size is given in bytes, not characters: 260 wide characters make 520.
        DWORD size = sizeof(data);
        LONG r = RegGetValueW(HKEY_CURRENT_USER, (key + L"\\File Dialog").c_str(), L"Open", RRF_RT_REG_SZ,
                              nullptr, data, &size);
        return r == ERROR_SUCCESS ? std::wstring(data) : std::wstring(L"<none>");
    };

    // The key unset (as in the programs): the default folder is the start, nothing is stored.
    TOpenDialog plain(nullptr);
    EXPECT_TRUE(confirm(plain, u"Open"));
    EXPECT_EQ(plain.InitialDir, u"C:\\");
    EXPECT_EQ(stored(), L"<none>");

    // This is a global setting, so it is cleared again further down once the dialogs that need it
    // are done.
    AppRegistryKey = WideToAnsi(FromW(key.c_str()));
    TOpenDialog named(nullptr);
    EXPECT_TRUE(confirm(named, u""));
    EXPECT_EQ(stored(), L"<none>") << "an empty name keeps the registry out";
    EXPECT_TRUE(confirm(named, u"Open"));
    // What is stored is the folder of the chosen file, with a trailing backslash, and not the file
    // name itself.
    EXPECT_EQ(fs::path(stored()), fs::path(dir.wstring() + L"\\"));
    // A new object has no folder of its own from earlier runs, so its start folder can only have
    // come from the registry.
    TOpenDialog next(nullptr);
    EXPECT_TRUE(confirm(next, u"Open"));
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(next.InitialDir.c_str())), fs::path(dir.wstring() + L"\\"))
        << "the remembered folder is the next start";
    AppRegistryKey.clear();
    // Removes the parent key as well, which the deletion at the start leaves in place.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\QuentaraTests");
    fs::current_path(fs::temp_directory_path());
    std::error_code ec;
    fs::remove_all(dir, ec);
}

TEST_F(Skeleton, ImageViewChessBoardCoversTheControl)
{
    auto form = std::make_unique<TForm>(Application);
    form->SetBounds(0, 0, 100, 100);
    // Red occurs in neither kind of square, so the form showing through could not be mistaken for
    // the pattern.
    form->SetColor(RGB(255, 0, 0));
    auto* view = new TxImageEx(form.get());
    view->SetParent(form.get());
    view->SetBounds(0, 0, 40, 40);
    view->SetShowChessBoard(true);
    // The form is never shown, so its window has to be created explicitly before it can be asked
    // to print.
    form->HandleNeeded();
    Pixels px = PrintWindowToMemory(form->Handle(), 100, 100, PRF_CLIENT | PRF_ERASEBKGND);
    EXPECT_EQ(px.At(1, 1), RGB(255, 255, 255)) << "the top-left square is white";
    // x = 9 falls into the square next to the first one. The exact shade is left open: equal red
    // and blue between 151 and 249 count as grey.
    COLORREF grey = px.At(9, 1);
    EXPECT_EQ(GetRValue(grey), GetBValue(grey));
    EXPECT_LT(GetRValue(grey), 250);
    EXPECT_GT(GetRValue(grey), 150);
    EXPECT_EQ(px.At(50, 50), RGB(255, 0, 0)) << "nothing outside the control";
}

// Runs one picker twice, confirming and then cancelling. The second run starts from the folder
// chosen in the first, so a cancel that cleared or reset Folder would show.
TEST_F(Skeleton, FolderPickerConfirmedAndCancelled)
{
    fs::path dir = TempFolder("skeleton_picker");
    fs::create_directories(dir / "chosen");
    std::wstring chosen = (dir / "chosen").wstring();
    TxBrowseFolderDialog picker(nullptr);
    picker.Folder = FromW(dir.wstring().c_str());
    picker.Title = u"Pick the input folder";
    bool ok;
    std::wstring title;
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            title = TextOf(dialog);
            HWND edit = FileNameEdit(dialog);
            if (!edit) {
                ADD_FAILURE() << "no file name field";
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            // The full path is typed, so the result does not depend on which folder the dialog
            // opened in or on what is selected in its list.
            GuiDriver::TypeInto(edit, GuiDriver::FromW(chosen.c_str()));
            GuiDriver::PressKey(edit, VK_RETURN);
        });
        ok = picker.Execute();
    }
    EXPECT_FALSE(title.empty()); // Wine keeps its own "Select Folder" caption
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(picker.Folder.c_str())), fs::path(chosen));

    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            GuiDriver::PressKey(dialog, VK_ESCAPE);
        });
        ok = picker.Execute();
    }
    EXPECT_FALSE(ok);
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(picker.Folder.c_str())), fs::path(chosen))
        << "a cancel leaves the folder as it was";
    fs::remove_all(dir);
}

TEST_F(Skeleton, BrowseForFolderRoadBeforeVista)
{
    // Reporting version 5.1, Windows XP, sends Execute down the older browse dialog instead of the
    // file-dialog style picker. TearDown takes the override back.
    Environment::SetWindowsVersion(Environment::TWindowsVersion{5, 1, 2600});
    fs::path dir = TempFolder("skeleton_browse");
    fs::create_directories(dir / "inner");
    TxBrowseFolderDialog picker(nullptr);
    picker.Folder = FromW((dir / "inner").wstring().c_str());
    picker.Flags = BrowseFlag(ShowPath) | BrowseFlag(OnlyFileSystem); // old style: our own New Folder button
    // The callbacks count while Execute runs on the main thread and the helper polls the counters
    // from its own thread, hence the atomics.
    std::atomic<int> initialized = 0, selections = 0;
    picker.OnInitialized = [&](TxBrowseFolderDialog*, HWND) { ++initialized; };
    picker.OnSelectionChanged = [&](TxBrowseFolderDialog*, HWND, LPCITEMIDLIST, const WideString&, DWORD) {
        ++selections;
    };
    bool ok;
    bool hasNewFolderButton = false;
    {
        Answer answer([&] {
            HWND dialog = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(dialog);
            // A visible dialog is not yet a finished one. Waiting for the initialisation and the
            // first selection keeps the helper from looking for the button, or pressing OK, too
            // early.
            GuiDriver::WaitUntil([&] { return initialized == 1 && selections >= 1; });
            // The extra button is found by its control id, 255, and its caption is checked as
            // well, so another control with that id would not pass.
            HWND button = GetDlgItem(dialog, 255);
            hasNewFolderButton = button && TextOf(button) == L"New Folder";
            GuiDriver::Click(GetDlgItem(dialog, IDOK));
        });
        ok = picker.Execute();
    }
    EXPECT_TRUE(hasNewFolderButton);
    EXPECT_EQ(initialized, 1);
    // Only a lower bound: the dialog may report the selection more than once while it expands the
    // tree to the start folder.
    EXPECT_GE(selections, 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(picker.Folder.c_str())), dir / "inner");
    EXPECT_EQ(picker.SpecialFolder, -1);
    fs::remove_all(dir);
}

// The helper walks through three windows: the first browse dialog, the name query opened by its
// button, and a second browse dialog that starts on the new folder. All of this happens within a
// single Execute call.
TEST_F(Skeleton, BrowseRoadNewFolderButtonMakesEveryLevelAndReopensOnIt)
{
    Environment::SetWindowsVersion(Environment::TWindowsVersion{5, 1, 2600});
    fs::path dir = TempFolder("skeleton_newfolder");
    TxBrowseFolderDialog picker(nullptr);
    picker.Folder = FromW(dir.wstring().c_str());
    picker.Flags = BrowseFlag(ShowPath);
    picker.NewFolderPrompt = u"Name of the new folder:";
    // Counts how often a browse dialog has been initialised, so 2 means it was closed and opened
    // again.
    std::atomic<int> initialized = 0;
    picker.OnInitialized = [&](TxBrowseFolderDialog*, HWND) { ++initialized; };
    bool ok;
    {
        Answer answer([&] {
            HWND first = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(first);
            GuiDriver::WaitUntil([&] { return initialized == 1; });
            GuiDriver::Click(GetDlgItem(first, 255));
            // The caption alone is not enough to go by, so standard dialogs are ruled out too;
            // what remains is the library's own query form.
            HWND query = WaitForWindow([](HWND w) { return TextOf(w) == L"New Folder" && !IsSystemDialog(w); });
            if (!query) {
                ADD_FAILURE() << "no input query";
                PostMessageW(first, WM_COMMAND, IDCANCEL, 0);
                return;
            }
            HWND edit = ChildWithClass(query, L"Edit");
            // Neither level exists yet, so both "made" and "deep" inside it have to be created
            // from the one answer.
            GuiDriver::TypeInto(edit, u"made\\deep");
            GuiDriver::PressKey(edit, VK_RETURN);
            // The first dialog must be gone before the next search. Otherwise the search could
            // return the old window again and the OK click would go to a dialog that is closing.
            GuiDriver::WaitUntil([&] { return !IsWindow(first); });
            HWND again = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(again);
            GuiDriver::WaitUntil([&] { return initialized == 2; });
            GuiDriver::Click(GetDlgItem(again, IDOK));
        });
        ok = picker.Execute();
    }
    EXPECT_EQ(initialized, 2) << "the dialog was shown again";
    EXPECT_TRUE(fs::is_directory(dir / "made" / "deep"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(fs::path(reinterpret_cast<const wchar_t*>(picker.Folder.c_str())), dir / "made" / "deep");
    std::error_code ec;
    fs::remove_all(dir, ec);
}

// ---- the skeleton's main form

namespace {
// A small main form with a known layout, so that sizes can be worked out by hand. It overrides the
// two hooks the drop handling uses and records what reaches them.
class TTestMain : public TxMainForm {
public:
    explicit TTestMain(TComponent* owner) : TxMainForm(owner)
    {
        AboutInfo = {u"Halvorn", u"v1.2", u"Reverse stand-alone executables", u"Copyright"};
        Group = new TGroupBox(this);
        Group->SetBounds(8, 6, 300, 80);
        Group->SetParent(this);
        Edit = new TEdit(this);
        Edit->SetBounds(8, 20, 200, 21);
        Edit->SetParent(Group);
        Start = new TButton(this);
        Start->SetBounds(150, 95, 75, 25);
        Start->SetParent(this);
        StandardFormCreate(u"Halvorn", u"&About...");
        // Runs after the controls have their bounds, because the client size is derived from the
        // group box and the button.
        SizeToControls(Group, Start);
    }
    TGroupBox* Group;
    TEdit* Edit;
    TButton* Start;
    // Returned by Busy(), so a test can switch the form between idle and working without starting
    // any real work.
    bool IsBusy = false;
    // The names passed to FileDropped, in order. It stays empty when a drop is turned away.
    std::vector<WideString> Dropped;

protected:
    bool Busy() const override { return IsBusy; }
    // Records the name and also puts it into the edit, so a test can check that a long name
    // survives in the control as well.
    void FileDropped(const WideString& name) override
    {
        Dropped.push_back(name);
        Edit->SetText(name);
        PressEndKey(Edit);
    }
};

// A drop as the shell makes it: DROPFILES followed by the wide names, double-zero ended.
HDROP MakeDrop(const std::vector<std::wstring>& names)
{
    // Starts at 1 for the zero that ends the whole list; each name adds its length and its own
    // zero. "C:\first.exe" and "C:\second.exe" give 1 + 13 + 14 = 28 characters.
    size_t chars = 1;
    for (const auto& n : names)
        chars += n.size() + 1;
    // The zeroed memory supplies the terminators, so the loop below copies only the characters and
    // steps over one place after each name.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DROPFILES) + chars * sizeof(wchar_t));
    auto* df = static_cast<DROPFILES*>(GlobalLock(mem));
    // The offset of the names in bytes from the start of the block; they follow directly after the
    // header. fWide marks them as UTF-16.
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    auto* p = reinterpret_cast<wchar_t*>(df + 1);
    for (const auto& n : names) {
        std::copy(n.begin(), n.end(), p);
        p += n.size() + 1;
    }
    GlobalUnlock(mem);
    // The block is not freed here. Whoever handles WM_DROPFILES takes it over and has to release
    // it, which the drop test checks.
    return static_cast<HDROP>(mem);
}
} // namespace

TEST_F(Skeleton, MainFormSetsTitleSizeSystemMenuAndTaskbarStyles)
{
    auto form = std::make_unique<TTestMain>(Application);
    EXPECT_EQ(Application->Title(), u"Halvorn");
    // Group box 300 wide with its left offset of 8 repeated on the right: 316.
    EXPECT_EQ(form->ClientWidth(), 2 * 8 + 300);
    // The button's top at 95, its height of 25 and 12 below it: 132.
    EXPECT_EQ(form->ClientHeight(), 95 + 25 + 12);
    HMENU menu = GetSystemMenu(form->Handle(), FALSE);
    wchar_t text[64] = {};
    EXPECT_GT(GetMenuStringW(menu, IDM_ABOUT, text, 64, MF_BYCOMMAND), 0);
    EXPECT_STREQ(text, L"&About...");
    MENUITEMINFOW info{};
    info.cbSize = sizeof(info);
    info.fMask = MIIM_FTYPE | MIIM_ID;
    // Looked up by position: the last item is at count - 1, so count - 2 is the entry just above
    // it, which has to be the separator.
    ASSERT_TRUE(GetMenuItemInfoW(menu, GetMenuItemCount(menu) - 2, TRUE, &info));
    EXPECT_EQ(info.wID, IDM_ABOUT_SEPARATOR);
    EXPECT_TRUE(info.fType & MFT_SEPARATOR);
    // Wine reports Windows 7: the form owns the taskbar button, the application window does not.
    LONG_PTR ex = GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE);
    EXPECT_TRUE(ex & WS_EX_APPWINDOW);
    EXPECT_FALSE(ex & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(GetWindowLongPtrW(form->Handle(), GWL_EXSTYLE) & WS_EX_ACCEPTFILES);
    form->CreateTaskbarList();
    EXPECT_NE(form->TaskbarList(), nullptr) << "created and initialised";
    if (form->TaskbarList()) {
        // A successful call on the interface shows that it can be used, beyond the pointer being
        // non-null.
        EXPECT_TRUE(SUCCEEDED(form->TaskbarList()->SetProgressState(form->Handle(), TBPF_INDETERMINATE)));
    }
}

TEST_F(Skeleton, SystemMenuOpensTheAboutBoxAndMinimiseTakesTheVistaPath)
{
    auto form = std::make_unique<TTestMain>(Application);
    form->Show();
    Pump();
    std::wstring title, version, description, caption;
    RECT client{};
    bool ownedByForm = false;
    {
        Answer answer([&] {
            HWND about = WaitForWindow([](HWND w) { return TextOf(w) == L"About"; });
            ASSERT_TRUE(about);
            caption = TextOf(about);
            GetClientRect(about, &client);
            // The owner is read while the box is open. It keeps the box above the form, and it
            // cannot be asked for once the window is gone.
            ownedByForm = GetWindow(about, GW_OWNER) == form->Handle();
            // The labels are drawn, not windows: read them from the form object below; close with Enter.
            GuiDriver::PressKey(about, VK_RETURN);
        });
        // Returns only after the About box has closed, which is why the helper is started first.
        form->Perform(WM_SYSCOMMAND, IDM_ABOUT, 0);
    }
    EXPECT_EQ(caption, L"About");
    EXPECT_EQ(client.right, 273);
    EXPECT_EQ(client.bottom, 228);
    EXPECT_TRUE(ownedByForm);
    EXPECT_TRUE(IsWindowEnabled(form->Handle())) << "enabled again after the modal box";
    // The box must not linger among the application's components after closing; the cast gives
    // null for components of other types.
    for (int i = 0; i < Application->ComponentCount(); ++i)
        EXPECT_EQ(dynamic_cast<TfrmAbout*>(Application->Components(i)), nullptr) << "freed when closed";

    // Minimise from the system menu: the default procedure minimises the form, the application
    // window stays hidden.
    form->Perform(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // Lets the messages that follow the state change be handled before the window state is read.
    Pump();
    EXPECT_TRUE(IsIconic(form->Handle()));
    EXPECT_FALSE(IsWindowVisible(Application->Handle()));
    form->Perform(WM_SYSCOMMAND, SC_RESTORE, 0);
    Pump();
    EXPECT_FALSE(IsIconic(form->Handle()));
    form->Hide();
}

TEST_F(Skeleton, AboutBoxShowsTheProgramIconAndTexts)
{
    auto owner = std::make_unique<TTestMain>(Application);
    auto about = std::make_unique<TfrmAbout>(owner.get(), owner->AboutInfo);
    EXPECT_EQ(about->lblTitle->Caption(), u"Halvorn");
    EXPECT_TRUE(about->lblTitle->Font().Style() & fsBold);
    EXPECT_EQ(about->Label3->Caption(), u"v1.2");
    EXPECT_EQ(about->Label2->Caption(), u"Reverse stand-alone executables");
    // A 64 pixel view in a client area 273 wide: (273 - 64) / 2 = 104.5, placed at 105.
    EXPECT_EQ(about->imgIcon->BoundsRect(), Bounds(105, 8, 64, 64));
    auto* icon = dynamic_cast<TKIcon*>(about->imgIcon->Picture().Graphic());
    ASSERT_NE(icon, nullptr) << "MAINICON loaded into the image view";
    EXPECT_EQ(icon->IconCount(), 4);
    EXPECT_TRUE(about->Button1->Default());
    EXPECT_TRUE(about->Button1->Cancel());
    // The icon is drawn (the tile's blue) in the middle of the 64 × 64 view.
    about->HandleNeeded();
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    bmp.SetSize(273, 228);
    // WM_PAINT with a canvas handle in wParam makes the form paint into the bitmap, so the box
    // does not have to be shown. The bitmap has the size of the box's client area.
    TMessage paint{WM_PAINT, reinterpret_cast<WPARAM>(bmp.Canvas().Handle()), 0, 0};
    about->PaintHandler(paint);
    Pixels px = FromBitmap(bmp);
    // The middle column of the view, six rows below its top edge. Bounds instead of an exact value
    // allow for shading and scaling: little red and much blue.
    COLORREF c = px.At(105 + 32, 8 + 6);
    EXPECT_LT(GetRValue(c), 120);
    EXPECT_GT(GetBValue(c), 150);
}

TEST_F(Skeleton, DroppedFilesOneTwoLongAndWhileBusy)
{
    auto form = std::make_unique<TTestMain>(Application);
    form->Show();
    // 3 + 300 + 9 = 312 characters, well past MAX_PATH (260), so a fixed buffer of that size would
    // cut the name.
    std::wstring longName = L"C:\\" + std::wstring(300, L'x') + L"\\menu.exe";
    struct Case {
        std::vector<std::wstring> names;
        bool busy;
        std::vector<WideString> want;
    };
    // Of two files only the first is taken, and a busy form takes none. The long name comes before
    // the busy case on purpose, as the check after the loop relies on it.
    const Case cases[] = {
        {{L"C:\\one.exe"}, false, {u"C:\\one.exe"}},
        {{L"C:\\first.exe", L"C:\\second.exe"}, false, {u"C:\\first.exe"}},
        {{longName}, false, {FromW(longName.c_str())}},
        {{L"C:\\ignored.exe"}, true, {}},
    };
    for (const auto& c : cases) {
        form->Dropped.clear();
        form->IsBusy = c.busy;
        HDROP drop = MakeDrop(c.names);
        // SendMessageW returns after the form has handled the drop, so the results can be read
        // straight away.
        SendMessageW(form->Handle(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop), 0);
        EXPECT_EQ(form->Dropped, c.want);
        // GlobalFlags reports an invalid handle once the block has been freed. This also covers
        // the busy case, where the names are ignored but the memory must still be released.
        EXPECT_EQ(GlobalFlags(drop), GMEM_INVALID_HANDLE) << "the drop is released in every case";
    }
    // The last drop was refused while busy, so the edit still shows the name from the case before
    // it.
    EXPECT_EQ(form->Edit->Text(), FromW(longName.c_str())) << "the whole name, not 260 characters of it";
    form->Hide();
}

TEST_F(Skeleton, MsgBoxUsesTheApplicationTitle)
{
    Application->SetTitle(u"Tessaly");
    std::wstring caption, text;
    int result;
    {
        Answer answer([&] {
            HWND box = WaitForWindow(IsSystemDialog);
            ASSERT_TRUE(box);
            caption = TextOf(box);
            // The message text of a standard message box is a static control with the id -1, which
            // reads as 65535 in 16 bits.
            text = TextOf(GetDlgItem(box, 65535));
            GuiDriver::AnswerBox(GuiDriver::ReadBox(box), IDNO);
        });
        result = MsgBox(u"Overwrite \"C:\\a.iso\"?", MB_QUESTION_YESNO);
    }
    EXPECT_EQ(caption, L"Tessaly");
    EXPECT_EQ(text, L"Overwrite \"C:\\a.iso\"?");
    EXPECT_EQ(result, IDNO);
    // 4 for Yes/No, 32 for the question icon and 256 for the second button as default make 292.
    // The error box is 1 for OK/Cancel plus 16 for its icon.
    EXPECT_EQ(MB_QUESTION_YESNO, 292u);
    EXPECT_EQ(MB_ERROR_OKCANCEL, 17u);
}

// ---- gradient, hint window and image view by their pixels

TEST_F(Skeleton, GradientPaintsTheRampAndNothingOutsideTheTable)
{
    TBitmap bmp;
    bmp.SetPixelFormat(pf32bit);
    // With 256 rows the ramp has one step per row, so the colours can be checked exactly without
    // any scaling.
    bmp.SetSize(40, 256);
    PaintGradient(bmp.Canvas(), Bounds(0, 0, 40, 256), clWhite, 0xF0E5E4, 0);
    Pixels px = FromBitmap(bmp);
    EXPECT_EQ(px.At(20, 0), RGB(255, 255, 255));
    // The end colour 0xF0E5E4 is in COLORREF order, blue first: blue 240, green 229, red 228.
    EXPECT_EQ(px.At(20, 255), RGB(228, 229, 240));
    // Halfway between white and the end colour: red 241.5, green 242 and blue 247.5, with the
    // halves rounded up.
    EXPECT_EQ(px.At(3, 128), RGB(242, 242, 248));
    EXPECT_EQ(px.At(39, 128), px.At(0, 128)) << "one colour per row";

    // Style 1 runs left to right; a style outside the table leaves the canvas as it was.
    PaintGradient(bmp.Canvas(), Bounds(0, 0, 40, 256), clBlack, clWhite, 1);
    px = FromBitmap(bmp);
    // 256 steps are squeezed into 40 columns, about 6.4 levels each, so the outermost columns need
    // not be pure black and white. Hence limits instead of exact values.
    EXPECT_LT(GetRValue(px.At(0, 10)), 10);
    EXPECT_GT(GetRValue(px.At(39, 10)), 240) << "stretched with the canvas's default mode";
    EXPECT_LT(GetRValue(px.At(10, 10)), GetRValue(px.At(30, 10)));
    // Covers the earlier gradient with a known colour; a style that paints anything would disturb
    // it.
    bmp.Canvas().Brush().SetColor(RGB(10, 20, 30));
    bmp.Canvas().FillRect(Bounds(0, 0, 40, 256));
    for (uint8_t style : {32, 99, 255})
        PaintGradient(bmp.Canvas(), Bounds(0, 0, 40, 256), clBlack, clWhite, style);
    px = FromBitmap(bmp);
    EXPECT_EQ(px.At(20, 20), RGB(10, 20, 30));
    // A system colour is drawn in its current value.
    PaintGradient(bmp.Canvas(), Bounds(0, 0, 40, 256), clInfoBk, clInfoBk, 13);
    px = FromBitmap(bmp);
    // Both ends of the ramp are the same colour, so any pixel will do. ColorToRGB turns the system
    // colour constant into the value currently in force.
    EXPECT_EQ(px.At(5, 5), ColorToRGB(clInfoBk));
}

TEST_F(Skeleton, HintWindowIsInstalledPlacedBelowTheCursorAndDrawnWithTheGradient)
{
    std::unique_ptr<THintWindow> made(HintWindowClass(Application));
    auto* hint = dynamic_cast<TxVistaHintWindow*>(made.get());
    ASSERT_NE(hint, nullptr) << "the application's hint window class";
    EXPECT_EQ(Application->HintShortPause, 50);
    // Fixes the cursor at a known place with room below and to the right, so the hint is not
    // pushed back by the edge of the desktop.
    SetCursorPos(100, 100);
    hint->ShowHintAt(Rect(0, 0, 1, 1), u"Folder & file");
    HWND wnd = hint->Handle();
    EXPECT_TRUE(IsWindowVisible(wnd));
    EXPECT_FALSE(GetWindowLongPtrW(wnd, GWL_STYLE) & WS_BORDER);
    RECT r;
    GetWindowRect(wnd, &r);
    POINT cursor;
    GetCursorPos(&cursor);
    EXPECT_EQ(r.left, cursor.x);
    // The hint starts two pixels below the cursor's image, so the pointer does not cover the text.
    EXPECT_EQ(r.top, cursor.y + GetCursorHeight(GetCursor()) + 2);
    // Width and height: the text's extent plus the room around it ("&" is no prefix).
    TxCompatibleCanvas measure(nullptr);
    // The expected size is measured with the hint's own font; another font would give a different
    // extent.
    measure.Font().Assign(hint->Font());
    // 500 is the width at which the text would wrap. CalcWideText replaces it with the extent the
    // text really needs.
    TRect extent = Rect(0, 0, 500, 0);
    CalcWideText(measure, u"Folder & file", extent, DT_NOPREFIX | DT_WORDBREAK);
    EXPECT_EQ(r.right - r.left, extent.Width() + 12);
    EXPECT_EQ(r.bottom - r.top, extent.Height() + 8);

    int w = r.right - r.left, h = r.bottom - r.top;
    Pixels px = PrintWindowToMemory(wnd, w, h, PRF_CLIENT | PRF_ERASEBKGND);
    // The outermost pixels on every side belong to the border line, so the gradient checks below
    // start further in.
    EXPECT_EQ(px.At(0, 0), RGB(0x76, 0x76, 0x76));
    EXPECT_EQ(px.At(w - 1, h / 2), RGB(0x76, 0x76, 0x76));
    EXPECT_GE(GetBValue(px.At(2, 1)), 250) << "the gradient starts white at the top";
    EXPECT_GE(GetRValue(px.At(2, 1)), 250);
    // The lowest row inside the border. The colour is the end of the gradient, red 228 and blue
    // 240, with a tolerance of 3 because the few rows of a hint do not hit each step exactly.
    COLORREF bottom = px.At(2, h - 2);
    EXPECT_NEAR(GetRValue(bottom), 228, 3);
    EXPECT_NEAR(GetBValue(bottom), 240, 3);
    bool text = false;
    // Scans the middle row between the side margins. The gradient's red does not go below about
    // 228 and the border's is 118, so a value under 100 can only come from the text.
    for (int x = 6; x < w - 6; ++x)
        text |= GetRValue(px.At(x, h / 2)) < 100;
    EXPECT_TRUE(text) << "dark text in the middle";

    // Near the bottom right corner of the desktop it moves up and left onto it.
    int right = GetSystemMetrics(SM_XVIRTUALSCREEN) + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    int bottomEdge = GetSystemMetrics(SM_YVIRTUALSCREEN) + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // Three pixels from the corner leave no room for the hint in either direction, so both
    // coordinates have to be corrected.
    SetCursorPos(right - 3, bottomEdge - 3);
    hint->ShowHintAt(Rect(0, 0, 1, 1), u"Folder & file");
    GetWindowRect(wnd, &r);
    EXPECT_EQ(r.right, right);
    EXPECT_EQ(r.bottom, bottomEdge);
    hint->ReleaseHandle();
}

TEST_F(Skeleton, HintDataShowsTheControlsWideShortHint)
{
    std::unique_ptr<TxVistaHintWindow> hint(new TxVistaHintWindow(Application));
    TLabel label(nullptr);
    // The part before the bar is the short hint and the part after it the long one; only the short
    // one may appear in the window.
    label.Hint = u"Caf\u00E9 \u4E2D|long help";
    THintInfo info;
    info.HintControl = &label;
    // The conversion to ANSI can lose characters missing from the code page, such as the Chinese
    // one here. The caption must therefore come from the control named in the hint data.
    info.HintStr = WideToAnsi(u"Caf\u00E9 \u4E2D");
    info.HintData = &info;
    hint->ActivateHintData(Rect(0, 0, 1, 1), info.HintStr, &info);
    EXPECT_EQ(hint->Caption(), u"Caf\u00E9 \u4E2D") << "the wide text, not the ANSI one";
    // Without hint data there is no control to ask, so the passed ANSI text is used as it is.
    hint->ActivateHintData(Rect(0, 0, 1, 1), "plain", nullptr);
    EXPECT_EQ(hint->Caption(), u"plain");
    hint->ReleaseHandle();
}

namespace {
// A 4 × 4 GIF: red, then green at the top left (cleared after), then blue.
std::unique_ptr<TJvGIFImage> ThreeFrameGif()
{
    using testimg::GifFrame;
    // Builds a frame filled with one palette index. Disposal 1 leaves the frame in place, 2 clears
    // its area to the background before the next one; a delay of 1 is a hundredth of a second, 10
    // ms.
    auto frame = [](int l, int t, int w, int h, uint8_t index, int disposal) {
        GifFrame f;
        f.left = l;
        f.top = t;
        f.width = w;
        f.height = h;
        f.indices.assign(size_t(w * h), index);
        f.disposal = disposal;
        f.delayCs = 1;
        return f;
    };
    // Four RGB entries: 0 white, 1 red, 2 green, 3 blue.
    const testimg::Bytes colors = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    auto bytes = testimg::MakeGif(4, 4, colors,
                                  {frame(0, 0, 4, 4, 1, 1), frame(0, 0, 2, 2, 2, 2), frame(2, 2, 2, 2, 3, 1)}, 0);
    auto gif = std::make_unique<TJvGIFImage>();
    TCustomMemoryStream stream(bytes.data(), int64_t(bytes.size()));
    gif->LoadFromStream(stream);
    return gif;
}
} // namespace

TEST_F(Skeleton, ImageViewPlaysAnAnimatedGifFrameByFrame)
{
    auto form = std::make_unique<TForm>(Application);
    form->SetBounds(0, 0, 200, 150);
    form->SetColor(RGB(255, 255, 255));
    auto* view = new TxImageEx(form.get());
    view->SetParent(form.get());
    view->SetLeft(10);
    view->SetTop(10);
    view->SetMargin(2);
    // The handlers are attached before the picture is set, so the change caused by loading it is
    // counted.
    int changes = 0;
    std::vector<TBitmap*> frames;
    view->OnChange = [&](TObject*) { ++changes; };
    view->OnAnimate = [&](TObject*, TBitmap* f) { frames.push_back(f); };
    // release() gives up the test's ownership, since the graphic is handed over as a raw pointer.
    SetPictureGraphic(view->Picture(), ThreeFrameGif().release());
    EXPECT_EQ(changes, 1);
    // The picture is 4 wide and the margin of 2 applies on both sides: 4 + 2 * 2 = 8.
    EXPECT_EQ(view->Width(), 4 + 4) << "the logical screen plus the margin";
    EXPECT_TRUE(view->AnimationTimer()->Enabled());
    EXPECT_EQ(view->AnimationTimer()->Interval(), 50u) << "10 ms raised to 50";
    // Automatic sizing is switched off before the bounds are set, so that the control keeps the
    // larger size.
    view->SetAutoSize(false);
    view->SetBounds(10, 10, 44, 44); // inner area 40 × 40
    view->SetStretch(true);
    form->HandleNeeded();

    auto paint = [&] { return PrintWindowToMemory(form->Handle(), 200, 150, PRF_CLIENT | PRF_ERASEBKGND); };
    Pixels px = paint();
    // Each of the 4 × 4 picture pixels covers 10 × 10 on screen, and the inner area starts at 10 +
    // 2 = 12. Offset 5 therefore lies in picture pixel 0 and offset 35 in picture pixel 3.
    EXPECT_EQ(px.At(12 + 5, 12 + 5), RGB(255, 0, 0)) << "frame 0, stretched over the inner area";
    EXPECT_EQ(px.At(11, 11), RGB(255, 255, 255)) << "the margin shows the form";
    ASSERT_FALSE(frames.empty());

    // The tick is triggered by hand, so the order of frames does not depend on real time.
    view->AnimationTimer()->OnTimer(view->AnimationTimer());
    EXPECT_EQ(view->CurrentFrame(), 1);
    px = paint();
    EXPECT_EQ(px.At(12 + 5, 12 + 5), RGB(0, 255, 0)) << "frame 1 over frame 0";
    // Frame 1 covers only the top left quarter, so the red of frame 0 has to remain at the bottom
    // right.
    EXPECT_EQ(px.At(12 + 35, 12 + 35), RGB(255, 0, 0));

    view->AnimationTimer()->OnTimer(view->AnimationTimer());
    px = paint();
    EXPECT_EQ(px.At(12 + 5, 12 + 5), ColorToRGB(clWindow)) << "frame 1 restored to the background";
    EXPECT_EQ(px.At(12 + 35, 12 + 35), RGB(0, 0, 255));

    view->AnimationTimer()->OnTimer(view->AnimationTimer());
    EXPECT_EQ(view->CurrentFrame(), 0) << "wraps after the last frame";

    // A still picture stops the timer; opacity 0 shows nothing of it.
    auto png = std::make_unique<TPNGObject>(COLOR_RGBALPHA, 8, 4, 4);
    for (int y = 0; y < 4; ++y) {
        uint8_t* row = png->Scanline(y);
        for (int x = 0; x < 4; ++x) {
            // Each pixel takes three bytes in the order blue, green, red. The alpha values lie in
            // a row of their own, here fully opaque.
            row[x * 3] = 255; // blue
            row[x * 3 + 1] = row[x * 3 + 2] = 0;
            png->AlphaScanline(y)[x] = 255;
        }
    }
    SetPictureGraphic(view->Picture(), png.release());
    EXPECT_FALSE(view->AnimationTimer()->Enabled());
    px = paint();
    EXPECT_EQ(px.At(30, 30), RGB(0, 0, 255));
    // Values outside 0 to 100 are pulled to the nearest limit: 150 becomes 100 and -5 becomes 0.
    view->SetOpacity(150);
    EXPECT_EQ(view->Opacity(), 100);
    view->SetOpacity(-5);
    EXPECT_EQ(view->Opacity(), 0);
    px = paint();
    // The same point was blue at full opacity; now the white form shows through.
    EXPECT_EQ(px.At(30, 30), RGB(255, 255, 255));
}

TEST_F(Skeleton, PathFittedToAControlsWidth)
{
    auto form = std::make_unique<TForm>(Application);
    auto* edit = new TEdit(form.get());
    edit->SetParent(form.get());
    edit->SetBounds(0, 0, 120, 21);
    WideString path = u"C:\\Users\\Public\\Documents\\Quentara\\Projects\\menu.qnt";
    WideString fitted = FitPathToControl(edit->Handle(), path);
    EXPECT_NE(fitted, path);
    EXPECT_NE(fitted.find(u"..."), WideString::npos);
    // The shortening takes place in front of the file name, so the last eight characters,
    // "menu.qnt", stay whole.
    EXPECT_EQ(fitted.substr(fitted.size() - 8), u"menu.qnt");
    // With 900 pixels the whole path fits, and it has to come back unchanged, without an ellipsis.
    edit->SetBounds(0, 0, 900, 21);
    EXPECT_EQ(FitPathToControl(edit->Handle(), path), path);
}
