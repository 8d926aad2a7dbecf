/*
 * Builds the main form in code and connects its controls to the conversion. The constructor
 * creates the controls and dialogs, then FormCreate puts the justified label in place of the plain
 * one. Choosing or dropping a source also fills in the target field, and the Convert button hands
 * both fields to RunConvert, which reports back through callbacks.
 */
#include "halvorn/app/Main.h"

#include "halvorn/Convert.h"
#include "halvorn/ConvertFlow.h"
#include "halvorn/Res.h"
#include "halvorn/TargetName.h"

#include "rtl/Platform.h"

TfrmMain::TfrmMain(TComponent* AOwner) : TxMainForm(AOwner)
{
    SetCaption(SAppTitle);
    AboutInfo = {SAppTitle, u"v1.2", u"Reverse stand-alone executables", u"Copyright \u00A9 Quentara"};
    SetClientSize(369, 241);

    lblText = new TLabel(this);
    lblText->SetAutoSize(false);
    lblText->WordWrap = true;
    lblText->SetBounds(8, 8, 353, 97);
    lblText->SetCaption(SExplanation);
    lblText->SetParent(this);

    // Creation order is the tab order: source, target, Convert, Close.
    std::tie(Label1, edtSource) =
        PathRow(this, 8, 111, 353, u"&Source (Stand-alone Executable File):", [this](TObject* s) { edtSourceButtonClick(s); });

    std::tie(Label2, edtTarget) =
        PathRow(this, 8, 159, 353, u"&Target (Menu Data File):", [this](TObject* s) { edtTargetButtonClick(s); });

    btnConvert = FormButton(this, 86, 208, u"&Convert");
    btnConvert->OnClick = [this](TObject* s) { btnConvertClick(s); };
    btnClose = FormButton(this, 208, 208, u"Cl&ose");
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

    dlgOpen = new TOpenDialog(this);
    dlgOpen->DefaultExt = u"exe";
    dlgOpen->Filter = u"Executable Files (*.exe)|*.exe";
    dlgOpen->Options = OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofFileMustExist) |
                       OpenOption(ofEnableSizing);
    dlgSave = new TSaveDialog(this);
    dlgSave->DefaultExt = u"qnt";
    dlgSave->Filter = u"Menu Data Files (*.qnt)|*.qnt";
    // Unlike dlgOpen, this accepts a name that does not exist yet. RunConvert asks before
    // replacing a file, so an overwrite prompt here would make the user answer twice.
    dlgSave->Options = OpenOption(ofHideReadOnly) | OpenOption(ofPathMustExist) | OpenOption(ofEnableSizing);

    // Must come last: FormCreate reads lblText, edtSource and btnConvert, which have to exist by
    // then.
    FormCreate();
}

void TfrmMain::FormCreate()
{
    SetApplicationTitle(SAppTitle);
    AcceptDroppedFiles();
    CreateVistaAltFixAndFont();
    SizeToControls(edtSource, btnConvert);

    // The explanation is drawn justified, in the system code page like the rest of its text calls.
    jstText = new TJstLabel(this);
    jstText->SetParent(this);
    jstText->SetCaption(AnsiToWide(WideToAnsi(lblText->Caption())));
    jstText->SetBounds(lblText->Left(), lblText->Top(), lblText->Width(), lblText->Height());
    lblText->Hide();

    AddAboutToSystemMenu(SAboutItem);
    InstallAppMinimize();
}

void TfrmMain::btnConvertClick(TObject*)
{
    TConvertSteps steps;
    steps.IsValidFilePath = [](const WideString& path) { return ::IsValidFilePath(path); };
    steps.ShowError = [](const WideString& text) { MsgBox(text, MB_ERROR_OK); };
    steps.ShowInformation = [](const WideString& text) { MsgBox(text, MB_INFO_OK); };
    // Any answer other than Yes counts as No, and RunConvert then stops without a message.
    steps.AskYesNo = [](const WideString& text) { return MsgBox(text, MB_QUESTION_YESNO) == IDYES; };
    steps.FocusSource = [this] { edtSource->SetFocus(); };
    steps.FocusTarget = [this] { edtTarget->SetFocus(); };
    // The fields are taken as they stand, without trimming.
    RunConvert(edtSource->Text(), edtTarget->Text(), steps);
}

void TfrmMain::edtSourceButtonClick(TObject*)
{
    // Without a folder from the command line, each dialog takes over the other's InitialDir before
    // it opens.
    dlgOpen->InitialDir = FDialogFolder.empty() ? dlgSave->InitialDir : FDialogFolder;
    if (!ExecuteFileDialog(dlgOpen))
        return;
    edtSource->SetText(dlgOpen->FileName);
    // Replaces whatever the target field held, even a name typed by hand; a cancelled dialog
    // leaves both fields alone.
    edtTarget->SetText(SuggestedTarget(dlgOpen->FileName));
}

void TfrmMain::edtTargetButtonClick(TObject*)
{
    dlgSave->InitialDir = FDialogFolder.empty() ? dlgOpen->InitialDir : FDialogFolder;
    // The proposal follows the source field, not the target field. With an empty source there is
    // no name to keep, so it is just ".qnt".
    dlgSave->FileName = SuggestedSaveName(edtSource->Text());
    if (ExecuteFileDialog(dlgSave))
        edtTarget->SetText(dlgSave->FileName);
}

void TfrmMain::FileDropped(const WideString& fileName)
{
    // Only a stand-alone executable is good for anything here; the rest is ignored quietly.
    if (!HasExeExt(fileName) || !Platform::FileExists(fileName))
        return;
    // Fills both fields as the open dialog does; nothing is written until Convert is clicked.
    edtSource->SetText(fileName);
    edtTarget->SetText(SuggestedTarget(fileName));
}
