/*
 * Sums the effect field of a record set per security and per book, and draws the sums as one
 * stacked bar chart. bars does the summing without touching a widget; setRows stores its answer,
 * clears the old series and axes and builds new ones. Sums stay Decimal until setRows turns them
 * into double for plotting.
 */
#include "ProfitLossChart.h"
#include <QtCharts/QBarCategoryAxis>
#include <QtCharts/QStackedBarSeries>
#include <QtCharts/QBarSet>
#include <QtCharts/QValueAxis>
#include <map>

ProfitLossChart::ProfitLossChart(QWidget *parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("chtProfitLoss"));
    setRenderHint(QPainter::Antialiasing);
    chart()->setTitle(QStringLiteral("损益影响"));
    chart()->legend()->hide();
    setMinimumHeight(200);
}

// Only the book and the effect field are required, and without either the answer is empty. Kind,
// code and name may be absent.
QList<ProfitLossChart::Bar> ProfitLossChart::bars(const RecordSet::Ptr &rows, const QString &effectField)
{
    QList<Bar> out;
    if (!rows)
        return out;
    const int kind = rows->fieldIndex(u"L_KIND"), book = rows->fieldIndex(u"L_ZTBH"), code = rows->fieldIndex(u"ZQDM"),
              name = rows->fieldIndex(u"ZQJC"), effect = rows->fieldIndex(effectField);
    if (book < 0 || effect < 0)
        return out;
    // The maps sort by book number and then by code, so the order of the bars does not depend on
    // the order of the rows.
    std::map<std::pair<int, QString>, Bar> securities;
    std::map<int, Decimal> books;
    for (int r = 0; r < rows->rowCapacity(); ++r) {
        // A totals row already holds the sum of its book and would count every amount twice.
        if (rows->isDeleted(r) || (kind >= 0 && rows->value(r, kind).toInt() == 3))
            continue;
        const QVariant v = rows->value(r, effect);
        // A null effect adds no bar, whereas an effect of zero does.
        if (v.isNull())
            continue;
        const Decimal amount = v.value<Decimal>();
        const int b = rows->value(r, book).toInt();
        const QString c = code >= 0 ? rows->value(r, code).toString() : QString();
        // The first row of a security fixes its label and later rows only add: 100.00 and -30.00
        // of one code in one book give a single bar of 70.00.
        auto it = securities.find({b, c});
        if (it == securities.end())
            securities.emplace(std::make_pair(b, c),
                               Bar{QStringLiteral("%1 %2").arg(b).arg(name >= 0 ? rows->value(r, name).toString() : c), amount});
        else
            it->second.effect = it->second.effect + amount;
        auto bit = books.find(b);
        if (bit == books.end())
            books.emplace(b, amount);
        else
            bit->second = bit->second + amount;
    }
    for (const auto &[key, bar] : securities)
        out << bar;
    for (const auto &[b, sum] : books)
        out << Bar{QStringLiteral("账套%1合计").arg(b), sum};
    return out;
}

void ProfitLossChart::setRows(const RecordSet::Ptr &rows, const QString &effectField)
{
    m_bars = bars(rows, effectField);
    QChart *c = chart();
    c->removeAllSeries();
    // The chart keeps an axis it no longer shows as its child: a new query would pile them up.
    for (QAbstractAxis *axis : c->axes()) {
        // removeAxis hands the axis back to the caller, so it has to be deleted here.
        c->removeAxis(axis);
        axis->deleteLater();
    }
    // Gains and losses in sets of their own, so a loss shows in red as in the grid.
    auto *gains = new QBarSet(QStringLiteral("收益"));
    auto *losses = new QBarSet(QStringLiteral("损失"));
    gains->setColor(QColor(0x2e, 0x7d, 0x32));
    losses->setColor(QColor(0xc0, 0, 0));
    QStringList labels;
    double low = 0, high = 0;
    for (const Bar &b : m_bars) {
        // Each bar puts a value into both sets, zero into the one it does not belong to, so set
        // positions stay in step with the labels.
        const double v = b.effect.toDouble();
        *gains << (v > 0 ? v : 0);
        *losses << (v < 0 ? v : 0);
        labels << b.label;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    auto *series = new QStackedBarSeries(c);
    series->append(gains);
    series->append(losses);
    c->addSeries(series);
    auto *categories = new QBarCategoryAxis(c);
    categories->append(labels);
    c->addAxis(categories, Qt::AlignBottom);
    // An axis can be attached only after both it and the series were added to the chart.
    series->attachAxis(categories);
    auto *values = new QValueAxis(c);
    // Both limits start at 0, so the zero line stays in view: -50 and 120 give -50 to 120. With no
    // bars, or only zeros, the range becomes 0 to 1 instead of having no height.
    values->setRange(low, high > low ? high : low + 1);
    values->setLabelFormat(QStringLiteral("%.2f"));
    c->addAxis(values, Qt::AlignLeft);
    series->attachAxis(values);
}
