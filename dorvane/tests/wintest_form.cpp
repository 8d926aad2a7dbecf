// Dorvane's main form and worker thread inside the test process: the form as designed, the level label
// following the track bar, the parameter group switched as a whole, progress passed unchanged; and the
// worker's hold, cancel and result flags on real jobs through the engine beside this program.
#include "dorvane/app/Main.h"
#include "dorvane/Res.h"

#include "ui/Environment.h"
#include "ui/tests/Pump.h"

#include <gtest/gtest.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstring>

#include <algorithm>
#include <memory>

namespace {

std::string S(const WideString& w) { return WideToUtf8(w); }

// Each test holds its form in a unique_ptr local to the test body, so the form is gone before
// TearDown resets the environment it was made in.
class DorvaneForm : public ::testing::Test {
protected:
    void SetUp() override { Application->Initialize(); }
    void TearDown() override { Environment::ResetAll(); }
};

TEST_F(DorvaneForm, BuiltAsDesigned)
{
    std::unique_ptr<TfrmMain> f(new TfrmMain(Application));
    EXPECT_EQ(S(f->Caption()), "Dorvane");
    // The group is 369 wide with 8 on either side, 385 in all. The height is the buttons' top,
    // 276, plus their 25 and 12 below them, 313 in all.
    EXPECT_EQ(f->ClientWidth(), 2 * 8 + 369);
    EXPECT_EQ(f->ClientHeight(), 276 + 25 + 12);
    // Left and top count from the control's own parent: the progress bar's top of 21 lies inside
    // GroupBox2, which itself starts at 216. Cancel and Close have the same place, so only one of
    // them may be visible at a time.
    struct Place {
        TControl* control;
        int left, top, width, height;
    } places[] = {
        {f->gbParam, 8, 6, 369, 204},       {f->edtInput, 8, 34, 353, 21},   {f->edtOutput, 8, 80, 353, 21},
        {f->edtRun, 8, 126, 353, 21},       {f->trkCompression, 16, 174, 337, 23},
        {f->lblLevel, 120, 156, 33, 16},    {f->GroupBox2, 8, 216, 369, 49}, {f->pbProgress, 8, 21, 353, 17},
        {f->btnStart, 94, 276, 75, 25},     {f->btnCancel, 216, 276, 75, 25}, {f->btnClose, 216, 276, 75, 25},
    };
    for (auto& p : places) {
        EXPECT_EQ(p.control->Left(), p.left) << S(p.control->Caption());
        EXPECT_EQ(p.control->Top(), p.top);
        EXPECT_EQ(p.control->Width(), p.width);
        EXPECT_EQ(p.control->Height(), p.height);
    }
    EXPECT_EQ(S(f->gbParam->Caption()), " Parameters ");
    EXPECT_EQ(S(f->GroupBox2->Caption()), " Progress ");
    EXPECT_EQ(S(f->Label1->Caption()), "&Input Folder:");
    EXPECT_EQ(S(f->Label4->Caption()), "&Output SFX File:");
    EXPECT_EQ(S(f->Label3->Caption()), "&Run After Extraction:");
    EXPECT_EQ(S(f->Label7->Caption()), "Compression &Level:");
    EXPECT_EQ(S(f->Label8->Caption()), "0");
    EXPECT_EQ(S(f->Label9->Caption()), "9");
    EXPECT_EQ(S(f->btnStart->Caption()), "C&reate");
    EXPECT_EQ(S(f->btnCancel->Caption()), "&Cancel");
    EXPECT_EQ(S(f->btnClose->Caption()), "&Close");
    // Access keys: the input and output labels lead to their fields; the others to nothing.
    EXPECT_EQ(f->Label1->FocusControl, f->edtInput);
    EXPECT_EQ(f->Label4->FocusControl, f->edtOutput);
    EXPECT_EQ(f->Label3->FocusControl, nullptr);
    EXPECT_EQ(f->Label7->FocusControl, nullptr);
    EXPECT_EQ(f->edtInput->TabOrder(), 0);
    EXPECT_EQ(f->edtOutput->TabOrder(), 1);
    EXPECT_EQ(f->edtRun->TabOrder(), 2);
    EXPECT_EQ(f->trkCompression->TabOrder(), 3);
    // Tab order counts anew in each parent, so this 2 doesn't clash with the 2 of edtRun.
    EXPECT_EQ(f->btnStart->TabOrder(), 2);
    EXPECT_EQ(f->btnClose->TabOrder(), 3);
    EXPECT_EQ(f->btnCancel->TabOrder(), 4);
    EXPECT_FALSE(f->btnCancel->Visible());
    EXPECT_EQ(f->trkCompression->Min(), 0);
    EXPECT_EQ(f->trkCompression->Max(), 9);
    EXPECT_EQ(f->trkCompression->Position(), 5);
    EXPECT_EQ(f->trkCompression->ThumbLength(), 15);
    EXPECT_EQ(S(f->lblLevel->Caption()), "5");
    EXPECT_EQ(f->pbProgress->Max(), 100);
    // The whole set is compared, here and for the options of dlgOutput, so a flag added fails the
    // test just as one dropped does.
    EXPECT_EQ(f->dlgInput->Flags, BrowseFlag(ShowPath) | BrowseFlag(NewDialogStyle) | BrowseFlag(ShowShared));
    EXPECT_EQ(S(f->dlgInput->LabelCaption), "Current Folder:");
    EXPECT_EQ(S(f->dlgInput->NewFolderCaption), "New Folder");
    EXPECT_EQ(S(f->dlgOutput->DefaultExt), "exe");
    EXPECT_EQ(S(f->dlgOutput->Filter), "SFX Files (*.exe)|*.exe");
    EXPECT_EQ(f->dlgOutput->Options,
              OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofEnableSizing));
    EXPECT_EQ(S(f->AboutInfo.Version), "v1.3");
    EXPECT_EQ(S(f->AboutInfo.Description), "Utility to create self extracting archives");
}

TEST_F(DorvaneForm, LevelLabelFollowsTheTrackBarKeys)
{
    std::unique_ptr<TfrmMain> f(new TfrmMain(Application));
    HWND track = f->trkCompression->Handle();
    struct Step {
        WPARAM key;
        const char* level;
    } steps[] = {{VK_HOME, "0"}, {VK_RIGHT, "1"}, {VK_END, "9"}, {VK_LEFT, "8"}};
    // The keys build on each other: Home gives 0, Right makes it 1, End gives 9, Left makes it 8.
    // SendMessageW returns only when the key has been handled, so the label can be read at once
    // without a message loop.
    for (auto& s : steps) {
        SendMessageW(track, WM_KEYDOWN, s.key, 0);
        SendMessageW(track, WM_KEYUP, s.key, 0);
        EXPECT_EQ(S(f->lblLevel->Caption()), s.level) << s.key;
        EXPECT_EQ(S(f->lblLevel->Caption()), std::to_string(f->trkCompression->Position()));
    }
}

TEST_F(DorvaneForm, ParameterGroupSwitchesAsAWholeAndProgressPassesUnchanged)
{
    std::unique_ptr<TfrmMain> f(new TfrmMain(Application));
    f->EnableParams(false);
    for (int i = 0; i < f->gbParam->ControlCount(); ++i)
        EXPECT_FALSE(f->gbParam->Controls(i)->Enabled()) << S(f->gbParam->Controls(i)->Caption());
    // Without this count, the loops over the controls would also pass on an empty group.
    EXPECT_EQ(f->gbParam->ControlCount(), 11);
    EXPECT_TRUE(f->btnStart->Enabled());
    f->EnableParams(true);
    for (int i = 0; i < f->gbParam->ControlCount(); ++i)
        EXPECT_TRUE(f->gbParam->Controls(i)->Enabled());
    // 101 is past the bar's Max of 100 and must still be read back as 101. The worker really
    // reports it, at the end of a batch.
    for (int pc : {0, 37, 100, 101}) {
        f->SetProgress(pc);
        EXPECT_EQ(f->pbProgress->Position(), pc);
    }
}

// A drop as the shell hands it over: the names in one global block.
HDROP MakeDrop(const std::vector<std::wstring>& names)
{
    // The block is a zeroed header, each name with its own null, and one more null that ends the
    // list. One name of 3 characters takes 20 + 4 * 2 + 2 = 30 bytes.
    std::vector<char> block(sizeof(DROPFILES));
    for (auto& name : names) {
        const char* bytes = reinterpret_cast<const char*>(name.c_str());
        block.insert(block.end(), bytes, bytes + (name.size() + 1) * sizeof(wchar_t));
    }
    block.insert(block.end(), sizeof(wchar_t), '\0');
    // Taken only after the last insert, since a growing vector may move its bytes and leave an
    // earlier pointer dangling.
    auto* df = reinterpret_cast<DROPFILES*>(block.data());
    df->pFiles = sizeof(DROPFILES);
    df->fWide = TRUE;
    // The caller gets the block without a duty to free it: by the rules of WM_DROPFILES, the
    // receiver releases the drop with DragFinish.
    HGLOBAL global = GlobalAlloc(GMEM_MOVEABLE, block.size());
    memcpy(GlobalLock(global), block.data(), block.size());
    GlobalUnlock(global);
    return static_cast<HDROP>(global);
}

TEST_F(DorvaneForm, DroppedFolderFillsTheInputFieldAndTheSystemMenuHasTheAboutItem)
{
    std::unique_ptr<TfrmMain> f(new TfrmMain(Application));
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"dorvane-drop-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring file = folder + L"\\file.txt";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    const WideString wide(folder.begin(), folder.end());
    struct Case {
        std::vector<std::wstring> names;
        WideString expected;
    } cases[] = {
        {{file}, u""},                                   // a file is good for nothing here
        {{folder, std::wstring(temp)}, wide},            // the first of several
        {{folder + L"\\missing"}, wide},               // nothing that exists: unchanged
    };
    // All cases run on one form in this order. The last expects the folder that the second put
    // into the field, so it can't be moved or run alone.
    for (auto& c : cases) {
        f->Perform(WM_DROPFILES, reinterpret_cast<WPARAM>(MakeDrop(c.names)), 0);
        EXPECT_EQ(S(f->edtInput->Text()), S(c.expected));
    }
    DeleteFileW(file.c_str());
    RemoveDirectoryW(folder.c_str());

    // FALSE asks for the window's own copy of the menu, with the items added to it; TRUE would put
    // the standard menu back and drop them.
    HMENU menu = GetSystemMenu(f->Handle(), FALSE);
    const int items = GetMenuItemCount(menu);
    ASSERT_GE(items, 2);
    EXPECT_EQ(GetMenuItemID(menu, items - 1), 1956u);
    EXPECT_EQ(GetMenuItemID(menu, items - 2), 1954u);
    wchar_t text[64] = {};
    GetMenuStringW(menu, 1956, text, 64, MF_BYCOMMAND);
    EXPECT_STREQ(text, L"&About...");
}

// ---- the worker on real jobs

std::wstring TempFolder(const std::string& ascii)
{
    // Widens byte by byte, which is right for ASCII only. The process id added below keeps two
    // test runs at the same time out of each other's folders.
    const std::wstring name(ascii.begin(), ascii.end());
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"dorvane-worker-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

// Replaces a file that is already there. The handle shares nothing, so it must be closed before
// the engine can read the file.
void Write(const std::wstring& path, const std::string& data)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD done = 0;
    WriteFile(h, data.data(), DWORD(data.size()), &done, nullptr);
    CloseHandle(h);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// Gives each test an input folder named after it and an output beside that folder, not in it, so
// that the output never becomes part of its own input.
class DorvaneWorker : public DorvaneForm {
protected:
    void SetUp() override
    {
        DorvaneForm::SetUp();
        // Making a job changes the current folder of the whole process, so the old one is kept
        // here for TearDown.
        wchar_t cwd[MAX_PATH];
        GetCurrentDirectoryW(MAX_PATH, cwd);
        FCwd = cwd;
        In = TempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        CreateDirectoryW(In.c_str(), nullptr);
        // One text is 908,890 bytes, and twenty of them make about 18 MB: enough work for a job to
        // be held or to fail while it is under way.
        std::string text;
        for (int i = 0; i < 40000; ++i)
            text += "line " + std::to_string(i) + " of the menu\n";
        for (int i = 0; i < 20; ++i)
            Write(In + L"\\part" + std::to_wstring(i) + L".txt", text);
        Write(In + L"\\setup.exe", "MZ");
        Out = In + L".exe";
    }
    void TearDown() override
    {
        // Comes first because Windows doesn't remove a folder that is the current one of a running
        // process.
        SetCurrentDirectoryW(FCwd.c_str());
        WIN32_FIND_DATAW fd;
        HANDLE f = FindFirstFileW((In + L"\\*").c_str(), &fd);
        if (f != INVALID_HANDLE_VALUE) {
            do
                DeleteFileW((In + L"\\" + fd.cFileName).c_str());
            while (FindNextFileW(f, &fd));
            // The search has to be closed before the folder is removed, as an open one keeps the
            // folder in use.
            FindClose(f);
        }
        RemoveDirectoryW(In.c_str());
        DeleteFileW(Out.c_str());
        DorvaneForm::TearDown();
    }
    // The caller owns the job, which doesn't run before Resume, so no report can come before
    // OnProgress is set. The callback keeps a reference to percents: declare that vector before
    // the job's pointer, so that it is destroyed after the job. The constructor may throw
    // EJobNotStarted.
    TSFXThread* NewJob(std::vector<int>& percents)
    {
        auto* t = new TSFXThread(9, WideString(In.begin(), In.end()), WideString(Out.begin(), Out.end()), u"setup.exe");
        t->OnProgress = [&percents](int pc) { percents.push_back(pc); };
        return t;
    }
    std::wstring In, Out, FCwd;
};

TEST_F(DorvaneWorker, AJobLeftAloneEndsWithBothFlagsClearAndTheEndOfBatchPassedOn)
{
    std::vector<int> percents;
    std::unique_ptr<TSFXThread> t(NewJob(percents));
    wchar_t cwd[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, cwd);
    EXPECT_EQ(std::wstring(cwd), In); // made current on this thread, before the job starts
    t->Resume();
    t->WaitFor();
    EXPECT_FALSE(t->FCancelled);
    EXPECT_FALSE(t->FFailed);
    EXPECT_TRUE(Exists(Out));
    // Guards the indexes below, which would wrap around on a shorter list. They count from the
    // back because the number of earlier reports isn't fixed; the list has to end in 100, 101,
    // 101.
    ASSERT_GE(percents.size(), 3u);
    EXPECT_EQ(percents[percents.size() - 1], 101);
    EXPECT_EQ(percents[percents.size() - 2], 101);
    EXPECT_EQ(percents[percents.size() - 3], 100);
}

TEST_F(DorvaneWorker, AHeldJobWaitsAndATerminationRequestThenCancelsIt)
{
    std::vector<int> percents;
    std::unique_ptr<TSFXThread> t(NewJob(percents));
    t->RequestHold(); // before the first check: the job stops there
    t->Resume();
    // It gets there and stays held: nothing beyond the first check comes while this thread keeps
    // its messages moving.
    EXPECT_TRUE(Pump::Until([&] { return t->Held(); }));
    // The count is taken once the job is held, so that any report arriving while messages are
    // handled shows up as a difference.
    const size_t reported = percents.size();
    EXPECT_TRUE(Pump::Posted());
    EXPECT_TRUE(t->Held());
    EXPECT_FALSE(t->Finished());
    EXPECT_LE(percents.size(), 1u);
    EXPECT_EQ(percents.size(), reported);
    // The order matters: the request must be in place before the job wakes, or it could pass its
    // check and go on. WaitFor comes last, because a job still held would never end.
    t->Terminate();
    t->ReleaseHold();
    t->WaitFor();
    EXPECT_TRUE(t->FCancelled);
    // 100 belongs to a job that got through its work, as the test of the undisturbed job shows, so
    // a cancelled one must not report it.
    EXPECT_EQ(std::count(percents.begin(), percents.end(), 100), 0);
    EXPECT_FALSE(Exists(Out)); // nothing that looks like a self-extractor
}

TEST_F(DorvaneWorker, AFailedJobIsNeverASuccessAndLeavesNoOutput)
{
    // A file of the folder that another program holds without sharing: the engine fails mid-job.
    HANDLE lock = CreateFileW((In + L"\\part3.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              0, nullptr);
    // Without the lock the job would simply succeed, so there is no point in going on.
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    std::vector<int> percents;
    std::unique_ptr<TSFXThread> t(NewJob(percents));
    t->Resume();
    t->WaitFor();
    // Kept until the job has ended, then released so that TearDown can delete the file.
    CloseHandle(lock);
    EXPECT_FALSE(t->FCancelled);
    EXPECT_TRUE(t->FFailed);
    EXPECT_FALSE(Exists(Out));
    // Nor anything of ours beside it.
    const std::wstring folder = Out.substr(0, Out.rfind(L'\\'));
    WIN32_FIND_DATAW fd;
    HANDLE f = FindFirstFileW((folder + L"\\~qz*").c_str(), &fd);
    // An invalid handle means that no name matched. The name is read for the message only when one
    // did, since fd isn't filled otherwise.
    EXPECT_EQ(f, INVALID_HANDLE_VALUE) << (f != INVALID_HANDLE_VALUE ? WideToUtf8(reinterpret_cast<char16_t*>(fd.cFileName)) : std::string());
    if (f != INVALID_HANDLE_VALUE)
        FindClose(f);
}

// The output's folder is missing: no temporary file can be made beside it, so the job never starts;
// the reason names the output exactly.
TEST_F(DorvaneWorker, AJobWithoutARoomForItsTemporaryFileDoesNotStart)
{
    // Nothing creates this folder. The Greek letter makes the check of the text strict: passed
    // through a code page that lacks it, the name would come back changed and not be found.
    Out = In + L"-missing\\\u03a9ut.exe";
    std::vector<int> percents;
    // The exception leaves the constructor inside NewJob, so the pointer never receives a job and
    // new itself gives the memory back. An exception of another type isn't caught here and fails
    // the test.
    try {
        std::unique_ptr<TSFXThread> t(NewJob(percents));
        ADD_FAILURE() << "the job was made";
    } catch (const EJobNotStarted& e) {
        EXPECT_NE(e.Text().find(WideString(Out.begin(), Out.end())), WideString::npos) << WideToUtf8(e.Text());
    }
    EXPECT_FALSE(Exists(Out));
}

} // namespace
