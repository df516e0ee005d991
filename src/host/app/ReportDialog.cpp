/*
 * Asks the server for the reclassification report of the chosen books and period and shows it as a
 * grid with a chart below. The constructor only builds the controls and selects all books; query
 * does the work each time it is called. It decodes the answer, appends a totals row per book to
 * the same record set and hands that set to both grid and chart. Export and print work from the
 * grid, under a heading made by title.
 */
#include "ReportDialog.h"
#include "BussinessMethod.h"
#include "Decimal.h"
#include "ProfitLossChart.h"
#include "ReclassGrid.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TRepExportExcel.h"
#include "TRepPrintAction.h"
#include "TXMLOperator.h"
#include "TqyComboBook.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"
#include "qyMsgBox.h"
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <map>
#include <memory>

namespace {
const QString Caption = QStringLiteral("重分类报告");
}

// date becomes the end of the period, and the begin is derived from it. No report is asked for
// here, so the grid has no rows until query is called.
ReportDialog::ReportDialog(const QDate &date, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmReport"));
    setWindowTitle(Caption);
    resize(1300, 760);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("账套"), this));
    m_books = new TqyComboBook(this, QStringLiteral("cbZtbh"));
    m_books->setBookType(QStringLiteral("用户账套"));
    m_books->setMultiSelect(true);
    m_books->setMinimumWidth(220);
    bar->addWidget(m_books);
    bar->addWidget(new QLabel(QStringLiteral("开始日期"), this));
    m_begin = new TqyfDateTimePicker(this, QStringLiteral("dtBegin"));
    m_begin->setKind(dtkDate);
    // The first day of date's month: for the 17th this adds 1 - 17 = -16 days, which gives the
    // 1st.
    m_begin->SetDate(date.addDays(1 - date.day()));
    bar->addWidget(m_begin);
    bar->addWidget(new QLabel(QStringLiteral("结束日期"), this));
    m_end = new TqyfDateTimePicker(this, QStringLiteral("dtEnd"));
    m_end->setKind(dtkDate);
    m_end->SetDate(date);
    bar->addWidget(m_end);
    m_query = new QPushButton(QStringLiteral("查询"), this);
    m_query->setObjectName(QStringLiteral("btnQuery"));
    bar->addWidget(m_query);
    bar->addStretch(1);
    layout->addLayout(bar);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(m_summary);

    m_data = new TADODataSet(this);
    auto *source = new TDataSource(this);
    source->setDataSet(m_data);
    m_grid = new ReclassGrid(this, QStringLiteral("DBGridEh1"),
                             {{"L_ZTBH", "账套", 50, -1},
                              {"D_DATE", "日期", 85, -1},
                              {"L_KIND", "类别", 50, -1},
                              {"ZQDM", "证券代码", 80, -1},
                              {"ZQJC", "证券简称", 110, -1},
                              {"L_ID", "记录号", 60, -1},
                              {"D_SL", "数量", 90, 2},
                              {"D_AMORTISED", "摊余成本", 110, 2},
                              {"D_HQRQ", "行情日期", 85, -1},
                              {"D_PRICE", "价格", 80, 4},
                              {"D_FAIR", "公允价值", 110, 2},
                              {"D_PL", "损益影响", 110, 2},
                              {"VC_SCR", "生成人", 70, -1},
                              {"VC_FHR", "复核人", 70, -1},
                              {"VC_HTR", "回退人", 70, -1}});
    // The index is the position of L_KIND in the column list above and must be changed if columns
    // are inserted before it.
    if (TColumnEh *kind = m_grid->Columns(2)) {
        // Keys and texts pair by position, so 1 shows as 生成, 2 as 回退 and 3 as 合计. The first two
        // come with the server's rows, while 3 marks the totals that query appends.
        kind->setKeyList({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
        kind->setPickList({QStringLiteral("生成"), QStringLiteral("回退"), QStringLiteral("合计")});
    }
    m_grid->setDataSource(source);
    m_chart = new ProfitLossChart(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_grid);
    split->addWidget(m_chart);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);

    auto *buttons = new QHBoxLayout;
    m_export = new QPushButton(QStringLiteral("导出"), this);
    m_export->setObjectName(QStringLiteral("btnExport"));
    m_print = new QPushButton(QStringLiteral("打印"), this);
    m_print->setObjectName(QStringLiteral("btnPrint"));
    auto *close = new QPushButton(QStringLiteral("关闭"), this);
    close->setObjectName(QStringLiteral("btnClose"));
    buttons->addStretch(1);
    buttons->addWidget(m_export);
    buttons->addWidget(m_print);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    connect(m_query, &QPushButton::clicked, this, &ReportDialog::query);
    // The title is made at the click, not when the dialog is built, so it follows the date
    // pickers.
    connect(m_export, &QPushButton::clicked, this, [this] {
        const auto exporter = std::make_unique<TRepExportExcel>(this);
        exporter->setTarget(m_grid);
        exporter->setTitle(title());
        exporter->setFileName(Caption);
        exporter->setShowTitle(true);
        exporter->setTypedCells(true);
        exporter->ExportNow();
    });
    connect(m_print, &QPushButton::clicked, this, [this] {
        const auto printer = std::make_unique<TRepPrintAction>(this);
        printer->setTarget(m_grid);
        printer->setTitle(title());
        printer->setPreview(true);
        printer->ExportNow();
    });
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // The list is filled first so that SelectAll has books to select.
    m_books->Refresh();
    m_books->SelectAll();
}

// Serves the summary line as well as export and print, and reads both pickers anew at each call.
QString ReportDialog::title() const
{
    return QStringLiteral("%1  %2 至 %3").arg(Caption, qyDateToStr(m_begin->Date()), qyDateToStr(m_end->Date()));
}

// Names and values are two lists matched by position, so a new parameter needs an entry at the
// same place in both. The dates travel as qyDateToStr writes them.
QString ReportDialog::param(const QString &books, const QDate &begin, const QDate &end)
{
    TXMLOperator x(QStringLiteral("<Params/>"));
    x.SetElement(QString(), {QStringLiteral("FundID"), QStringLiteral("BeginDate"), QStringLiteral("EndDate")},
                 {books, qyDateToStr(begin), qyDateToStr(end)});
    return x.XML();
}

// The new rows are bound only at the very end, so after a failure the grid, the chart and the
// summary still show the previous report.
bool ReportDialog::query()
{
    QVariant answer;
    QString error;
    // A negative result means failure and comes with the error text; otherwise the number is shown
    // as the row count in the summary.
    const int result = BussinessMethod(QStringLiteral("ARCLS_Report"),
                                       param(m_books->GetValue(), m_begin->Date(), m_end->Date()), answer, error);
    RecordSet::Ptr rs;
    // The answer is decoded only when the call succeeded, and the message depends on which of the
    // two failed.
    if (result < 0 || DataToRecordSet(answer, rs) < 0 || !rs) {
        qyMsgBox(result < 0 ? error : QStringLiteral("报告的应答不可读"), Caption, MsgBoxFlag::IconError);
        return false;
    }
    // Each book's effect on profit or loss after its rows.
    const int kind = rs->fieldIndex(u"L_KIND"), book = rs->fieldIndex(u"L_ZTBH"), pl = rs->fieldIndex(u"D_PL"),
              name = rs->fieldIndex(u"ZQJC");
    // Ordered by book number, which is also the order in which the totals rows are appended.
    std::map<int, Decimal> totals;
    std::map<int, int> rows;
    // Summing is finished before the first totals row is appended; doing both in one loop would
    // add the totals to themselves.
    for (int r = 0; r < rs->rowCapacity(); ++r) {
        if (rs->isDeleted(r))
            continue;
        const int b = rs->value(r, book).toInt();
        const Decimal effect = rs->value(r, pl).value<Decimal>();
        // Rows of 100.00 and -40.00 in one book end as a single sum of 60.00.
        auto it = totals.find(b);
        if (it == totals.end())
            totals.emplace(b, effect);
        else
            it->second = it->second + effect;
        ++rows[b];
    }
    for (const auto &[b, sum] : totals) {
        // Starts with one empty value per field, so columns not set below stay blank in the totals
        // row.
        QVariantList values(rs->fieldCount());
        // This kind makes the grid print the row in bold and the chart leave it out, so both
        // depend on it being set.
        values[kind] = ReclassGrid::TotalsKind;
        values[book] = b;
        values[name] = QStringLiteral("账套合计");
        // Decimal is not a type QVariant has built in, so it is wrapped with fromValue; the grid
        // and the chart unwrap it with value<Decimal>.
        values[pl] = QVariant::fromValue(sum);
        rs->appendRow(values);
    }
    m_data->setRecordset(rs);
    m_chart->setRows(rs, QStringLiteral("D_PL"));
    // result is the server's own number, so the totals rows added above are not counted.
    m_summary->setText(QStringLiteral("%1：%2 条").arg(title()).arg(result));
    return true;
}
