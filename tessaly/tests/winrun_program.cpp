// Tessaly.exe from the outside, as a user drives it: each case runs a copy of the program in a
// folder of its own beside our mkisofs.exe, a scripted stand-in of it, or nothing.
#include "tools/guidriver/GuiDriver.h"
#include "tools/testfiles/WinTestFiles.h"

#include "tessaly/tests/DecimalSeparator.h"

#include <commctrl.h>
#include <psapi.h>

#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

namespace {

using namespace GuiDriver;

const WideString Done = u"ISO image creation is complete successfully.";
const WideString Failed = u"Unable to create ISO image, click OK to get details.";
const WideString CancelQuery = u"Are you sure you want to cancel the operation?";
const WideString NoMkIso = u"Unable to locate mkisofs.exe.";

// A host path of the build (Linux) and the same place as the Windows side sees it.
std::string HostWork() { return std::string(QU_BINARY_DIR) + "/tessaly/ui-work"; }
WideString Win(const std::string& host) { return WindowsPath(Utf8ToWide(host)); }

std::string ReadHost(const std::string& host);

// Runs a shell command line on the Linux side (the outside checkers live there). Wine doesn't
// wait for a Linux program's end: it writes a mark when done, and we wait for that.
void Shell(const std::string& command)
{
    static int count = 0;
    const std::string mark = HostWork() + "/.done-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++count);
    const std::string script = "mkdir -p '" + HostWork() + "'; ( " + command + " ); echo done > '" + mark + "'";
    std::wstring line = L"Z:\\bin\\sh -c \"";
    for (wchar_t c : std::wstring(W(Utf8ToWide(script))))
        line += c == L'"' ? std::wstring(L"\\\"") : std::wstring(1, c);
    line += L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        << command;
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    const WideString winMark = Win(mark);
    ASSERT_TRUE(WaitUntil([&] { return GetFileAttributesW(W(winMark)) != INVALID_FILE_ATTRIBUTES; }, 120s))
        << "the shell did not finish: " << command;
    DeleteFileW(W(winMark));
}

std::string ReadHost(const std::string& host)
{
    std::ifstream in(host, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteHost(const std::string& host, const std::string& bytes)
{
    std::ofstream(host, std::ios::binary) << bytes;
}

// A folder with a file mark.txt, made from the Windows side: names outside ASCII need no quoting
// for a shell.
void MakeMarkedFolder(const WideString& folder, const std::string& mark)
{
    CreateDirectoryW(W(folder), nullptr);
    HANDLE f = CreateFileW(W(folder + u"\\mark.txt"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(f, mark.data(), static_cast<DWORD>(mark.size()), &written, nullptr);
    CloseHandle(f);
}

// The names of the images (*.iso) in a folder.
std::set<std::string> ImagesIn(const WideString& folder)
{
    std::set<std::string> out;
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW(W(folder + u"\\*.iso"), &found);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do
        out.insert(Str(FromW(found.cFileName)));
    while (FindNextFileW(h, &found));
    FindClose(h);
    return out;
}

// The volume identifier of an image's Joliet descriptor (UCS-2 big-endian, padded with blanks).
std::string JolietVolumeId(const WideString& image)
{
    HANDLE f = CreateFileW(W(image), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE)
        return "(no image)";
    std::string id = "(no Joliet descriptor)";
    unsigned char sector[2048];
    DWORD n = 0;
    SetFilePointer(f, 16 * 2048, nullptr, FILE_BEGIN);
    while (ReadFile(f, sector, sizeof sector, &n, nullptr) && n == sizeof sector && sector[0] != 255) {
        const bool joliet = sector[0] == 2 && std::memcmp(sector + 1, "CD001", 5) == 0 && sector[88] == '%' &&
                            sector[89] == '/' && std::strchr("@CE", sector[90]);
        if (!joliet)
            continue;
        WideString text;
        for (int i = 40; i < 72; i += 2)
            text += static_cast<char16_t>(sector[i] << 8 | sector[i + 1]);
        id = Str(text.substr(0, text.find_last_not_of(u' ') + 1));
        break;
    }
    CloseHandle(f);
    return id;
}

// The paths 7-Zip lists for an image's ISO 9660 side (Joliet names where there are any).
std::set<std::string> SevenZipIsoPaths(const std::string& host, const std::string& image)
{
    const std::string list = host + "/7z-list.txt";
    Shell("7z l -tiso -slt '" + image + "' > '" + list + "' 2>&1");
    std::set<std::string> out;
    std::istringstream in(ReadHost(list));
    bool entries = false;
    for (std::string line; std::getline(in, line);) {
        entries = entries || line == "----------";
        if (entries && line.rfind("Path = ", 0) == 0)
            out.insert(line.substr(7));
    }
    return out;
}

enum class TTool { Ours, StandIn, None };

// A folder with a copy of Tessaly.exe and the chosen mkisofs.exe, an input folder and room for
// the image.
class TTessalyCase {
public:
    TTessalyCase(const std::string& name, TTool tool) : Host(HostWork() + "/" + name)
    {
        Shell("rm -rf '" + Host + "' && mkdir -p '" + Host + "/in'");
        CopyFileW(W(ExePath(QU_TESSALY_EXE)), W(Win(Host + "/Tessaly.exe")), FALSE);
        if (tool == TTool::Ours)
            CopyFileW(W(ExePath(QU_MKISOFS_EXE)), W(Win(Host + "/mkisofs.exe")), FALSE);
        if (tool == TTool::StandIn)
            CopyFileW(W(ExePath(QU_CONHELPER)), W(Win(Host + "/mkisofs.exe")), FALSE);
    }
    ~TTessalyCase() { Release(); }
    // The stand-in's actions (see the helper); "hold" waits for Release().
    void Script(const std::string& actions) { WriteHost(Host + "/stand-in.txt", actions); }
    std::string HoldFile() const { return Host + "/release"; }
    void Release() { WriteHost(HoldFile(), "go"); }
    // The arguments the stand-in got, one per line: as CommandLineToArgvW splits its command line
    // (as our mkisofs does), and as its C run-time library splits it.
    std::vector<std::string> StandInArgs(const char* file = "args.txt") const
    {
        std::vector<std::string> out;
        std::istringstream in(ReadHost(Host + "/" + file));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    std::vector<std::string> StandInCrtArgs() const { return StandInArgs("crt-args.txt"); }
    // The stand-in has run (it writes its arguments first).
    bool StandInRan() const { return GetFileAttributesW(W(Win(Host + "/args.txt"))) != INVALID_FILE_ATTRIBUTES; }
    WideString Exe() const { return Win(Host + "/Tessaly.exe"); }
    WideString Input() const { return Win(Host + "/in"); }
    WideString Image() const { return Win(Host + "/out.iso"); }
    std::string Host;
};

// Tessaly's form: the three fields, the bar and the buttons.
class TTessaly : public TProgram {
public:
    explicit TTessaly(const TTessalyCase& c, const WideString& arguments = {})
        : TProgram(c.Exe(), IsForm(u"Tessaly"), arguments, Win(c.Host))
    {
        if (!Main())
            return;
        std::vector<HWND> edits = ChildrenOfClass(Main(), L"TxEDIT");
        if (edits.size() == 3) {
            Input = edits[0];
            Output = edits[1];
            Volume = edits[2];
        }
        std::vector<HWND> bars = ChildrenOfClass(Main(), L"Txmsctls_progress32");
        Bar = bars.empty() ? nullptr : bars[0];
        Create = Button(u"C&reate");
        Cancel = Button(u"&Cancel");
        Close = Button(u"&Close");
    }
    bool Ready() const { return Input && Output && Volume && Bar && Create && Cancel && Close; }
    HWND Button(const WideString& caption) const
    {
        for (HWND b : ChildrenOfClass(Main(), L"TxBUTTON"))
            if (TextOf(b) == caption)
                return b;
        return nullptr;
    }
    int Progress() const { return static_cast<int>(SendMessageW(Bar, PBM_GETPOS, 0, 0)); }
    bool Running() const { return !IsWindowEnabled(Create) && IsWindowVisible(Cancel); }
    bool Idle() const { return IsWindowEnabled(Create) && IsWindowVisible(Close) && !IsWindowVisible(Cancel); }
    // Types each value into its field (a field that already shows it is left alone).
    void Fill(const WideString& input, const WideString& output, const WideString& volume)
    {
        const std::pair<HWND, WideString> fields[] = {{Input, input}, {Output, output}, {Volume, volume}};
        for (const auto& [field, value] : fields) {
            if (TextOf(field) == value)
                continue;
            if (!value.empty()) {
                EXPECT_TRUE(TypeInto(field, value));
                continue;
            }
            EXPECT_TRUE(Click(field));
            PressKey(Main(), VK_HOME);
            PressKeys(Main(), {VK_SHIFT, VK_END});
            PressKey(Main(), VK_DELETE);
            EXPECT_TRUE(WaitText(field, u""));
        }
    }
    // The box, its caption, text and buttons as expected; answered with `answer`.
    void ExpectBox(const WideString& text, const std::vector<int>& buttons, int answer)
    {
        TBox box = WaitBox();
        ASSERT_TRUE(box) << "no box; expected " << Str(text);
        EXPECT_EQ(Str(box.Caption), "Tessaly");
        EXPECT_EQ(Str(box.Text), Str(text));
        EXPECT_EQ(box.Buttons, buttons);
        EXPECT_TRUE(AnswerBox(box, answer));
    }
    HWND Input = nullptr, Output = nullptr, Volume = nullptr, Bar = nullptr;
    HWND Create = nullptr, Cancel = nullptr, Close = nullptr;
};

// The caret (an empty selection) stands after the field's last character.
bool CaretAtEnd(HWND edit)
{
    // Pointers don't cross processes: the packed return value does.
    const auto packed = static_cast<DWORD>(SendMessageW(edit, EM_GETSEL, 0, 0));
    const size_t start = LOWORD(packed), end = HIWORD(packed);
    const size_t length = TextOf(edit).size();
    return start == end && end == length && length > 0;
}

const std::vector<int> OkOnly = {IDOK};
const std::vector<int> OkCancel = {IDOK, IDCANCEL};
const std::vector<int> YesNo = {IDYES, IDNO};

// A drive letter of Wine's that leads to a host folder (a link in the prefix's dosdevices).
class TDriveLetter {
public:
    explicit TDriveLetter(const std::string& hostFolder)
    {
        wchar_t prefix[1024] = {};
        GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
        FLink = WideToUtf8(FromW(prefix)) + "/dosdevices/t:";
        Shell("rm -f '" + FLink + "' && ln -s '" + hostFolder + "' '" + FLink + "'");
    }
    ~TDriveLetter() { Shell("rm -f '" + FLink + "'"); }
    WideString Root() const { return u"T:"; }

private:
    std::string FLink;
};

// Screenshots of the display for a look by eye (build/win64/tessaly/ui-work/*.png).
void Screenshot(const std::string& name) { Shell("import -window root '" + HostWork() + "/" + name + ".png'"); }

// What X clients see of requests to change a window's state, sent to the root window for the window
// manager (Wine's way of flashing a window): an X event monitor on the root window, started for
// the time of a test. A window never shown has no X window and sends none.
class TStateRequests {
public:
    TStateRequests() : FLog(HostWork() + "/xev-" + std::to_string(GetCurrentProcessId()) + ".txt")
    {
        Shell("rm -f '" + FLog + "'; (timeout 300 xev -root -event substructure > '" + FLog + "' 2>&1 & echo $! > '" +
              FLog + ".pid')");
    }
    ~TStateRequests() { Shell("kill $(cat '" + FLog + ".pid'); rm -f '" + FLog + "' '" + FLog + ".pid'"); }
    // The monitor reports: a window made since it started has been seen.
    bool Listening() const
    {
        return WaitUntil([&] { return !ReadHost(FLog).empty(); });
    }
    // A state request for the window's X window has been seen.
    bool For(HWND window) const
    {
        const auto xid = reinterpret_cast<uintptr_t>(GetPropW(window, L"__wine_x11_whole_window"));
        if (!xid)
            return false;
        char head[64];
        snprintf(head, sizeof head, "window 0x%llx,", static_cast<unsigned long long>(xid));
        const std::string log = ReadHost(FLog);
        for (size_t at = log.find(head); at != std::string::npos; at = log.find(head, at + 1)) {
            const size_t start = log.rfind('\n', at);
            const size_t next = log.find('\n', log.find('\n', at) + 1);
            const std::string event = log.substr(start + 1, next - start - 1);
            if (event.rfind("ClientMessage", 0) == 0 && event.find("(_NET_WM_STATE)") != std::string::npos)
                return true;
        }
        return false;
    }

private:
    std::string FLog;
};

// One import of a running program (a function of a system DLL it calls) pointed at code of the
// test's, written into the program from outside as a debugger would, and put back after. The code
// gets a page of its own in the program: code at its start, data from DataOffset on.
class TImportPatch {
public:
    static constexpr uintptr_t DataOffset = 0x80;
    TImportPatch(HANDLE process, const char* dll, const char* function, const std::vector<unsigned char>& code)
        : FProcess(process)
    {
        HMODULE exe = nullptr;
        DWORD needed = 0;
        if (!K32EnumProcessModules(process, &exe, sizeof exe, &needed) || !exe)
            return;
        FSlot = ImportSlot(reinterpret_cast<uintptr_t>(exe), dll, function);
        FPage = VirtualAllocEx(process, nullptr, 4096, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE);
        if (!FSlot || !FPage || !WriteProcessMemory(process, FPage, code.data(), code.size(), nullptr))
            return;
        FOriginal = Read<uintptr_t>(FSlot);
        // The function itself, for code that goes on to it.
        if (!Write(DataOffset, FOriginal))
            return;
        FActive = Point(reinterpret_cast<uintptr_t>(FPage));
    }
    TImportPatch(const TImportPatch&) = delete;
    TImportPatch& operator=(const TImportPatch&) = delete;
    // The page stays: a thread may still be inside the code.
    ~TImportPatch() { Restore(); }
    bool Active() const { return FActive; }
    void Restore()
    {
        if (FActive)
            FActive = !Point(FOriginal);
    }
    // A value in the code's page, at offset.
    template <class T>
    T Get(uintptr_t offset) const
    {
        return Read<T>(reinterpret_cast<uintptr_t>(FPage) + offset);
    }
    template <class T>
    bool Write(uintptr_t offset, const T& value) const
    {
        return WriteProcessMemory(FProcess, static_cast<char*>(FPage) + offset, &value, sizeof value, nullptr);
    }

private:
    template <class T>
    T Read(uintptr_t at) const
    {
        T value{};
        ReadProcessMemory(FProcess, reinterpret_cast<const void*>(at), &value, sizeof value, nullptr);
        return value;
    }
    std::string ReadText(uintptr_t at) const
    {
        std::string text;
        for (char c; (c = Read<char>(at + text.size())) != 0 && text.size() < 256;)
            text += c;
        return text;
    }
    // Where the loaded image keeps the address of an imported function.
    uintptr_t ImportSlot(uintptr_t base, const char* dll, const char* function) const
    {
        const auto nt = Read<IMAGE_NT_HEADERS64>(base + Read<IMAGE_DOS_HEADER>(base).e_lfanew);
        uintptr_t at = base + nt.OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
        for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            const auto d = Read<IMAGE_IMPORT_DESCRIPTOR>(at);
            if (!d.Name)
                return 0;
            if (_stricmp(ReadText(base + d.Name).c_str(), dll) != 0)
                continue;
            for (uintptr_t i = 0;; ++i) {
                const auto entry = Read<uint64_t>(base + d.OriginalFirstThunk + i * 8);
                if (!entry)
                    return 0;
                if (!(entry & IMAGE_ORDINAL_FLAG64) && ReadText(base + (entry & 0x7FFFFFFF) + 2) == function)
                    return base + d.FirstThunk + i * 8;
            }
        }
    }
    bool Point(uintptr_t target) const
    {
        DWORD old = 0;
        void* slot = reinterpret_cast<void*>(FSlot);
        if (!VirtualProtectEx(FProcess, slot, sizeof target, PAGE_READWRITE, &old))
            return false;
        const bool written = WriteProcessMemory(FProcess, slot, &target, sizeof target, nullptr);
        VirtualProtectEx(FProcess, slot, sizeof target, old, &old);
        return written;
    }

    HANDLE FProcess;
    uintptr_t FSlot = 0;
    uintptr_t FOriginal = 0;
    void* FPage = nullptr;
    bool FActive = false;
};

// The system refusing new threads to a program, for the time of a test: its import of
// CreateThread is pointed at code that fails.
class TNoNewThreads : public TImportPatch {
public:
    // xor eax, eax; ret: no thread (a null handle).
    explicit TNoNewThreads(HANDLE process) : TImportPatch(process, "KERNEL32.dll", "CreateThread", {0x31, 0xC0, 0xC3})
    {}
};

// A program's starts of other programs held at the door: a thread that calls CreateProcessW waits
// there (the program not yet started) until Let() lets it through to the system's function.
class THeldProcessStart : public TImportPatch {
public:
    explicit THeldProcessStart(HANDLE process) : TImportPatch(process, "KERNEL32.dll", "CreateProcessW", Code()) {}
    // A thread is waiting at the door.
    bool Arrived() const { return Get<uint32_t>(ArrivedAt) != 0; }
    void Let() const { Write<uint32_t>(LetAt, 1); }
    // Held again from the next call on.
    void Hold() const
    {
        Write<uint32_t>(LetAt, 0);
        Write<uint32_t>(ArrivedAt, 0);
    }

private:
    static constexpr uintptr_t ArrivedAt = DataOffset + 8, LetAt = DataOffset + 12;
    // Touches nothing but the flags and the two flag words, so the call's arguments go on as they came.
    static std::vector<unsigned char> Code()
    {
        auto disp = [](uintptr_t target, uintptr_t next) {
            const auto d = static_cast<uint32_t>(target - next);
            return std::vector<unsigned char>{static_cast<unsigned char>(d), static_cast<unsigned char>(d >> 8),
                                              static_cast<unsigned char>(d >> 16), static_cast<unsigned char>(d >> 24)};
        };
        std::vector<unsigned char> code = {0xC7, 0x05}; // mov dword [rip+ArrivedAt], 1
        for (unsigned char b : disp(ArrivedAt, 10))
            code.push_back(b);
        code.insert(code.end(), {1, 0, 0, 0});
        code.insert(code.end(), {0xF3, 0x90, 0x83, 0x3D}); // wait: pause; cmp dword [rip+LetAt], 0
        for (unsigned char b : disp(LetAt, 19))
            code.push_back(b);
        code.insert(code.end(), {0x00, 0x74, 0xF5, 0xFF, 0x25}); // je wait; jmp [rip+function]
        for (unsigned char b : disp(DataOffset, 27))
            code.push_back(b);
        return code;
    }
};

// Log files "tqv*.txt" of the temporary folder.
std::set<std::wstring> LogFiles()
{
    std::set<std::wstring> out;
    wchar_t temp[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH, temp);
    WIN32_FIND_DATAW found;
    HANDLE h = FindFirstFileW((std::wstring(temp) + L"tqv*.txt").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE)
        return out;
    do
        out.insert(std::wstring(temp) + found.cFileName);
    while (FindNextFileW(h, &found));
    FindClose(h);
    return out;
}

// Text files open with the system's text viewer for the time of a test (this prefix has no
// association for ".txt" of its own; the viewer's class "txtfile" is there, and Wine's shell reads
// associations from the classes root only).
class TTextAssociation {
public:
    TTextAssociation()
    {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L".txt", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(L"txtfile"), 16);
            RegCloseKey(key);
        }
    }
    ~TTextAssociation() { RegDeleteKeyW(HKEY_CLASSES_ROOT, L".txt"); }
};

// The window of the text viewer the shell opened the log with ("tqv….txt" in its title).
HWND LogViewer()
{
    HWND found = nullptr;
    EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            if (IsWindowVisible(w) && TextOf(w).find(u"tqv") != WideString::npos) {
                *reinterpret_cast<HWND*>(p) = w;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The shell has opened the log: its viewer shows the file's name. Closed again.
void ExpectAndCloseLogViewer(const std::wstring& log)
{
    HWND viewer = nullptr;
    EXPECT_TRUE(WaitUntil([&] { return (viewer = LogViewer()) != nullptr; })) << "the log was not opened";
    if (!viewer)
        return;
    const std::wstring name = log.substr(log.find_last_of(L'\\') + 1);
    EXPECT_NE(TextOf(viewer).find(FromW(name.c_str())), WideString::npos) << Str(TextOf(viewer));
    PostMessageW(viewer, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitGone(viewer));
}

} // namespace

TEST(TessalyProgram, ThroughTheFormToAnImageTheReadersAgreeOn)
{
    TTessalyCase c("image", TTool::Ours);
    Shell("cd '" + c.Host + "/in' && printf 'Tessaly readme\\n' > readme.txt && "
          "printf 'spaces and case' > 'A Long File Name With Spaces.txt' && mkdir -p 'Sub Folder/deeper' && "
          "head -c 300000 /dev/urandom > 'Sub Folder/deeper/data.bin' && mkdir empty");
    // The drive root of a letter that leads to the input folder; a label that would add options
    // of its own if it were put on the command line unquoted.
    TDriveLetter drive(c.Host + "/in");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    Screenshot("idle");
    const WideString label = u"Q\"1\\ -o x";
    app.Fill(drive.Root(), c.Image(), label);
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Done, OkOnly, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return app.Idle(); }));
    EXPECT_EQ(app.Progress(), 100);

    const std::string iso = c.Host + "/out.iso", checks = c.Host + "/checks";
    Shell("mkdir -p '" + checks + "' && cd '" + checks + "' && isoinfo -d -i ../out.iso > pvd.txt 2>&1; "
          "isoinfo -d -J -i ../out.iso > joliet-pvd.txt 2>&1; isoinfo -J -f -i ../out.iso > joliet.txt 2>&1; "
          "isoinfo -R -f -i ../out.iso > rr.txt 2>&1; 7z x -y -ox ../out.iso > 7z.txt 2>&1; "
          "diff -r ../in x > diff.txt 2>&1; echo $? > diff-status.txt");
    EXPECT_NE(ReadHost(checks + "/pvd.txt").find("Volume id: Q\"1\\ -o x"), std::string::npos)
        << ReadHost(checks + "/pvd.txt");
    const std::string joliet = ReadHost(checks + "/joliet.txt"), rr = ReadHost(checks + "/rr.txt");
    for (const char* name : {"/readme.txt", "/A Long File Name With Spaces.txt", "/Sub Folder/deeper/data.bin",
                             "/empty"}) {
        // Listed whole, with or without a file version ";1".
        auto listed = [](const std::string& list, const std::string& n) {
            return list.find(n + "\n") != std::string::npos || list.find(n + ";1\n") != std::string::npos;
        };
        EXPECT_TRUE(listed(joliet, name)) << name << " in Joliet:\n" << joliet;
        EXPECT_NE(rr.find(std::string(name) + "\n"), std::string::npos) << name << " in Rock Ridge:\n" << rr;
    }
    EXPECT_EQ(ReadHost(checks + "/diff-status.txt"), "0\n") << ReadHost(checks + "/diff.txt")
                                                             << ReadHost(checks + "/7z.txt");
    // Nothing went where a stray "-o" would have sent it.
    EXPECT_EQ(GetFileAttributesW(L"x"), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesW(W(Win(c.Host + "/x"))), INVALID_FILE_ATTRIBUTES);
}

// Labels and folders with characters that the system code page would make a quote, a slash or a
// plain letter of, or lacks, reach mkisofs as typed: each image is where typed, with the typed
// label and the typed folder's files; no part of a value becomes an option or another folder.
TEST(TessalyProgram, NamesOutsideTheCodePageReachTheToolExactly)
{
    TTessalyCase c("unicode", TTool::Ours);
    const WideString host = Win(c.Host);
    // Where the look-alike forms of the names below would lead.
    MakeMarkedFolder(host + u"\\decoy", "decoy");
    MakeMarkedFolder(host + u"\\q", "decoy q");
    const WideString inner = u"\u0141 \uFF02x\uFF02 \u00A5 \u8CC7\u6599.txt";
    struct Case {
        WideString folder;
        std::string mark;
        WideString label; // typed; none: the folder is dropped, and its name becomes the label
        WideString image;
        WideString expectedLabel;
    };
    const Case cases[] = {
        {u"src\u2215..\u2215decoy", "slashes", u"A\uFF02 -V \uFF02B", u"\u8CC7\u6599 \u2215 \u0141.iso",
         u"A\uFF02 -V \uFF02B"},
        {u"q\uFF02 -V \uFF02evil", "quotes", u"", u"q.iso", u"q\uFF02 -V \uFF02evil"},
        {u"\u8CC7\u6599 \u0141\u00F3d\u017A \u00A5", "letters", u"\u0141\u00F3d\u017A \u00A5 \u8CC7\u6599", u"cjk.iso",
         u"\u0141\u00F3d\u017A \u00A5 \u8CC7\u6599"},
    };
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    for (const Case& k : cases) {
        SCOPED_TRACE(Str(k.folder));
        const WideString folder = host + u"\\" + k.folder;
        MakeMarkedFolder(folder, k.mark);
        CloseHandle(CreateFileW(W(folder + u"\\" + inner), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (k.label.empty()) {
            app.Fill(u"", host + u"\\" + k.image, u"");
            TRemoteDrop d(app.Process(), {folder});
            PostMessageW(app.Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(d.Handle()), 0);
            ASSERT_TRUE(WaitText(app.Volume, k.expectedLabel)) << Str(TextOf(app.Volume));
        } else {
            app.Fill(folder, host + u"\\" + k.image, k.label);
        }
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(Done, OkOnly, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));

        EXPECT_EQ(ImagesIn(host), std::set<std::string>{Str(k.image)}) << "the image is where typed, and only there";
        ASSERT_TRUE(MoveFileW(W(host + u"\\" + k.image), W(host + u"\\check.iso")));
        EXPECT_EQ(JolietVolumeId(host + u"\\check.iso"), Str(k.expectedLabel));
        EXPECT_EQ(SevenZipIsoPaths(c.Host, c.Host + "/check.iso"), (std::set<std::string>{"mark.txt", Str(inner)}));
        Shell("cd '" + c.Host + "' && rm -rf x && 7z x -tiso -y -ox check.iso > 7z.txt 2>&1; rm -f check.iso");
        EXPECT_EQ(ReadHost(c.Host + "/x/mark.txt"), k.mark) << "the typed folder was imaged";
    }
}

TEST(TessalyProgram, ArgumentsAndTypedValuesReachTheToolAsTheyStand)
{
    TTessalyCase c("arguments", TTool::StandIn);
    c.Script("err 2035302e30302520646f6e650a exit 0");
    TDriveLetter drive(c.Host + "/in");
    // Input, output and label from the command line, blanks around them trimmed; "T:" gets its
    // backslash.
    TTessaly app(c, u"\" T: \" \"" + c.Image() + u"\" \" Vol 1 \" ignored");
    ASSERT_TRUE(app.Ready());
    EXPECT_EQ(Str(TextOf(app.Input)), "T:\\");
    EXPECT_EQ(TextOf(app.Output), c.Image());
    EXPECT_EQ(Str(TextOf(app.Volume)), "Vol 1");
    EXPECT_TRUE(app.NoBox()) << "nothing is checked before Create";
    EXPECT_FALSE(CaretAtEnd(app.Output)) << "no End key for arguments";
    // Each value arrives as one, as typed, however the tool splits its command line: quotes,
    // backslashes in front of a quote and at the end, an option of its own. (An empty label
    // never reaches the tool: the job makes one of the time.)
    const struct {
        WideString input;
        WideString label;
        WideString toolInput;
    } cases[] = {
        {u"", u"My \"Disc\" \\ -o C:\\evil.iso\\", u"T:\\"},
        {u"", u"a\\\"b", u"T:\\"},
        {u"", u"a\\\\\" -o x", u"T:\\"},
        {u"", u"trail\\\\", u"T:\\"},
        {u"", u"\\", u"T:\\"},
        {u"", u"\"", u"T:\\"},
        {c.Input() + u"\\", u"L", c.Input() + u"\\"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(Str(k.label));
        if (!k.input.empty()) {
            ASSERT_TRUE(TypeInto(app.Input, k.input));
        }
        ASSERT_TRUE(TypeInto(app.Volume, k.label));
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(Done, OkOnly, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
        EXPECT_EQ(app.Progress(), 100);
        const std::vector<std::string> expected = {"-V", Str(k.label),   "-o", Str(c.Image()), "-l",
                                                   "-J", "-joliet-long", "-R", "-udf",         Str(k.toolInput)};
        EXPECT_EQ(c.StandInArgs(), expected) << "as CommandLineToArgvW splits it";
        EXPECT_EQ(c.StandInCrtArgs(), expected) << "as the C run-time library splits it";
    }
}

// Names typed relative to the program's folder reach the tool as full paths, so that one that
// begins with "-" is never read as an option.
TEST(TessalyProgram, RelativeNamesReachTheToolAsFullPaths)
{
    {
        // Our mkisofs images the folder "-V x" into the file "-o".
        TTessalyCase c("dashes", TTool::Ours);
        MakeMarkedFolder(Win(c.Host + "/-V x"), "dash");
        TTessaly app(c);
        ASSERT_TRUE(app.Ready());
        app.Fill(u"-V x", u"-o", u"DASH");
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(Done, OkOnly, IDOK);
        Shell("cd '" + c.Host + "' && 7z x -tiso -y -ox ./-o > 7z.txt 2>&1");
        EXPECT_EQ(ReadHost(c.Host + "/x/mark.txt"), "dash");
    }
    TTessalyCase c("relative", TTool::StandIn);
    c.Script("exit 0");
    const WideString host = Win(c.Host);
    MakeMarkedFolder(host + u"\\-V x", "dash");
    MakeMarkedFolder(host + u"\\sub", "sub");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    const struct {
        WideString input, output, toolInput, toolOutput;
    } cases[] = {
        {u"-V x", u"-o", host + u"\\-V x", host + u"\\-o"},
        {u".\\sub\\..\\-V x", u"sub\\..\\-x.iso", host + u"\\-V x", host + u"\\-x.iso"},
        {u"sub", u"-V", host + u"\\sub", host + u"\\-V"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(Str(k.input) + " -> " + Str(k.output));
        app.Fill(k.input, k.output, u"L");
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(Done, OkOnly, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
        const std::vector<std::string> expected = {"-V",           "L",  "-o",   Str(k.toolOutput), "-l", "-J",
                                                   "-joliet-long", "-R", "-udf", Str(k.toolInput)};
        EXPECT_EQ(c.StandInArgs(), expected);
    }
}

// mkisofs writes "12.34% done" whatever the user's settings: with a comma as the decimal
// separator the bar still moves while the job runs.
TEST(TessalyProgram, TheBarMovesWithACommaAsDecimalSeparator)
{
    TTessalyCase c("comma", TTool::Ours);
    // A job of seconds: sparse files, read as zeros.
    Shell("cd '" + c.Host + "/in' && for i in 1 2 3 4; do truncate -s 200M part$i.bin; done");
    TDecimalSeparator comma(",");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"COMMA");
    ASSERT_TRUE(Click(app.Create));
    bool between = false;
    WaitUntil(
        [&] {
            const int position = app.Progress();
            between = between || (position > 0 && position < 100);
            return between || app.BoxCount() > 0;
        },
        120s);
    EXPECT_TRUE(between) << "the bar stood still during the job";
    app.ExpectBox(Done, OkOnly, IDOK);
    EXPECT_EQ(app.Progress(), 100);
    Shell("rm -f '" + c.Host + "/out.iso' '" + c.Host + "'/in/part*.bin");
}

TEST(TessalyProgram, BrowseAndDropFillAnEmptyLabelOnly)
{
    TTessalyCase c("browse", TTool::StandIn);
    Shell("mkdir -p '" + c.Host + "/in/Chosen One' '" + c.Host + "/in/Dropped'");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    // F4 in the input field opens the folder picker; the chosen folder fills the empty label.
    auto browse = [&](const WideString& folder) {
        ASSERT_TRUE(Click(app.Input));
        ASSERT_TRUE(PressKey(app.Main(), VK_F4));
        HWND picker = app.WaitWindow(IsDialog(u"Select Folder"));
        ASSERT_TRUE(picker) << "no folder picker";
        SendMessageW(FileNameEdit(picker), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(folder)));
        PostMessageW(picker, WM_COMMAND, IDOK, 0);
        ASSERT_TRUE(WaitGone(picker));
        ASSERT_TRUE(WaitText(app.Input, folder));
    };
    browse(c.Input() + u"\\Chosen One");
    EXPECT_EQ(Str(TextOf(app.Volume)), "Chosen One");
    EXPECT_TRUE(CaretAtEnd(app.Input)) << "the End key shows the end of the path";
    // A label already there stays, also one of blanks only.
    for (const WideString& kept : {WideString(u"Mine"), WideString(u"   ")}) {
        ASSERT_TRUE(TypeInto(app.Volume, kept));
        browse(c.Input());
        EXPECT_EQ(Str(TextOf(app.Volume)), Str(kept));
    }
    // F4 in the output field opens the save dialog with the field's name; the default extension
    // is "iso", and the chosen name ends up in the field with the End key.
    ASSERT_TRUE(TypeInto(app.Output, c.Image()));
    ASSERT_TRUE(PressKey(app.Main(), VK_F4));
    HWND save = app.WaitWindow(IsDialog(u"Save As"));
    ASSERT_TRUE(save) << "no save dialog";
    EXPECT_EQ(Str(TextOf(FileNameEdit(save))), "out.iso") << "the field's name is offered";
    const WideString picked = Win(c.Host + "/picked");
    SendMessageW(FileNameEdit(save), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(W(picked)));
    PostMessageW(save, WM_COMMAND, IDOK, 0);
    ASSERT_TRUE(WaitGone(save));
    EXPECT_TRUE(WaitText(app.Output, picked + u".iso")) << Str(TextOf(app.Output));
    EXPECT_TRUE(CaretAtEnd(app.Output));

    // A dropped folder does the same; a dropped file is ignored.
    auto drop = [&](const std::vector<WideString>& names) {
        TRemoteDrop d(app.Process(), names);
        ASSERT_TRUE(d.Handle());
        PostMessageW(app.Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(d.Handle()), 0);
        ASSERT_TRUE(Settle(app.Main()));
    };
    app.Fill(u"", u"", u"");
    drop({c.Input() + u"\\Dropped", c.Input() + u"\\Chosen One"});
    EXPECT_TRUE(WaitText(app.Input, c.Input() + u"\\Dropped")) << Str(TextOf(app.Input));
    EXPECT_TRUE(WaitText(app.Volume, u"Dropped")) << Str(TextOf(app.Volume));
    EXPECT_TRUE(WaitUntil([&] { return CaretAtEnd(app.Input); }));
    drop({c.Exe()});
    EXPECT_EQ(TextOf(app.Input), c.Input() + u"\\Dropped");
    EXPECT_TRUE(app.NoBox());
}

TEST(TessalyProgram, ABlankLabelBecomesTheStartTime)
{
    TTessalyCase c("datelabel", TTool::StandIn);
    c.Script("exit 0");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"   ");
    SYSTEMTIME before;
    GetLocalTime(&before);
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Done, OkOnly, IDOK);
    SYSTEMTIME after;
    GetLocalTime(&after);
    const std::vector<std::string> args = c.StandInArgs();
    ASSERT_GE(args.size(), 2u);
    auto label = [](const SYSTEMTIME& t) {
        char text[16];
        snprintf(text, sizeof text, "%02d%02d%02d%02d%02d", t.wYear % 100, t.wMonth, t.wDay, t.wHour, t.wMinute);
        return std::string(text);
    };
    EXPECT_TRUE(args[1] == label(before) || args[1] == label(after)) << args[1];
    EXPECT_EQ(Str(TextOf(app.Volume)), "   ") << "the label is the job's, not the field's";
}

TEST(TessalyProgram, CancelAskedDuringASlowJob)
{
    TTessalyCase c("cancel", TTool::StandIn);
    c.Script("hold " + Str(Win(c.HoldFile())) + " progress 1 150");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"SLOW");
    ASSERT_TRUE(Click(app.Create));
    ASSERT_TRUE(WaitUntil([&] { return app.Running() && app.Progress() > 0; }));
    Screenshot("running");

    // While it runs: closing is refused and drops are ignored.
    PostMessageW(app.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    {
        TRemoteDrop d(app.Process(), {c.Input()});
        PostMessageW(app.Main(), WM_DROPFILES, reinterpret_cast<WPARAM>(d.Handle()), 0);
        ASSERT_TRUE(Settle(app.Main()));
    }
    EXPECT_TRUE(IsWindowVisible(app.Main()));
    EXPECT_EQ(Str(TextOf(app.Input)), Str(c.Input()));
    EXPECT_FALSE(IsWindowEnabled(app.Input)) << "the parameters are off during a job";

    // No: the job goes on, its progress still arriving.
    ASSERT_TRUE(Click(app.Cancel));
    {
        TBox box = app.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(CancelQuery));
        EXPECT_EQ(box.Buttons, YesNo);
        EXPECT_EQ(box.DefaultButton, IDNO);
        const int seen = app.Progress();
        EXPECT_TRUE(WaitUntil([&] { return app.Progress() > seen; })) << "progress comes while the question shows";
        EXPECT_TRUE(AnswerBox(box, IDNO));
    }
    const int afterNo = app.Progress();
    EXPECT_TRUE(WaitUntil([&] { return app.Progress() > afterNo; }));
    EXPECT_TRUE(app.Running());

    // Yes: the tool is ended; no box, the bar keeps its last value.
    ASSERT_TRUE(Click(app.Cancel));
    app.ExpectBox(CancelQuery, YesNo, IDYES);
    ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
    EXPECT_TRUE(app.NoBox());
    const int kept = app.Progress();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 100);
    EXPECT_TRUE(IsWindowEnabled(app.Input));
}

// Logoff and shutdown ask the program's windows first: no while a job runs (the job goes on), yes
// when idle. A session that ends anyway ends the tool, as a cancel does, before the program is let go.
TEST(TessalyProgram, LogoffWaitsForAJobOrEndsTheTool)
{
    TTessalyCase c("session", TTool::StandIn);
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    auto askAll = [&](UINT msg, WPARAM wParam) {
        const TSessionAnswer a = SendSessionEnd(app.Pid(), msg, wParam);
        EXPECT_TRUE(a.Answered);
        return a.AllYes;
    };
    EXPECT_TRUE(askAll(WM_QUERYENDSESSION, 0));
    app.Fill(c.Input(), c.Image(), u"SESSION");

    // Refused: the job goes on to its end.
    c.Script("hold " + Str(Win(c.HoldFile())) + " progress 1 100");
    ASSERT_TRUE(Click(app.Create));
    ASSERT_TRUE(WaitUntil([&] { return app.Running() && app.Progress() > 0; }));
    EXPECT_FALSE(askAll(WM_QUERYENDSESSION, 0));
    askAll(WM_ENDSESSION, FALSE); // the session goes on after all
    const int seen = app.Progress();
    EXPECT_TRUE(WaitUntil([&] { return app.Progress() > seen; })) << "the job goes on";
    c.Release();
    app.ExpectBox(Done, OkOnly, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
    EXPECT_TRUE(askAll(WM_QUERYENDSESSION, 0));

    // Ended anyway: when the message returns, the tool (which would never end by itself) is gone
    // and the form is idle, without a box.
    DeleteFileW(W(Win(c.HoldFile())));
    ASSERT_TRUE(Click(app.Create));
    ASSERT_TRUE(WaitUntil([&] { return app.Running() && app.Progress() > 0; }));
    askAll(WM_ENDSESSION, TRUE);
    EXPECT_TRUE(app.Idle());
    EXPECT_TRUE(app.NoBox());
    EXPECT_LT(app.Progress(), 100);
}

// Logoff while a job's result box is open: the job's work is over, so the question is answered yes
// and the session's end returns at once (the box is shown from inside the job's end handler, which
// the job's thread waits for); the box can still be answered afterwards.
TEST(TessalyProgram, LogoffWhileAResultBoxIsOpenIsAnsweredAtOnce)
{
    struct TCase {
        const char* name;
        const char* script;
        const WideString& text;
        std::vector<int> buttons;
        int answer;
    };
    for (const TCase& k : {TCase{"done", "progress 50 1 exit 0", Done, OkOnly, IDOK},
                           TCase{"failed", "err 6f6f7073 exit 1", Failed, OkCancel, IDCANCEL}}) {
        SCOPED_TRACE(k.name);
        TTessalyCase c(std::string("result-") + k.name, TTool::StandIn);
        c.Script(k.script);
        TTessaly app(c);
        ASSERT_TRUE(app.Ready());
        app.Fill(c.Input(), c.Image(), u"RESULT");
        ASSERT_TRUE(Click(app.Create));
        TBox box = app.WaitBox();
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(k.text));
        const TSessionAnswer query = SendSessionEnd(app.Pid(), WM_QUERYENDSESSION, 0, 20s);
        EXPECT_TRUE(query.Answered) << "the question hangs";
        EXPECT_TRUE(query.AllYes) << "logoff refused though the job is over";
        EXPECT_TRUE(SendSessionEnd(app.Pid(), WM_ENDSESSION, TRUE, 20s).Answered) << "the session's end hangs";
        EXPECT_EQ(box.Buttons, k.buttons);
        ASSERT_TRUE(AnswerBox(box, k.answer));
        EXPECT_TRUE(WaitUntil([&] { return app.Idle(); }));
        EXPECT_TRUE(app.NoBox());
    }
}

// Cancel and the session's end can come while the job is still starting its tool: the stop is
// kept, the tool (one that would never end by itself) never runs, and the job ends cancelled,
// without a box or an image; the session's end returns.
TEST(TessalyProgram, AStopAskedBeforeTheToolStartsIsKept)
{
    TTessalyCase c("stopfirst", TTool::StandIn);
    c.Script("hold " + Str(Win(c.HoldFile())) + " progress 1 100");
    DeleteFileW(W(Win(c.HoldFile())));
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"FIRST");
    THeldProcessStart held(app.Process());
    ASSERT_TRUE(held.Active());
    enum class TStop { Cancel, SessionEnd };
    for (TStop stop : {TStop::Cancel, TStop::SessionEnd}) {
        SCOPED_TRACE(stop == TStop::Cancel ? "cancel" : "end of the session");
        held.Hold();
        ASSERT_TRUE(Click(app.Create));
        ASSERT_TRUE(WaitUntil([&] { return held.Arrived(); })) << "the job did not go to start its tool";
        ASSERT_TRUE(app.Running());
        // Static: a reply that comes only after a failed round still has a place to go.
        static bool ended;
        ended = false;
        if (stop == TStop::Cancel) {
            ASSERT_TRUE(Click(app.Cancel));
            app.ExpectBox(CancelQuery, YesNo, IDYES);
            // The answer has been handled.
            ASSERT_TRUE(Settle(app.Main()));
            ended = true;
        } else {
            struct TDone {
                static void CALLBACK Returned(HWND, UINT, ULONG_PTR flag, LRESULT)
                {
                    *reinterpret_cast<bool*>(flag) = true;
                }
            };
            ASSERT_TRUE(SendMessageCallbackW(app.Main(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, &TDone::Returned,
                                             reinterpret_cast<ULONG_PTR>(&ended)));
            // Sent after it, answered once the form is inside its handling of the session's end
            // (which lets sent messages through while it waits for the job).
            DWORD_PTR answer = 0;
            ASSERT_TRUE(SendMessageTimeoutW(app.Main(), WM_NULL, 0, 0, SMTO_NORMAL, 60000, &answer));
            EXPECT_FALSE(ended) << "the session's end returned while the job still starts";
        }
        held.Let();
        // The session's end returns: its reply comes to this thread as a callback.
        EXPECT_TRUE(WaitUntil(
            [&] {
                MSG msg;
                PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
                return ended;
            },
            60s))
            << "the wait for the job hangs";
        EXPECT_TRUE(WaitUntil([&] { return app.Idle(); }));
        EXPECT_TRUE(app.NoBox());
        EXPECT_FALSE(c.StandInRan()) << "the tool ran";
        EXPECT_EQ(GetFileAttributesW(W(c.Image())), INVALID_FILE_ATTRIBUTES);
        if (c.StandInRan()) {
            // Let a stray tool go, for the next round.
            c.Release();
            ASSERT_TRUE(WaitUntil([&] { return app.Idle() || app.BoxCount() > 0; }));
            return;
        }
    }
    // The door open again: the next job runs its tool.
    held.Restore();
    c.Script("exit 0");
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Done, OkOnly, IDOK);
    EXPECT_TRUE(c.StandInRan());
}

// A job that ends while the user works in another program flashes the form (the window that owns
// the taskbar button) and shows its box then: the box still holds the whole program, none of its
// windows taking input until it is answered.
TEST(TessalyProgram, AJobEndingBehindAnotherProgramFlashesTheFormAndItsBoxHoldsTheProgram)
{
    TTessalyCase c("background", TTool::StandIn);
    c.Script("hold " + Str(Win(c.HoldFile())) + " progress 1 150 exit 0");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"BACK");
    ASSERT_TRUE(Click(app.Create));
    ASSERT_TRUE(WaitUntil([&] { return app.Running() && app.Progress() > 0; }));
    TStateRequests requests;
    TForegroundWindow other;
    ASSERT_TRUE(other.InFront());
    ASSERT_TRUE(WaitUntil([&] { return ActiveOf(app.Main()) == nullptr; })) << "Tessaly still active";
    ASSERT_TRUE(requests.Listening());
    c.Release();
    TBox box = app.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text), Str(Done));
    EXPECT_TRUE(WaitUntil([&] { return requests.For(app.Main()); })) << "the form did not flash";
    for (HWND w : TopWindows(app.Pid())) {
        if (w != box.Handle) {
            EXPECT_FALSE(IsWindowEnabled(w)) << Str(TextOf(w)) << " takes input while the box is open";
        }
    }
    EXPECT_FALSE(AcceptsInput(app.Create));
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(app.NoBox());
    EXPECT_TRUE(WaitUntil([&] { return app.Idle() && IsWindowEnabled(app.Main()) != 0; }));
}

TEST(TessalyProgram, AFailingToolOffersItsOutputAsALog)
{
    TTessalyCase c("failing", TTool::StandIn);
    TTextAssociation viewer;
    // Two lines, a progress line and a line without an end, then exit code 5.
    c.Script("err 7573696e67204a6f6c6965740d0a2034322e3030252020646f6e650a4572726f723a206e6f20737061636520"
             "6c656674 exit 5");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"FAIL");

    // Cancel: nothing is written.
    std::set<std::wstring> before = LogFiles();
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Failed, OkCancel, IDCANCEL);
    ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
    EXPECT_EQ(app.Progress(), 42) << "the bar keeps the job's last value";
    EXPECT_EQ(LogFiles(), before);

    // OK, twice: a new log each time, UTF-16 LE with a byte-order mark and CR LF line ends.
    for (int round = 0; round < 2; ++round) {
        before = LogFiles();
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(Failed, OkCancel, IDOK);
        ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
        std::set<std::wstring> now = LogFiles();
        ASSERT_EQ(now.size(), before.size() + 1);
        std::wstring log;
        for (const auto& name : now)
            if (!before.count(name))
                log = name;
        const std::wstring reserved = log.substr(0, log.size() - 4);
        EXPECT_NE(GetFileAttributesW(reserved.c_str()), INVALID_FILE_ATTRIBUTES) << "the reservation file stays";
        HANDLE f = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        ASSERT_NE(f, INVALID_HANDLE_VALUE);
        char bytes[4096];
        DWORD n = 0;
        ReadFile(f, bytes, sizeof bytes, &n, nullptr);
        CloseHandle(f);
        const std::u16string expected =
            u"\uFEFFusing Joliet\r\n\r\n 42.00%  done\r\nError: no space left\r\n";
        EXPECT_EQ(std::string(bytes, n),
                  std::string(reinterpret_cast<const char*>(expected.data()), expected.size() * 2));
        ExpectAndCloseLogViewer(log);
    }
}

TEST(TessalyProgram, AToolThatCannotStartIsAFailureWhoseLogSaysWhy)
{
    TTessalyCase c("nostart", TTool::None);
    TTextAssociation viewer;
    WriteHost(c.Host + "/mkisofs.exe", "not a program");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"X");
    const std::set<std::wstring> before = LogFiles();
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Failed, OkCancel, IDOK);
    ASSERT_TRUE(WaitUntil([&] { return app.Idle(); }));
    const std::set<std::wstring> now = LogFiles();
    ASSERT_EQ(now.size(), before.size() + 1);
    for (const auto& name : now)
        if (!before.count(name)) {
            ExpectAndCloseLogViewer(name);
            // The tool's path, then the system's reason: its code and its text.
            const std::string raw = wintest::ReadAll(name);
            ASSERT_GE(raw.size(), 2u);
            ASSERT_EQ(raw.substr(0, 2), "\xFF\xFE");
            const WideString text(reinterpret_cast<const char16_t*>(raw.data() + 2), (raw.size() - 2) / 2);
            std::vector<std::string> lines;
            std::istringstream split(Str(text));
            for (std::string line; std::getline(split, line);)
                lines.push_back(line);
            ASSERT_GE(lines.size(), 3u) << Str(text);
            EXPECT_EQ(lines[0], "Unable to start '" + Str(Win(c.Host + "/mkisofs.exe")) + "'.\r");
            EXPECT_EQ(lines[1], "System Error.  Code: 193.\r");
            // The system's text names the tool where it has its insert.
            EXPECT_NE(lines[2].find(Str(Win(c.Host + "/mkisofs.exe"))), std::string::npos) << lines[2];
            EXPECT_EQ(lines[2].find("%1"), std::string::npos) << lines[2];
        }
}

// A job whose thread can't be made: the error shows, the form is idle again, and the next job runs.
TEST(TessalyProgram, AJobThatCannotStartShowsTheErrorAndTheFormComesBack)
{
    TTessalyCase c("nothread", TTool::StandIn);
    c.Script("exit 0");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"X");
    TNoNewThreads refused(app.Process());
    ASSERT_TRUE(refused.Active());
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(u"Thread creation error", OkOnly, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return app.Idle(); })) << "the form still shows a job";
    EXPECT_TRUE(IsWindowEnabled(app.Input));
    EXPECT_TRUE(app.NoBox());
    refused.Restore();
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Done, OkOnly, IDOK);
    EXPECT_TRUE(WaitUntil([&] { return app.Idle(); }));
}

TEST(TessalyProgram, ALogThatCannotBeWrittenIsReportedAndTheFormComesBack)
{
    TTessalyCase c("nolog", TTool::StandIn);
    c.Script("err 6f6f7073 exit 1");
    // The program's temporary folder does not exist.
    wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    const WideString missing = Win(c.Host + "/no-temp");
    SetEnvironmentVariableW(L"TMP", W(missing));
    SetEnvironmentVariableW(L"TEMP", W(missing));
    TTessaly app(c);
    SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
    ASSERT_TRUE(app.Ready());
    app.Fill(c.Input(), c.Image(), u"X");
    ASSERT_TRUE(Click(app.Create));
    app.ExpectBox(Failed, OkCancel, IDOK);
    TBox error = app.WaitBox();
    ASSERT_TRUE(error);
    EXPECT_EQ(Str(error.Caption), "Tessaly");
    EXPECT_EQ(Str(error.Text).rfind("System Error.  Code: ", 0), 0u) << Str(error.Text);
    EXPECT_TRUE(AnswerBox(error, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return app.Idle(); }));
    EXPECT_TRUE(app.NoBox());
}

TEST(TessalyProgram, FieldChecksInOrderThenTheMissingTool)
{
    TTessalyCase c("checks", TTool::None);
    Shell("printf x > '" + c.Host + "/exists.iso'");
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    const WideString existing = Win(c.Host + "/exists.iso");
    struct Case {
        WideString input, output;
        WideString message;
        std::vector<int> buttons;
        int answer;
        HWND TTessaly::*focus;
    };
    const Case firstCases[] = {
        {u"  ", c.Image(), u"Please specify the input folder.", OkOnly, IDOK, &TTessaly::Input},
        {c.Input() + u"\\nothing", c.Image(), u"Unable to find folder '" + c.Input() + u"\\nothing'.", OkOnly, IDOK,
         &TTessaly::Input},
        {u" " + c.Input() + u" ", u"", u"Please specify the output iso file.", OkOnly, IDOK, &TTessaly::Output},
        {c.Input(), u"C:\\out\\", u"'C:\\out\\' is not a valid file name.", OkOnly, IDOK, &TTessaly::Output},
        {c.Input(), u"C:\\a?.iso", u"'C:\\a?.iso' is not a valid file name.", OkOnly, IDOK, &TTessaly::Output},
    };
    // Names the system takes for devices, bare, with an extension, in a folder: refused before
    // the question about an existing file.
    const WideString devices[] = {u"NUL", u"CON",     u"nul.iso", u"C:\\data\\COM1", u"lpt1.iso",
                                  u"AUX", u"PRN.iso", u"CONIN$",  u"conout$.iso",    Win(c.Host) + u"\\Nul.tar.iso"};
    std::vector<Case> cases(std::begin(firstCases), std::end(firstCases));
    for (const WideString& device : devices)
        cases.push_back({c.Input(), device, u"'" + device + u"' is a device name, not a file name.", OkOnly, IDOK,
                         &TTessaly::Output});
    const Case lastCases[] = {
        {c.Input(), existing, u"A file with the name '" + existing + u"' already exists, do you want to overwrite it?",
         YesNo, IDNO, nullptr},
        {c.Input(), existing, u"A file with the name '" + existing + u"' already exists, do you want to overwrite it?",
         YesNo, IDYES, nullptr},
        {c.Input(), c.Image(), NoMkIso, OkOnly, IDOK, nullptr},
        // Close to a device name, but a file.
        {c.Input(), Win(c.Host) + u"\\nulx.iso", NoMkIso, OkOnly, IDOK, nullptr},
    };
    cases.insert(cases.end(), std::begin(lastCases), std::end(lastCases));
    for (const Case& k : cases) {
        SCOPED_TRACE(Str(k.message));
        app.Fill(k.input, k.output, u"L");
        ASSERT_TRUE(Click(app.Create));
        app.ExpectBox(k.message, k.buttons, k.answer);
        if (k.answer == IDYES)
            app.ExpectBox(NoMkIso, OkOnly, IDOK);
        if (k.focus) {
            EXPECT_EQ(WaitFocus(app.*k.focus), app.*k.focus);
        }
        EXPECT_TRUE(app.NoBox());
        EXPECT_TRUE(app.Idle());
    }
    EXPECT_EQ(ReadHost(c.Host + "/exists.iso"), "x") << "nothing touched the existing file";
}

TEST(TessalyProgram, AccessKeysAboutBoxAndClose)
{
    TTessalyCase c("keys", TTool::None);
    TTessaly app(c);
    ASSERT_TRUE(app.Ready());
    const struct {
        WORD key;
        HWND TTessaly::*field;
    } keys[] = {{'O', &TTessaly::Output}, {'V', &TTessaly::Volume}, {'I', &TTessaly::Input}};
    for (const auto& k : keys) {
        ASSERT_TRUE(PressKeys(app.Main(), {VK_MENU, k.key}));
        EXPECT_EQ(WaitFocus(app.*k.field), app.*k.field) << "Alt+" << char(k.key);
    }
    // The system menu's About item (a menu command has no control to click).
    PostMessageW(app.Main(), WM_SYSCOMMAND, 1956, 0);
    HWND about = app.WaitWindow(IsForm(u"About"));
    ASSERT_TRUE(about);
    HWND ok = ChildOf(about, WithText(u"OK"));
    ASSERT_TRUE(ok);
    ASSERT_TRUE(Click(ok));
    EXPECT_TRUE(WaitGone(about));
    // Close ends the program.
    ASSERT_TRUE(Click(app.Close));
    EXPECT_EQ(app.WaitExit(), 0);
}
