#include "dorvane/app/Main.h"

#include "dorvane/FieldRules.h"
#include "dorvane/Res.h"

#include "controls/xWindows.h"
#include "ui/SysLibs.h"
#include "rtl/Platform.h"

namespace {

// An existing output can be replaced once the job is done: not read-only, and no other program holds
// it in a way that keeps it from being deleted. Nothing is changed here.
bool CanReplace(const WideString& name)
{
    const int32_t attr = Platform::FileGetAttr(name);
    if (attr == -1 || (attr & Platform::faReadOnly))
        return false;
    HANDLE h = CreateFileW(W(name), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(h);
    return true;
}

// The engine's folder walk reaches the program: every folder on the way is a real folder (folder
// links and junctions are not entered) and the name is a file, not the output being replaced.
bool ArchiveHoldsRunFile(const WideString& input, const WideString& run, const WideString& output)
{
    WideString path = input;
    size_t start = 0;
    while (true) {
        const size_t end = run.find_first_of(u"\\/", start);
        const WideString part = run.substr(start, end == WideString::npos ? WideString::npos : end - start);
        if (!part.empty() && part != u".")
            path = JoinFolder(path, part);
        if (end == WideString::npos)
            break;
        const int32_t attr = Platform::FileGetAttr(path);
        if (attr == -1 || !(attr & Platform::faDirectory) || (attr & FILE_ATTRIBUTE_REPARSE_POINT))
            return false;
        start = end + 1;
    }
    if (!Platform::FileExists(path))
        return false;
    const WideString full = Platform::ExpandFileName(path);
    return CompareStringOrdinal(W(full), int(full.size()), W(output), int(output.size()), TRUE) != CSTR_EQUAL;
}

bool InCodePage(const WideString& name) { return WideToAnsiExact(name).has_value(); }


} // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TxMainForm(AOwner)
{
    SetCaption(SAppTitle);
    AboutInfo = {SAppTitle, u"v1.3", u"Utility to create self extracting archives", u"Copyright \u00A9 Quentara"};

    gbParam = CaptionedGroup(this, 8, 6, 369, 204, u" Parameters ");

    std::tie(Label1, edtInput) =
        PathRow(gbParam, 8, 17, 353, u"&Input Folder:", [this](TObject* s) { edtInputButtonClick(s); });

    std::tie(Label4, edtOutput) =
        PathRow(gbParam, 8, 63, 353, u"&Output SFX File:", [this](TObject* s) { edtOutputButtonClick(s); });

    Label3 = FieldLabel(gbParam, 8, 109, 353, u"&Run After Extraction:");
    edtRun = new TEdit(gbParam);
    edtRun->SetBounds(8, 126, 353, 21);
    edtRun->SetParent(gbParam);

    Label7 = FieldLabel(gbParam, 8, 156, 105, u"Compression &Level:");
    Label7->SetAutoSize(true); // the whole caption, whatever the font
    lblLevel = FieldLabel(gbParam, 120, 156, 33, u"5");
    Label8 = new TLabel(gbParam);
    Label8->SetBounds(8, 175, 6, 13);
    Label8->SetCaption(u"0");
    Label8->SetParent(gbParam);
    Label9 = new TLabel(gbParam);
    Label9->SetBounds(355, 175, 6, 13);
    Label9->SetCaption(u"9");
    Label9->SetParent(gbParam);

    trkCompression = new TTrackBar(gbParam);
    trkCompression->SetBounds(16, 174, 337, 23);
    trkCompression->SetRange(0, 9);
    trkCompression->SetThumbLength(15);
    trkCompression->SetPosition(5);
    trkCompression->OnChange = [this](TObject* s) { trkCompressionChange(s); };
    trkCompression->SetParent(gbParam);

    GroupBox2 = CaptionedGroup(this, 8, 216, 369, 49, u" Progress ");
    pbProgress = new TProgressBar(GroupBox2);
    pbProgress->SetBounds(8, 21, 353, 17);
    pbProgress->SetRange(0, 100);
    pbProgress->SetParent(GroupBox2);

    btnStart = FormButton(this, 94, 276, u"C&reate");
    btnStart->OnClick = [this](TObject* s) { btnStartClick(s); };
    btnClose = FormButton(this, 216, 276, u"&Close");
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };
    btnCancel = FormButton(this, 216, 276, u"&Cancel");
    btnCancel->SetVisible(false);
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    SetJobControls({gbParam, pbProgress, btnStart, btnClose, btnCancel, SJobRunning});

    // Tab order as designed: the fields and the level, then Create, Close and Cancel.
    edtInput->SetTabOrder(0);
    edtOutput->SetTabOrder(1);
    edtRun->SetTabOrder(2);
    trkCompression->SetTabOrder(3);
    gbParam->SetTabOrder(0);
    GroupBox2->SetTabOrder(1);
    btnStart->SetTabOrder(2);
    btnClose->SetTabOrder(3);
    btnCancel->SetTabOrder(4);

    dlgInput = new TxBrowseFolderDialog(this);
    dlgInput->Flags = BrowseFlag(ShowPath) | BrowseFlag(NewDialogStyle) | BrowseFlag(ShowShared);
    dlgInput->LabelCaption = u"Current Folder:";
    dlgInput->NewFolderCaption = u"New Folder";
    dlgOutput = new TSaveDialog(this);
    dlgOutput->DefaultExt = u"exe";
    dlgOutput->Filter = u"SFX Files (*.exe)|*.exe";
    dlgOutput->Options = OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofEnableSizing);

    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate()
{
    SetApplicationTitle(SAppTitle);
    CreateVistaAltFixAndFont();
    AcceptDroppedFiles();
    SizeToControls(gbParam, btnStart);
    AddAboutToSystemMenu(SAboutItem);
    FWorkerThread = nullptr;
    InstallAppMinimize();
    CreateTaskbarList();
}

void TfrmMain::TakeArguments(const std::vector<WideString>& args)
{
    if (args.size() >= 1) {
        // Taken as given: a folder the system code page can't hold is refused by Create with a message,
        // where a conversion would have named another folder.
        WideString input = WideTrim(args[0]);
        if (!input.empty() && input.back() == u':')
            input += u'\\';
        edtInput->SetText(input);
    }
    if (args.size() >= 2)
        edtOutput->SetText(WideTrim(args[1]));
    if (args.size() >= 3)
        edtRun->SetText(WideTrim(args[2]));
}

// Every check comes before anything is touched: an old output stays as it is until a complete new
// self-extractor replaces it.
void TfrmMain::btnStartClick(TObject*)
{
    auto fail = [](const WideString& text) { MsgBox(text, MB_ERROR_OK); };

    WideString input = WideTrim(edtInput->Text());
    if (input.empty()) {
        fail(SNoInputFolder);
        edtInput->SetFocus();
        return;
    }
    input = InputFolderOf(input);
    if (!Platform::DirectoryExists(input)) {
        fail(WideFormat(SFolderNotFound, {input}));
        edtInput->SetFocus();
        return;
    }
    if (!InCodePage(input)) {
        fail(WideFormat(SInputNotInCodePage, {input}));
        edtInput->SetFocus();
        return;
    }

    WideString output = WideTrim(edtOutput->Text());
    if (output.empty()) {
        fail(SNoOutputFile);
        edtOutput->SetFocus();
        return;
    }
    if (!IsValidFilePath(output)) {
        fail(WideFormat(SInvalidFileName, {output}));
        edtOutput->SetFocus();
        return;
    }
    if (ForceExeExtension(output))
        edtOutput->SetText(output);
    // A device (NUL, CON, "nul.exe"...) would be asked about as an existing file, then fail the job.
    if (IsDeviceName(output)) {
        fail(WideFormat(SDeviceName, {output}));
        edtOutput->SetFocus();
        return;
    }
    // The output is fixed before the worker makes the input folder the current one; every check below
    // sees the name the job will use.
    const WideString fullOutput = Platform::ExpandFileName(output);
    if (Platform::DirectoryExists(fullOutput)) {
        fail(WideFormat(SOutputIsFolder, {fullOutput}));
        edtOutput->SetFocus();
        return;
    }
    if (!InCodePage(fullOutput)) {
        fail(WideFormat(SOutputNotInCodePage, {fullOutput}));
        edtOutput->SetFocus();
        return;
    }
    if (Platform::FileExists(output)) {
        if (MsgBox(WideFormat(SOverwriteQuery, {output}), MB_QUESTION_YESNO) != IDYES)
            return;
        if (!CanReplace(output)) {
            fail(WideFormat(SCannotWrite, {output}));
            return;
        }
    }

    const WideString run = WideTrim(edtRun->Text());
    if (run.empty()) {
        fail(SNoRunFile);
        return;
    }
    // Only a file below the folder can be in the archive and be started after extraction.
    if (!RunFileStaysInside(run) || !ArchiveHoldsRunFile(input, run, fullOutput)) {
        fail(WideFormat(SRunFileNotFound, {run, input}));
        return;
    }
    if (!InCodePage(run)) {
        fail(WideFormat(SRunNotInCodePage, {run}));
        return;
    }
    // The self-extractor's header holds the command line with a length of one byte.
    if (WideToAnsiExact(run)->size() > 255) {
        fail(WideFormat(SRunTooLong, {run}));
        return;
    }
    // Started from the temporary folder, its full path must stay within the system's limit.
    if (run.size() > MaxRunPathLength) {
        fail(WideFormat(SRunPathTooLong, {run, AsciiToWide(IntToStr(int(MaxRunPathLength)))}));
        return;
    }

    StartJob(input, fullOutput, run);
}

void TfrmMain::StartJob(const WideString& input, const WideString& output, const WideString& run)
{
    ShowJobStarted();
    if (SessionEnding()) {
        ShowJobEnded(); // the session ended while the form changed: no job now
        return;
    }
    FFolderBeforeJob = Platform::GetCurrentDir();
    try {
        FWorkerThread = new TSFXThread(trkCompression->Position(), input, output, run);
    } catch (const std::exception& e) {
        // The job never ran: say why (names exactly as given) and give the form back.
        FWorkerThread = nullptr;
        Platform::SetCurrentDir(FFolderBeforeJob);
        JobWorkEnded(); // nothing to wait for: the box holds no logoff up
        const auto* notStarted = dynamic_cast<const EJobNotStarted*>(&e);
        MsgBox(WideString(SFailed) + u"\r\n\r\n" + (notStarted ? notStarted->Text() : AnsiToWide(e.what())),
               MB_ERROR_OK);
        ShowJobEnded();
        return;
    }
    FWorkerThread->OnProgress = [this](int percent) { SetProgress(percent); };
    FWorkerThread->FreeOnTerminate = true;
    FWorkerThread->OnTerminate = [this](TObject* s) { ThreadTerminated(s); };
    WatchJobThread(FWorkerThread);
    FWorkerThread->Resume();
}

void TfrmMain::ThreadTerminated(TObject*)
{
    JobWorkEnded();
    FlashWhenInBackground();
    if (!FWorkerThread->FCancelled && !FWorkerThread->FFailed) {
        pbProgress->SetPosition(100);
        if (!SessionEnding())
            MsgBox(SDone, MB_INFO_OK);
    } else if (FWorkerThread->FCancelled) {
        pbProgress->SetPosition(0);
    } else if (!SessionEnding()) {
        const WideString& reason = FWorkerThread->FReason;
        MsgBox(reason.empty() ? WideString(SFailed) : WideString(SFailed) + u"\r\n\r\n" + reason, MB_ERROR_OK);
    }
    FWorkerThread = nullptr;
    Platform::SetCurrentDir(FFolderBeforeJob);
    ShowJobEnded();
}

void TfrmMain::btnCancelClick(TObject*)
{
    if (!FWorkerThread)
        return;
    FWorkerThread->RequestHold();
    const bool yes = MsgBox(SCancelQuery, MB_QUESTION_YESNO) == IDYES;
    // The job may have ended while the question was shown; its end handler has then run already.
    if (FWorkerThread) {
        if (yes)
            FWorkerThread->Terminate();
        FWorkerThread->ReleaseHold();
    }
}

void TfrmMain::EndJobForSession()
{
    if (!FWorkerThread)
        return; // not made yet: StartJob makes none now
    // Also a job held by an open cancel question goes on to its next check and stops there.
    FWorkerThread->Terminate();
    FWorkerThread->ReleaseHold();
}

void TfrmMain::FormCloseQuery(TObject*, bool& CanClose) { CanClose = FWorkerThread == nullptr; }

void TfrmMain::edtInputButtonClick(TObject*)
{
    if (Platform::DirectoryExists(edtInput->Text()))
        dlgInput->Folder = edtInput->Text();
    if (dlgInput->Execute()) {
        edtInput->SetText(dlgInput->Folder);
        PressEndKey(edtInput);
    }
}

void TfrmMain::edtOutputButtonClick(TObject*)
{
    if (!edtOutput->Text().empty())
        dlgOutput->FileName = edtOutput->Text();
    if (ExecuteFileDialog(dlgOutput, WideString(), WideString())) {
        edtOutput->SetText(dlgOutput->FileName);
        PressEndKey(edtOutput);
    }
}

void TfrmMain::FileDropped(const WideString& fileName)
{
    if (!Platform::DirectoryExists(fileName))
        return;
    edtInput->SetText(fileName);
    PressEndKey(edtInput);
}

void TfrmMain::trkCompressionChange(TObject*) { lblLevel->SetCaption(AsciiToWide(IntToStr(trkCompression->Position()))); }

void TfrmMain::SetProgress(int percent) { ShowJobProgress(percent); }
