// Halvorn's main form: a stand-alone executable in, its menu data file out.
#pragma once

#include "halvorn/app/JstLabel.h"

#include "controls/app/xMainForm.h"
#include "controls/xComboEdit.h"
#include "controls/xDialogs.h"

class TfrmMain : public TxMainForm {
public:
    explicit TfrmMain(TComponent* AOwner);

    TxComboEdit* edtSource;
    TLabel* Label1;
    TLabel* Label2;
    TxComboEdit* edtTarget;
    TButton* btnConvert;
    TButton* btnClose;
    TLabel* lblText;     // as designed; hidden and replaced by jstText
    TJstLabel* jstText;  // the explanation, justified
    TOpenDialog* dlgOpen;
    TSaveDialog* dlgSave;

    // Starting folder of both file dialogs (the command line's first argument).
    void SetDialogFolder(const WideString& folder) { FDialogFolder = folder; }
    const WideString& DialogFolder() const { return FDialogFolder; }

    void btnConvertClick(TObject* Sender);
    void edtSourceButtonClick(TObject* Sender);
    void edtTargetButtonClick(TObject* Sender);

protected:
    void FileDropped(const WideString& fileName) override;

private:
    void FormCreate();
    WideString FDialogFolder;
};
