#pragma once
// The reclassification record dialog: one record (book, asset category, market, security or
// counterparty entry, the fixed move from classification "7" to "6") shown to view, or to
// create, edit, copy or verify. The list opens it through the five entry routines below; each
// makes the dialog, loads it, shows it modally (ShowModal) and frees it, and returns true only
// when the operator ended with OK and the server took the change.
//
// The comparison panel (VerifyPanel with its two radio buttons) is kept hidden; nothing fills
// CompareData, so its handler loads nothing.
#include "Base_DlgForm.h"
#include "RecordSet.h"
#include "qyARCLS_Service.h"
#include "qyarcls_export.h"
#include <QVariant>

class QRadioButton;
class TEdit;
class TqyComboBook;
class TqyComboBoxValue;
class TqyEditButton;
class TqyfDateTimePicker;

class QYARCLS_EXPORT TFrmFrmARCLS_Edit : public TBaseDialogForm
{
    Q_OBJECT
public:
    enum DialogMode : quint8 { ModeView = 0, ModeNew = 1, ModeEdit = 2, ModeVerify = 3, ModeCopy = 4 };
    // Flags of FieldChanged.
    enum ChangedField { fcBook = 1, fcCategory = 2, fcMarket = 16, fcSecurity = 32 };

    explicit TFrmFrmARCLS_Edit(Creation c, QWidget *parent = nullptr);

    // Components; each object name is the member's name.
    QLabel *lbl1;
    TqyComboBook *cbZT;
    QLabel *Label10;
    TqyComboBoxValue *cbSC;
    QLabel *lbl3;
    TqyComboBoxValue *cbbZclb;
    QLabel *Label3;
    TEdit *edtZqjc;
    QLabel *lbl4;
    TqyComboBoxValue *cbbZqdm;
    QLabel *lbl6;
    TqyComboBoxValue *cbbzcfl_new;
    QLabel *lbl5;
    TqyComboBoxValue *cbbzcfl_old;
    QLabel *lbl2;
    TqyfDateTimePicker *dtDate;
    QFrame *VerifyPanel;
    QRadioButton *RadioButton1;
    QRadioButton *RadioButton2;
    TqyEditButton *btnSearchJYDS;

    // State.
    bool VerifyOn = false;       // the module's verification setting is on
    quint8 Mode = ModeView;
    bool Loading = false;        // a record is being put into the controls
    RecordSet::Ptr CompareData;  // rows of the comparison panel
    QString CheckDate;           // "Date" of the verify request
    int ItemID = 0;              // the record, or the id the server gave a new one
    int ModifyFlag = 0;          // "xgbz" of the verify request

    void FormCreate(QObject *Sender) override;
    void FormShow(QObject *Sender) override;
    void BBtnOKClick(QObject *Sender);
    void cbbZclbChange(QObject *Sender);
    void cbbZqdmChange(QObject *Sender);
    void cbZTChange(QObject *Sender);
    void cbSCChange(QObject *Sender);
    void RadioButton2Click(QObject *Sender);

    // Applies a mode's title, description, buttons, book entry mode and date row; view and
    // verify make the form read-only. Throws std::invalid_argument for another mode.
    void SetMode(int mode);
    // Puts record ItemID into the controls; false when the server refused or sent no records.
    // ItemID 0 loads nothing and makes no call.
    bool LoadRecord();
    void FieldChanged(int flags, QObject *sender);
    void InitCategoryList();
    void LoadCounterparties();
    // The mode's request: the server's result (new: the new id), -1 in view mode.
    int SaveRecord();
    // The values of the add and edit requests (the service writes them in this order: ItemID,
    // Verify, FundID, ZQNM, ZCLB, VC_OLD_FL, VC_NEW_FL).
    bool BuildSaveParams(ArclsService::RecordParam &params) const;

private:
    bool handlesFieldChanges() const;
    void lockMarket();
    void refillSecurities(const QString &category);
};

// Entry routines. A record id is converted to an integer.
// New record for the book: true when the server gave an id above 0, which goes into element 0
// of result (a seven-element array made when result is null).
QYARCLS_EXPORT bool NewReclassification(const QString &book, QVariant &result);
QYARCLS_EXPORT bool EditReclassification(const QVariant &id);
// Shows no OK button, so it returns false unless a caller's script ends it with OK.
QYARCLS_EXPORT bool ViewReclassification(const QVariant &id, const QString &book);
// With verification off: a message, and false.
QYARCLS_EXPORT bool VerifyReclassification(const QVariant &id);
// Copies category and security (locked) into a new record of the chosen book.
QYARCLS_EXPORT bool CopyReclassification(const QVariant &id);
