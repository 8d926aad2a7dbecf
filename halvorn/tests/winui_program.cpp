// Halvorn.exe from the outside, as a user drives it: fields filled, buttons pressed, every message
// box read and answered, the written menu data file compared with what the executable carries.
#include "TestFiles.h"

#include "halvorn/TargetName.h"

#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Tests that start the program, steer it with window messages and then check its boxes, fields and
// files. TProgram owns the process and finds the form, its two fields and its buttons; a test
// asserts Ready before it uses them. Fill then sets the fields, a posted click starts the work,
// and ExpectBox reads and answers the message box that follows. NoBox confirms that nothing more
// is shown before files and fields are compared. Drops and file dialogs take the same route, with
// TRemoteDrop placing the dropped names in the program's memory.
const wchar_t* W(const WideString& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
WideString FromW(const wchar_t* s) { return WideString(reinterpret_cast<const char16_t*>(s)); }

// "/opt/x/Halvorn.exe" would become "Z:\opt\x\Halvorn.exe"; a path that doesn't begin with a slash
// is used as it is.
WideString ProgramPath()
{
    WideString path = Utf8ToWide(QT_HALVORN_EXE);
    if (!path.empty() && path[0] == u'/') { // a host path: the same file through Wine's Z: drive
        for (auto& c : path)
            if (c == u'/')
                c = u'\\';
        path = u"Z:" + path;
    }
    return path;
}

std::wstring ClassOf(HWND wnd)
{
    wchar_t name[64] = {};
    GetClassNameW(wnd, name, 64);
    return name;
}

WideString TextOf(HWND wnd)
{
    wchar_t text[1024] = {};
    // Sent as a message because GetWindowText doesn't read controls of another process. Text
    // beyond 1023 characters is cut off.
    SendMessageW(wnd, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
    return FromW(text);
}

// Visible top-level windows of one process. Message boxes and dialogs are top-level too, so
// WaitFor finds them here along with the main form.
std::vector<HWND> TopWindows(DWORD pid)
{
    struct Search {
        DWORD pid;
        std::vector<HWND> found;
    } s{pid, {}};
    EnumWindows(
        [](HWND wnd, LPARAM p) -> BOOL {
            auto* search = reinterpret_cast<Search*>(p);
            DWORD owner = 0;
            GetWindowThreadProcessId(wnd, &owner);
            if (owner == search->pid && IsWindowVisible(wnd))
                search->found.push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&s));
    return s.found;
}

// EnumChildWindows goes down through all levels, not just the direct children. FileNameEdit needs
// that, since the edit of a ComboBoxEx32 sits inside an inner combo box.
std::vector<HWND> Children(HWND parent)
{
    std::vector<HWND> found;
    EnumChildWindows(
        parent,
        [](HWND wnd, LPARAM p) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(p)->push_back(wnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A message box of the program as the user sees it.
struct TBox {
    HWND Handle = nullptr;
    WideString Caption;
    WideString Text;
    std::vector<int> Buttons; // ids of its visible buttons, in ascending order
    // False when no box came up in time. Being explicit, it works in conditions and ASSERT_TRUE
    // but doesn't turn a box into a number by accident.
    explicit operator bool() const { return Handle != nullptr; }
};

// One running Halvorn.exe.
class TProgram {
public:
    // Starts the program and looks up its controls. The arguments go into the command line as they
    // are, so the caller quotes paths with spaces. If a step fails, the handles not yet found stay
    // null and Ready returns false; the constructor itself stops no test.
    explicit TProgram(const WideString& arguments = {})
    {
        WideString command(1, u'"');
        command += ProgramPath();
        command += u'"';
        if (!arguments.empty()) {
            command += u' ';
            command += arguments;
        }
        // CreateProcessW may write into its command line, so it gets a buffer of its own that can
        // be changed.
        std::wstring buffer(W(command));
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &FInfo)) {
            ADD_FAILURE() << "Halvorn.exe did not start: " << GetLastError();
            return;
        }
        WaitForInputIdle(FInfo.hProcess, 10000);
        FMain = WaitFor([this](HWND w) { return ClassOf(w) == L"TxForm" && TextOf(w) == u"Halvorn"; });
        if (!FMain)
            return;
        std::vector<HWND> edits;
        for (HWND child : Children(FMain)) {
            if (ClassOf(child) == L"TxEDIT")
                edits.push_back(child);
            else if (ClassOf(child) == L"TxBUTTON" && TextOf(child) == u"&Convert")
                FConvert = child;
            else if (ClassOf(child) == L"TxBUTTON" && TextOf(child) == u"Cl&ose")
                FClose = child;
        }
        // The enumeration order doesn't tell which field is which; the position does. The upper
        // one is the source, the lower one the target.
        std::sort(edits.begin(), edits.end(), [](HWND a, HWND b) { return Top(a) < Top(b); });
        // With any other number of edits both fields stay null, so a changed form shows up as a
        // failed Ready instead of text in the wrong field.
        if (edits.size() == 2) {
            FSource = edits[0];
            FTarget = edits[1];
        }
    }
    ~TProgram()
    {
        // FInfo starts zeroed, so a null handle means that the process was never created.
        if (!FInfo.hProcess)
            return;
        // Ending the program isn't under test here: don't wait for its closing.
        if (WaitForSingleObject(FInfo.hProcess, 0) == WAIT_TIMEOUT)
            TerminateProcess(FInfo.hProcess, 0);
        // TerminateProcess returns before the process is gone. The wait lets its files be closed
        // before the fixture cleans up, which happens after the test's local TProgram is
        // destroyed.
        WaitForSingleObject(FInfo.hProcess, 5000);
        CloseHandle(FInfo.hProcess);
        CloseHandle(FInfo.hThread);
    }

    bool Ready() const { return FMain && FSource && FTarget && FConvert && FClose; }
    HWND Main() const { return FMain; }
    HWND SourceField() const { return FSource; }
    HWND TargetField() const { return FTarget; }
    HANDLE Process() const { return FInfo.hProcess; }
    DWORD Pid() const { return FInfo.dwProcessId; }

    // Replaces the text of both fields. SendMessageW returns after the field has handled the
    // message, so a Press that follows works on the new text.
    void Fill(const WideString& source, const WideString& target)
    {
        SendMessageW(FSource, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(source)));
        SendMessageW(FTarget, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(target)));
    }
    WideString Source() const { return TextOf(FSource); }
    WideString Target() const { return TextOf(FTarget); }

    // A click posts the button's notification: the click opens modal boxes, a send would block.
    void Press(HWND button)
    {
        // The form receives what a real button would send: the control id in the low word,
        // BN_CLICKED in the high word and the button's handle in lParam.
        PostMessageW(FMain, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED), reinterpret_cast<LPARAM>(button));
    }
    void PressConvert() { Press(FConvert); }
    void PressClose() { Press(FClose); }

    // Returns the first visible top-level window of the process that passes the test, or null when
    // the time is up. The windows are looked at before the clock, so even a zero time gives one
    // full pass.
    HWND WaitFor(const std::function<bool(HWND)>& test, std::chrono::milliseconds within = 8000ms) const
    {
        for (auto end = std::chrono::steady_clock::now() + within;; std::this_thread::sleep_for(20ms)) {
            for (HWND w : TopWindows(FInfo.dwProcessId))
                if (test(w))
                    return w;
            if (std::chrono::steady_clock::now() >= end)
                return nullptr;
        }
    }

    TBox WaitBox(std::chrono::milliseconds within = 8000ms) const
    {
        TBox box;
        // Other dialogs share the class #32770; the item 0xFFFF, which holds the message text, is
        // required as well.
        box.Handle = WaitFor([](HWND w) { return ClassOf(w) == L"#32770" && GetDlgItem(w, 0xFFFF); }, within);
        if (!box.Handle)
            return box;
        box.Caption = TextOf(box.Handle);
        box.Text = TextOf(GetDlgItem(box.Handle, 0xFFFF));
        // The ids are tried in ascending order (1, 2, 6, 7), so the list can be compared directly
        // with OkOnly and YesNo.
        for (int id : {IDOK, IDCANCEL, IDYES, IDNO})
            if (HWND b = GetDlgItem(box.Handle, id); b && IsWindowVisible(b))
                box.Buttons.push_back(id);
        return box;
    }
    // No box turns up: the handler has come back to the main loop without another message.
    bool NoBox() const { return !WaitBox(400ms); }

    // Posts the command of the button with this id, then waits up to five seconds for the box to
    // go away. Without the wait the next WaitBox could pick up the box just answered.
    void Answer(const TBox& box, int id)
    {
        PostMessageW(box.Handle, WM_COMMAND, id, 0);
        for (auto end = std::chrono::steady_clock::now() + 5s;
             IsWindow(box.Handle) && IsWindowVisible(box.Handle) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(10ms);
    }

    // The window that has the keyboard focus in the program's window thread.
    HWND Focus() const
    {
        // GetFocus knows just the calling thread's windows, so the program's window thread is
        // asked through GetGUIThreadInfo, which requires cbSize to be set. The structure is
        // zeroed, so a failed call yields null.
        GUITHREADINFO info{};
        info.cbSize = sizeof(info);
        GetGUIThreadInfo(GetWindowThreadProcessId(FMain, nullptr), &info);
        return info.hwndFocus;
    }

private:
    // Screen position of the upper edge, the sort key that tells the source field from the target
    // field.
    static int Top(HWND w)
    {
        RECT r{};
        GetWindowRect(w, &r);
        return r.top;
    }
    PROCESS_INFORMATION FInfo{};
    HWND FMain = nullptr;
    HWND FSource = nullptr;
    HWND FTarget = nullptr;
    HWND FConvert = nullptr;
    HWND FClose = nullptr;
};

// Message texts as the user reads them.
WideString CannotOpen(const WideString& name) { return u"Unable to open source file '" + name + u"'."; }
WideString NotStandalone(const WideString& name) { return u"'" + name + u"' is not a stand-alone executable menu."; }
const WideString InvalidTarget = u"Target file name is empty or invalid.";
WideString Overwrite(const WideString& name)
{
    return u"A file with the name '" + name + u"' already exists, do you want to overwrite it?";
}
WideString CannotWrite(const WideString& name)
{
    return u"Unable to write to '" + name + u"', make sure you have write permission of this location.";
}
const WideString Converted = u"Conversion finished successfully.";

// The first id of a list is also the answer ExpectBox gives: OK for this one, Yes for YesNo.
const std::vector<int> OkOnly = {IDOK};
const std::vector<int> YesNo = {IDYES, IDNO};

// Comparing UTF-8 strings makes googletest print both texts readably when they differ.
std::string Str(const WideString& s) { return WideToUtf8(s); }

class HalvornProgram : public ScratchFolder {};

// The box shown, its caption, text and buttons; answered with OK.
void ExpectBox(TProgram& program, const WideString& text, const std::vector<int>& buttons = OkOnly)
{
    TBox box = program.WaitBox();
    // Leaves before the answer when no box came, as there would be no window to post to.
    ASSERT_TRUE(box) << "no message box; expected: " << Str(text);
    EXPECT_EQ(Str(box.Caption), "Halvorn");
    EXPECT_EQ(Str(box.Text), Str(text));
    EXPECT_EQ(box.Buttons, buttons);
    // With YesNo this presses Yes, so expecting the overwrite question also agrees to it.
    program.Answer(box, buttons.front());
}

// One running program converts all three files in a row, so anything left over from one conversion
// would show in the next.
TEST_F(HalvornProgram, ConvertsBothTrailerFormsByteForByte)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    struct Case {
        const char* name;
        int64_t stub, data, tail;
        bool newForm;
    } cases[] = {
        {"new form, marker at the end.exe", 500000, 99986, 0, true},
        {"old form, tail after the marker.exe", 400000, 150000, 1000, false},
        {"new form, marker 20480 bytes from the end.exe", 512000, 64000, 20470, true},
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStandalone s = MakeStandalone(c.stub, c.data, c.tail, c.newForm, seed++);
        WideString source = Path(c.name);
        WriteFile(source, s.Image);
        // The extension is added, not replaced: "x.exe" gives "x.exe.qnt". Each case thus has a
        // target that doesn't exist yet, and no overwrite question comes up.
        WideString target = Path(AsciiToWide(std::string(c.name) + ".qnt"));
        program.Fill(source, target);
        program.PressConvert();
        ExpectBox(program, Converted);
        EXPECT_TRUE(program.NoBox());
        ASSERT_TRUE(Exists(target));
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing many kilobytes of binary
        // data.
        EXPECT_TRUE(ReadFile(target) == s.Data) << "the menu data differs";
        EXPECT_TRUE(ReadFile(source) == s.Image) << "the source was changed";
        // The form stays as it was.
        EXPECT_EQ(Str(program.Source()), Str(source));
        EXPECT_EQ(Str(program.Target()), Str(target));
    }
}

TEST_F(HalvornProgram, FieldChecksComeFirstAndFocusTheOffendingField)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 20000, 0, true, 7);
    WideString good = Path("good.exe");
    WriteFile(good, s.Image);
    // A folder with an .exe name exists but can't be read as a file, so it must give the same
    // message as a missing source.
    WideString folder = SubDir("a folder.exe");
    WideString missing = FDir + u"\\missing.exe";
    WideString target = Path("out.qnt");
    struct Case {
        WideString source, target, message;
        HWND focus;
    } cases[] = {
        // Each case moves the focus from where the one before left it.
        {good, u"", InvalidTarget, program.TargetField()},
        {folder, target, CannotOpen(folder), program.SourceField()},
        {good, FDir + u"\\what?.qnt", InvalidTarget, program.TargetField()},
        {missing, target, CannotOpen(missing), program.SourceField()},
        {good, FDir + u"\\*.qnt", InvalidTarget, program.TargetField()},
        {u"", target, CannotOpen(u""), program.SourceField()},
        {good, FDir + u"\\", InvalidTarget, program.TargetField()},
        // Both fields wrong: the source is reported first.
        {missing, u"", CannotOpen(missing), program.SourceField()},
        {good, u"C:out.qnt", InvalidTarget, program.TargetField()},
        // Taken as typed: a leading space makes another (missing) file.
        {u" " + good, target, CannotOpen(u" " + good), program.SourceField()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.source) + " -> " + Str(c.target));
        program.Fill(c.source, c.target);
        program.PressConvert();
        ExpectBox(program, c.message);
        EXPECT_TRUE(program.NoBox());
        // NoBox has just watched for 400 ms, which gives the closed box time to hand the focus
        // back to the form.
        EXPECT_EQ(program.Focus(), c.focus);
        // No case may get as far as writing, so the one valid target name must still be free after
        // each.
        EXPECT_FALSE(Exists(target));
        EXPECT_EQ(Str(program.Source()), Str(c.source));
        EXPECT_EQ(Str(program.Target()), Str(c.target));
    }
}

TEST_F(HalvornProgram, SourceFaultsAfterTheFieldChecks)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    WideString small = Path("small.exe");
    WriteFile(small, std::string(511999, 'x'));
    TStandalone wrong = MakeStandalone(500000, 20000, 0, true, 9);
    // Puts 11 characters over 11 at offset 500000, right behind the stub, so the image keeps its
    // length. Against the "QNTDataFile" used elsewhere just the case differs, and that must be
    // enough for a refusal.
    wrong.Image.replace(500000, 11, "QNTDATAFILE");
    WideString noSignature = Path("no signature.exe");
    WriteFile(noSignature, wrong.Image);
    WideString plain = Path("plain.exe");
    WriteFile(plain, std::string(600000, 'p'));

    TStandalone s = MakeStandalone(500000, 20000, 0, true, 10);
    WideString locked = Path("locked.exe");
    WriteFile(locked, s.Image);
    // Share mode 0 makes any other attempt to read the file fail while this handle is open. The
    // file is a valid menu, so the message must be about opening it, not about its contents.
    HANDLE lock = CreateFileW(W(locked), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);

    WideString target = Path("out.qnt");
    struct Case {
        WideString source, message;
    } cases[] = {
        {small, NotStandalone(small)},
        {noSignature, NotStandalone(noSignature)},
        {plain, NotStandalone(plain)},
        {locked, CannotOpen(locked)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Str(c.source));
        program.Fill(c.source, target);
        program.PressConvert();
        ExpectBox(program, c.message);
        EXPECT_TRUE(program.NoBox());
        EXPECT_FALSE(Exists(target));
    }
    // The handle has to be closed before the next attempt. No earlier case created the target, so
    // the conversion then succeeds without a question.
    CloseHandle(lock);
    // Once the other program lets go, the same file converts.
    program.Fill(locked, target);
    program.PressConvert();
    ExpectBox(program, Converted);
    EXPECT_TRUE(ReadFile(target) == s.Data);
}

TEST_F(HalvornProgram, ExistingTargetAskedAboutNoKeepsItYesReplacesIt)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 30000, 0, false, 11);
    WideString source = Path("Menu.exe");
    WriteFile(source, s.Image);
    WideString target = Path("Menu.qnt");
    const std::string old(100000, 'o'); // longer than the data: the new file must be truncated
    WriteFile(target, old);

    program.Fill(source, target);
    program.PressConvert();
    // Read and answered by hand, because ExpectBox would press the first button, Yes.
    TBox box = program.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text), Str(Overwrite(target)));
    EXPECT_EQ(box.Buttons, YesNo);
    program.Answer(box, IDNO);
    // No ends the attempt quietly: neither a success nor an error message follows.
    EXPECT_TRUE(program.NoBox());
    EXPECT_TRUE(ReadFile(target) == old) << "No must leave the file as it is";

    // The fields still hold both names after No, so pressing the button again is enough.
    program.PressConvert();
    ExpectBox(program, Overwrite(target), YesNo); // Yes
    ExpectBox(program, Converted);
    EXPECT_TRUE(program.NoBox());
    EXPECT_TRUE(ReadFile(target) == s.Data) << "replaced and truncated to exactly the data";
}

TEST_F(HalvornProgram, TargetThatCannotBeWrittenAndTheSourceItself)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    TStandalone s = MakeStandalone(500000, 30000, 0, true, 12);
    WideString source = Path("Self.exe");
    WriteFile(source, s.Image);
    // Same file, different text: the extra ".\" and the capitals mean that comparing the two names
    // as strings would not notice it.
    WideString otherSpelling = FDir + u"\\.\\SELF.EXE";
    WideString inMissingFolder = FDir + u"\\no such folder\\Self.qnt";

    // The source named as the target: asked first, then refused; the source is untouched.
    for (const WideString& target : {source, otherSpelling}) {
        SCOPED_TRACE(Str(target));
        program.Fill(source, target);
        program.PressConvert();
        ExpectBox(program, Overwrite(target), YesNo); // Yes
        ExpectBox(program, CannotWrite(target));
        EXPECT_TRUE(program.NoBox());
        EXPECT_TRUE(ReadFile(source) == s.Image);
    }

    // Nothing exists under this name, so no overwrite question comes first; the write error is the
    // first and last box.
    program.Fill(source, inMissingFolder);
    program.PressConvert();
    ExpectBox(program, CannotWrite(inMissingFolder));
    EXPECT_TRUE(program.NoBox());

    // A target another program holds open without sharing.
    WideString held = Path("held.qnt");
    WriteFile(held, "old");
    // The file exists, so the question still comes first; the open handle without sharing makes
    // the write fail after Yes.
    HANDLE lock = CreateFileW(W(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    program.Fill(source, held);
    program.PressConvert();
    ExpectBox(program, Overwrite(held), YesNo);
    ExpectBox(program, CannotWrite(held));
    EXPECT_TRUE(program.NoBox());
    // Closed before the check, since share mode 0 would also keep this process from opening the
    // file a second time.
    CloseHandle(lock);
    EXPECT_TRUE(ReadFile(held) == "old");
}


// ---- dropped files, file dialogs, About box, Close

// A drop as the shell hands it over: DROPFILES and the wide names, double-zero ended, made in the
// program's own memory (a drop handle only means something in the receiving process).
class TRemoteDrop {
public:
    // Lays out the header, then the names with their terminators, then one more zero character.
    // For "a" and "bc" that is 20 + 4 + 6 + 2 = 32 bytes.
    TRemoteDrop(HANDLE process, const std::vector<WideString>& names) : FProcess(process)
    {
        std::vector<char> block(sizeof(DROPFILES));
        // Points into the vector's storage, so the header is filled in before the names are added;
        // an insert may move the block and leave this pointer invalid.
        auto* df = reinterpret_cast<DROPFILES*>(block.data());
        // Offset from the start of the block to the first name, which follows the header directly.
        df->pFiles = sizeof(DROPFILES);
        df->fWide = TRUE;
        for (const WideString& name : names) {
            const char* bytes = reinterpret_cast<const char*>(name.c_str());
            // The + 1 takes in the terminating zero that c_str() guarantees.
            block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(char16_t));
        }
        block.insert(block.end(), sizeof(char16_t), '\0');
        FRemote = VirtualAllocEx(process, nullptr, block.size(), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        if (FRemote && !WriteProcessMemory(process, FRemote, block.data(), block.size(), nullptr))
            FRemote = nullptr;
    }
    ~TRemoteDrop()
    {
        if (FRemote)
            VirtualFreeEx(FProcess, FRemote, 0, MEM_RELEASE);
    }
    // Null when the memory could not be allocated or written; DropAndSettle checks this before
    // posting.
    HDROP Handle() const { return static_cast<HDROP>(FRemote); }

private:
    // Borrowed from the TProgram, which closes it, so the drop must be destroyed before the
    // program object is.
    HANDLE FProcess;
    void* FRemote = nullptr;
};

// Posted messages are handled in order: once the About box (asked for after the drop) is up,
// the drop has been handled. The box is closed with its OK button.
void DropAndSettle(TProgram& program, const std::vector<WideString>& names)
{
    // Lives until the function returns, after the About box has closed, so the names stay readable
    // while the program handles the drop.
    TRemoteDrop drop(program.Process(), names);
    ASSERT_TRUE(drop.Handle());
    PostMessageW(program.Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(drop.Handle()), 0);
    PostMessageW(program.Main(), WM_SYSCOMMAND, 1956, 0);
    HWND about = program.WaitFor([](HWND w) { return TextOf(w) == u"About"; });
    ASSERT_TRUE(about) << "no About box";
    HWND ok = nullptr;
    for (HWND child : Children(about))
        if (ClassOf(child) == L"TxBUTTON" && TextOf(child) == u"OK")
            ok = child;
    ASSERT_TRUE(ok);
    PostMessageW(about, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(ok), BN_CLICKED), reinterpret_cast<LPARAM>(ok));
    for (auto end = std::chrono::steady_clock::now() + 5s; IsWindow(about) && IsWindowVisible(about);) {
        // This assertion is also the loop's time limit: after five seconds it fails and leaves the
        // function.
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the About box did not close";
        std::this_thread::sleep_for(10ms);
    }
}

TEST_F(HalvornProgram, DroppedExecutableFillsBothFieldsAnythingElseIsIgnored)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    WideString upper = Path("DEMO.EXE");
    // Two bytes will do: a drop that fills the fields doesn't need a convertible menu.
    WriteFile(upper, "MZ");
    WideString lower = Path("menu.v2.exe");
    WriteFile(lower, "MZ");
    WideString folder = SubDir("folder.exe");
    WideString data = Path("Demo.qnt");
    WriteFile(data, "QNTDataFile");
    WideString missing = FDir + u"\\gone.exe";

    struct Case {
        const char* what;
        std::vector<WideString> names;
        bool fills;
    } cases[] = {
        {"an executable, upper case", {upper}, true},
        {"a folder named like an executable", {folder}, false},
        {"a menu data file", {data}, false},
        {"an executable that is not there", {missing}, false},
        {"several, the first not an executable", {data, lower}, false},
        {"several, the first an executable", {lower, data}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Known texts before each drop, so an ignored drop can be told from one that filled the
        // fields.
        program.Fill(u"before", u"before.qnt");
        DropAndSettle(program, c.names);
        // A failed ASSERT in DropAndSettle leaves just that function; without this check the loop
        // would go on with a program in an unknown state.
        if (HasFatalFailure())
            return;
        if (c.fills) {
            const WideString& name = c.names.front();
            EXPECT_EQ(Str(program.Source()), Str(name));
            // Cuts the last four characters whatever their case: "DEMO.EXE" gives "DEMO.qnt" and
            // "menu.v2.exe" gives "menu.v2.qnt".
            EXPECT_EQ(Str(program.Target()), Str(name.substr(0, name.size() - 4) + u".qnt"));
        } else {
            EXPECT_EQ(Str(program.Source()), "before");
            EXPECT_EQ(Str(program.Target()), "before.qnt");
        }
        EXPECT_TRUE(program.NoBox()) << "a drop shows no message";
    }
    EXPECT_EQ(WaitForSingleObject(program.Process(), 0), WAIT_TIMEOUT) << "the program ended";
}

// The file name field of the system's open and save dialogs.
HWND FileNameEdit(HWND dialog)
{
    // Tries the two ids in this order. A combo box is searched for the edit inside it; any other
    // control is returned itself. If neither id exists, the first visible edit of the dialog is
    // taken.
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

// The caption tells the open dialog from the save dialog, which share a class. Null if it doesn't
// appear within WaitFor's eight seconds.
HWND WaitDialog(TProgram& program, const WideString& caption)
{
    return program.WaitFor([&](HWND w) { return ClassOf(w) == L"#32770" && TextOf(w) == caption; });
}

// The dialogs start in the folder of the command line: a bare name typed there is a file of it.
TEST_F(HalvornProgram, BrowseButtonsStartInTheCommandLineFolder)
{
    // The name is passed in quotes below, as the scratch folder's path may contain spaces.
    WideString menus = SubDir("Menus");
    WideString demo = Path("Menus\\Demo.exe");
    WriteFile(demo, "MZ");
    TProgram program(u"\"" + menus + u"\"");
    ASSERT_TRUE(program.Ready());

    // Posted, not sent: the key opens a modal dialog, and a send could block until it is closed.
    PostMessageW(program.SourceField(), WM_KEYDOWN, VK_F4, 0);
    HWND open = WaitDialog(program, u"Open");
    ASSERT_TRUE(open) << "F4 in the source field opens the open dialog";
    HWND edit = FileNameEdit(open);
    ASSERT_TRUE(edit);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Demo.exe"));
    PostMessageW(open, WM_COMMAND, IDOK, 0);
    // The dialog closes and the field is filled some time after the posted OK. The source field
    // starts empty, so any text in it ends the wait.
    for (auto end = std::chrono::steady_clock::now() + 5s;
         program.Source().empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Str(program.Source()), Str(demo));
    EXPECT_EQ(Str(program.Target()), Str(menus + u"\\Demo.qnt"));

    // The target's button proposes the bare name; Cancel keeps the field.
    PostMessageW(program.TargetField(), WM_KEYDOWN, VK_F4, 0);
    HWND save = WaitDialog(program, u"Save As");
    ASSERT_TRUE(save) << "F4 in the target field opens the save dialog";
    edit = FileNameEdit(save);
    ASSERT_TRUE(edit);
    EXPECT_EQ(Str(TextOf(edit)), "Demo.qnt");
    PostMessageW(save, WM_COMMAND, IDCANCEL, 0);
    // WaitFor serves as a plain poll here: the window passed in is ignored and the lambda asks
    // whether the save dialog has gone.
    program.WaitFor([&](HWND) { return !IsWindowVisible(save); }, 5000ms);
    EXPECT_EQ(Str(program.Target()), Str(menus + u"\\Demo.qnt"));

    // Confirmed with another bare name: a file of the same folder.
    PostMessageW(program.TargetField(), WM_KEYDOWN, VK_F4, 0);
    save = WaitDialog(program, u"Save As");
    ASSERT_TRUE(save);
    edit = FileNameEdit(save);
    ASSERT_TRUE(edit);
    SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"Restored.qnt"));
    PostMessageW(save, WM_COMMAND, IDOK, 0);
    WideString expected = menus + u"\\Restored.qnt";
    // The target already holds a name, so waiting for non-empty text would end at once; the loop
    // waits for the expected path.
    for (auto end = std::chrono::steady_clock::now() + 5s;
         program.Target() != expected && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(Str(program.Target()), Str(expected));
    FMade.push_back(expected);
}

TEST_F(HalvornProgram, CloseButtonEndsTheProgram)
{
    TProgram program;
    ASSERT_TRUE(program.Ready());
    program.PressClose();
    // The process has to end by itself within ten seconds. The destructor then finds it finished
    // and just closes the handles.
    EXPECT_EQ(WaitForSingleObject(program.Process(), 10000), WAIT_OBJECT_0);
}

} // namespace
