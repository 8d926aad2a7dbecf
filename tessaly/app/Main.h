// Tessaly's main form: a folder, an output image and a volume label in, an ISO image out through
// mkisofs, with progress on the bar and the taskbar button, cancel, and the log offered on failure.
#pragma once

#include "tessaly/app/MkIsoThread.h"

#include "controls/app/xMainForm.h"
#include "controls/xComboEdit.h"
#include "controls/xDialogs.h"
#include "rtl/WideStrings.h"
#include "ui/ComCtrls.h"

class TfrmMain : public TxMainForm {
public:
    explicit TfrmMain(TComponent* AOwner);
    ~TfrmMain() override;

    TGroupBox* gbParam;
    TLabel* Label1;
    TxComboEdit* edtInput;
    TLabel* Label2;
    TxComboEdit* edtOutput;
    TLabel* Label3;
    TEdit* edtVolume;
    TGroupBox* GroupBox1;
    TProgressBar* pbProgress;
    TButton* btnStart;
    TButton* btnCancel;
    TButton* btnClose;
    TxBrowseFolderDialog* dlgInput;
    TSaveDialog* dlgOutput;

    // The command line's three arguments: input folder, output image, volume label.
    void SetArguments(const std::vector<WideString>& args);

    void btnStartClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    void edtInputButtonClick(TObject* Sender);
    void edtOutputButtonClick(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);

protected:
    bool Busy() const override { return FWorkerThread != nullptr; }
    void FileDropped(const WideString& fileName) override;
    void EndJobForSession() override;

private:
    void FormCreate();
    void ThreadTerminated(TObject* Sender);
    void SetProgress(int32_t percent);
    void FolderChosen(const WideString& folder);
    void StartJob(const WideString& tool, const WideString& input, const WideString& output);
    void OfferLog();

    TMkIsoThread* FWorkerThread = nullptr;
    TWideStringList FLog;
};
