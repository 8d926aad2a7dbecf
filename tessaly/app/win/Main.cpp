#include "tessaly/app/Main.h"

#include "tessaly/MkIsoJob.h"
#include "tessaly/Res.h"

#include "controls/app/FormParts.h"
#include "rtl/OSError.h"
#include "rtl/Platform.h"

#include <shellapi.h>

#include <memory>

namespace {

// The folder of the program's own executable, with its trailing backslash.
WideString ProgramFolder()
{
    const WideString self = Platform::ModuleFileName();
    return self.substr(0, self.find_last_of(u"\\/:") + 1);
}

} // namespace

TfrmMain::TfrmMain(TComponent* AOwner) : TxMainForm(AOwner)
{
    SetCaption(SAppTitle);
    AboutInfo = {SAppTitle, u"v1.2", u"Simple front-end for mkisofs utility", u"Copyright \u00A9 Quentara"};
    SetClientSize(385, 259);

    // Creation order is the tab order.
    gbParam = CaptionedGroup(this, 8, 6, 369, 155, u" Parameters ");

    std::tie(Label1, edtInput) =
        PathRow(gbParam, 8, 17, 353, u"&Input Folder:", [this](TObject* s) { edtInputButtonClick(s); });

    std::tie(Label2, edtOutput) =
        PathRow(gbParam, 8, 63, 353, u"&Output ISO Image:", [this](TObject* s) { edtOutputButtonClick(s); });

    Label3 = FieldLabel(gbParam, 8, 109, 353, u"&Volume Label:");
    edtVolume = new TEdit(this);
    edtVolume->SetBounds(8, 126, 353, 21);
    edtVolume->SetParent(gbParam);
    Label3->FocusControl = edtVolume;

    GroupBox1 = CaptionedGroup(this, 8, 168, 369, 47, u" Progress ");
    pbProgress = new TProgressBar(this);
    pbProgress->SetBounds(8, 20, 353, 17);
    pbProgress->SetRange(0, 100);
    pbProgress->SetParent(GroupBox1);

    btnStart = FormButton(this, 94, 226, u"C&reate");
    btnStart->OnClick = [this](TObject* s) { btnStartClick(s); };
    btnCancel = FormButton(this, 216, 226, u"&Cancel");
    btnCancel->OnClick = [this](TObject* s) { btnCancelClick(s); };
    btnCancel->SetVisible(false);
    btnClose = FormButton(this, 216, 226, u"&Close");
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };
    SetJobControls({gbParam, pbProgress, btnStart, btnClose, btnCancel, SJobRunning});

    dlgInput = new TxBrowseFolderDialog(this);
    dlgInput->Flags = BrowseFlag(ShowPath) | BrowseFlag(NewDialogStyle) | BrowseFlag(ShowShared);
    dlgInput->LabelCaption = u"Current Folder:";
    dlgInput->NewFolderCaption = u"New Folder";
    dlgOutput = new TSaveDialog(this);
    dlgOutput->DefaultExt = u"iso";
    dlgOutput->Filter = u"ISO Images (*.iso)|*.iso";
    dlgOutput->Options = OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofEnableSizing);

    OnCloseQuery = [this](TObject* s, bool& canClose) { FormCloseQuery(s, canClose); };
    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate()
{
    FWorkerThread = nullptr;
    SetApplicationTitle(SAppTitle);
    CreateVistaAltFixAndFont();
    AcceptDroppedFiles();
    SizeToControls(gbParam, btnStart);
    FLog.Clear();
    AddAboutToSystemMenu(SAboutItem);
    InstallAppMinimize();
    CreateTaskbarList();
}

void TfrmMain::FormCloseQuery(TObject*, bool& CanClose) { CanClose = FWorkerThread == nullptr; }

void TfrmMain::SetArguments(const std::vector<WideString>& args)
{
    if (args.size() > 0) {
        WideString input = WideTrim(args[0]);
        if (!input.empty() && input.back() == u':')
            input += u'\\';
        edtInput->SetText(input);
    }
    if (args.size() > 1)
        edtOutput->SetText(WideTrim(args[1]));
    if (args.size() > 2)
        edtVolume->SetText(WideTrim(args[2]));
}

// ---- choosing the input and output

void TfrmMain::FolderChosen(const WideString& folder)
{
    edtInput->SetText(folder);
    PressEndKey(edtInput);
    // Only an empty field (untrimmed) takes the folder's name.
    if (edtVolume->Text().empty())
        edtVolume->SetText(FolderLastName(folder));
}

void TfrmMain::edtInputButtonClick(TObject*)
{
    if (Platform::DirectoryExists(edtInput->Text()))
        dlgInput->Folder = edtInput->Text();
    if (dlgInput->Execute())
        FolderChosen(dlgInput->Folder);
}

void TfrmMain::edtOutputButtonClick(TObject*)
{
    if (!edtOutput->Text().empty())
        dlgOutput->FileName = edtOutput->Text();
    if (ExecuteFileDialog(dlgOutput)) {
        edtOutput->SetText(dlgOutput->FileName);
        PressEndKey(edtOutput);
    }
}

void TfrmMain::FileDropped(const WideString& fileName)
{
    if (Platform::DirectoryExists(fileName))
        FolderChosen(fileName);
}

// ---- the job

void TfrmMain::btnStartClick(TObject*)
{
    FLog.Clear();
    WideString input = WideTrim(edtInput->Text());
    if (input.empty()) {
        MsgBox(SNoInputFolder, MB_ERROR_OK);
        edtInput->SetFocus();
        return;
    }
    input = DriveRootInput(input);
    if (!Platform::DirectoryExists(input)) {
        MsgBox(WideFormat(SFolderNotFound, {input}), MB_ERROR_OK);
        edtInput->SetFocus();
        return;
    }
    const WideString output = WideTrim(edtOutput->Text());
    if (output.empty()) {
        MsgBox(SNoOutputFile, MB_ERROR_OK);
        edtOutput->SetFocus();
        return;
    }
    if (!IsValidFilePath(output)) {
        MsgBox(WideFormat(SInvalidFileName, {output}), MB_ERROR_OK);
        edtOutput->SetFocus();
        return;
    }
    // A device (NUL, CON, "nul.iso"...) would be asked about as an existing file, then fail the job.
    if (IsDeviceName(output)) {
        MsgBox(WideFormat(SDeviceName, {output}), MB_ERROR_OK);
        edtOutput->SetFocus();
        return;
    }
    // The file is left for mkisofs to replace.
    if (Platform::FileExists(output) && MsgBox(WideFormat(SOverwriteQuery, {output}), MB_QUESTION_YESNO) != IDYES)
        return;
    const WideString tool = ProgramFolder() + SMkIsoFileName;
    if (!Platform::FileExists(tool)) {
        MsgBox(SNoMkIsoFile, MB_ERROR_OK);
        return;
    }
    StartJob(tool, input, output);
}

void TfrmMain::StartJob(const WideString& tool, const WideString& input, const WideString& output)
{
    ShowJobStarted();
    if (SessionEnding()) {
        ShowJobEnded(); // the session ended while the form changed: no job now
        return;
    }
    std::unique_ptr<TMkIsoThread> thread;
    try {
        thread = std::make_unique<TMkIsoThread>();
        thread->FreeOnTerminate = true;
        thread->FMkIsoFile = tool;
        // Full names, so that one typed as "-o" is never read as an option.
        thread->FInputFolder = Platform::ExpandFileName(input);
        thread->FOutputFile = Platform::ExpandFileName(output);
        thread->FVolumeLabel = WideTrim(edtVolume->Text());
        thread->FExitCode = 0;
        thread->OnLog = [this](const WideString& line) { FLog.Add(line); };
        thread->OnProgress = [this](int32_t percent) { SetProgress(percent); };
        thread->OnTerminate = [this](TObject* s) { ThreadTerminated(s); };
    } catch (const std::exception& e) {
        // No job: the form goes back to idle before the error shows.
        ShowJobEnded();
        Application->HandleException(this, &e);
        return;
    }
    WatchJobThread(thread.get());
    FWorkerThread = thread.release();
    FWorkerThread->Start();
}

void TfrmMain::SetProgress(int32_t percent)
{
    // A stray "-5%" or "250%" line must not reach the taskbar as a huge unsigned value.
    ShowJobProgress(ClampPercent(percent));
}

void TfrmMain::ThreadTerminated(TObject* Sender)
{
    auto* thread = static_cast<TMkIsoThread*>(Sender);
    JobWorkEnded();
    FlashWhenInBackground();
    const auto code = static_cast<uint32_t>(thread->FExitCode);
    if (SessionEnding()) {
        // Nobody is left to answer a box.
    } else if (thread->EndedWithError() || (code != 0 && code != MkIsoCancelCode)) {
        if (MsgBox(SFailed, MB_ERROR_OKCANCEL) == IDOK) {
            // A log that cannot be written is reported, and the form still comes back to idle.
            try {
                OfferLog();
            } catch (const std::exception& e) {
                Application->HandleException(this, &e);
            }
        }
    } else if (code == 0) {
        pbProgress->SetPosition(100);
        MsgBox(SDone, MB_INFO_OK);
    }
    FWorkerThread = nullptr;
    ShowJobEnded();
}

// The tool's output as a new text file in the temporary folder, opened with the shell.
void TfrmMain::OfferLog()
{
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, folder);
    char reserved[MAX_PATH + 1] = {};
    // The empty reservation file stays; the log goes beside it under the same name plus ".txt".
    if (GetTempFileNameA(folder, "tqv", 0, reserved) == 0)
        RaiseLastOSError();
    const AnsiString logName = AnsiString(reserved) + ".txt";
    FLog.SaveToFile(AnsiToWide(logName));
    ShellExecuteA(Handle(), "open", logName.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void TfrmMain::EndJobForSession()
{
    if (!FWorkerThread)
        return; // not made yet: StartJob makes none now
    // Ended like a cancel: the tool's unfinished image goes with it.
    FWorkerThread->EndTool(MkIsoCancelCode);
}

void TfrmMain::btnCancelClick(TObject*)
{
    // The job goes on while the question shows; it may even end meanwhile.
    if (MsgBox(SCancelQuery, MB_QUESTION_YESNO) == IDYES && FWorkerThread)
        FWorkerThread->EndTool(MkIsoCancelCode);
}
