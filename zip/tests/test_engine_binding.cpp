// The engine binding with a fake library loader: where it looks, version checks, missing entry points,
// load reasons, result mapping, abort, and the Verbose reports.
#include "zip/ZMDBind.h"

#include "rtl/Platform.h"
#include "zip/ZMXcpt.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The script and the record of the fake library: tests set the upper fields to choose its
// behaviour and read Aborted, Loads and Frees afterwards. Assigning a fresh FakeEngine resets
// both.
struct FakeEngine {
    int32_t Version = 179;
    int32_t Exec = 3;
    bool ExecThrows = false;
    std::set<std::string> Missing;
    uint32_t Aborted = 0;
    int Loads = 0, Frees = 0;
};

FakeEngine g_engine;
std::set<std::string> g_files;     // paths that "exist"
std::vector<std::string> g_loaded; // every path given to Load
std::string g_path = "C:\\Prog\\Engines\\DelZip179.dll";

int32_t DZ_STDCALL FakeZipExec(TZipCommandRecord*)
{
    // Stands for a fault inside the engine, which the binding has to turn into a component error.
    if (g_engine.ExecThrows)
        throw std::runtime_error("engine fault");
    return g_engine.Exec;
}
int32_t DZ_STDCALL FakeUnzExec(void*) { return -5; }
int32_t DZ_STDCALL FakeVersion() { return g_engine.Version; }
int32_t DZ_STDCALL FakePrivVersion() { return g_engine.Version * 10000 + 7; }
int32_t DZ_STDCALL FakeAbort(uint32_t handle)
{
    g_engine.Aborted = handle;
    return 1;
}
const char* DZ_STDCALL FakePath() { return g_path.c_str(); }

// Only its address is used, as a library handle that is not null.
int g_handle;

void* Load(const AnsiString& path)
{
    // Recorded before the check, so failed attempts show up in g_loaded as well.
    g_loaded.push_back(path);
    if (!g_files.count(path)) {
        // 126 is the Windows code for a module that was not found; the verbose report is later
        // checked for it.
        Platform::SetLastError(126);
        return nullptr;
    }
    ++g_engine.Loads;
    return &g_handle;
}
void* Symbol(void*, const char* name)
{
    std::string n = name;
    // A name listed in Missing behaves like an entry point the library does not export.
    if (g_engine.Missing.count(n))
        return nullptr;
    static const std::map<std::string, void*> table = {{"DZ_UnzExec", reinterpret_cast<void*>(FakeUnzExec)},
                                                       {"DZ_ZipExec", reinterpret_cast<void*>(FakeZipExec)},
                                                       {"DZ_Version", reinterpret_cast<void*>(FakeVersion)},
                                                       {"DZ_PrivVersion", reinterpret_cast<void*>(FakePrivVersion)},
                                                       {"DZ_Abort", reinterpret_cast<void*>(FakeAbort)},
                                                       {"DZ_Path", reinterpret_cast<void*>(FakePath)}};
    auto f = table.find(n);
    return f == table.end() ? nullptr : f->second;
}
void Free(void*) { ++g_engine.Frees; }
bool Exists(const AnsiString& path) { return g_files.count(path) > 0; }
AnsiString ProgramFolder() { return "C:\\Prog\\"; }
uint32_t ErrorMode(uint32_t) { return 0; }

class BindingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // LibraryCalls gives access to a table shared by the whole process, so the real entries
        // are kept for TearDown to put back.
        saved_ = LibraryCalls();
        LibraryCalls() = TZMLibraryCalls{Load, Symbol, Free, Exists, ProgramFolder, ErrorMode};
        g_engine = FakeEngine{};
        g_files = {"C:\\Prog\\DelZip179.dll"};
        g_loaded.clear();
        bind_ = std::make_unique<TZMDynamicBind>(nullptr);
        bind_->NotMainThread = true; // no cursor, no message pumping in these tests
        bind_->Events.OnMessage = [this](TCustomZipMaster*, int32_t code, const AnsiString& text) {
            messages_.push_back({code, text});
        };
    }
    void TearDown() override
    {
        // The binding goes first: if it still holds a library, that must be freed through the fake
        // calls and not the real ones.
        bind_.reset();
        LibraryCalls() = saved_;
    }

    // The message number of the component exception a call raises, 0 when none.
    template <class F>
    int32_t Raised(F f)
    {
        // Catches component exceptions only; any other type escapes and fails the test. lastText_
        // keeps its earlier value when nothing is raised.
        try {
            f();
        } catch (const EZipMaster& e) {
            lastText_ = e.Message();
            return e.MessageNumber();
        }
        return 0;
    }

    TZMLibraryCalls saved_;
    std::unique_ptr<TZMDynamicBind> bind_;
    std::vector<std::pair<int32_t, std::string>> messages_;
    std::string lastText_;
};

TEST_F(BindingTest, LooksOnlyInTheEngineFolderOrTheProgramFolder)
{
    struct Case {
        const char* folder;
        // Files present in addition to the program folder's own copy, which the loop puts back for
        // each case.
        std::vector<std::string> existing;
        const char* loaded;
    } cases[] = {
        {"", {"C:\\Prog\\DelZip179.dll"}, "C:\\Prog\\DelZip179.dll"},
        {"C:\\Engines\\", {"C:\\Engines\\DelZip179.dll"}, "C:\\Engines\\DelZip179.dll"},
        // Missing there: the program's own folder, never a bare name that a search could find anywhere.
        {"C:\\Engines", {}, "C:\\Prog\\DelZip179.dll"},
        {".\\bin", {"C:\\Prog\\.\\bin\\DelZip179.dll"}, "C:\\Prog\\.\\bin\\DelZip179.dll"},
        // A relative folder counts from the program's folder, not from the current one.
        {"bin", {"C:\\Prog\\bin\\DelZip179.dll", "bin\\DelZip179.dll"}, "C:\\Prog\\bin\\DelZip179.dll"},
        // Only a fully qualified folder counts as absolute: the drive-relative and rooted forms hang on a
        // current folder and count from the program's folder too.
        {"C:", {"C:DelZip179.dll"}, "C:\\Prog\\DelZip179.dll"},
        {"C:bin", {"C:bin\\DelZip179.dll"}, "C:\\Prog\\DelZip179.dll"},
        {"\\bin", {"\\bin\\DelZip179.dll", "C:\\Prog\\bin\\DelZip179.dll"}, "C:\\Prog\\bin\\DelZip179.dll"},
        {"C:\\", {"C:\\DelZip179.dll"}, "C:\\DelZip179.dll"},
        {"\\\\server\\share", {"\\\\server\\share\\DelZip179.dll"}, "\\\\server\\share\\DelZip179.dll"},
    };
    for (auto& c : cases) {
        // Because this copy is present in every case, a wrongly ignored engine folder would still
        // load something; the recorded path is what tells the two apart.
        g_files = {"C:\\Prog\\DelZip179.dll"};
        g_files.insert(c.existing.begin(), c.existing.end());
        g_loaded.clear();
        bind_->SetDllFolder(c.folder);
        EXPECT_EQ(bind_->CheckDllVersion(), 179) << c.folder;
        // Exactly one load: the place is settled before loading, not by trying one path after
        // another.
        ASSERT_EQ(g_loaded.size(), 1u) << c.folder;
        EXPECT_EQ(g_loaded[0], c.loaded) << c.folder;
        EXPECT_EQ(bind_->DllPath, g_path); // as the engine reports itself
        // Drops the only reason for holding the library, so the next case has to load again from
        // its own folder.
        bind_->ReleaseVersionCheck();
        EXPECT_FALSE(bind_->IsDllLoaded());
    }
    bind_->SetDllFolder("C:\\Engines\\");
    // The trailing backslash is removed when the folder is stored.
    EXPECT_EQ(bind_->DllFolder, "C:\\Engines");
}

TEST_F(BindingTest, VersionsOutsideTheRangeAndMissingEntryPointsAreRefused)
{
    // The first four cases sit on both sides of the limits: 179 and 300 are accepted, 178 and 301
    // refused. The others have a good version but lack one entry point, and end in the same
    // message.
    struct Case {
        int32_t version;
        const char* missing;
        int32_t message;
    } cases[] = {{178, "", 10651},         {301, "", 10651},           {179, "", 0},           {300, "", 0},
                 {179, "DZ_Abort", 10651}, {179, "DZ_UnzExec", 10651}, {179, "DZ_Path", 10651}};
    for (auto& c : cases) {
        g_engine = FakeEngine{};
        g_engine.Version = c.version;
        if (*c.missing)
            g_engine.Missing.insert(c.missing);
        EXPECT_EQ(Raised([&] { bind_->CheckDllVersion(); }), c.message) << c.version << c.missing;
        EXPECT_EQ(bind_->IsDllLoaded(), c.message == 0);
        if (c.message) {
            // A refused library must not stay behind: no reason remains set, and each load has
            // been matched by a free.
            EXPECT_EQ(bind_->LoadReasons, 0u);
            EXPECT_EQ(g_engine.Frees, g_engine.Loads);
            EXPECT_NE(lastText_.find("old or corrupt"), std::string::npos);
        }
        bind_->ReleaseVersionCheck();
    }
}

TEST_F(BindingTest, AMissingEngineGives10650WithThePathTried)
{
    g_files.clear();
    bind_->Verbose = true;
    // With no file anywhere, the program folder's path is still the one tried and named in the
    // error.
    EXPECT_EQ(Raised([&] { bind_->CheckDllVersion(); }), 10650);
    EXPECT_EQ(lastText_, "Failed to load C:\\Prog\\DelZip179.dll");
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(messages_[0].first, 0);
    // rfind with position 0 tests for a prefix; the text after the number is the system's own and
    // is not compared.
    EXPECT_EQ(messages_[0].second.rfind("Error [126 ", 0), 0u) << messages_[0].second;
    EXPECT_NE(messages_[0].second.find("] loading C:\\Prog\\DelZip179.dll"), std::string::npos);
    EXPECT_EQ(bind_->LoadReasons, 0u);
}

TEST_F(BindingTest, ExecResultsMapToMessages)
{
    // Results of 0 and above come back unchanged, and -1 to -5 have messages of their own. -6
    // stands for any other negative result, and an exception thrown by the engine is reported as
    // -7.
    struct Case {
        int32_t result;
        bool throws;
        int32_t message;
        const char* text;
    } cases[] = {{0, false, 0, ""},
                 {12, false, 0, ""},
                 {-1, false, 10120, "DLL Error - User Cancelled"},
                 {-2, false, 10118, "DLL Error - Aborting"},
                 {-3, false, 10123, "DLL Error - Exception in handler "},
                 {-4, false, 10121, "DLL Error - Not enough memory"},
                 {-5, false, 10122, "DLL Error - Invalid structure"},
                 {-6, false, 10124, "critical DLL Error -6"},
                 {0, true, 10124, "critical DLL Error -7"}};
    TZipCommandRecord record{};
    for (auto& c : cases) {
        g_engine.Exec = c.result;
        g_engine.ExecThrows = c.throws;
        bind_->CheckDllVersion();
        // Set to a nonzero value so that the check below proves ExecZip clears it on success, on
        // error results and after an exception alike.
        bind_->AbortHandle = 77;
        // A value no case returns, so a result that was never assigned would be noticed.
        int32_t got = -100;
        EXPECT_EQ(Raised([&] { got = bind_->ExecZip(&record); }), c.message) << c.result;
        if (c.message) {
            EXPECT_EQ(lastText_, c.text);
        } else {
            EXPECT_EQ(got, c.result);
        }
        EXPECT_EQ(bind_->AbortHandle, 0u);
        EXPECT_TRUE(bind_->IsDllLoaded()); // the version reason still holds it
        EXPECT_EQ(bind_->LoadReasons, ReasonVersion);
        bind_->ReleaseVersionCheck();
        EXPECT_FALSE(bind_->IsDllLoaded());
    }
}

TEST_F(BindingTest, LoadReasonsVerboseReportsAndAbort)
{
    bind_->Verbose = true;
    // The user's own reason to keep the library loaded, independent of the version check and of
    // ExecZip.
    bind_->SetDllLoad(true);
    EXPECT_TRUE(bind_->IsDllLoaded());
    TZipCommandRecord record{};
    bind_->CheckDllVersion();
    bind_->ExecZip(&record);
    bind_->ReleaseVersionCheck();
    EXPECT_TRUE(bind_->IsDllLoaded()); // the user's reason keeps it
    // The version check and the execution shared the library already loaded; neither loaded it
    // again.
    EXPECT_EQ(g_engine.Loads, 1);
    // AbortZip has to pass exactly this handle to the engine, as well as setting the cancel flag.
    bind_->AbortHandle = 0x5A11;
    bind_->AbortZip();
    EXPECT_EQ(g_engine.Aborted, 0x5A11u);
    EXPECT_TRUE(bind_->CancelFlag);
    bind_->SetDllLoad(false);
    EXPECT_FALSE(bind_->IsDllLoaded());
    EXPECT_TRUE(bind_->DllPath.empty());
    // One report for the load and one for the unload; reasons that come and go in between are
    // silent.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0].second, "Loaded " + g_path);
    // The unload report still names the engine's path, although DllPath is empty afterwards.
    EXPECT_EQ(messages_[1].second, "Unloaded " + g_path);
    EXPECT_EQ(messages_[0].first, 0);
    // Reset unloads whatever the reasons.
    bind_->SetDllLoad(true);
    bind_->Reset();
    EXPECT_FALSE(bind_->IsDllLoaded());
}

} // namespace
