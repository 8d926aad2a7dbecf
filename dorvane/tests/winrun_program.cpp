// Dorvane.exe driven as a user drives it: fields typed or given as arguments, Create clicked, boxes
// read and answered, the job cancelled or left to finish; the self-extractor it writes is checked with
// Info-ZIP, 7-Zip and Python's zipfile and then run.
#include "dorvane/tests/DorvaneProgram.h"

namespace {

using namespace dorvanetest;

TEST_F(DorvaneProgram, WholeRoadFromTheArgumentsToTheStartedProgram)
{
    SmallTree();
    // A stub planted in the folder being packed (the job's current folder) is never taken for the real one.
    WriteBytes(In + L"\\DZSFXUS.bin", "MZ not a stub");
    const std::wstring out = Base + L"\\out\\packed.exe";
    CreateDirectoryW((Base + L"\\out").c_str(), nullptr);
    const auto expected = testfiles::TreeOf(In);
    // Blanks and a trailing backslash around the folder; a quoted folder ending in a backslash.
    TDorvane d(u"\"  " + US(In) + u"\\\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(d.Input && d.Create && d.Bar);
    EXPECT_EQ(Str(TextOf(d.Input)), Str(US(In)) + "\\");
    EXPECT_EQ(Str(TextOf(d.Output)), Str(US(out)));
    EXPECT_EQ(Str(TextOf(d.Run)), "setup.exe");
    EXPECT_EQ(d.Percent(), 0);
    CreateAndSucceed(d);

    ASSERT_TRUE(Exists(out));
    CheckWithOutsideTools(out);
    auto entries = Entries(out);
    EXPECT_EQ(entries.count("empty/"), 1u);
    EXPECT_EQ(entries.count("zero.bin"), 1u);
    EXPECT_EQ(entries.count("hidden.dat"), 1u);
    EXPECT_EQ(entries.count("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac/\u65e5\u672c\u8a9e.txt"), 1u);
    EXPECT_EQ(entries["picture.png"].first, 0); // stored by its suffix
    EXPECT_EQ(entries["docs/readme.txt"].first, 8);
    EXPECT_EQ(entries["setup.exe"].first, 8); // programs are compressed

    // Run it: the named program starts in the extracted tree, its code comes back, nothing stays.
    EXPECT_EQ(RunSelfExtractor(out), 42);
    TProbe p = ReadProbe();
    ASSERT_FALSE(p.Folder.empty()) << "the program after extraction did not run";
    EXPECT_EQ(p.Cwd, p.Folder);
    EXPECT_EQ(p.Tree, expected);
    EXPECT_TRUE(WaitUntil([&] { return !Exists(WS(Utf8ToWide(p.Folder))); })) << p.Folder;
}

TEST_F(DorvaneProgram, LevelsFromTheTrackBarAndTheOutputInsideTheInputFolder)
{
    SmallTree();
    // The output inside the folder being packed: never packed into itself.
    const std::wstring out = In + L"\\packed.exe";
    TDorvane d;
    ASSERT_TRUE(TypeInto(d.Input, US(In)));
    ASSERT_TRUE(TypeInto(d.Output, US(out)));
    ASSERT_TRUE(TypeInto(d.Run, u"setup.exe"));
    struct Case {
        WORD key;
        int level;
        int textMethod, textFlags;
    } cases[] = {{VK_HOME, 0, 0, 0}, {VK_END, 9, 8, 2}};
    for (auto& c : cases) {
        ASSERT_TRUE(Click(d.Track));
        ASSERT_TRUE(PressKey(d.App.Main(), c.key));
        ASSERT_TRUE(WaitUntil([&] { return SendMessageW(d.Track, TBM_GETPOS, 0, 0) == c.level; }));
        // The second job replaces the first one's output, which is not packed into its successor;
        // nor are the temporary files killed jobs left behind (a half-written self-extractor, the
        // engine's half-written archive, one killed right after its name was taken), which go. A
        // user's file of such a name stays and is packed.
        const bool replacing = Exists(out);
        if (replacing) {
            CopyHead(out, In + L"\\~qz7", 70000);
            CopyHead(out, In + L"\\~QZ12", 9000);
            WriteBytes(In + L"\\~qz8", "");
            WriteBytes(In + L"\\~qz9", "a user's own notes");
        }
        CreateAndSucceed(d, replacing ? WideFormat(SOverwriteQuery, {US(out)}) : WideString());
        auto entries = Entries(out);
        EXPECT_EQ(entries.count("packed.exe"), 0u) << c.level;
        for (const char* left : {"~qz7", "~QZ12", "~qz8"}) {
            EXPECT_EQ(entries.count(left), 0u) << left;
            EXPECT_FALSE(Exists(In + L"\\" + WS(Utf8ToWide(left)))) << left;
        }
        if (replacing) {
            EXPECT_EQ(entries.count("~qz9"), 1u);
            EXPECT_EQ(ReadAll(In + L"\\~qz9"), "a user's own notes");
            DeleteFileW((In + L"\\~qz9").c_str());
        }
        ASSERT_EQ(entries.count("docs/readme.txt"), 1u);
        EXPECT_EQ(entries["docs/readme.txt"].first, c.textMethod) << c.level;
        EXPECT_EQ(entries["docs/readme.txt"].second & 6, c.textFlags) << c.level;
        EXPECT_EQ(entries["picture.png"].first, 0) << c.level;
        EXPECT_EQ(entries["setup.exe"].first, c.textMethod) << c.level;
    }
}

// What Create checks, in its order: each case fills the fields, presses Create (by its access key in the
// first case) and meets exactly the boxes listed, answered as listed; then the focus and the fields.
TEST_F(DorvaneProgram, CreateChecksItsFieldsInOrder)
{
    CreateDirectoryW((In + L"\\sub").c_str(), nullptr);
    WriteBytes(In + L"\\setup.exe", "MZ");
    WriteBytes(Base + L"\\outside.exe", "MZ");
    CreateDirectoryW((Base + L"\\folder.exe").c_str(), nullptr);
    for (const wchar_t* d : {L"\\\u0141odz", L"\\Lodz", L"\\real"})
        CreateDirectoryW((In + d).c_str(), nullptr);
    WriteBytes(In + L"\\Lodz\\setup.exe", "MZ");
    WriteBytes(In + L"\\\u0141odz\\setup.exe", "MZ");
    WriteBytes(In + L"\\\u0141.exe", "MZ");
    WriteBytes(In + L"\\L.exe", "MZ");
    WriteBytes(In + L"\\real\\setup.exe", "MZ");
    {
        std::string output;
        ASSERT_EQ(RunHost("ln -sfn real '" + Host + "/in/link'", output, Host), 0) << output;
    }
    const WideString in = US(In), base = US(Base);
    // 256 characters through two folders.
    const WideString longRun = WideString(120, u'a') + u"\\" + WideString(125, u'b') + u"\\setup.exe";
    ASSERT_TRUE(CreateDirectoryW((In + L"\\" + std::wstring(120, L'a')).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((In + L"\\" + WS(longRun.substr(0, 246))).c_str(), nullptr));
    WriteBytes(In + L"\\" + WS(longRun), "MZ");
    ASSERT_EQ(longRun.size(), 256u);
    // Programs at the self-extractor's limit of 197 characters and one past it.
    auto runOfLength = [&](size_t length) {
        const WideString run = WideString(120, u'a') + u"\\" + WideString(length - 131, u'c') + u"\\setup.exe";
        EXPECT_TRUE(CreateDirectoryW((In + L"\\" + WS(run.substr(0, run.size() - 10))).c_str(), nullptr));
        WriteBytes(In + L"\\" + WS(run), "MZ");
        EXPECT_EQ(run.size(), length);
        return run;
    };
    const WideString atLimit = runOfLength(197), pastLimit = runOfLength(198);
    enum TFocus { NoMatter, OnInput, OnOutput, OnCreate };
    struct TExpectedBox {
        WideString Text;
        int Answer;
    };
    struct Case {
        const char* what;
        WideString input, output, run;
        std::vector<TExpectedBox> boxes;
        TFocus focus;
        WideString outputAfter = {}; // the output field afterwards (empty: as typed)
        std::function<void()> before = {}, after = {};
    };
    HANDLE locked = INVALID_HANDLE_VALUE;
    const Case firstCases[] = {
        {"no input folder", u"", u"", u"", {{SNoInputFolder, IDOK}}, OnInput},
        {"missing folder, typed with blanks and a backslash", u"  " + base + u"\\missing\\  ", u"", u"",
         {{WideFormat(SFolderNotFound, {base + u"\\missing"}), IDOK}}, OnInput},
        {"no output", in, u"", u"", {{SNoOutputFile, IDOK}}, OnOutput},
        {"invalid output", in, base + u"\\a?b.exe", u"", {{WideFormat(SInvalidFileName, {base + u"\\a?b.exe"}), IDOK}},
         OnOutput},
        {"output ending in a backslash", in, base + u"\\", u"",
         {{WideFormat(SInvalidFileName, {base + u"\\"}), IDOK}}, OnOutput},
        {".zip becomes .exe, no program", in, base + u"\\setup.zip", u"", {{SNoRunFile, IDOK}}, OnCreate,
         base + u"\\setup.exe"},
    };
    // Names the system takes for devices, bare, with an extension, in a folder: refused before the
    // question about an existing file (the .exe the output gets is part of the name shown).
    const std::pair<WideString, WideString> devices[] = {
        {u"NUL", u"NUL.exe"},
        {u"CON", u"CON.exe"},
        {u"nul.exe", u"nul.exe"},
        {u"C:\\data\\COM1", u"C:\\data\\COM1.exe"},
        {u"lpt9.exe", u"lpt9.exe"},
        {u"AUX", u"AUX.exe"},
        {u"PRN.zip", u"PRN.exe"},
        {u"CONIN$", u"CONIN$.exe"},
        {u"conout$.exe", u"conout$.exe"},
        {base + u"\\aux", base + u"\\aux.exe"},
        {base + u"\\Nul.tar.exe", base + u"\\Nul.tar.exe"},
    };
    std::vector<Case> cases(std::begin(firstCases), std::end(firstCases));
    for (const auto& [typed, shown] : devices)
        cases.push_back(
            {"device name", in, typed, u"setup.exe", {{WideFormat(SDeviceName, {shown}), IDOK}}, OnOutput, shown});
    const Case lastCases[] = {
        // Close to a device name, but a file.
        {"name close to a device's", in, base + u"\\nulx.exe", u"", {{SNoRunFile, IDOK}}, OnCreate},
        // Started from the temporary folder, a program's full path must stay within the system's limit.
        {"program path too long to be started after extraction", in, base + u"\\new.exe", pastLimit,
         {{WideFormat(SRunPathTooLong, {pastLimit, u"197"}), IDOK}}, NoMatter, {}, nullptr,
         [&] { EXPECT_FALSE(Exists(Base + L"\\new.exe")); }},
        {"program path at the limit", in, base + u"\\limit.exe", atLimit, {{SDone, IDOK}}, NoMatter, {}, nullptr,
         [&] { EXPECT_TRUE(Exists(Base + L"\\limit.exe")); }},
        // The job could never write there: refused at once, not asked about, nothing deleted.
        {"existing folder named like the output", in, base + u"\\folder.exe", u"missing.exe",
         {{WideFormat(SOutputIsFolder, {base + u"\\folder.exe"}), IDOK}}, OnOutput, {}, nullptr,
         [&] { EXPECT_TRUE(GetFileAttributesW((Base + L"\\folder.exe").c_str()) & FILE_ATTRIBUTE_DIRECTORY); }},
        {"existing output kept on No", in, base + u"\\old.exe", u"missing.exe",
         {{WideFormat(SOverwriteQuery, {base + u"\\old.exe"}), IDNO}}, NoMatter, {},
         [&] { WriteBytes(Base + L"\\old.exe", "old"); }, [&] { EXPECT_EQ(ReadAll(Base + L"\\old.exe"), "old"); }},
        // Every check comes before anything is touched: Yes keeps the old file until a new one is complete.
        {"existing output kept on Yes when the program is missing", in, base + u"\\old.exe", u"missing.exe",
         {{WideFormat(SOverwriteQuery, {base + u"\\old.exe"}), IDYES},
          {WideFormat(SRunFileNotFound, {u"missing.exe", in}), IDOK}},
         NoMatter, {}, nullptr, [&] {
             EXPECT_EQ(ReadAll(Base + L"\\old.exe"), "old");
             EXPECT_TRUE(TempsBeside(Base + L"\\old.exe").empty());
         }},
        // Names go to the engine in the code page (1252 here): one that would arrive as another name is
        // refused before anything is asked or written.
        {"output beyond the code page beside its look-alike", in, base + u"\\\u0100pp.exe", u"setup.exe",
         {{WideFormat(SOutputNotInCodePage, {base + u"\\\u0100pp.exe"}), IDOK}}, OnOutput, {},
         [&] { WriteBytes(Base + L"\\App.exe", "look-alike"); },
         [&] {
             EXPECT_EQ(ReadAll(Base + L"\\App.exe"), "look-alike");
             EXPECT_FALSE(Exists(Base + L"\\\u0100pp.exe"));
         }},
        {"input folder beyond the code page beside its look-alike", in + u"\\\u0141odz", base + u"\\new.exe",
         u"setup.exe", {{WideFormat(SInputNotInCodePage, {in + u"\\\u0141odz"}), IDOK}}, OnInput},
        {"program beyond the code page", in, base + u"\\new.exe", u"\u0141.exe",
         {{WideFormat(SRunNotInCodePage, {u"\u0141.exe"}), IDOK}}, NoMatter, {}, nullptr,
         [&] { EXPECT_FALSE(Exists(Base + L"\\new.exe")); }},
        // The engine leaves folder links out: a program behind one would never be extracted.
        {"program behind a folder link", in, base + u"\\new.exe", u"link\\setup.exe",
         {{WideFormat(SRunFileNotFound, {u"link\\setup.exe", in}), IDOK}}, NoMatter},
        // The old output is not packed into its successor, so it can't be the program either.
        {"program that is the output being replaced", in, in + u"\\setup.exe", u"setup.exe",
         {{WideFormat(SOverwriteQuery, {in + u"\\setup.exe"}), IDYES},
          {WideFormat(SRunFileNotFound, {u"setup.exe", in}), IDOK}},
         NoMatter, {}, nullptr, [&] { EXPECT_EQ(ReadAll(In + L"\\setup.exe"), "MZ"); }},
        {"locked existing output", in, base + u"\\locked.exe", u"setup.exe",
         {{WideFormat(SOverwriteQuery, {base + u"\\locked.exe"}), IDYES},
          {WideFormat(SCannotWrite, {base + u"\\locked.exe"}), IDOK}},
         NoMatter, {},
         [&] {
             WriteBytes(Base + L"\\locked.exe", "locked");
             locked = CreateFileW((Base + L"\\locked.exe").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(locked, INVALID_HANDLE_VALUE);
         },
         [&] {
             CloseHandle(locked);
             EXPECT_EQ(ReadAll(Base + L"\\locked.exe"), "locked");
         }},
        // Names that pass the existence check but can't be in the archive.
        {"program above the folder", in, base + u"\\new.exe", u"..\\outside.exe",
         {{WideFormat(SRunFileNotFound, {u"..\\outside.exe", in}), IDOK}}, NoMatter},
        {"program named from the drive's root", in, base + u"\\new.exe", u"\\" + in.substr(3) + u"\\setup.exe",
         {{WideFormat(SRunFileNotFound, {u"\\" + in.substr(3) + u"\\setup.exe", in}), IDOK}}, NoMatter},
        {"program with a drive", in, base + u"\\new.exe", in + u"\\setup.exe",
         {{WideFormat(SRunFileNotFound, {in + u"\\setup.exe", in}), IDOK}}, NoMatter},
        // The self-extractor's header holds at most 255 characters of command line.
        {"program name too long for the self-extractor", in, base + u"\\new.exe", longRun,
         {{WideFormat(SRunTooLong, {longRun}), IDOK}}, NoMatter, {}, nullptr,
         [&] {
             EXPECT_FALSE(Exists(Base + L"\\new.exe"));
             EXPECT_TRUE(TempsBeside(Base + L"\\new.exe").empty());
         }},
        {"folder with blanks and a backslash joined with one backslash", u" " + in + u"\\ ", base + u"\\new.exe",
         u"sub\\none.exe", {{WideFormat(SRunFileNotFound, {u"sub\\none.exe", in}), IDOK}}, NoMatter},
    };
    cases.insert(cases.end(), std::begin(lastCases), std::end(lastCases));
    TDorvane d;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before)
            c.before();
        ASSERT_TRUE(TypeInto(d.Input, c.input));
        ASSERT_TRUE(TypeInto(d.Output, c.output));
        ASSERT_TRUE(TypeInto(d.Run, c.run));
        if (&c == &cases[0])
            ASSERT_TRUE(PressKeys(d.App.Main(), {VK_MENU, 'R'})); // "C&reate"; the label "&Run..." has no field
        else
            ASSERT_TRUE(Click(d.Create));
        for (auto& expected : c.boxes) {
            TBox box = d.App.WaitBox();
            ASSERT_TRUE(box);
            EXPECT_EQ(Str(box.Text), Str(expected.Text));
            EXPECT_EQ(Str(box.Caption), Str(SAppTitle));
            if (expected.Answer == IDOK) {
                EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
            } else {
                EXPECT_EQ(box.Buttons, (std::vector<int>{IDYES, IDNO}));
                EXPECT_EQ(box.DefaultButton, IDNO);
            }
            ASSERT_TRUE(AnswerBox(box, expected.Answer));
        }
        EXPECT_TRUE(d.App.NoBox());
        EXPECT_TRUE(WaitUntil([&] { return d.Idle(); })); // after a job, once its end is shown
        if (c.focus != NoMatter) {
            HWND want = c.focus == OnInput ? d.Input : c.focus == OnOutput ? d.Output : d.Create;
            EXPECT_EQ(WaitFocus(want), want);
        }
        if (!c.outputAfter.empty()) {
            EXPECT_EQ(Str(TextOf(d.Output)), Str(c.outputAfter));
        }
        if (c.after)
            c.after();
    }
}


// Cancel holds the job while it asks: No lets it finish, Yes ends it silently with nothing written and
// the output it was to replace left as it was.
// Closing the form while a job runs does nothing.
TEST_F(DorvaneProgram, CancelAndCloseDuringAJob)
{
    BigTree(In);
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring out = Base + L"\\big.exe";
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(Click(d.Track));
    ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9
    std::string firstOutput;
    for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
        if (answer == IDNO)
            Screenshot("dorvane-idle", Host);
        ASSERT_TRUE(Click(d.Create));
        if (answer == IDYES) {
            TBox overwrite = d.App.WaitBox();
            ASSERT_TRUE(overwrite);
            EXPECT_EQ(Str(overwrite.Text), Str(WideFormat(SOverwriteQuery, {US(out)})));
            ASSERT_TRUE(AnswerBox(overwrite, IDYES));
        }
        ASSERT_TRUE(WaitUntil([&] { return d.Working() && d.Percent() > 0; }));
        if (answer == IDNO) {
            Screenshot("dorvane-working", Host);
            // Alt+F4 and the system menu's Close: refused without a word.
            ASSERT_TRUE(PressKeys(d.App.Main(), {VK_MENU, VK_F4}));
            PostMessageW(d.App.Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
            EXPECT_TRUE(Settle(d.App.Main()));
            EXPECT_TRUE(IsWindow(d.App.Main()) && IsWindowVisible(d.App.Main()));
            EXPECT_TRUE(d.App.NoBox());
        }
        ASSERT_TRUE(Click(d.CancelButton()));
        TBox question = d.App.WaitBox();
        ASSERT_TRUE(question);
        EXPECT_EQ(Str(question.Text), Str(SCancelQuery));
        EXPECT_EQ(question.DefaultButton, IDNO);
        // Held while the question is shown: the job is not over behind it.
        EXPECT_TRUE(d.Working());
        EXPECT_LT(d.Percent(), 100);
        ASSERT_TRUE(AnswerBox(question, answer));
        if (answer == IDNO) {
            TBox done = d.App.WaitBox(std::chrono::seconds(300));
            ASSERT_TRUE(done);
            EXPECT_EQ(Str(done.Text), Str(SDone));
            ASSERT_TRUE(AnswerBox(done, IDOK));
            EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
            EXPECT_TRUE(Exists(out));
            CheckWithOutsideTools(out);
            firstOutput = ReadAll(out);
        } else {
            // The first job's self-extractor, replaced on Yes, is still there as it was.
            EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }, std::chrono::seconds(120)));
            EXPECT_TRUE(d.App.NoBox());
            EXPECT_EQ(d.Percent(), 0);
            EXPECT_TRUE(ReadAll(out) == firstOutput) << "the old output changed";
            EXPECT_TRUE(TempsBeside(out).empty());
        }
    }
}

// A file that another program holds locked: the job fails with the one failure message and leaves no
// output behind; an output it was to replace stays as it was.
TEST_F(DorvaneProgram, AJobThatFailsSaysSoAndLeavesNothing)
{
    SmallTree();
    const std::wstring out = Base + L"\\failed.exe";
    HANDLE lock = CreateFileW((In + L"\\docs\\readme.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    for (bool oldOutput : {false, true}) {
        SCOPED_TRACE(oldOutput ? "replacing an old output" : "new output");
        if (oldOutput)
            WriteBytes(out, "the old self-extractor");
        ASSERT_TRUE(Click(d.Create));
        if (oldOutput) {
            TBox question = d.App.WaitBox();
            ASSERT_TRUE(question);
            EXPECT_EQ(Str(question.Text), Str(WideFormat(SOverwriteQuery, {US(out)})));
            ASSERT_TRUE(AnswerBox(question, IDYES));
        }
        TBox box = d.App.WaitBox(std::chrono::seconds(120));
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(SFailed));
        EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
        EXPECT_TRUE(d.App.NoBox());
        if (oldOutput)
            EXPECT_EQ(ReadAll(out), "the old self-extractor");
        else
            EXPECT_FALSE(Exists(out));
        EXPECT_TRUE(TempsBeside(out).empty());
    }
    CloseHandle(lock);
}

// The input folder can't be made the current one (another program holds it without sharing): the job
// can't start, says why, and the form is idle again; nothing else is packed in its place.
TEST_F(DorvaneProgram, AJobThatCannotStartSaysWhyAndGivesTheFormBack)
{
    SmallTree();
    const std::wstring out = Base + L"\\never.exe";
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe", US(Base));
    HANDLE hold = CreateFileW(In.c_str(), FILE_LIST_DIRECTORY, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(hold, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(Click(d.Create));
    TBox box = d.App.WaitBox(std::chrono::seconds(120));
    CloseHandle(hold);
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text).rfind(Str(SFailed), 0), 0u) << Str(box.Text);
    EXPECT_GT(box.Text.size(), WideString(SFailed).size() + 4) << "no reason given";
    EXPECT_EQ(box.Buttons, std::vector<int>{IDOK});
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
    EXPECT_TRUE(d.App.NoBox());
    EXPECT_FALSE(Exists(out));
    EXPECT_TRUE(TempsBeside(out).empty());
    // The form works again once the folder is free.
    CreateAndSucceed(d);
    EXPECT_TRUE(Exists(out));
}

// Logoff and shutdown ask the program's windows first: no while a job runs (the job goes on), yes when
// idle. A session that ends anyway stops the job before the program is let go, leaving the output it
// was to replace as it was and nothing half-written.
TEST_F(DorvaneProgram, LogoffWaitsForAJobOrStopsItCleanly)
{
    BigTree(In);
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring out = Base + L"\\session.exe";
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    auto askAll = [&](UINT msg, WPARAM wParam) {
        const TSessionAnswer a = SendSessionEnd(d.App.Pid(), msg, wParam);
        EXPECT_TRUE(a.Answered);
        return a.AllYes;
    };
    EXPECT_TRUE(askAll(WM_QUERYENDSESSION, 0));
    ASSERT_TRUE(Click(d.Track));
    ASSERT_TRUE(PressKey(d.App.Main(), VK_END)); // level 9: a job that lasts

    ASSERT_TRUE(Click(d.Create));
    ASSERT_TRUE(WaitUntil([&] { return d.Working() && d.Percent() > 0; }));
    EXPECT_FALSE(askAll(WM_QUERYENDSESSION, 0));
    askAll(WM_ENDSESSION, FALSE); // the session goes on after all
    TBox done = d.App.WaitBox(std::chrono::seconds(300));
    ASSERT_TRUE(done);
    EXPECT_EQ(Str(done.Text), Str(SDone));
    ASSERT_TRUE(AnswerBox(done, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return d.Idle(); }));
    EXPECT_TRUE(askAll(WM_QUERYENDSESSION, 0));
    const std::string firstOutput = ReadAll(out);
    CheckWithOutsideTools(out);

    ASSERT_TRUE(Click(d.Create));
    TBox overwrite = d.App.WaitBox();
    ASSERT_TRUE(overwrite);
    ASSERT_TRUE(AnswerBox(overwrite, IDYES));
    ASSERT_TRUE(WaitUntil([&] { return d.Working() && d.Percent() > 0; }));
    // Returns once the job has stopped: the system may end the process right after.
    askAll(WM_ENDSESSION, TRUE);
    EXPECT_TRUE(ReadAll(out) == firstOutput) << "the old output changed";
    EXPECT_TRUE(TempsBeside(out).empty());
    EXPECT_TRUE(d.Idle());
    EXPECT_TRUE(d.App.NoBox());
}

// Logoff while a job's result box is open: the job's work is over, so the question is answered yes
// and the session's end returns at once (the box is shown from inside the job's end handler, which
// the job's thread waits for); the box can still be answered afterwards.
TEST_F(DorvaneProgram, LogoffWhileAResultBoxIsOpenIsAnsweredAtOnce)
{
    SmallTree();
    const std::wstring out = Base + L"\\result.exe";
    struct TCase {
        const char* name;
        bool locked; // a file another program holds: the job fails
        const char16_t* text;
    };
    for (const TCase& c : {TCase{"done", false, SDone}, TCase{"failed", true, SFailed}}) {
        SCOPED_TRACE(c.name);
        DeleteFileW(out.c_str());
        HANDLE lock = c.locked ? CreateFileW((In + L"\\docs\\readme.txt").c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                                             nullptr, OPEN_EXISTING, 0, nullptr)
                               : nullptr;
        ASSERT_NE(lock, INVALID_HANDLE_VALUE);
        TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
        ASSERT_TRUE(Click(d.Create));
        TBox box = d.App.WaitBox(std::chrono::seconds(120));
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(c.text));
        const TSessionAnswer query = SendSessionEnd(d.App.Pid(), WM_QUERYENDSESSION, 0, 20s);
        EXPECT_TRUE(query.Answered) << "the question hangs";
        EXPECT_TRUE(query.AllYes) << "logoff refused though the job is over";
        EXPECT_TRUE(SendSessionEnd(d.App.Pid(), WM_ENDSESSION, TRUE, 20s).Answered) << "the session's end hangs";
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
        EXPECT_TRUE(d.App.NoBox());
        EXPECT_EQ(Exists(out), !c.locked);
        EXPECT_TRUE(TempsBeside(out).empty());
        if (lock)
            CloseHandle(lock);
    }
}

// Installed in a folder the code page can't name, beside a look-alike folder holding another library
// of the engine's name: the job loads the engine from the program's own folder.
TEST_F(DorvaneProgram, TheEngineComesFromTheProgramsOwnFolderWhateverItsName)
{
    SmallTree();
    const std::wstring installed = Base + L"\\\u0141odz", lookAlike = Base + L"\\Lodz";
    CreateDirectoryW(installed.c_str(), nullptr);
    CreateDirectoryW(lookAlike.c_str(), nullptr);
    const std::wstring exe = WS(ExePath(QU_DORVANE_EXE));
    const std::wstring engine = exe.substr(0, exe.rfind(L'\\')) + L"\\DelZip179.dll";
    ASSERT_TRUE(CopyFileW(exe.c_str(), (installed + L"\\Dorvane.exe").c_str(), FALSE));
    ASSERT_TRUE(CopyFileW(engine.c_str(), (installed + L"\\DelZip179.dll").c_str(), FALSE));
    WriteBytes(lookAlike + L"\\DelZip179.dll", "not the engine");
    const std::wstring out = Base + L"\\packed.exe";
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe", {}, US(installed + L"\\Dorvane.exe"));
    CreateAndSucceed(d);
    CheckWithOutsideTools(out);
}

// A drive's root as the input folder packs that root, not the drive's current folder (here the folder
// the program was started in).
TEST_F(DorvaneProgram, ADriveRootPacksTheRoot)
{
    CreateDirectoryW((In + L"\\sub").c_str(), nullptr);
    WriteBytes(In + L"\\top.txt", Text(1000, 5));
    WriteBytes(In + L"\\sub\\inner.txt", Text(1000, 6));
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\setup.exe").c_str(), FALSE));
    wchar_t prefix[1024] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024)) << "runs under Wine only";
    // Drive R: made the Wine way, as a link among the prefix's drives.
    const std::string link = Str(US(prefix)) + "/dosdevices/r:";
    std::string output;
    ASSERT_EQ(RunHost("ln -sfn '" + Host + "/in' '" + link + "'", output, Host), 0) << output;
    struct Unlink {
        std::string link, host;
        ~Unlink()
        {
            std::string o;
            RunHost("rm -f '" + link + "'", o, host);
        }
    } unlink{link, Host};
    ASSERT_TRUE(WaitUntil([] { return GetFileAttributesW(L"R:\\top.txt") != INVALID_FILE_ATTRIBUTES; }));

    const std::wstring out = Base + L"\\root.exe";
    for (const char16_t* root : {u"R:", u"R:\\"}) {
        SCOPED_TRACE(Str(root));
        DeleteFileW(out.c_str());
        TDorvane d(WideString(root) + u" \"" + US(out) + u"\" setup.exe", u"R:\\sub");
        EXPECT_EQ(Str(TextOf(d.Input)), "R:\\"); // a bare drive from the command line gets its root
        if (WideString(root) == u"R:") {
            ASSERT_TRUE(TypeInto(d.Input, u"R:")); // typed bare as well
        }
        CreateAndSucceed(d);
        auto entries = Entries(out);
        EXPECT_EQ(entries.count("top.txt"), 1u);
        EXPECT_EQ(entries.count("sub/inner.txt"), 1u);
        EXPECT_EQ(entries.count("setup.exe"), 1u);
        EXPECT_EQ(entries.count("inner.txt"), 0u);
    }
}

// F4 in a path field opens its dialog; what is chosen there goes into the field with its end in view.
TEST_F(DorvaneProgram, BrowseDialogsFillTheFields)
{
    TDorvane d;
    auto caretAtEnd = [](HWND edit) {
        const DWORD sel = DWORD(SendMessageW(edit, EM_GETSEL, 0, 0));
        return LOWORD(sel) == TextOf(edit).size() && HIWORD(sel) == TextOf(edit).size();
    };

    ASSERT_TRUE(Click(d.Input));
    ASSERT_TRUE(PressKey(d.Input, VK_F4));
    HWND folder = d.App.WaitWindow(IsDialog(u"Select Folder"));
    ASSERT_TRUE(folder) << "F4 in the input field opens the folder picker";
    HWND edit = FileNameEdit(folder);
    ASSERT_TRUE(edit);
    ASSERT_TRUE(TypeInto(edit, US(In)));
    PressKey(edit, VK_RETURN);
    EXPECT_TRUE(WaitText(d.Input, US(In))) << Str(TextOf(d.Input));
    EXPECT_TRUE(WaitUntil([&] { return caretAtEnd(d.Input); }));

    // The save dialog starts from the field's name and adds the extension of self-extractors.
    ASSERT_TRUE(TypeInto(d.Output, US(Base) + u"\\first.exe"));
    ASSERT_TRUE(PressKey(d.Output, VK_F4));
    HWND save = d.App.WaitWindow(IsDialog(u"Save As"));
    ASSERT_TRUE(save) << "F4 in the output field opens the save dialog";
    edit = FileNameEdit(save);
    ASSERT_TRUE(edit);
    EXPECT_NE(Str(TextOf(edit)).find("first.exe"), std::string::npos) << Str(TextOf(edit));
    ASSERT_TRUE(TypeInto(edit, US(Base) + u"\\chosen"));
    PressKey(edit, VK_RETURN);
    EXPECT_TRUE(WaitText(d.Output, US(Base) + u"\\chosen.exe")) << Str(TextOf(d.Output));
    EXPECT_TRUE(WaitUntil([&] { return caretAtEnd(d.Output); }));
    EXPECT_TRUE(d.App.NoBox());
}

// Tab walks the fields, the level, Create and Close; Alt with a label's letter reaches its field, and
// Alt+C closes the program while it is idle.
TEST_F(DorvaneProgram, TabOrderAndAccessKeys)
{
    TDorvane d;
    ASSERT_TRUE(Click(d.Input));
    ASSERT_EQ(WaitFocus(d.Input), d.Input);
    for (HWND next : {d.Output, d.Run, d.Track, d.Create, d.Close, d.Input}) {
        ASSERT_TRUE(PressKey(d.App.Main(), VK_TAB));
        EXPECT_EQ(WaitFocus(next), next) << Str(TextOf(next));
    }
    ASSERT_TRUE(PressKeys(d.App.Main(), {VK_MENU, 'O'}));
    EXPECT_EQ(WaitFocus(d.Output), d.Output);
    ASSERT_TRUE(PressKeys(d.App.Main(), {VK_MENU, 'I'}));
    EXPECT_EQ(WaitFocus(d.Input), d.Input);
    ASSERT_TRUE(PressKeys(d.App.Main(), {VK_MENU, 'C'}));
    EXPECT_EQ(d.App.WaitExit(), 0);
}

// A relative output name means the folder the program was started in, for the first job and the next:
// the job's own current folder (the input folder) changes nothing for it.
TEST_F(DorvaneProgram, RelativeOutputNamesStayInTheStartFolder)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    WriteBytes(In + L"\\data.txt", Text(1000, 9));
    TDorvane d(u"\"" + US(In) + u"\" first.exe setup.exe", US(Base));
    CreateAndSucceed(d);
    EXPECT_TRUE(Exists(Base + L"\\first.exe"));
    EXPECT_FALSE(Exists(In + L"\\first.exe"));
    ASSERT_TRUE(TypeInto(d.Output, u"second.exe"));
    CreateAndSucceed(d);
    EXPECT_TRUE(Exists(Base + L"\\second.exe"));
    EXPECT_FALSE(Exists(In + L"\\second.exe"));
}


// A job ended from outside half way (as by a crash, a power cut or the task manager) leaves its
// self-extractor behind, cut where the engine was writing its entries into it; the same job started
// again packs the folder's own files only, replaces the old output, and removes the leftover: our
// stub with no archive the self-extractor's own search finds.
TEST_F(DorvaneProgram, AKilledJobLeavesNothingThatTheNextJobPacks)
{
    BigTree(In);
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring out = In + L"\\o.exe";
    const WideString args = u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe";
    std::set<std::string> own;
    for (auto& [name, content] : testfiles::TreeOf(In))
        own.insert(name);
    {
        TDorvane first(args);
        CreateAndSucceed(first);
    }
    const std::string oldOutput = ReadAll(out);
    // Half way: the job is pinned where it stands by the cancel question (it holds at its next check,
    // inside the engine's run, which writes into the temporary self-extractor) and the process is ended
    // there. A job that outran the click ended with its output already in place: once more.
    size_t during = 0, left = 0;
    for (int attempt = 0; attempt < 3 && during < 1; ++attempt) {
        const size_t before = TempsBeside(out).size();
        TDorvane killed(args);
        ASSERT_TRUE(Click(killed.Track));
        ASSERT_TRUE(PressKey(killed.App.Main(), VK_END)); // level 9: a job that lasts
        ASSERT_TRUE(Click(killed.Create));
        TBox question = killed.App.WaitBox();
        ASSERT_TRUE(question);
        ASSERT_TRUE(AnswerBox(question, IDYES));
        ASSERT_TRUE(WaitUntil([&] { return killed.Working() && killed.Percent() > 0; }, std::chrono::seconds(300)));
        ASSERT_TRUE(Click(killed.CancelButton()));
        ASSERT_TRUE(killed.App.WaitBox());
        during = TempsBeside(out).size() - before;
        ASSERT_TRUE(TerminateProcess(killed.App.Process(), 1));
        ASSERT_EQ(WaitForSingleObject(killed.App.Process(), 30000), WAIT_OBJECT_0);
        left = TempsBeside(out).size() - before;
    }
    EXPECT_TRUE(ReadAll(out) == oldOutput) << "the old output changed";
    ASSERT_EQ(during, 1u) << "the job's self-extractor, which the engine writes into, while it ran";
    ASSERT_EQ(left, 1u) << "the killed job's self-extractor";

    TDorvane again(args);
    CreateAndSucceed(again, WideFormat(SOverwriteQuery, {US(out)}));
    CheckWithOutsideTools(out);
    EXPECT_EQ(NamesOf(Entries(out)), own);
    EXPECT_TRUE(TempsBeside(out).empty()) << "the unfinished leftover stays";
}

// The old output is left out of its successor by what it is, however the output and the folder are
// named: the folder reached through two drive letters (C: and, through the Linux root, Z:: Wine
// follows no letter that DefineDosDevice or Kaveli maps, and learns of new links among its drives
// only when it starts), the folder's short name, another case.
TEST_F(DorvaneProgram, TheOldOutputIsKnownByWhatItIsNotByItsSpelling)
{
    wchar_t prefix[1024] = {};
    ASSERT_TRUE(GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024)) << "runs under Wine only";
    std::wstring zPrefix = L"Z:" + std::wstring(prefix);
    for (auto& c : zPrefix)
        if (c == L'/')
            c = L'\\';
    const std::wstring top = L"\\dorvane-" + std::to_wstring(GetCurrentProcessId()) + L"-spelling";
    const std::wstring leaf = L"\\input folder of a long name";
    const std::wstring onC = L"C:" + top + leaf, onZ = zPrefix + L"\\drive_c" + top + leaf;
    wintest::RemoveTree(L"C:" + top);
    ASSERT_TRUE(CreateDirectoryW((L"C:" + top).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(onC.c_str(), nullptr));
    struct Remove {
        std::wstring folder;
        ~Remove() { wintest::RemoveTree(folder); }
    } remove{L"C:" + top};
    WriteBytes(onC + L"\\setup.exe", "MZ");
    WriteBytes(onC + L"\\data.txt", Text(3000, 7));
    ASSERT_TRUE(Exists(onZ + L"\\data.txt"));
    wchar_t shortName[MAX_PATH] = {};
    ASSERT_GT(GetShortPathNameW(onC.c_str(), shortName, MAX_PATH), 0u);
    ASSERT_NE(std::wstring(shortName), onC);

    struct Case {
        const char* what;
        std::wstring input, output;
    } cases[] = {
        {"output through the other drive letter", onC, onZ + L"\\o.exe"},
        {"input through the other drive letter", onZ, onC + L"\\o.exe"},
        {"output through the short name", onC, std::wstring(shortName) + L"\\o.exe"},
        {"output in another case", onC, onC + L"\\O.EXE"},
    };
    const std::wstring out = onZ + L"\\o.exe";
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(out, "the old output");
        TDorvane d(u"\"" + US(c.input) + u"\" \"" + US(c.output) + u"\" setup.exe");
        CreateAndSucceed(d, WideFormat(SOverwriteQuery, {US(c.output)}));
        EXPECT_EQ(NamesOf(Entries(out)), (std::set<std::string>{"data.txt", "setup.exe"}));
        CheckWithOutsideTools(out);
        EXPECT_TRUE(TempsBeside(out).empty());
    }
}

// Two programs on one output at once: each job claims a temporary name of its own, so both complete,
// and the output is at every moment a whole self-extractor. The first job is held by its cancel
// question while the second one starts, so that both are surely under way together.
TEST_F(DorvaneProgram, TwoJobsOnOneOutputAtOnce)
{
    BigTree(In);
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring out = Base + L"\\shared.exe";
    const WideString args = u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe";
    TDorvane a(args), b(args);
    // Side by side, as a user would place them (there is no window manager to raise the one clicked).
    RECT r;
    GetWindowRect(a.App.Main(), &r);
    SetWindowPos(b.App.Main(), nullptr, r.right + 10, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(Click(a.Create));
    ASSERT_TRUE(WaitUntil([&] { return a.Working() && a.Percent() > 0; }, std::chrono::seconds(300)));
    ASSERT_TRUE(Click(a.CancelButton()));
    TBox question = a.App.WaitBox();
    ASSERT_TRUE(question);
    ASSERT_TRUE(Click(b.Create));
    ASSERT_TRUE(WaitUntil([&] { return b.Working(); }));
    ASSERT_TRUE(AnswerBox(question, IDNO));
    for (TDorvane* d : {&a, &b}) {
        TBox box = d->App.WaitBox(std::chrono::seconds(300));
        ASSERT_TRUE(box);
        EXPECT_EQ(Str(box.Text), Str(SDone));
        // Reported done: the output is complete, whichever job wrote it last.
        CheckWithOutsideTools(out);
        ASSERT_TRUE(AnswerBox(box, IDOK));
        EXPECT_TRUE(WaitUntil([&] { return d->Idle(); }));
    }
    EXPECT_EQ(NamesOf(Entries(out)).count("part0.txt"), 1u);
    EXPECT_TRUE(TempsBeside(out).empty());
}

// Two programs on one output inside the folder they pack, the second started while the first runs: the
// second's finished self-extractor stands in the folder while the first is still under way, and the
// first, walking the folder after that, leaves it out. The first is held by its cancel question right
// as it starts (Create and Cancel typed ahead); a file made while it is held shows that its walk came
// after the second's output (a job that outran the keys walked before it: once more).
TEST_F(DorvaneProgram, AnOutputThatAppearsDuringTheJobIsNotPacked)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    WriteBytes(In + L"\\data.txt", Text(5000, 10));
    CreateDirectoryW((In + L"\\zzz").c_str(), nullptr);
    const std::wstring out = In + L"\\zzz\\out.exe", late = In + L"\\zzz\\late.txt";
    const WideString args = u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe";
    bool walkedLate = false;
    for (int attempt = 0; attempt < 3 && !walkedLate; ++attempt) {
        SCOPED_TRACE(attempt);
        DeleteFileW(out.c_str());
        DeleteFileW(late.c_str());
        TDorvane first(args), second(args);
        RECT r;
        GetWindowRect(first.App.Main(), &r);
        SetWindowPos(second.App.Main(), nullptr, r.right + 10, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        ASSERT_TRUE(PressChords(first.App.Main(), {{VK_MENU, 'R'}, {VK_MENU, 'C'}}));
        TBox question = first.App.WaitBox();
        ASSERT_TRUE(question);
        ASSERT_EQ(Str(question.Text), Str(SCancelQuery));
        CreateAndSucceed(second);
        EXPECT_EQ(Entries(out).count("zzz/out.exe"), 0u);
        WriteBytes(late, "made while the first job was held");
        ASSERT_TRUE(AnswerBox(question, IDNO));
        FinishesDone(first);
        CheckWithOutsideTools(out);
        const auto entries = Entries(out);
        EXPECT_EQ(entries.count("zzz/out.exe"), 0u) << "the output packed into itself";
        EXPECT_EQ(entries.count("data.txt"), 1u);
        walkedLate = entries.count("zzz/late.txt") == 1;
    }
    EXPECT_TRUE(walkedLate) << "the first job walked the folder before it was held, every time";
    EXPECT_TRUE(TempsBeside(out).empty());
}

// A job under way with its output in the folder another job packs: its temporary files are neither
// packed by the other job nor taken away by it; cancelled, it takes them away itself.
TEST_F(DorvaneProgram, AnotherJobsTemporaryFilesAreNeitherPackedNorTaken)
{
    BigTree(In);
    WriteBytes(In + L"\\setup.exe", "MZ");
    std::set<std::string> own;
    for (auto& [name, content] : testfiles::TreeOf(In))
        own.insert(name);
    const std::wstring inside = In + L"\\inside.exe", other = Base + L"\\other.exe";
    TDorvane a(u"\"" + US(In) + u"\" \"" + US(inside) + u"\" setup.exe");
    TDorvane b(u"\"" + US(In) + u"\" \"" + US(other) + u"\" setup.exe");
    RECT r;
    GetWindowRect(a.App.Main(), &r);
    SetWindowPos(b.App.Main(), nullptr, r.right + 10, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ASSERT_TRUE(Click(a.Track));
    ASSERT_TRUE(PressKey(a.App.Main(), VK_END)); // level 9: a job that lasts
    ASSERT_TRUE(Click(a.Create));
    ASSERT_TRUE(WaitUntil([&] { return a.Working() && a.Percent() > 0; }, std::chrono::seconds(300)));
    ASSERT_TRUE(Click(a.CancelButton()));
    TBox question = a.App.WaitBox();
    ASSERT_TRUE(question);
    const auto held = TempsBeside(inside);
    ASSERT_EQ(held.size(), 1u) << "the held job's self-extractor, which the engine writes into";
    CreateAndSucceed(b);
    EXPECT_EQ(NamesOf(Entries(other)), own);
    EXPECT_EQ(TempsBeside(inside), held);
    ASSERT_TRUE(AnswerBox(question, IDYES));
    EXPECT_TRUE(WaitUntil([&] { return a.Idle(); }));
    EXPECT_TRUE(TempsBeside(inside).empty());
    EXPECT_FALSE(Exists(inside));
}

// Outputs up to the system's path limit: the temporary files beside them fit as well.
TEST_F(DorvaneProgram, OutputsAtThePathLimit)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    WriteBytes(In + L"\\data.txt", Text(5000, 8));
    // A folder of 200 characters, below the limit for folders.
    const std::wstring folder = Base + L"\\" + std::wstring(200 - Base.size() - 1, L'f');
    ASSERT_EQ(folder.size(), 200u);
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    TDorvane d;
    ASSERT_TRUE(TypeInto(d.Input, US(In)));
    ASSERT_TRUE(TypeInto(d.Run, u"setup.exe"));
    for (size_t length : {255u, 259u}) {
        SCOPED_TRACE(length);
        const std::wstring out = folder + L"\\" + std::wstring(length - folder.size() - 5, L'o') + L".exe";
        ASSERT_EQ(out.size(), length);
        ASSERT_TRUE(TypeInto(d.Output, US(out)));
        CreateAndSucceed(d);
        CheckWithOutsideTools(out);
        EXPECT_EQ(NamesOf(Entries(out)), (std::set<std::string>{"data.txt", "setup.exe"}));
        EXPECT_TRUE(TempsBeside(out).empty());
    }
}

// A program at the longest path Create takes, started by the self-extractor from a temporary folder of
// usual length (a user name of 20 characters, as long as the system allows): its full path is then 259
// characters, the most a program is started by, and it is started by that very path.
TEST_F(DorvaneProgram, AProgramAtThePathLimitStartsFromAUsualTemporaryFolder)
{
    const WideString run = WideString(120, u'a') + u"\\" + WideString(66, u'c') + u"\\setup.exe";
    ASSERT_EQ(run.size(), 197u);
    ASSERT_TRUE(CreateDirectoryW((In + L"\\" + std::wstring(120, L'a')).c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW((In + L"\\" + WS(run.substr(0, run.size() - 10))).c_str(), nullptr));
    ASSERT_TRUE(CopyFileW(WS(ExePath(QU_DORVANE_PROBE)).c_str(), (In + L"\\" + WS(run)).c_str(), FALSE));
    WriteBytes(In + L"\\data.txt", Text(2000, 12));
    const std::wstring out = Base + L"\\limit.exe";
    {
        TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" " + run);
        CreateAndSucceed(d);
    }
    const std::wstring user = L"C:\\Users\\dorvane-limit-user20", usual = user + L"\\AppData\\Local\\Temp";
    for (const std::wstring& folder :
         {std::wstring(L"C:\\Users"), user, user + L"\\AppData", user + L"\\AppData\\Local", usual})
        CreateDirectoryW(folder.c_str(), nullptr);
    struct Remove {
        std::wstring folder;
        ~Remove() { wintest::RemoveTree(folder); }
    } remove{user};
    wchar_t tmp[MAX_PATH] = {}, temp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", tmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", temp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", usual.c_str());
    SetEnvironmentVariableW(L"TEMP", usual.c_str());
    const long code = RunSelfExtractor(out);
    SetEnvironmentVariableW(L"TMP", tmp[0] ? tmp : nullptr);
    SetEnvironmentVariableW(L"TEMP", temp[0] ? temp : nullptr);
    EXPECT_EQ(code, 42);
    const TProbe p = ReadProbe();
    ASSERT_FALSE(p.Folder.empty()) << "the program after extraction did not run";
    const std::wstring started = WS(Utf8ToWide(p.Folder)) + L"\\setup.exe";
    EXPECT_EQ(started.size(), 259u) << p.Folder;
    EXPECT_EQ(_wcsnicmp(started.c_str(), usual.c_str(), usual.size()), 0) << p.Folder;
    EXPECT_TRUE(WaitUntil([&] { return !Exists(WS(Utf8ToWide(p.Folder))); })) << p.Folder;
}

// A relative output is checked as the full name it stands for: started in a folder whose name the
// code page can't hold, "rel.exe" is refused at once, and the message shows the name exactly.
TEST_F(DorvaneProgram, ARelativeOutputIsCheckedAsItsFullName)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring start = Base + L"\\in\u03a9";
    CreateDirectoryW(start.c_str(), nullptr);
    TDorvane d(u"\"" + US(In) + u"\" rel.exe setup.exe", US(start));
    ASSERT_TRUE(Click(d.Create));
    TBox box = d.App.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text), Str(WideFormat(SOutputNotInCodePage, {US(start) + u"\\rel.exe"})));
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_EQ(WaitFocus(d.Output), d.Output);
    EXPECT_TRUE(d.Idle());
    EXPECT_TRUE(d.App.NoBox());
    EXPECT_FALSE(Exists(start + L"\\rel.exe"));
    EXPECT_TRUE(TempsBeside(start + L"\\rel.exe").empty());
}

// A folder the user can't write (as a drive's root or Program Files is for most users) ends the job
// at once, and the box gives the system's reason. Under Wine the system's own folder (Linux's /sys)
// stands for it: it refuses new files even to root, whom no permission bits or Windows rights stop.
TEST_F(DorvaneProgram, AFolderThatCantBeWrittenSaysWhyAtOnce)
{
    WriteBytes(In + L"\\setup.exe", "MZ");
    const std::wstring folder = L"Z:\\sys", out = folder + L"\\packed.exe";
    ASSERT_TRUE(Exists(folder));
    const HANDLE probe = CreateFileW((folder + L"\\~qz1").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << "the folder takes new files here";
    const DWORD error = GetLastError();
    ASSERT_NE(error, DWORD(ERROR_FILE_EXISTS));
    wchar_t reason[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, reason, 512, nullptr);
    std::wstring why = reason;
    while (!why.empty() && (why.back() == L'\n' || why.back() == L'\r' || why.back() == L' '))
        why.pop_back();
    ASSERT_FALSE(why.empty());
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    ASSERT_TRUE(Click(d.Create));
    TBox box = d.App.WaitBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(Str(box.Text).rfind(Str(SFailed), 0), 0u) << Str(box.Text);
    EXPECT_NE(box.Text.find(US(out)), WideString::npos) << Str(box.Text);
    EXPECT_NE(box.Text.find(US(why)), WideString::npos) << Str(box.Text) << " / " << Str(US(why));
    ASSERT_TRUE(AnswerBox(box, IDOK));
    EXPECT_TRUE(WaitUntil([&] { return d.Idle(); }));
    EXPECT_TRUE(d.App.NoBox());
    EXPECT_FALSE(Exists(out));
}

// What jobs ended half-way left under our temporary names (a self-extractor cut short, the stub alone,
// an empty file, one of an earlier build) is never packed, in whatever folder of the input it lies,
// and stays where it is when the output is elsewhere; nor is a whole self-extractor kept under such
// a name. A user's file of such a name and other content is packed as any other.
TEST_F(DorvaneProgram, LeftoversAreNeverPackedWhereverTheyLie)
{
    SmallTree();
    const std::wstring first = Base + L"\\first.exe", out = Base + L"\\out\\packed.exe";
    CreateDirectoryW((Base + L"\\out").c_str(), nullptr);
    {
        TDorvane d(u"\"" + US(In) + u"\" \"" + US(first) + u"\" setup.exe");
        CreateAndSucceed(d);
    }
    const std::string whole = ReadAll(first);
    std::string earlierBuild = whole.substr(0, 70000);
    const size_t pe = size_t(uint8_t(whole[0x3C])) | size_t(uint8_t(whole[0x3D])) << 8;
    earlierBuild[pe + 8] ^= 0x5A; // the link date, which differs from build to build
    const std::map<std::wstring, std::string> planted = {
        {L"\\~qz1", whole.substr(0, 70000)},
        {L"\\docs\\~qz2", whole.substr(0, 9000)},
        {L"\\docs\\deep\\~QZ3", ""},
        {L"\\\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac\\~qz4", earlierBuild},
        {L"\\docs\\~qz5", whole},
    };
    const auto own = testfiles::TreeOf(In);
    for (auto& [name, content] : planted)
        WriteBytes(In + name, content);
    WriteBytes(In + L"\\docs\\~qz7", "a user's own notes");
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    CreateAndSucceed(d);
    CheckWithOutsideTools(out);
    std::set<std::string> expected = FilesOf(own);
    expected.insert("docs/~qz7");
    EXPECT_EQ(FilesOf(Entries(out)), expected);
    for (auto& [name, content] : planted)
        EXPECT_TRUE(ReadAll(In + name) == content) << Str(US(name));
    EXPECT_TRUE(TempsBeside(out).empty());
}

// Beside the output only what is surely a job's leftover goes: not a link of our name to a
// self-extractor elsewhere (nor what it leads to), not a second name of a file elsewhere, not a whole
// self-extractor a user kept so; an unfinished one goes. None of them is packed.
TEST_F(DorvaneProgram, BesideTheOutputOnlyWhatIsSurelyOursGoes)
{
    SmallTree();
    const std::wstring first = Base + L"\\first.exe", out = In + L"\\packed.exe";
    const std::wstring elsewhere = Base + L"\\elsewhere";
    CreateDirectoryW(elsewhere.c_str(), nullptr);
    {
        TDorvane d(u"\"" + US(In) + u"\" \"" + US(first) + u"\" setup.exe");
        CreateAndSucceed(d);
    }
    const std::string whole = ReadAll(first), cut = whole.substr(0, 70000);
    const auto own = testfiles::TreeOf(In);
    WriteBytes(elsewhere + L"\\linked.exe", cut);
    WriteBytes(elsewhere + L"\\second.exe", cut);
    std::string output;
    ASSERT_EQ(RunHost("ln -s '" + HostOf(elsewhere) + "/linked.exe' '" + HostOf(In) + "/~qz1'", output, Host), 0) << output;
    ASSERT_TRUE(CreateHardLinkW((In + L"\\~qz2").c_str(), (elsewhere + L"\\second.exe").c_str(), nullptr));
    WriteBytes(In + L"\\~qz3", whole);
    WriteBytes(In + L"\\~QZ4", whole);
    WriteBytes(In + L"\\~qz5", cut);
    TDorvane d(u"\"" + US(In) + u"\" \"" + US(out) + u"\" setup.exe");
    CreateAndSucceed(d);
    CheckWithOutsideTools(out);
    std::set<std::string> expected = FilesOf(own);
    EXPECT_EQ(FilesOf(Entries(out)), expected);
    EXPECT_EQ(RunHost("test -L '" + HostOf(In) + "/~qz1'", output, Host), 0) << "the link is gone";
    EXPECT_TRUE(ReadAll(elsewhere + L"\\linked.exe") == cut) << "what the link leads to changed";
    EXPECT_TRUE(ReadAll(In + L"\\~qz2") == cut);
    EXPECT_TRUE(ReadAll(elsewhere + L"\\second.exe") == cut);
    EXPECT_TRUE(ReadAll(In + L"\\~qz3") == whole);
    EXPECT_TRUE(ReadAll(In + L"\\~QZ4") == whole);
    EXPECT_FALSE(Exists(In + L"\\~qz5"));
    EXPECT_EQ(TempsBeside(out).size(), 4u);
    RunHost("rm -f '" + HostOf(In) + "/~qz1'", output, Host);
}

} // namespace
