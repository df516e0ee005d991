#pragma once
// The bar chart of the effect on profit or loss beside the preview's and the report's grid:
// one bar per security of a book (the sum of its rows) and one per book (the sum of the book's
// rows), from the rows' L_ZTBH, ZQDM, ZQJC and the effect field; totals rows (L_KIND 3) and
// rows without an effect (refusals) are left out. Gains above the axis, losses below in red.
#include "Decimal.h"
#include "RecordSet.h"
#include <QList>
#include <QString>
#include <QtCharts/QChartView>

class ProfitLossChart : public QChartView
{
    Q_OBJECT
public:
    struct Bar
    {
        QString label;
        Decimal effect;
    };

    explicit ProfitLossChart(QWidget *parent = nullptr);

    // The securities' bars by book and security, then the books' bars.
    static QList<Bar> bars(const RecordSet::Ptr &rows, const QString &effectField);
    void setRows(const RecordSet::Ptr &rows, const QString &effectField);
    const QList<Bar> &shown() const { return m_bars; }

private:
    QList<Bar> m_bars;
};
