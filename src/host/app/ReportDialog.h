#pragma once
// "重分类报告": the reclassifications posted and rolled back ("ARCLS_Report") in a date range
// of the books chosen, one row per posting or reversal with its amounts, its effect on profit
// or loss and who generated, verified and rolled back, then each book's totals of that
// effect, the same bar chart as the preview's; "导出" and "打印" as in the preview.
#include <QDate>
#include <QDialog>

class QLabel;
class QPushButton;
class ProfitLossChart;
class ReclassGrid;
class TADODataSet;
class TqyComboBook;
class TqyfDateTimePicker;

class ReportDialog : public QDialog
{
    Q_OBJECT
public:
    explicit ReportDialog(const QDate &date, QWidget *parent = nullptr);

    TqyComboBook *books() const { return m_books; }
    TqyfDateTimePicker *beginDate() const { return m_begin; }
    TqyfDateTimePicker *endDate() const { return m_end; }
    QPushButton *queryButton() const { return m_query; }
    QPushButton *exportButton() const { return m_export; }
    QPushButton *printButton() const { return m_print; }
    ReclassGrid *grid() const { return m_grid; }
    ProfitLossChart *chart() const { return m_chart; }

    // Asks the server; false (after a message) when it refused.
    bool query();
    // The parameter of the call.
    static QString param(const QString &books, const QDate &begin, const QDate &end);

private:
    QString title() const;

    TqyComboBook *m_books;
    TqyfDateTimePicker *m_begin;
    TqyfDateTimePicker *m_end;
    QPushButton *m_query;
    QPushButton *m_export;
    QPushButton *m_print;
    QLabel *m_summary;
    TADODataSet *m_data;
    ReclassGrid *m_grid;
    ProfitLossChart *m_chart;
};
