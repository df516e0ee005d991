#pragma once
// The list of reclassification records: the generic list frame over "ARCLS_List", with the key
// field "L_ID", nine columns of its own, the edit dialog behind view, add, edit, copy and
// single verification, batch delete, verify and cancel verification, and the Excel export.
//
// The list knows nothing of the query panel or of rights. Its query parameter comes from
// OnGetParam, supplied by whoever embeds it; a batch action (and copy) asks the host through
// MultiSelectAction which records it may touch, and does nothing for a null answer. A batch
// stops at its first failing call; what was done stays done, and the frame reloads when at
// least one call succeeded.
//
// Hosts find the list's own actions by the published names acExcel, acCopy,
// acImportInstructe, acImport, acPLImport, accfl and acht (there is no acPrint).
//
// Not here: the Excel-workbook connection of the original form; price files are read through
// the suite library's reader (ReadExcelRecordSet), so the list holds no connection object.
#include "Base_ListFrame.h"
#include "RecordAction.h"
#include "qyARCLSApi.h"
#include "qyarcls_export.h"
#include <QString>
#include <QVariant>
#include <functional>

class TADODataSet;
class TqyComboBook;

class QYARCLS_EXPORT TFramFrmARCLS_List : public TBaseListFrame
{
    Q_OBJECT
    Q_PROPERTY(TAction *acExcel READ acExcel)
    Q_PROPERTY(TAction *acCopy READ acCopy)
    Q_PROPERTY(TAction *acImportInstructe READ acImportInstructe)
    Q_PROPERTY(TAction *acImport READ acImport)
    Q_PROPERTY(TAction *acPLImport READ acPLImport)
    Q_PROPERTY(TAction *accfl READ accfl)
    Q_PROPERTY(TAction *acht READ acht)
public:
    explicit TFramFrmARCLS_List(QWidget *owner = nullptr);
    ~TFramFrmARCLS_List() override;

    // Components added by the list.
    TADODataSet *ADODataSet1;
    // Hidden; the books the operator may use, for the price import.
    TqyComboBook *cbbZtbh;
    TMenuItem *mniCopy;
    TAction *actCopy;
    TAction *actCopyTo;       // nothing binds it
    TAction *actExcel;
    TAction *actImport;
    TAction *actPrint;        // nothing binds it
    TAction *actImportInstructe;
    TAction *actPLImport;
    TAction *actht;
    TAction *actcfl;

    TAction *acExcel() const { return actExcel; }
    TAction *acCopy() const { return actCopy; }
    TAction *acImportInstructe() const { return actImportInstructe; }
    TAction *acImport() const { return actImport; }
    TAction *acPLImport() const { return actPLImport; }
    TAction *accfl() const { return actcfl; }
    TAction *acht() const { return actht; }

    // The list's query parameter: called with an empty text; false stops the action that asked.
    TGetParamEvent OnGetParam;
    // The integer SHOW_ARCLS_List was given; kept for the host, never read by the list.
    qint32 ListValue = 0;
    // Whether ADODataSet1 keeps decimal columns as exact decimals; the list reads them as
    // floating values.
    bool EnableBCD = true;

    // Node events.
    void LoadList(TADODataSet *&D);
    bool AddNode(QVariant &N);
    bool EditNode(const QVariant &N);
    bool OpenNode(const QVariant &N);
    bool DeleteNodes(const QVariant &N);
    bool VerifyNodes(const QVariant &N);
    bool UndoNodes(const QVariant &N);

    // Own actions.
    void actCopyExecute(QObject *Sender);
    void actExcelExecute(QObject *Sender);
    // Generation and roll-back of the records the host allows: in calls of at
    // most 100 ids behind the wait window, which shows the ids done of the total; the first
    // failing call ends the run (its text under "提示", also when empty). Once the calls have
    // started the list reloads in every case. Generation asks for the date first.
    void actcflExecute(QObject *Sender);
    void acthtExecute(QObject *Sender);
    // The market-price import of one file (actImport) or several (actPLImport).
    void actImportExecute(QObject *Sender);
    void actPLImportExecute(QObject *Sender);
    // Asks for the quotation files (the type last taken is offered first: "DefaultExt" of
    // "MarkerPriceImport" in the host's ini file), then reads, checks and uploads each file in
    // turn (TPriceImport), with the questions about line errors and differing stored prices.
    // A stop (a file of another type, an unreadable file, a failing check or upload with a
    // text, Cancel in a question) skips the rest of the file and every later file; files
    // uploaded before stay uploaded.
    void ImportPrices(bool several);

    // The book name shown for the parameter's "FundID": empty unless it names one book that the
    // "L_ZTBH" column's lookup knows.
    QString BookCaption(const QString &fundId) const;
    // The text of the first export text: "资产重分类_" + book + "[date]", or without the book.
    static QString ExportTitle(const QString &bookCaption, const QString &rq);

    // Calls OnGetParam; false when it declines or is missing.
    bool GetParam(QString &param) const;

private:
    void SetupColumns();
    // The host's answer for the action (asked by its word): the ids it allows, in order; empty
    // for nothing.
    QVariantList AskHost(RecordAction action);
    bool LocateId(const QVariant &id);
    // Shows the wait window with waitText and the progress, runs the calls, replaces the text
    // with doneText when none failed; closes the window, restores the cursor and reloads.
    // One file of ImportPrices; false stops the import.
    bool ImportPriceFile(const QString &path, const QString &fundId);
    void RunIdCalls(int total, const QString &waitText, const QString &doneText,
                    const std::function<bool(const std::function<void(int, int)> &progress)> &calls);
};
