// What the tests of Dorvane.exe share: the program's windows as a user finds them, the folder to
// pack, the outside tools that check what comes back, and the host commands they run through.
#pragma once

#include "dorvane/Res.h"

#include "controls/app/AppUtils.h"

#include "tools/guidriver/GuiDriver.h"
#include "tools/testfiles/Content.h"
#include "tools/testfiles/TreeManifest.h"
#include "tools/testfiles/WinTestFiles.h"

#include <commctrl.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace dorvanetest {

using namespace GuiDriver;
using testfiles::Noise;
using testfiles::Text;
using wintest::Exists;
using wintest::FileIdentity;
using wintest::ReadAll;

// ---- files

inline std::wstring WS(const WideString& s) { return std::wstring(s.begin(), s.end()); }
inline WideString US(const std::wstring& s) { return WideString(s.begin(), s.end()); }

inline void WriteBytes(const std::wstring& path, const std::string& data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << Str(US(path));
    DWORD done = 0;
    if (!data.empty())
        WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
    CloseHandle(h);
}

// Starts a shell script of the Linux side (no double quotes in it) and leaves it running.
inline bool StartHost(const std::string& script)
{
    std::wstring line = L"Z:\\bin\\sh -c \"" + WS(Utf8ToWide(script)) + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return true;
}

// A command of the Linux side (the archive checkers), with its output and exit code through files:
// Wine passes neither for a Linux program.
inline int RunHost(const std::string& command, std::string& output, const std::string& hostFolder)
{
    const std::string out = hostFolder + "/host.out", rc = hostFolder + "/host.rc";
    const std::wstring rcWin = WS(WindowsPath(Utf8ToWide(rc)));
    DeleteFileW(rcWin.c_str());
    if (!StartHost("(" + command + ") > '" + out + "' 2>&1; echo $? > '" + rc + ".tmp'; mv '" + rc + ".tmp' '" + rc +
                   "'"))
        return -1;
    if (!WaitUntil([&] { return Exists(rcWin); }, std::chrono::seconds(120)))
        return -2;
    output = ReadAll(WS(WindowsPath(Utf8ToWide(out))));
    return std::atoi(ReadAll(rcWin).c_str());
}

// With DORVANE_SCREENSHOTS set to a folder of the Linux side, the screen as it is now goes there.
inline void Screenshot(const std::string& name, const std::string& hostFolder)
{
    const char* folder = std::getenv("DORVANE_SCREENSHOTS");
    if (!folder || !*folder)
        return;
    std::string output;
    RunHost("import -window root '" + std::string(folder) + "/" + name + ".png'", output, hostFolder);
}

// Temporary files in the output's folder: every name starting with "~" (ours start so).
inline std::vector<std::wstring> TempsBeside(const std::wstring& output)
{
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((output.substr(0, output.rfind(L'\\')) + L"\\~*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE)
        return found;
    do
        found.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    return found;
}

// The first `bytes` bytes of a file as a new file: what a job killed while writing it leaves.
inline void CopyHead(const std::wstring& from, const std::wstring& to, size_t bytes)
{
    WriteBytes(to, ReadAll(from).substr(0, bytes));
}

// ---- the program's windows

struct TDorvane {
    explicit TDorvane(const WideString& arguments = {}, const WideString& folder = {},
                      const WideString& exe = ExePath(QU_DORVANE_EXE))
        : App(exe, IsForm(SAppTitle), arguments, folder)
    {
        auto edits = ChildrenOfClass(App.Main(), L"TxEDIT");
        if (edits.size() >= 3) {
            Input = edits[0];
            Output = edits[1];
            Run = edits[2];
        }
        Create = ChildOf(App.Main(), WithText(u"C&reate"));
        Close = ChildOf(App.Main(), WithText(u"&Close"));
        auto bars = ChildrenOfClass(App.Main(), L"Txmsctls_progress32");
        Bar = bars.empty() ? nullptr : bars[0];
        auto tracks = ChildrenOfClass(App.Main(), L"Txmsctls_trackbar32");
        Track = tracks.empty() ? nullptr : tracks[0];
    }
    HWND CancelButton() const
    {
        for (HWND w : Children(App.Main()))
            if (TextOf(w) == u"&Cancel")
                return w;
        return nullptr;
    }
    int Percent() const { return int(SendMessageW(Bar, PBM_GETPOS, 0, 0)); }
    bool Idle() const { return IsWindowVisible(Close) && IsWindowEnabled(Create) && !IsWindowVisible(CancelButton()); }
    bool Working() const { return IsWindowVisible(CancelButton()) && !IsWindowEnabled(Create); }

    TProgram App;
    HWND Input = nullptr, Output = nullptr, Run = nullptr, Create = nullptr, Close = nullptr, Bar = nullptr,
         Track = nullptr;
};

// ---- the folder to pack and what comes back

class DorvaneProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        Host = std::string(QU_BINARY_DIR) + "/dorvane/ui-" + std::to_string(GetCurrentProcessId()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        Base = WS(WindowsPath(Utf8ToWide(Host)));
        wintest::RemoveTree(Base);
        CreateDirectoryW(Base.c_str(), nullptr);
        In = Base + L"\\in";
        CreateDirectoryW(In.c_str(), nullptr);
        Probe = Base + L"\\probe.txt";
        SetEnvironmentVariableW(L"DORVANE_PROBE_OUT", Probe.c_str());
    }
    void TearDown() override
    {
        if (!HasFailure())
            wintest::RemoveTree(Base);
    }

    // Nested folders, an empty folder, a 0-byte file, names beyond the system code page, a picture
    // that stays stored, a hidden file, and the program to start.
    void SmallTree()
    {
        for (const wchar_t* d : {L"\\docs", L"\\docs\\deep", L"\\empty", L"\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac"})
            CreateDirectoryW((In + d).c_str(), nullptr);
        WriteBytes(In + L"\\docs\\readme.txt", Text(200000, 1));
        WriteBytes(In + L"\\docs\\deep\\notes.txt", Text(5000, 2));
        WriteBytes(In + L"\\zero.bin", "");
        WriteBytes(In + L"\\caf\u00e9 menu.txt", "un caf\xc3\xa9");
        WriteBytes(In + L"\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\\\u65e5\u672c\u8a9e.txt", Text(3000, 3));
        WriteBytes(In + L"\\picture.png", Noise(100000, 4));
        WriteBytes(In + L"\\hidden.dat", "not for everyone");
        SetFileAttributesW((In + L"\\hidden.dat").c_str(), FILE_ATTRIBUTE_HIDDEN);
        ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    }

    struct TProbe {
        std::string Cwd, Folder;
        std::map<std::string, std::string> Tree;
    };
    TProbe ReadProbe()
    {
        testfiles::TManifest m = testfiles::ParseManifest(ReadAll(Probe));
        return {m.Tags["cwd"], m.Tags["folder"], m.Tree};
    }

    // Name, method and flags of every entry, read by Python's zipfile.
    std::map<std::string, std::pair<int, int>> Entries(const std::wstring& archive)
    {
        std::string out;
        const std::string script = "import sys,zipfile\n"
                                   "z=zipfile.ZipFile(sys.argv[1])\n"
                                   "bad=z.testzip()\n"
                                   "assert bad is None, bad\n"
                                   "for i in z.infolist(): print('%s\\t%d\\t%d' % (i.filename, i.compress_type, i.flag_bits))\n";
        WriteBytes(Base + L"\\entries.py", script);
        EXPECT_EQ(RunHost("python3 '" + Host + "/entries.py' '" + HostOf(archive) + "'", out, Host), 0) << out;
        std::map<std::string, std::pair<int, int>> m;
        std::istringstream in(out);
        std::string line;
        while (std::getline(in, line)) {
            size_t a = line.find('\t'), b = line.rfind('\t');
            if (a != std::string::npos && b > a)
                m[line.substr(0, a)] = {std::atoi(line.c_str() + a + 1), std::atoi(line.c_str() + b + 1)};
        }
        return m;
    }

    // The Linux path of a path on drive Z: (the Linux root).
    std::string HostOf(const std::wstring& windowsPath)
    {
        EXPECT_EQ(_wcsnicmp(windowsPath.c_str(), L"Z:\\", 3), 0) << Str(US(windowsPath));
        std::string rest = Str(US(windowsPath.substr(2)));
        for (auto& c : rest)
            if (c == '\\')
                c = '/';
        return rest;
    }

    void CheckWithOutsideTools(const std::wstring& archive)
    {
        std::string out;
        EXPECT_EQ(RunHost("unzip -tq '" + HostOf(archive) + "'", out, Host), 0) << out;
        EXPECT_EQ(RunHost("7z t -bd '" + HostOf(archive) + "'", out, Host), 0) << out;
        EXPECT_NE(out.find("Everything is Ok"), std::string::npos) << out;
    }

    // The output passes the outside tools, unpacks (into `unpacked`) to exactly the input, and nothing
    // of ours is left beside it.
    void CheckExactOutput(const std::wstring& out, const std::string& unpacked)
    {
        CheckWithOutsideTools(out);
        std::string output;
        EXPECT_EQ(RunHost("unzip -q '" + HostOf(out) + "' -d '" + unpacked + "' && diff -r '" + HostOf(In) + "' '" +
                              unpacked + "'",
                          output, Host),
                  0)
            << output;
        EXPECT_TRUE(TempsBeside(out).empty());
    }

    // Runs the self-extractor and waits for it; its exit code.
    long RunSelfExtractor(const std::wstring& exe)
    {
        TProgram sfx(US(exe), WideString());
        return sfx.WaitExit(std::chrono::seconds(120));
    }

    // Create pressed (the overwrite question, when expected, answered Yes), the job left to finish:
    // the bar at 100 under the success box, then idle again.
    void CreateAndSucceed(TDorvane& d, const WideString& overwriteQuestion = {})
    {
        ASSERT_TRUE(Click(d.Create));
        if (!overwriteQuestion.empty()) {
            TBox question = d.App.WaitBox();
            ASSERT_TRUE(question);
            EXPECT_EQ(Str(question.Text), Str(overwriteQuestion));
            ASSERT_TRUE(AnswerBox(question, IDYES));
        }
        TBox box = d.App.WaitBox(std::chrono::seconds(120));
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(SDone));
        EXPECT_EQ(Str(box.Caption), Str(SAppTitle));
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        EXPECT_EQ(d.Percent(), 100);
        // The box comes before the form is given back.
        EXPECT_TRUE(d.Working());
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
        EXPECT_TRUE(d.App.NoBox());
    }

    // A running job goes on to its end and reports done; its box answered, the form is given back.
    void FinishesDone(TDorvane& d)
    {
        TBox done = d.App.WaitBox(std::chrono::seconds(300));
        ASSERT_TRUE(done);
        EXPECT_EQ(Str(done.Text), Str(SDone));
        ASSERT_TRUE(AnswerBox(done, IDOK));
        EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
    }

    std::string Host;
    std::wstring Base, In, Probe;
};

// A folder big enough that the job runs for a while: text that deflate works hard on at level 9.
inline void BigTree(const std::wstring& in)
{
    std::string chunk = Text(4 << 20, 11);
    for (int i = 0; i < 24; ++i) {
        chunk[size_t(i)] = char('a' + i);
        WriteBytes(in + L"\\part" + std::to_wstring(i) + L".txt", chunk);
    }
}

// Names of the entries, folders as "name/".
inline std::set<std::string> NamesOf(const std::map<std::string, std::pair<int, int>>& entries)
{
    std::set<std::string> names;
    for (auto& [name, how] : entries)
        names.insert(name);
    return names;
}

// The files among the entries, or in a tree as the stand-in programs list it ("D" for a folder).
inline std::set<std::string> FilesOf(const std::map<std::string, std::pair<int, int>>& entries)
{
    std::set<std::string> names;
    for (auto& [name, how] : entries)
        if (name.back() != '/')
            names.insert(name);
    return names;
}
inline std::set<std::string> FilesOf(const std::map<std::string, std::string>& tree)
{
    std::set<std::string> names;
    for (auto& [name, content] : tree)
        if (content != "D")
            names.insert(name);
    return names;
}

} // namespace dorvanetest
