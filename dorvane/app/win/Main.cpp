#include "dorvane/app/Main.h"

#include "dorvane/FieldRules.h"
#include "dorvane/Res.h"

#include "controls/xWindows.h"
#include "ui/SysLibs.h"
#include "rtl/Platform.h"

namespace {

WideString FullPathOf(const WideString& name)
{
    DWORD size = GetFullPathNameW(W(name), 0, nullptr, nullptr);
    if (size == 0)
        return name;
    std::vector<wchar_t> buffer(size + 1);
    DWORD got = GetFullPathNameW(W(name), size + 1, buffer.data(), nullptr);
    return got == 0 || got > size ? name : FromW(buffer.data(), got);
}

bool VistaOrLater() { return Win32MajorVersion() > 5; }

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
    SetJobControls({gbParam, pbProgress, btnStart, btnClose, btnCancel});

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
        // The folder goes to the engine in the system code page: what can't be said there shows now.
        WideString input = AnsiToWide(WideToAnsi(WideTrim(args[0])));
        if (!input.empty() && input.back() == u':')
            input += u'\\';
        edtInput->SetText(input);
    }
    if (args.size() >= 2)
        edtOutput->SetText(WideTrim(args[1]));
    if (args.size() >= 3)
        edtRun->SetText(WideTrim(args[2]));
}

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
    if (Platform::FileExists(output)) {
        if (MsgBox(WideFormat(SOverwriteQuery, {output}), MB_QUESTION_YESNO) != IDYES)
            return;
        if (!Platform::FileDelete(output)) {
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
    if (!RunFileStaysInside(run) || !Platform::FileExists(JoinFolder(input, run))) {
        fail(WideFormat(SRunFileNotFound, {run, input}));
        return;
    }

    StartJob(input, output, run);
}

void TfrmMain::StartJob(const WideString& input, const WideString& output, const WideString& run)
{
    ShowJobStarted();

    // The output is fixed before the worker makes the input folder the current one.
    FFolderBeforeJob = Platform::GetCurrentDir();
    FWorkerThread = new TSFXThread(trkCompression->Position(), input, FullPathOf(output), run);
    FWorkerThread->OnProgress = [this](int percent) { SetProgress(percent); };
    FWorkerThread->FreeOnTerminate = true;
    FWorkerThread->OnTerminate = [this](TObject* s) { ThreadTerminated(s); };
    FWorkerThread->Resume();
}

void TfrmMain::ThreadTerminated(TObject*)
{
    // The window that owns the taskbar button: the form from Vista on, else the application's.
    if (GetForegroundWindow() != Handle())
        FlashWindow(VistaOrLater() ? Handle() : Application->Handle(), TRUE);
    if (!FWorkerThread->FCancelled && !FWorkerThread->FFailed) {
        pbProgress->SetPosition(100);
        MsgBox(SDone, MB_INFO_OK);
    } else if (FWorkerThread->FCancelled) {
        pbProgress->SetPosition(0);
    } else {
        MsgBox(SFailed, MB_ERROR_OK);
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
