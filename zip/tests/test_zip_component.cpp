// Worker core dispatch, engine callback answers and the component facade's roads.
#include "zip/ZipMstr.h"

#include "zip/ZMMsgStr.h"
#include "zip/ZMXcpt.h"
#include "zip/ZipSFX.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <string>
#include <vector>

namespace {

#ifdef _WIN32
const char* const NoFixedDrive = "R:\\tmp"; // a letter Wine does not have
#else
const char* const NoFixedDrive = "/no/such/place";
#endif

using Log = std::vector<std::string>;

// Records every event of a worker's table as one line.
void Record(TZMEventTable& ev, Log& log)
{
    // The handlers hold a reference to the log, so it has to live as long as the table can still
    // fire. This one leaves the abort flag alone, so recording never cancels a run. Events not set
    // here, such as OnZipDialog and OnPasswordError, stay as they were.
    ev.OnCheckTerminate = [&log](TCustomZipMaster*, bool&) { log.push_back("check"); };
    ev.OnItemProgress = [&log](TCustomZipMaster*, const AnsiString& item, uint32_t size, int32_t pc) {
        log.push_back("item " + item + " " + std::to_string(size) + " " + std::to_string(pc));
    };
    ev.OnMessage = [&log](TCustomZipMaster*, int32_t code, const AnsiString& text) {
        log.push_back("msg " + std::to_string(code) + " " + text);
    };
    ev.OnProgress = [&log](TCustomZipMaster*, ProgressType t, const AnsiString& name, int64_t size) {
        log.push_back("prog " + std::to_string(t) + " " + name + " " + std::to_string(size));
    };
    ev.OnProgressDetails = [&log](TCustomZipMaster*, TProgressDetails& d) {
        log.push_back("details " + std::to_string(d.ProgType));
    };
    ev.OnTick = [&log](TCustomZipMaster*) { log.push_back("tick"); };
    ev.OnTotalProgress = [&log](TCustomZipMaster*, int64_t size, int32_t pc) {
        log.push_back("total " + std::to_string(size) + " " + std::to_string(pc));
    };
}

// ---- worker core ----

TEST(ZipCore, ReportsBecomeEventsInTheirFixedOrder)
{
    TZMCore c(nullptr);
    Log log;
    Record(c.Events, log);
    // The order of the reports matters, since later ones draw on what earlier ones stored.
    // Progress of 100 is measured against the item size 400 and the total 1000, giving 25 and 10
    // percent, and the item line shows "a.txt" although this report carries no name. The end of a
    // batch is marked by 101 percent. For the extra item, 1 of 3 gives 33. Each report closes with
    // the terminate check, so a handler can cancel after any of them.
    c.DispatchReport(zrItemCount, 0, "", 2);
    c.DispatchReport(zrTotalSize, 0, "", 1000);
    c.DispatchReport(zrNewItem, 0, "a.txt", 400);
    c.DispatchReport(zrProgress, 0, "", 100);
    c.DispatchReport(zrTick, 0, "", 0);
    c.DispatchReport(zrEndOfBatch, 0, "", 0);
    c.DispatchReport(zrNewExtra, 9, "x", 3);
    c.DispatchReport(zrExtraProgress, 9, "", 1);
    c.DispatchReport(zrCheckTerminate, 0, "", 0);
    const Log want = {"details 3", "prog 3  2", "check",                                    // item count
                      "details 4", "prog 4  1000", "check",                                 // total size
                      "prog 0 a.txt 400", "details 0", "item a.txt 400 0", "check",         // new item
                      "prog 1  100", "details 1", "item a.txt 100 25", "total 1000 10", "check",
                      "tick", "check",
                      "prog 2  0", "details 2", "item  0 101", "total 0 101", "check",   // end of batch
                      "prog 5 x 3", "details 5", "item " + MessageText(11409) + " 3 0", "check",
                      "prog 6 " + MessageText(11409) + " 1", "details 6", "item " + MessageText(11409) + " 3 33",
                      "check", "check"};
    EXPECT_EQ(log, want);
}

TEST(ZipCore, PercentagesAtTheirEdges)
{
    // A finished item must show exactly 100 at both neighbouring sizes.
    TProgDetails d;
    d.ItemSize = 214747;
    d.ItemPosition = 214747;
    EXPECT_EQ(d.ItemPerCent(), 100u);
    d.ItemSize = 214748;
    d.ItemPosition = 214748;
    EXPECT_EQ(d.ItemPerCent(), 100u);
    d.ItemPosition = 0;
    EXPECT_EQ(d.ItemPerCent(), 0u);
    EXPECT_EQ(d.TotalPerCent(), 0);
    // TotalSize has not been set yet, so a position alone must give 0 and not lead to a division
    // by zero. Once the size is 10, position 5 gives 50.
    d.TotalPosition = 5;
    EXPECT_EQ(d.TotalPerCent(), 0);
    d.TotalSize = 10;
    EXPECT_EQ(d.TotalPerCent(), 50);
    d.TotalPosition = 0;
    EXPECT_EQ(d.TotalPerCent(), 0);
}

TEST(ZipCore, MessagesSetTheErrorStateByTheirCode)
{
    TZMCore c(nullptr);
    Log log;
    Record(c.Events, log);
    c.ErrorCode = 0;
    c.DispatchReport(zrMessage, 0, "info", 0);
    EXPECT_EQ(c.ErrorCode, 0);
    EXPECT_EQ(c.ErrorMessage, "");
    // ErrorCode takes the low byte as a signed value, so 0xFF becomes -1, while FullErrorCode
    // keeps the whole number, 4863 in decimal. A message logs two lines, itself and the check, so
    // the second message sits at index 2 and the third at index 4.
    c.DispatchReport(zrMessage, 0x12FF, "bad", 0);
    EXPECT_EQ(c.ErrorCode, -1);
    EXPECT_EQ(c.FullErrorCode, 0x12FF);
    EXPECT_EQ(log[2], "msg 4863 bad");
    // With a handler error pending, the text that came with the abort is replaced by message 10113
    // built around that error, both in ErrorMessage and in the event. The low byte of 0x109 gives
    // code 9.
    c.HandlerError = " #1 \"boom\"";
    c.DispatchReport(zrMessage, 0x109, "aborted", 0);
    EXPECT_EQ(c.ErrorCode, 9);
    EXPECT_EQ(c.ErrorMessage, MessageTextFmt(10113, {c.HandlerError}));
    EXPECT_EQ(log[4], "msg 265 " + c.ErrorMessage);
}

TEST(ZipCore, CheckTerminateCancelsAndCannotUncancel)
{
    TZMCore c(nullptr);
    bool answer = true;
    bool seen = false;
    // The handler receives the current cancel state in abort and may change it. The second tick
    // therefore sees true, and its answer of false must not clear the flag again.
    c.Events.OnCheckTerminate = [&](TCustomZipMaster*, bool& abort) {
        seen = abort;
        abort = answer;
    };
    c.DispatchReport(zrTick, 0, "", 0);
    EXPECT_TRUE(c.CancelFlag);
    answer = false;
    c.DispatchReport(zrTick, 0, "", 0);
    EXPECT_TRUE(seen);
    EXPECT_TRUE(c.CancelFlag);
    // Suppressed: no event, no check.
    seen = false;
    c.ReportsSuppressed = true;
    // The flag has to be cleared by hand, since it would otherwise still be set from before. The
    // handler would now answer true, so a flag that stays false shows that it was not asked.
    c.CancelFlag = false;
    answer = true;
    c.DispatchReport(zrTick, 0, "", 0);
    EXPECT_FALSE(c.CancelFlag);
}

TEST(ZipCore, NumberedMessagesAndExceptionsReachOnMessage)
{
    TZMCore c(nullptr);
    Log log;
    Record(c.Events, log);
    // No dialog may open during the test, so the worker runs unattended and the messages go to
    // OnMessage alone. Unlike dispatched reports, these calls log no terminate check, which is why
    // the expected log has just two lines.
    c.Unattended = true;
    c.ReportException(EZipMaster::CreateNumber(10102, true));
    EXPECT_EQ(c.ErrorCode, 10102);
    c.ReportNumberedMessage(10203, " more");
    EXPECT_EQ(c.ErrorCode, 10203);
    EXPECT_EQ(log, (Log{"msg 10102 " + MessageText(10102), "msg 10203 " + MessageText(10203) + " more"}));
    c.Verbose = true;
    c.MarkReentry();
    EXPECT_EQ(log[2], "msg 0 Re-entry");
}

TEST(ZipCore, UnattendedWithoutHandlerStillKeepsTheErrorCode)
{
    TZMCore c(nullptr);
    c.Unattended = true;
    c.ErrorCode = 0;
    // With neither a handler nor a dialog to show the message, the error code is the one trace
    // left for the caller.
    c.ReportNumberedMessage(10101, "");
    EXPECT_EQ(c.ErrorCode, 10101);
}

TEST(ZipCore, TempFolderMustBeOnAFixedDrive)
{
    TZMCore c(nullptr);
    c.SetTempFolder("/tmp");
    EXPECT_EQ(c.TempFolder, "/tmp");
    // The refused folder must not replace the old one, so the value set before the throw is still
    // there afterwards.
    EXPECT_THROW(c.SetTempFolder(NoFixedDrive), EZipMaster);
    EXPECT_EQ(c.TempFolder, "/tmp");
    // Empty arguments fall back to defaults: the name starts with "zip", ends in ".zip" and lies
    // in the temp folder set above. The check of the prefix looks just behind the last delimiter
    // of either kind.
    AnsiString t = c.NewTempFileName("", "");
    EXPECT_EQ(t.substr(t.size() - 4), ".zip");
    EXPECT_EQ(t.substr(0, 4), "/tmp");
    EXPECT_EQ(t.substr(t.find_last_of("\\/") + 1, 3), "zip");
}

TEST(ZipCore, OutsideTheMainThreadNoCursorNoDialog)
{
    TZMCore c(nullptr);
    c.Starting();
    EXPECT_FALSE(c.NotMainThread);
    // The thread is joined before the flag is read, so the two threads never touch the worker at
    // the same time.
    std::thread([&] { c.Starting(); }).join();
    EXPECT_TRUE(c.NotMainThread); // found by itself, never cleared by Starting
    c.Starting();
    EXPECT_TRUE(c.NotMainThread);
    // Off the main thread the cursor is left alone, and the depth stays 0 because nothing was
    // begun that would have to be undone.
    c.BeginWaitCursor();
    EXPECT_EQ(c.CursorDepth, 0);
    // Attended, but off the main thread: the error reaches OnMessage, no dialog waits for an answer.
    c.Unattended = false;
    Log log;
    Record(c.Events, log);
    c.ReportException(EZipMaster::CreateNumber(10102, true));
    AnsiString text = "question";
    // The question is answered with 2 at once, although the buttons offer just Yes and No, and it
    // leaves no line in the log. A caller has to take this value as neither of the two.
    EXPECT_EQ(c.AskUser("t", text, zmtConfirmation, MsgDlgButton(mbYes) | MsgDlgButton(mbNo)), 2);
    EXPECT_EQ(log, (Log{"msg 10102 " + MessageText(10102)}));
}

TEST(ZipCore, DialogEventAnswersInsteadOfTheDialog)
{
    TZMCore c(nullptr);
    c.Unattended = false;
    c.Verbose = true;
    AnsiString seenTitle;
    // The handler works through references: the text it writes comes back in the caller's
    // variable, and the result it sets becomes the return value of AskUser.
    c.Events.OnZipDialog = [&](TCustomZipMaster*, const AnsiString& title, AnsiString& msg, int32_t& result,
                               TMsgDlgButtons) {
        seenTitle = title;
        msg = "answer";
        result = 6;
    };
    AnsiString text = "ask";
    // The context number is added to the dialog kind and travels in the same argument. With
    // Verbose on, it is taken out again and appended to the title as "(10005)".
    EXPECT_EQ(c.AskUser("Title", text, zmtConfirmation + 10005, MsgDlgButton(mbYes)), 6);
    EXPECT_EQ(text, "answer");
    EXPECT_EQ(seenTitle, "Title   (10005)");
}

// ---- engine callback ----

struct CallbackTest : ::testing::Test {
    // The test plays the engine: it fills R, calls ZipCallback with W as the context and reads the
    // answer from the same record. MsgP points at Name, so a test that rewrites Name changes what
    // the callback reads without touching R.
    TZMWorker W{nullptr};
    TZipCallbackRecord R{};
    Log L;
    char Name[64] = "dir/file.txt";

    void SetUp() override
    {
        W.Unattended = true;
        R.MsgP = Name;
        R.IsZip = 1;
    }
    int32_t Call(int action)
    {
        // The callback may have overwritten the action code with its reply, so it is set anew for
        // each call. The other fields, Reply and Arg1 among them, carry over from the call before
        // unless the test resets them.
        R.ActionCode = action;
        return ZipCallback(&W, &R);
    }
};

TEST_F(CallbackTest, ProgressAndActionCodeUpperBitsIgnored)
{
    Record(W.Events, L);
    // The total size report logs three lines, so the first line of the new item is found at index
    // 3. Its name arrives with the slash turned into a backslash.
    R.In.Size = 0;
    Call(caTotalSize);
    R.In.Size = 50;
    R.In.Written = 77;
    EXPECT_EQ(Call(caNewItem), 0);
    // For progress the size field carries the position in the item, which is why 10 ends up in
    // ItemPosition.
    R.In.Size = 10;
    EXPECT_EQ(Call(66), 0); // 0x42 is progress
    EXPECT_EQ(W.Details->BytesWritten, 77);
    EXPECT_EQ(W.Details->ItemPosition, 10u);
    EXPECT_EQ(L[3], "prog 0 dir\\file.txt 50");
    // Abort handle: stored, nothing fired.
    L.clear();
    R.Arg1 = 1234;
    Call(caAbortHandle);
    EXPECT_EQ(W.AbortHandle, 1234u);
    EXPECT_TRUE(L.empty());
}

TEST_F(CallbackTest, DorvaneSetUpLeavesQuestionsUnanswered)
{
    int checks = 0;
    Log msgs;
    W.Events.OnCheckTerminate = [&](TCustomZipMaster*, bool&) { ++checks; };
    W.Events.OnMessage = [&](TCustomZipMaster*, int32_t code, const AnsiString& t) {
        msgs.push_back(std::to_string(code) + " " + t);
    };
    W.Events.OnTotalProgress = [](TCustomZipMaster*, int64_t, int32_t) {};
    for (int a : {caSetAddName, caCRCError, caOverwrite, caFileComment, caFileExtra, caSetExtName}) {
        TZipCallbackRecord before{};
        // A cleared record in each round keeps an earlier reply from passing for a new one.
        // Clearing also drops the name pointer, so it has to be set again. An unchanged action
        // code and an empty Reply are how the engine learns that nobody answered; the terminate
        // check still runs once per question.
        R = before;
        R.MsgP = Name;
        R.IsZip = 1;
        Call(a);
        EXPECT_EQ(R.ActionCode, a) << a;
        EXPECT_EQ(R.Reply[0], '\0') << a;
    }
    EXPECT_EQ(checks, 6);
    // The message goes out under code 10125 but with the text of 10126, and the 3 given here
    // appears in it as 2.
    R.In.Arg2 = 3;
    Call(caSkipped);
    EXPECT_EQ(msgs.back(), "10125 " + MessageTextFmt(10126, {"dir\\file.txt", 2}));
    // A password request is the exception: without a handler it is refused outright, the count in
    // Arg1 drops from 4 to 0, and message 10150 is sent.
    R.Arg1 = 4;
    Call(caPassword);
    EXPECT_EQ(R.ActionCode, DZ_REPLY_NO);
    EXPECT_EQ(R.Arg1, 0);
    EXPECT_EQ(msgs.back().substr(0, 6), "10150 ");
}

TEST_F(CallbackTest, PasswordReplyIsCutAndRepeatCountCapped)
{
    // The handler gives more than the record accepts: 100 characters are cut to 80 and a count of
    // 20 to 15. That strlen finds 80 also shows the reply is terminated right after the cut.
    W.Events.OnPasswordError = [](TCustomZipMaster*, bool zip, AnsiString& pw, const AnsiString& f, uint32_t& n,
                                  TMsgDlgBtn&) {
        pw.assign(100, 'p');
        n = 20;
    };
    R.Arg1 = 1;
    Call(caPassword);
    EXPECT_EQ(R.ActionCode, DZ_REPLY_YES);
    EXPECT_EQ(std::strlen(R.Reply), 80u);
    EXPECT_EQ(R.Arg1, 15);
}

TEST_F(CallbackTest, ExtNameMustChangeAndKeepItsKind)
{
    std::strcpy(Name, "folder/");
    AnsiString give = "other";
    W.Events.OnSetExtName = [&](TCustomZipMaster*, AnsiString& n, bool& changed) {
        n = give;
        changed = true;
    };
    // The entry is a folder, as its trailing slash tells. "other" has no delimiter at the end and
    // would turn it into a file, and "folder\" is the old name with its slash turned, so both are
    // dropped and the action code stays. "renamed\" is new and still a folder, so it is accepted.
    Call(caSetExtName);
    EXPECT_EQ(R.ActionCode, caSetExtName);
    give = "folder\\";
    Call(caSetExtName);
    EXPECT_EQ(R.ActionCode, caSetExtName);
    give = "renamed\\";
    Call(caSetExtName);
    EXPECT_EQ(R.ActionCode, DZ_REPLY_YES);
    EXPECT_STREQ(R.Reply, "renamed\\");
}

TEST_F(CallbackTest, ExtraDataInlineUpTo511BytesElsePointer)
{
    // The handler captures n by reference, so changing it between the calls changes the length of
    // the data it returns.
    size_t n = 511;
    W.Events.OnFileExtra = [&](TCustomZipMaster*, const AnsiString&, AnsiString& data, bool& changed) {
        data.assign(n, 'e');
        changed = true;
    };
    R.Arg1 = 0;
    Call(caFileExtra);
    EXPECT_EQ(R.Arg1, 511);
    EXPECT_EQ(R.Reply[510], 'e');
    n = 512;
    R.Arg1 = 0;
    Call(caFileExtra);
    EXPECT_EQ(R.Arg1, 512);
    // At 512 bytes the data no longer goes into Reply; the record points into the worker's own
    // buffer instead. The engine must not free it, and the pointer holds only as long as
    // FExtraData is left unchanged.
    EXPECT_EQ(R.In.MsgP2, W.FExtraData.data());
}

TEST_F(CallbackTest, ThrowingHandlerNeverReachesTheEngine)
{
    W.Events.OnProgress = [](TCustomZipMaster*, ProgressType, const AnsiString&, int64_t) {
        throw EConvertError("first");
    };
    EXPECT_EQ(Call(caNewItem), DZ_CALLBACK_HANDLER_ERROR);
    EXPECT_EQ(W.HandlerError, " #1 \"first\"");
    EXPECT_TRUE(W.CancelFlag);
    // An int has no common base with the exception classes, so the callback has to catch
    // everything. The second fault must not overwrite the text of the first, which is the one that
    // explains the cancel.
    W.Events.OnProgress = [](TCustomZipMaster*, ProgressType, const AnsiString&, int64_t) { throw 42; };
    EXPECT_EQ(Call(caNewItem), DZ_CALLBACK_HANDLER_ERROR);
    EXPECT_EQ(W.HandlerError, " #1 \"first\"");
}

TEST_F(CallbackTest, CancelAnswerAndSuppressedWorker)
{
    W.Events.OnCheckTerminate = [](TCustomZipMaster*, bool& abort) { abort = true; };
    EXPECT_EQ(Call(caTick), 1);
    // Once set, the flag stays, so it is cleared before the second half. The suppressed worker
    // then returns 0, although the handler would still ask to abort.
    W.CancelFlag = false;
    W.ReportsSuppressed = true;
    EXPECT_EQ(Call(caTick), 0);
    EXPECT_FALSE(W.CancelFlag);
}

// ---- facade ----

struct FacadeTest : ::testing::Test {
    TZipMaster Z;
    Log Msgs;
    void SetUp() override
    {
        // Unattended keeps the facade from opening a dialog that would block the test. The sender
        // check makes sure handlers are given the facade itself.
        Z.Unattended = true;
        Z.SetOnMessage([this](TCustomZipMaster* s, int32_t code, const AnsiString& t) {
            EXPECT_EQ(s, &Z);
            Msgs.push_back(std::to_string(code) + " " + t);
        });
    }
};

TEST_F(FacadeTest, RefusalsAreReportedNotSilent)
{
    Z.SetActive(false);
    EXPECT_EQ(Z.AddFiles(), -255);
    ASSERT_EQ(Msgs.size(), 1u);
    EXPECT_EQ(Msgs[0].substr(0, 5), "-255 ");
    // The component is still inactive here, so -256 also shows that the design-time refusal is
    // tested before the inactive one.
    Z.Designing = true;
    EXPECT_EQ(Z.AddFiles(), -256);
    EXPECT_EQ(Msgs.back().substr(0, 5), "-256 ");
}

TEST_F(FacadeTest, CheckPhaseFaultsInTheirOrder)
{
    // Each row sets up one fault: an empty file list, an option that is refused, or a missing zip
    // name. The code must come back both as the return value and as the one message sent.
    struct C {
        AddOpts Opts;
        bool Spec;
        const char* Name;
        int32_t Code;
    } cases[] = {{0, false, "a.zip", 10301},
                 {AddOpt(AddDiskSpanErase), true, "a.zip", 11048},
                 {AddOpt(AddEncrypt), true, "a.zip", 10302},
                 {0, true, "", 10102}};
    for (auto& c : cases) {
        Msgs.clear();
        Z.AddOptions = c.Opts;
        Z.FSpecArgs = c.Spec ? TStrings{"*.*"} : TStrings{};
        // The name is changed while inactive, so that no listing runs in between. Activation has
        // to follow, since AddFiles would otherwise be refused with -255 before it reaches these
        // checks.
        Z.SetActive(false);
        Z.SetZipFileName(c.Name);
        Z.SetActive(true);
        EXPECT_EQ(Z.AddFiles(), c.Code);
        ASSERT_EQ(Msgs.size(), 1u) << c.Code;
        EXPECT_EQ(Msgs[0], std::to_string(c.Code) + " " + MessageText(c.Code));
        // A fault before the engine keeps the file list.
        EXPECT_EQ(Z.FSpecArgs.size(), c.Spec ? 1u : 0u);
    }
}

TEST_F(FacadeTest, MissingEngineIsAnError)
{
    // The list must not be empty, or the run would end with 10301 instead of getting as far as the
    // engine.
    Z.FSpecArgs = {"*.*"};
    Z.DLLDirectory = "/nonexistent";
    // A name of its own: the add creates and deletes it to probe the folder, and another run may be probing too.
    Z.SetZipFileName("/tmp/zipmaster_missing_engine_" + std::to_string(std::random_device{}()) + ".zip");
    int32_t r = Z.AddFiles();
    EXPECT_EQ(r, 10650);
    ASSERT_FALSE(Msgs.empty());
    EXPECT_EQ(Msgs.back().substr(0, 6), "10650 ");
}

TEST_F(FacadeTest, EngineWishedLoadedButMissing)
{
    Z.DLLDirectory = "/nonexistent";
    Z.SetDll_Load(true);
    // The setter records a wish, while the getter tells whether the engine is really loaded, so
    // the two differ here.
    EXPECT_FALSE(Z.Dll_Load());
    ASSERT_FALSE(Msgs.empty());
    EXPECT_EQ(Msgs.back().substr(0, 6), "10650 ");
    EXPECT_FALSE(Z.Busy);
    // The wish stays, so every run asks for the engine again and reports it missing.
    Msgs.clear();
    // The file list is empty, yet the answer is 10650 and not 10301: with the wish set, loading
    // the engine comes before the check of the list.
    EXPECT_EQ(Z.AddFiles(), 10650);
}

TEST_F(FacadeTest, ReentryFromAHandlerIsRefused)
{
    Z.Verbose = true;
    int32_t inner = 0;
    bool once = false;
    Z.SetOnMessage([&](TCustomZipMaster*, int32_t code, const AnsiString& t) {
        Msgs.push_back(std::to_string(code) + " " + t);
        if (!once) {
            // Set before the inner call, because its refusal sends messages through this same
            // handler and would otherwise recurse without end.
            once = true;
            inner = Z.AddFiles();
            Z.SetActive(false); // recorded, applied at the end of the run
            EXPECT_TRUE(Z.Active());
            Z.SetZipFileName("other.zip");
        }
    });
    // The empty file list ends the outer run with 10301, and the handler starts the inner one from
    // its first message. So index 0 belongs to the outer run, and the mark and the refusal of the
    // inner one follow. The deferred SetActive(false) takes effect afterwards, but the name set
    // during the run is not kept.
    EXPECT_EQ(Z.AddFiles(), 10301);
    EXPECT_EQ(inner, -255);
    EXPECT_EQ(Msgs[1], "0 Re-entry");
    EXPECT_EQ(Msgs[2].substr(0, 5), "-255 ");
    EXPECT_FALSE(Z.Active());
    EXPECT_EQ(Z.ZipFileName(), "");
}

TEST_F(FacadeTest, UnexpectedExceptionBecomesMinusNine)
{
    int calls = 0;
    Z.SetOnMessage([&](TCustomZipMaster*, int32_t code, const AnsiString& t) {
        Msgs.push_back(std::to_string(code) + " " + t);
        // Only the first message throws, so the report of the failure itself, sent through the
        // same handler with code -9, can get through. Busy must be cleared on this path too, or
        // later runs would be refused.
        if (++calls == 1)
            throw EConvertError("handler broke");
    });
    EXPECT_EQ(Z.AddFiles(), -9);
    EXPECT_EQ(Msgs.back(), "-9 handler broke");
    EXPECT_FALSE(Z.Busy);
}

TEST_F(FacadeTest, TempDirOnNoFixedDriveRefusesTheRun)
{
    Z.TempDir = NoFixedDrive;
    // The file list is empty as well, so getting 11051 and not 10301 shows that the temp folder is
    // checked first.
    EXPECT_EQ(Z.AddFiles(), 11051);
    EXPECT_EQ(Msgs.back(), "11051 " + MessageTextFmt(11051, {NoFixedDrive}));
    EXPECT_FALSE(Z.Busy);
}

TEST_F(FacadeTest, PropertiesReadBackAsStored)
{
    Z.SetPasswordReqCount(20);
    EXPECT_EQ(Z.PasswordReqCount(), 15u);
    // A leading control byte is not part of the text: it is taken off and turned into message
    // flags, 36 for 2 and 65 for 1. A plain text sets the flags back to 0, so those of an earlier
    // message do not linger.
    Z.SetSFXMessage(AnsiString("\x02") + "Go on?");
    EXPECT_EQ(Z.SFXMessage(), "Go on?");
    EXPECT_EQ(Z.SFX->MessageFlags, 36u);
    Z.SetSFXMessage(AnsiString("\x01") + "Note");
    EXPECT_EQ(Z.SFX->MessageFlags, 65u);
    Z.SetSFXMessage("Plain");
    EXPECT_EQ(Z.SFX->MessageFlags, 0u);
    // Setting the version has no effect; the fixed value is read back.
    Z.SetVersion("x");
    EXPECT_EQ(Z.Version(), "1.79.08.02");
    EXPECT_EQ(Z.AddStoreSuffixes, 0x07FBFFFFu);
    EXPECT_EQ(Z.Language(), "US: default");
    // The facade's overwrite mode is translated into the one the SFX part uses.
    Z.SetSFXOverWriteMode(OvrAlways);
    EXPECT_EQ(Z.SFX->OverwriteMode, somOverwrite);
}

TEST_F(FacadeTest, ActivationRunsTheDeferredListingOnce)
{
    int updates = 0;
    // The event counts listings. Setting the name while inactive only leaves one pending,
    // activation runs it, and a second activation finds nothing left to do. The update fires even
    // though the file does not exist.
    Z.SetOnDirUpdate([&](TCustomZipMaster*) { ++updates; });
    Z.SetActive(false);
    Z.SetZipFileName("/tmp/zipmaster-no-such.zip");
    EXPECT_EQ(updates, 0);
    Z.SetActive(true);
    EXPECT_EQ(updates, 1);
    Z.SetActive(true);
    EXPECT_EQ(updates, 1);
}

} // namespace
