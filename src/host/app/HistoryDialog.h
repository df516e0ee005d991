#pragma once
// "履历": the history of one reclassification record from the server's audit log
// ("ARCLS_History"): its events as a grid (time, operator, action, outcome, what changed;
// refused attempts in red with the server's reason), the fields the selected event changed
// below it (before and after, as display texts), "导出" of the events to .xlsx through the
// suite's export, and "校验", which asks the server whether the audit log verifies
// ("ARCLS_AuditVerify", a right of its own) and shows its answer with the date of the last
// signed checkpoint. The list is reached only through what it publishes: its grid DBGridEh1
// and the current record's "L_ID".
#include "RecordSet.h"
#include <QDialog>

class QLabel;
class QPushButton;
class ReclassGrid;
class TADODataSet;

class HistoryDialog : public QDialog
{
    Q_OBJECT
public:
    // The answer of "ARCLS_History" for the record.
    HistoryDialog(int recordId, const RecordSet::Ptr &history, QWidget *parent = nullptr);

    ReclassGrid *events() const { return m_eventGrid; }
    ReclassGrid *fields() const { return m_fieldGrid; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *verifyButton() const { return m_verify; }
    QLabel *summary() const { return m_summary; }
    QLabel *auditLine() const { return m_audit; }

    // "校验": false (after a message) when the server refused the call.
    bool verifyAudit();

    // The current record of a list (its grid's current row); 0 when it has none.
    static int currentId(const QObject *list);
    // The whole entry: the list's current record, its history from the server, the dialog.
    // False when nothing was shown.
    static bool showFor(const QObject *list, QWidget *parent);
    static QString param(int recordId);

private:
    void showFieldsOf(int position);
    void exportWorkbook();

    int m_record;
    RecordSet::Ptr m_all;
    TADODataSet *m_eventData;
    TADODataSet *m_fieldData;
    ReclassGrid *m_eventGrid;
    ReclassGrid *m_fieldGrid;
    QLabel *m_summary;
    QLabel *m_audit;
    QPushButton *m_export;
    QPushButton *m_verify;
    QString m_title;
};
