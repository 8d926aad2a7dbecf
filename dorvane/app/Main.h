// Dorvane's main form: a folder, the self-extractor to write, the program it starts and a level in;
// Create checks them and runs one packing job on a thread while the form shows its progress.
#pragma once

#include "dorvane/app/SFXThread.h"

#include "controls/app/xMainForm.h"
#include "controls/xComboEdit.h"
#include "controls/xDialogs.h"
#include "ui/ComCtrls.h"

class TfrmMain : public TxMainForm {
public:
    explicit TfrmMain(TComponent* AOwner);
    ~TfrmMain() override;

    TGroupBox* gbParam;
    TLabel* Label1;
    TxComboEdit* edtInput;
    TLabel* Label4;
    TxComboEdit* edtOutput;
    TLabel* Label3;
    TEdit* edtRun;
    TLabel* Label7;
    TLabel* lblLevel;
    TLabel* Label8;
    TLabel* Label9;
    TTrackBar* trkCompression;
    TGroupBox* GroupBox2;
    TProgressBar* pbProgress;
    TButton* btnStart;
    TButton* btnCancel;
    TButton* btnClose;
    TxBrowseFolderDialog* dlgInput;
    TSaveDialog* dlgOutput;

    // The command line's arguments: input folder, output file, program to run.
    void TakeArguments(const std::vector<WideString>& args);

    void btnStartClick(TObject* Sender);
    void btnCancelClick(TObject* Sender);
    void edtInputButtonClick(TObject* Sender);
    void edtOutputButtonClick(TObject* Sender);
    void trkCompressionChange(TObject* Sender);
    void FormCloseQuery(TObject* Sender, bool& CanClose);
    void ThreadTerminated(TObject* Sender);
    void SetProgress(int percent);

protected:
    bool Busy() const override { return FWorkerThread != nullptr; }
    void FileDropped(const WideString& fileName) override;
    void EndJobForSession() override;

private:
    void FormCreate();
    void StartJob(const WideString& input, const WideString& output, const WideString& run);
    TSFXThread* FWorkerThread = nullptr;
    // The current folder before a job, given back when it ends: relative names typed for the next job
    // mean the same as for this one, and the input folder is not held open as the current folder.
    WideString FFolderBeforeJob;
};
