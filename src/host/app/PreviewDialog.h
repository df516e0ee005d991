#pragma once
// "重分类预览": what "生成重分类" would post for the ticked records of a list, on the date it
// asks as the generation does. One row per record (the holding, amortised cost, quotation,
// fair value, the difference to profit or loss, the journal's debit and credit), refusals
// marked with generate's text, then the totals per book, and the bar chart of the effect per
// security and per book; "导出" writes the grid to .xlsx and
// "打印" prints it, through the suite's report actions. The list is reached only through what
// it publishes: its grid DBGridEh1, the "_Select" column's ticks and the records' "L_ID".
#include "PostingPreview.h"
#include <QDialog>

class TADODataSet;
class ProfitLossChart;
class ReclassGrid;
class QLabel;
class QPushButton;

class PreviewDialog : public QDialog
{
    Q_OBJECT
public:
    explicit PreviewDialog(const PostingPreview &preview, const QDate &date, QWidget *parent = nullptr);

    ReclassGrid *grid() const { return m_grid; }
    ProfitLossChart *chart() const { return m_chart; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *printButton() const { return m_print; }
    QLabel *summary() const { return m_summary; }

    // The record ids ticked on the list (its current record when it has no tick column).
    static QVariantList tickedIds(const QObject *list);
    // The whole entry: ticked ids, the date (defaulting to date), then showPreview. False when
    // nothing was shown.
    static bool previewList(const QObject *list, const QDate &date, QWidget *parent);
    // The preview of ids on date, then the dialog. One call's worth runs under the wait window;
    // more, under PreviewProgress, which the person may cancel (then no dialog). False when
    // nothing was shown.
    static bool showPreview(const QVariantList &ids, const QDate &date, QWidget *parent);
    // Asks the date as the generation does; null when cancelled.
    static QDate askDate(const QDate &date, QWidget *parent);

private:
    void exportWorkbook();
    void print();

    TADODataSet *m_data;
    ReclassGrid *m_grid;
    ProfitLossChart *m_chart;
    QLabel *m_summary;
    QPushButton *m_export;
    QPushButton *m_print;
    QString m_title;
};
