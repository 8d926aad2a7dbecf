// The writer and our stub together under Windows: self-extractors built from the program's own
// stub resource are run, and what they extract, run and leave behind is checked.
#include "zipformat/SfxContent.h"
#include "zip/ZipSFX.h"
#include "zip/ZMXcpt.h"
#include "sfxstub/core/SfxCore.h"
#include "zipformat/tests/ZipBuilder.h"

#include "tools/testfiles/TreeManifest.h"
#include "tools/testfiles/WinTestFiles.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <functional>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

namespace {

using namespace wintest;

// Copies the text unit by unit into a u16string because wchar_t, though 16 bits wide on Windows,
// is a type of its own. The narrow result is what the path fields of TZipSFX and the failure
// messages take.
std::string A(const std::wstring& w) { return WideToAnsi(std::u16string(w.begin(), w.end())); }

// Counts the direct children of a folder, a subfolder as one, whatever it holds. A missing folder
// gives 0 just as an empty one does, so a test that expects 0 accepts both.
size_t CountEntries(const std::wstring& folder)
{
    size_t n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"\\*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    // The two dot entries stand in ordinary folder listings and must not count; the comparison
    // yields 1 for a real name and 0 for either of them.
    do
        n += wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..");
    while (FindNextFileW(f, &fd));
    FindClose(f);
    return n;
}

// What one run left to check. If the process could not be started both fields keep their defaults,
// and the test failure that RunSfx records tells that apart from a silent run ending with 0.
struct RunResult {
    DWORD ExitCode = 0;
    std::vector<std::string> Boxes; // texts of the message boxes it showed (answered with OK)
};

// Appends the text of each Static child to the string behind param, with no separator between
// them. A static without text, such as one showing an icon, adds nothing. Returning TRUE keeps the
// enumeration going to the next child.
BOOL CALLBACK CollectStatic(HWND child, LPARAM param)
{
    wchar_t cls[32], text[1024];
    GetClassNameW(child, cls, 32);
    if (!wcscmp(cls, L"Static") && GetWindowTextW(child, text, 1024) > 0)
        reinterpret_cast<std::wstring*>(param)->append(text);
    return TRUE;
}

// Runs a self-extractor, answering every message box it shows with OK and noting its text.
// act: called for each visible window of the self-extractor other than a message box; true once it acted.
using WindowAction = std::function<bool(HWND wnd, const std::wstring& cls)>;

// Starts the program and then polls the desktop's top-level windows until it ends. With cancel
// set, the first visible progress window gets one Cancel click. The result holds the exit code and
// the box texts in the order they were met.
RunResult RunSfx(const std::wstring& exe, bool cancel = false, WindowAction act = nullptr)
{
    RunResult r;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // The path is quoted since it may contain blanks, and it lives in a string of its own because
    // CreateProcessW may write into the command line it is given.
    std::wstring line = L"\"" + exe + L"\"";
    if (!CreateProcessW(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
        ADD_FAILURE() << "cannot start " << A(exe);
        return r;
    }
    // The window callback below captures nothing, as a Windows callback must be a plain function,
    // so all it needs travels through LPARAM in this struct. Act points at the parameter of
    // RunSfx, which outlives the loop.
    struct Search {
        DWORD Pid;
        RunResult* Result;
        bool Cancel;
        WindowAction* Act;
        std::set<HWND> Answered; // a busy machine may show an answered box once more before it closes
    } search{pi.dwProcessId, &r, cancel, act ? &act : nullptr, {}};
    const DWORD start = GetTickCount();
    // The wait is also the polling interval: it returns at once when the process ends and
    // otherwise lets the windows be looked at about every 50 ms.
    while (WaitForSingleObject(pi.hProcess, 50) == WAIT_TIMEOUT) {
        EnumWindows(
            [](HWND wnd, LPARAM param) -> BOOL {
                auto* s = reinterpret_cast<Search*>(param);
                DWORD pid = 0;
                GetWindowThreadProcessId(wnd, &pid);
                wchar_t cls[32];
                GetClassNameW(wnd, cls, 32);
                if (pid == s->Pid && s->Cancel && !wcscmp(cls, L"QuentaraSfxProgress") && IsWindowVisible(wnd)) {
                    // Posted rather than sent, so that this loop does not wait for the other
                    // process to handle it. Clearing the flag afterwards keeps the click to one.
                    PostMessageW(wnd, WM_COMMAND, IDCANCEL, 0); // the user clicks Cancel
                    s->Cancel = false;
                }
                // #32770 is the system's dialog class, which message boxes have, so those are left
                // to the branch below. The action is offered windows on each poll until it returns
                // true, and is then dropped.
                if (pid == s->Pid && s->Act && wcscmp(cls, L"#32770") && IsWindowVisible(wnd) && (*s->Act)(wnd, cls))
                    s->Act = nullptr;
                // The insertion comes last in the condition: a box that is not visible yet is not
                // marked as answered and gets its turn on a later poll, while one already in the
                // set is skipped, so its text is noted once.
                if (pid == s->Pid && !wcscmp(cls, L"#32770") && IsWindowVisible(wnd) && s->Answered.insert(wnd).second) {
                    std::wstring text;
                    EnumChildWindows(wnd, CollectStatic, reinterpret_cast<LPARAM>(&text));
                    s->Result->Boxes.push_back(WideToUtf8(std::u16string(text.begin(), text.end())));
                    PostMessageW(wnd, WM_COMMAND, IDOK, 0);
                    // The kind of box is not known here, so both answers are posted: a box with an
                    // OK button takes the first, a Yes/No box the second.
                    PostMessageW(wnd, WM_COMMAND, IDYES, 0);
                }
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&search));
        // The unsigned difference stays right when the tick counter wraps around. After 60 seconds
        // the program is ended by force, so that one hanging run cannot stall the whole test
        // program.
        if (GetTickCount() - start > 60000) {
            TerminateProcess(pi.hProcess, 99);
            ADD_FAILURE() << "the self-extractor did not end";
            break;
        }
    }
    GetExitCodeProcess(pi.hProcess, &r.ExitCode);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    return r;
}

// Gives each test a folder of its own, named after the process and the test, and the bytes of the
// manifest program that the tests pack into their archives. That program writes down the tree,
// arguments and folder it finds when it runs, which ExpectManifest compares.
class SfxStub : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        FBase = std::wstring(temp) + L"sfxstub-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                W(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Process numbers are reused, so a folder left by an earlier run that broke off could bear
        // the same name; it goes first, to keep its files out of this test's checks.
        RemoveTree(FBase);
        CreateDirectoryW(FBase.c_str(), nullptr);
        FManifest = ReadAll(FromBuild(SFX_MANIFEST_EXE));
        // A helper program that was not built would otherwise show up later as a puzzling failure
        // of a run. A fatal failure here makes the test framework skip the test body.
        ASSERT_GT(FManifest.size(), 1000u);
    }
    void TearDown() override { RemoveTree(FBase); }

    // Writes a self-extractor from a zip archive with Dorvane's settings unless changed.
    std::wstring MakeSfx(const std::string& zip, const std::string& name, const std::string& folder,
                         const std::string& command)
    {
        // The archive and the finished program share the name and differ in the extension, so a
        // second call with the same name in one test replaces both.
        WriteAll(FBase + L"\\" + W(name) + L".zip", zip);
        TZipSFX sfx;
        sfx.SourceFile = A(FBase) + "\\" + name + ".zip";
        sfx.TargetFile = A(FBase) + "\\" + name + ".exe";
        sfx.DialogTitle = "Loading...";
        sfx.DefaultExtractPath = folder;
        sfx.CommandLine = command;
        sfx.Options = 0x0ADC;
        sfx.OverwriteMode = somOverwrite;
        try {
            sfx.BuildSFX(false);
        } catch (const EZipMaster& e) {
            // The failure is recorded but does not end the test: the target path is still
            // returned, and running it then shows what came of it.
            ADD_FAILURE() << e.Message();
        }
        EXPECT_EQ(sfx.SFXPath, ""); // the stub came from the program's resources
        return W(sfx.TargetFile);
    }

    // The files and folders the manifest program found where it ran are exactly the items, and it
    // got the arguments; gives the folder it ran in.
    std::string ExpectManifest(const std::vector<ziptest::Item>& items, const std::string& manifestFile,
                               const std::string& expectedArgs)
    {
        // Maps each path to "D" for a folder or to size and hash for a file, as the parsed
        // manifest does. Because whole maps are compared, an extra file fails the test just as a
        // missing one does.
        std::map<std::string, std::string> expected;
        for (const auto& it : items) {
            // Adds the folders a path merely implies: "nested/deeper/readme.txt" gives "nested"
            // and "nested/deeper". The loop stops at a slash that ends the name, so "empty/" adds
            // nothing here and gets its entry from the branch below, without the slash.
            for (size_t s = it.Name.find('/'); s != std::string::npos && s + 1 < it.Name.size(); s = it.Name.find('/', s + 1))
                expected[it.Name.substr(0, s)] = "D";
            if (it.Name.back() == '/') {
                expected[it.Name.substr(0, it.Name.size() - 1)] = "D";
            } else {
                char tail[64];
                // This text must match the manifest's form exactly: the size in decimal, a blank,
                // and the hash as 16 hexadecimal digits with leading zeros.
                std::snprintf(tail, sizeof tail, "%llu %016llx", static_cast<unsigned long long>(it.Data.size()),
                              static_cast<unsigned long long>(testfiles::Fnv(it.Data)));
                expected[it.Name] = tail;
            }
        }
        testfiles::TManifest found = testfiles::ParseManifest(ReadAll(W(manifestFile)));
        EXPECT_EQ(found.Tree, expected);
        EXPECT_EQ(found.Tags["args"], expectedArgs);
        return found.Tags["cwd"];
    }

    std::wstring FBase;
    std::string FManifest;
};

// A Windows path as the Linux side sees it (Wine's own call); empty when not under Wine.
std::string LinuxPath(const std::wstring& path)
{
    using ToUnix = char*(CDECL*)(LPCWSTR);
    // Wine's kernel32 exports this function and Windows' own does not, so the address is null
    // there and the result stays empty. The detour through void* turns the general procedure
    // pointer into the real signature without a complaint from the compiler.
    const auto toUnix = reinterpret_cast<ToUnix>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    char* unix = toUnix ? toUnix(path.c_str()) : nullptr;
    const std::string result = unix ? unix : "";
    // The string was allocated by Wine on the process heap and belongs to the caller, so it is
    // freed there once it has been copied.
    if (unix)
        HeapFree(GetProcessHeap(), 0, unix);
    return result;
}

// Runs a shell command on the Linux side in folder and gives its exit code. Wine starts Linux
// programs but hands back no exit code of theirs: the shell writes it to a file.
int RunLinux(const std::wstring& folder, const std::string& command)
{
    const std::wstring rc = folder + L"\\linux.rc";
    // A code left by the previous command would be read as the answer to this one.
    DeleteFileW(rc.c_str());
    // The whole script stands between double quotes, so the command must not contain any itself.
    // The log is appended to and so holds the output of all commands run in this folder, which the
    // tests print when one fails.
    std::wstring line = W("/bin/sh -c \"cd '" + LinuxPath(folder) + "' && (" + command + ") >>linux.log 2>&1; echo $? >linux.rc\"");
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, 120000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    // The file may appear after the wait above has returned, so it is polled for, for up to two
    // more minutes.
    for (const DWORD start = GetTickCount(); GetTickCount() - start < 120000; Sleep(20)) {
        const std::string code = ReadAll(rc);
        // echo ends the number with a line break, so its presence shows that the number is
        // complete; without this check the first digit of 127 could be taken for the code 1.
        if (!code.empty() && code.back() == '\n')
            return std::atoi(code.c_str());
    }
    // No exit code of a shell is negative, so -1 stands apart: nothing could be started, or no
    // code arrived in time.
    return -1;
}

} // namespace

// The writer puts the archive behind the stub, so the stub has to end exactly where its program
// image ends.
TEST_F(SfxStub, ResourceStubMatchesTheShippedFileAndEndsWhereItsImageEnds)
{
    TSFXBinStream fromResource("", "US");
    EXPECT_EQ(fromResource.Path, "");
    const std::string shipped = ReadAll(FromBuild(QU_DIST_DIR "/DZSFXUS.bin"));
    // The sizes must agree before the next line reads that many bytes from the resource's memory,
    // hence a check that ends the test.
    ASSERT_EQ(static_cast<size_t>(fromResource.Size()), shipped.size());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(fromResource.Memory()), shipped.size()), shipped);
    sfx::MemorySource src(shipped.data(), shipped.size());
    EXPECT_EQ(sfx::PEImageEnd(src), shipped.size());
    // The file fallback finds the same bytes.
    TSFXBinStream fromFile(A(FromBuild(QU_DIST_DIR "/DZSFXUS.bin")), "XX");
    EXPECT_EQ(fromFile.Size(), fromResource.Size());
    EXPECT_EQ(SFXLanguageList().size(), 1u);
    if (!SFXLanguageList().empty()) {
        EXPECT_EQ(SFXLanguageList()[0].substr(SFXLanguageList()[0].find('=')), "=US");
    }
}

// The shipped stub carries the mark by which a file begun with it is known as ours, whatever build
// wrote it; alone, it is an unfinished self-extractor.
TEST_F(SfxStub, TheShippedStubCarriesOurMark)
{
    const std::string shipped = ReadAll(FromBuild(QU_DIST_DIR "/DZSFXUS.bin"));
    struct {
        const std::string& bytes;
        bool ReadAt(uint64_t pos, void* buf, size_t n)
        {
            // A range that passes the end is refused as a whole instead of being read in part.
            if (pos + n > bytes.size())
                return false;
            std::copy_n(bytes.data() + pos, n, static_cast<char*>(buf));
            return true;
        }
    } source{shipped};
    // The mark has to lie within the first StubHeadBytes bytes, so no more than those are handed
    // over; a stub shorter than that is given whole.
    EXPECT_GT(zipformat::StubMarkOffset(reinterpret_cast<const uint8_t*>(shipped.data()),
                                        std::min<size_t>(shipped.size(), zipformat::StubHeadBytes)),
              0);
    EXPECT_EQ(zipformat::JudgeSfxContent(source, shipped.size()), zipformat::SfxContent::Unfinished);
}

TEST_F(SfxStub, ExtractsIntoAPrivateFolderRunsTheProgramAndRemovesTheFolder)
{
    // The fixed seed makes the 3 MiB the same in every run. Random bytes hardly compress, so this
    // entry takes up real room in the archive, unlike the repetitive texts.
    std::mt19937 rng(11);
    std::string random(3 << 20, '\0');
    for (auto& c : random)
        c = static_cast<char>(rng());
    // Covers the shapes a tree can have: a program, an empty folder, folders known from file paths
    // alone, a file of no bytes, a large file and a name outside ASCII.
    const std::vector<ziptest::Item> items = {
        {"sfx_manifest.exe", FManifest, true, 0x0800},
        {"empty/", "", false, 0x0800},
        {"nested/deeper/readme.txt", std::string(50000, 'r') + "end", true, 0x0800},
        {"nested/zero.bin", "", false, 0x0800},
        {"random.bin", random, true, 0x0800},
        {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x82\xac.txt", "non-ASCII name", true, 0x0800},
    };
    // Written outside the folder the program runs in, since that folder is gone by the time the
    // test reads the manifest.
    const std::string manifestFile = A(FBase) + "\\manifest.txt";
    const std::wstring exe = MakeSfx(ziptest::Build(items), "fixture", "<VOLATILE>",
                                     "sfx_manifest.exe " + manifestFile + " one two");
    const RunResult r = RunSfx(exe);
    EXPECT_EQ(r.ExitCode, 7u); // the started program's exit code
    EXPECT_TRUE(r.Boxes.empty()) << r.Boxes.front();

    const std::string cwd = ExpectManifest(items, manifestFile, "one two");
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    ASSERT_FALSE(cwd.empty());
    // rfind from position 0 asks whether the path begins with the temporary folder. GetTempPathW
    // ends its result with a backslash, which is cut off before comparing.
    EXPECT_EQ(W(cwd).rfind(std::wstring(temp).substr(0, wcslen(temp) - 1), 0), 0u) << cwd;
    EXPECT_FALSE(Exists(W(cwd))) << "the private folder is still there: " << cwd;
}

// The order matters: the signature is verified before the run to have a sound starting point, then
// the same bytes are run, compared and verified again.
TEST_F(SfxStub, SignedSelfExtractorsExtractAndTheSignatureStaysValid)
{
    if (LinuxPath(FBase).empty())
        GTEST_SKIP() << "signing runs on the Linux side of Wine";
    // A certificate of our own, as anyone testing their signing would make one.
    ASSERT_EQ(RunLinux(FBase, "openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                              "-subj /CN=SelfExtractorTest"),
              0)
        << ReadAll(FBase + L"\\linux.log");
    const std::vector<ziptest::Item> items = {
        {"sfx_manifest.exe", FManifest, true, 0x0800},
        {"docs/read me.txt", std::string(30000, 'd') + "end", true, 0x0800},
        {"data/empty.bin", "", false, 0x0800},
    };
    const std::string manifestFile = A(FBase) + "\\manifest.txt";
    MakeSfx(ziptest::Build(items), "unsigned", "<VOLATILE>", "sfx_manifest.exe " + manifestFile + " signed");
    // Signing comes after the archive has been joined to the stub, so the signature covers both
    // and the stub must find its archive with further data behind it.
    ASSERT_EQ(RunLinux(FBase, "osslsigncode sign -certs cert.pem -key key.pem -n Setup -in unsigned.exe -out signed.exe"), 0)
        << ReadAll(FBase + L"\\linux.log");
    const std::wstring exe = FBase + L"\\signed.exe";
    const std::string signedBytes = ReadAll(exe);
    ASSERT_GT(signedBytes.size(), ReadAll(FBase + L"\\unsigned.exe").size()); // the certificate table behind the archive
    const std::string verify = "osslsigncode verify -CAfile cert.pem -in signed.exe";
    ASSERT_EQ(RunLinux(FBase, verify), 0) << ReadAll(FBase + L"\\linux.log");

    const RunResult r = RunSfx(exe);
    EXPECT_EQ(r.ExitCode, 7u); // the started program's exit code
    EXPECT_TRUE(r.Boxes.empty()) << r.Boxes.front();
    ExpectManifest(items, manifestFile, "signed");

    // The stub never writes to itself: the signature still holds after the run.
    EXPECT_TRUE(ReadAll(exe) == signedBytes);
    EXPECT_EQ(RunLinux(FBase, verify), 0) << ReadAll(FBase + L"\\linux.log");
    // And the check is a real one: a changed byte in the archive part fails it.
    std::string tampered = signedBytes;
    tampered[tampered.size() / 2] ^= 1;
    WriteAll(FBase + L"\\tampered.exe", tampered);
    EXPECT_NE(RunLinux(FBase, "osslsigncode verify -CAfile cert.pem -in tampered.exe"), 0);
}

TEST_F(SfxStub, HostileArchivesAreRefusedAndNothingIsWrittenOutside)
{
    std::string corrupt = ziptest::Build({{"ok.txt", "fine"}, {"a.txt", std::string(40000, 'a')}});
    corrupt[100] ^= 0x5A; // inside a.txt's compressed data
    struct Case {
        const char* what;
        std::string zip;
    } cases[] = {
        {"zip-slip", ziptest::Build({{"ok.txt", "x"}, {"../evil.txt", "evil"}})},
        {"zip-slip backslash", ziptest::Build({{"sub\\..\\..\\evil.txt", "evil"}})},
        {"absolute", ziptest::Build({{"C:\\sfx-evil.txt", "evil"}})},
        {"bad CRC", ziptest::Build({{"ok.txt", "x"}, {"a.txt", "data", true, 0, -1, 0x1234}})},
        {"corrupt data", corrupt},
        {"truncated", ziptest::Build({{"a.txt", std::string(40000, 'a')}, {"b.txt", "b"}})},
    };
    int n = 0;
    for (const auto& c : cases) {
        // The target lies one level below the test's folder so that an escape can be seen: from
        // out, both "../evil.txt" and "sub\..\..\evil.txt" would land at evil.txt directly in the
        // test's folder, which is looked for below.
        const std::wstring out = FBase + L"\\out";
        CreateDirectoryW(out.c_str(), nullptr);
        const std::wstring exe =
            MakeSfx(c.zip, "hostile" + std::to_string(++n), A(out), "sfx_manifest.exe " + A(FBase) + "\\ran.txt");
        if (std::string(c.what) == "truncated") {
            // A download that stopped short: the end of the file is missing.
            const std::string whole = ReadAll(exe);
            // The end record of a zip without a comment is 22 bytes long, so cutting 30 takes all
            // of it and the 8 bytes in front of it too.
            WriteAll(exe, whole.substr(0, whole.size() - 30));
        }
        // The manifest program sits beside nothing: were anything run, it would be missing anyway.
        const RunResult r = RunSfx(exe);
        EXPECT_EQ(r.ExitCode, 1u) << c.what;
        // The text is read right after this, so a run without a box has to end the test here.
        ASSERT_EQ(r.Boxes.size(), 1u) << c.what;
        EXPECT_FALSE(r.Boxes[0].empty()) << c.what;
        // Several of the archives begin with a faultless ok.txt. The folder must be empty all the
        // same: one bad entry means that none of the good ones stays either.
        EXPECT_EQ(CountEntries(out), 0u) << c.what << ": " << r.Boxes[0];
        EXPECT_FALSE(Exists(FBase + L"\\evil.txt")) << c.what;
        EXPECT_FALSE(Exists(L"C:\\sfx-evil.txt")) << c.what;
        EXPECT_FALSE(Exists(FBase + L"\\ran.txt")) << c.what;
        // The next case expects an empty folder, and must not be judged by what this one left.
        RemoveTree(out);
    }
}

// The folder to extract to, in any form a path may have, is the folder it names.
TEST_F(SfxStub, TheFolderIsTakenInEveryFormOfAPath)
{
    const std::string zip = ziptest::Build({{"docs/read.me", "hello"}});
    const std::string base = A(FBase);
    std::string slashes = base + "\\slashes";
    for (auto& c : slashes)
        if (c == '\\')
            c = '/';
    // The form given to the writer and the plain path where the files must turn up. In the second
    // case x is cancelled by the ".." after it and the single dot means nothing, which leaves
    // base\dots; x does not have to exist.
    struct Case {
        std::string given, folder;
    } cases[] = {
        {base + "\\plain", base + "\\plain"},
        {base + "\\x\\..\\.\\dots", base + "\\dots"},
        {slashes, base + "\\slashes"},
        {"\\\\?\\" + base + "\\long", base + "\\long"},
        {"\\\\.\\" + base + "\\device", base + "\\device"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // There is no command here, so the exit code is the extractor's own 0 instead of the 7 of
        // the manifest program.
        const RunResult r = RunSfx(MakeSfx(zip, "form" + std::to_string(++n), c.given, ""));
        EXPECT_EQ(r.ExitCode, 0u) << c.given;
        EXPECT_TRUE(r.Boxes.empty()) << c.given << ": " << r.Boxes.front();
        EXPECT_EQ(ReadAll(W(c.folder) + L"\\docs\\read.me"), "hello") << c.given;
    }
}

// Counts what bears the name prefix of the private folders in the temporary folder. Others may be
// there already, from an earlier run for instance, so a test compares the count before and after
// instead of expecting 0.
size_t CountTempFolders()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    size_t n = 0;
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((std::wstring(temp) + L"qsfx*").c_str(), &fd);
    if (f == INVALID_HANDLE_VALUE)
        return 0;
    do
        ++n;
    while (FindNextFileW(f, &fd));
    FindClose(f);
    return n;
}

// A program deep in the archive, whose full path in the private folder passes the 259 characters the
// system starts programs from: under Wine's own temporary folder and under one of usual length (a user
// name of 20 characters: C:\Users\<name>\AppData\Local\Temp). It starts (by its short name) and the
// folder goes afterwards; a path that is too long even so (every part already a short name) is reported
// as too long, and nothing stays.
TEST_F(SfxStub, AProgramBeyondThePathLimitStartsOrIsSaidToBeTooLong)
{
    const std::string d50(50, 'd');
    // Each part has 8 characters, as many as a short name may have, so the short form of this path
    // is no shorter than the long one.
    std::string shortParts;
    for (int i = 0; i < 26; ++i)
        shortParts += "dddddddd\\";
    // The lengths add up as 3 x 51 + 43 + 4 = 200, 4 x 51 + 20 + 4 = 228 and 26 x 9 + 8 = 242,
    // backslashes included.
    struct Case {
        std::string program;
        size_t length;
        bool starts;
    } cases[] = {
        {d50 + "\\" + d50 + "\\" + d50 + "\\" + std::string(43, 'p') + ".exe", 200, true},
        {d50 + "\\" + d50 + "\\" + d50 + "\\" + d50 + "\\" + std::string(20, 'p') + ".exe", 228, true},
        {shortParts + "pppp.exe", 242, false},
    };
    // The header holds 255 characters of command line: the manifest goes to a short name.
    const std::string manifestFile = "C:\\sfxlong-" + std::to_string(GetCurrentProcessId()) + ".txt";
    const std::wstring usual = L"C:\\Users\\sfxstub-long-user-20\\AppData\\Local\\Temp";
    // CreateDirectoryW makes just the last part of a path, so the levels are made from the top
    // down; one that exists already simply fails, which does no harm.
    for (const wchar_t* folder :
         {L"C:\\Users", L"C:\\Users\\sfxstub-long-user-20", L"C:\\Users\\sfxstub-long-user-20\\AppData",
          L"C:\\Users\\sfxstub-long-user-20\\AppData\\Local", usual.c_str()})
        CreateDirectoryW(folder, nullptr);
    // Being a destructor, it also runs when an ASSERT leaves the test early, and so takes the
    // made-up user's folder away in that case too.
    struct Restore {
        ~Restore() { RemoveTree(L"C:\\Users\\sfxstub-long-user-20"); }
    } restore;
    // The buffers start out empty and stay so when a variable is not set. That is how the
    // restoring below knows to remove the variable instead of setting it to an empty text.
    wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    for (bool usualTemp : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE((usualTemp ? "usual temporary folder, " : "Wine's temporary folder, ") +
                         std::to_string(c.length));
            ASSERT_EQ(c.program.size(), c.length);
            const std::string name = c.program;
            // The archive names its entries with forward slashes, the command line names the
            // program with backslashes.
            std::string entry = name;
            for (auto& ch : entry)
                if (ch == '\\')
                    ch = '/';
            const std::vector<ziptest::Item> items = {{entry, FManifest, true, 0x0800}, {"data.txt", "some data", true, 0x0800}};
            // The cases share one manifest file, so an old one could pass for the result of this
            // run, or for a program that should not have started.
            DeleteFileW(W(manifestFile).c_str());
            // The failing case gets no argument as there is no room for one: 242, a blank and at
            // least 16 characters of manifest path make 259, above the 255 allowed. With 228 and a
            // process number of ten digits it is 254, which still fits.
            const std::wstring exe = MakeSfx(ziptest::Build(items), "deep" + std::to_string(c.length), "<VOLATILE>",
                                             c.starts ? name + " " + manifestFile : name);
            // The extractor inherits this process's environment. Both variables are set because
            // the system looks at TMP first and then at TEMP, and they are put back right after
            // the run so that nothing else here sees the changed folder.
            if (usualTemp) {
                SetEnvironmentVariableW(L"TMP", usual.c_str());
                SetEnvironmentVariableW(L"TEMP", usual.c_str());
            }
            const RunResult r = RunSfx(exe);
            SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
            SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
            if (c.starts) {
                EXPECT_EQ(r.ExitCode, 7u);
                EXPECT_TRUE(r.Boxes.empty()) << r.Boxes.front();
                const std::string cwd = ExpectManifest(items, manifestFile, "");
                ASSERT_FALSE(cwd.empty());
                EXPECT_FALSE(Exists(W(cwd))) << "the private folder is still there: " << cwd;
                if (usualTemp) {
                    EXPECT_EQ(W(cwd).rfind(usual, 0), 0u) << cwd;
                    // Proves that the case really passes the limit of 259. The usual folder has 48
                    // characters; with 200 for the program and two backslashes that makes 250, so
                    // the private folder's name must bring at least 10 more.
                    EXPECT_GT(W(cwd).size() + 1 + c.length, size_t(MAX_PATH - 1)) << cwd;
                }
            } else {
                EXPECT_EQ(r.ExitCode, 1u);
                ASSERT_EQ(r.Boxes.size(), 1u);
                EXPECT_NE(r.Boxes[0].find("its path is too long"), std::string::npos) << r.Boxes[0];
                EXPECT_FALSE(Exists(W(manifestFile)));
            }
            if (usualTemp) {
                EXPECT_EQ(CountEntries(usual), 0u) << "the private folder stayed";
            }
        }
    }
    DeleteFileW(W(manifestFile).c_str());
}

TEST_F(SfxStub, CancelRemovesWhatWasWrittenAndRunsNothing)
{
    // A small archive that expands to 512 MB: long enough to be cancelled while it writes.
    const size_t before = CountTempFolders();
    // Zeros compress to very little, so the self-extractor stays small while writing them out
    // takes long enough for the poll in RunSfx to find the progress window.
    const std::wstring exe = MakeSfx(ziptest::Build({{"sfx_manifest.exe", FManifest}, {"big.bin", std::string(512u << 20, '\0')}}),
                                     "cancel", "<VOLATILE>", "sfx_manifest.exe " + A(FBase) + "\\ran.txt");
    const RunResult r = RunSfx(exe, true);
    // Cancelling has an exit code of its own, apart from the 1 of a refused archive and the 0 of
    // success.
    EXPECT_EQ(r.ExitCode, 2u);
    ASSERT_EQ(r.Boxes.size(), 1u);
    EXPECT_EQ(r.Boxes[0], "Extraction was cancelled.");
    EXPECT_FALSE(Exists(FBase + L"\\ran.txt"));
    EXPECT_EQ(CountTempFolders(), before); // the private folder is gone with what was written into it
}

TEST_F(SfxStub, TheChoiceDialogTakesTheFolderAndTheRunChoice)
{
    const std::string zip = ziptest::Build({{"sfx_manifest.exe", FManifest}, {"docs/read.me", "hello"}});
    for (bool run : {true, false}) {
        // Each pass has its own target, so the second cannot be satisfied by files the first
        // extracted.
        const std::wstring chosen = FBase + (run ? L"\\chosen-run" : L"\\chosen");
        const std::string manifest = A(FBase) + "\\dialog.txt";
        // The second pass expects no manifest, so the one written by the first has to go.
        DeleteFileW(W(manifest).c_str());
        WriteAll(FBase + L"\\d.zip", zip);
        TZipSFX sfx;
        sfx.SourceFile = A(FBase) + "\\d.zip";
        sfx.TargetFile = A(FBase) + "\\dialog.exe";
        sfx.DialogTitle = "Choose";
        sfx.DefaultExtractPath = A(FBase) + "\\default";
        sfx.CommandLine = "sfx_manifest.exe " + manifest;
        sfx.Options = SFXOpt(soAskCmdLine) | SFXOpt(soCreateEmptyDirs);
        sfx.BuildSFX(false);
        // Windows of any other class get false, so RunSfx keeps offering until the choice dialog
        // appears. The callback runs on the test's own thread, which is why it can use the
        // captured variables and the checks directly.
        const RunResult r = RunSfx(W(sfx.TargetFile), false, [&](HWND wnd, const std::wstring& cls) {
            if (cls != L"QuentaraSfxChoice")
                return false;
            wchar_t folder[MAX_PATH];
            GetDlgItemTextW(wnd, 101, folder, MAX_PATH);
            EXPECT_EQ(std::wstring(folder), FBase + L"\\default"); // the default folder is offered
            // Sent, not posted: the call returns once the dialog has taken the text, so the folder
            // and the check mark are in place before the OK message posted below is handled.
            SendDlgItemMessageW(wnd, 101, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(chosen.c_str()));
            EXPECT_EQ(SendDlgItemMessageW(wnd, 120, BM_GETCHECK, 0, 0), BST_CHECKED);
            if (!run)
                SendDlgItemMessageW(wnd, 120, BM_SETCHECK, BST_UNCHECKED, 0);
            PostMessageW(wnd, WM_COMMAND, IDOK, 0); // Extract
            return true;
        });
        EXPECT_EQ(ReadAll(chosen + L"\\docs\\read.me"), "hello") << run;
        // The default was offered but not chosen, so it must not even have been created.
        EXPECT_FALSE(Exists(FBase + L"\\default")) << run;
        if (run) {
            EXPECT_EQ(r.ExitCode, 7u);
            EXPECT_TRUE(r.Boxes.empty());
            // The program was started in the chosen folder itself, not in a private one.
            EXPECT_NE(ReadAll(W(manifest)).find("cwd\t" + WideToUtf8(std::u16string(chosen.begin(), chosen.end()))),
                      std::string::npos);
        } else {
            EXPECT_EQ(r.ExitCode, 0u);
            ASSERT_EQ(r.Boxes.size(), 1u); // no command: the success message
            EXPECT_NE(r.Boxes[0].find("extracted"), std::string::npos) << r.Boxes[0];
            EXPECT_FALSE(Exists(W(manifest)));
        }
    }
}

TEST_F(SfxStub, IconReplacementOnAStubCopy)
{
    TSFXBinStream stub("", "US");
    const std::string original(reinterpret_cast<const char*>(stub.Memory()), static_cast<size_t>(stub.Size()));
    auto icon = [](int bits) { return ziptest::IconFile(bits); };
    // Puts a copy of the stub into target, which must be a fresh stream, and replaces its icon
    // there. Returns 0, or the message number of the error, so that success and refusal can be
    // checked alike.
    auto replace = [&](const std::string& ico, TMemoryStream& target) {
        target.WriteBuffer(original.data(), static_cast<int64_t>(original.size()));
        TMemoryStream source;
        source.WriteBuffer(ico.data(), static_cast<int64_t>(ico.size()));
        // Writing leaves the position at the end, where the loader would find nothing to read.
        source.SetPosition(0);
        TZMIcon i;
        i.LoadFromStream(source);
        try {
            ReplaceStubIcon(target, i);
            return 0;
        } catch (const EZipMaster& e) {
            return e.MessageNumber();
        }
    };
    TMemoryStream deep;
    EXPECT_EQ(replace(icon(32).first, deep), 10912);
    // A refused icon must leave the stub as it was, with no half-made change.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(deep.Memory()), static_cast<size_t>(deep.Size())), original);

    TMemoryStream changed;
    const auto [file, image] = icon(4);
    ASSERT_EQ(replace(file, changed), 0);
    const std::string result(reinterpret_cast<const char*>(changed.Memory()), static_cast<size_t>(changed.Size()));
    // The new image has to fit in the place of the old one: if the size changed, the stub would no
    // longer end where its image does.
    ASSERT_EQ(result.size(), original.size());
    EXPECT_NE(result, original);
    // Windows reads the new image as RT_ICON 1 of the written file.
    const std::wstring exe = FBase + L"\\icon.exe";
    WriteAll(exe, result);
    // Maps the file for its resources alone; none of its code is run.
    HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // 3 is the number of the type RT_ICON, written out here in its wide form to suit
    // FindResourceW.
    HRSRC res = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(3));
    ASSERT_NE(res, nullptr);
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, res)));
    EXPECT_EQ(std::string(data, SizeofResource(module, res)), image);
    // A mapped file cannot be deleted, so it is let go before TearDown removes the folder.
    FreeLibrary(module);
}
