/*
 * Takes the records ticked on a list through a date prompt and a server preview to a modal result
 * window. previewList chains tickedIds, askDate and showPreview, and an empty list, a null date or
 * a failed preview ends the chain before the dialog exists. showPreview chooses how to wait by the
 * number of ids and builds the dialog only from a preview that ran to its end. Grid and chart are
 * then fed from one record set, and export and print both work from the grid.
 */
#include "PreviewDialog.h"
#include "PreviewProgress.h"
#include "TADODataSet.h"
#include "ProfitLossChart.h"
#include "ReclassGrid.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include <QAbstractItemModel>
#include "TRepExportExcel.h"
#include "TRepPrintAction.h"
#include "TqyfDateTimePicker.h"
#include "WaitForm.h"
#include "qyDate.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <memory>


// Reads the counts and takes the row set out of preview here and keeps no reference to it, so
// preview need not outlive the constructor.
PreviewDialog::PreviewDialog(const PostingPreview &preview, const QDate &date, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FrmPreview"));
    setWindowTitle(QStringLiteral("重分类预览"));
    // Kept as a member because export and print head their output with the same title, including
    // the date the preview was computed for.
    m_title = QStringLiteral("重分类预览  日期：%1").arg(qyDateToStr(date));
    resize(1300, 760);
    auto *layout = new QVBoxLayout(this);
    m_summary = new QLabel(QStringLiteral("%1：将生成 %2 条，拒绝 %3 条").arg(m_title).arg(preview.toPost()).arg(preview.refused()),
                           this);
    m_summary->setObjectName(QStringLiteral("lblSummary"));
    layout->addWidget(m_summary);

    m_data = new TADODataSet(this);
    m_data->setRecordset(preview.rows());
    auto *source = new TDataSource(this);
    source->setDataSet(m_data);
    // The last number of each column is its count of decimals; -1 leaves the text as the field
    // gives it, and 0 or more also right-aligns the column.
    m_grid = new ReclassGrid(this, QStringLiteral("DBGridEh1"),
                             {{"L_ZTBH", "账套", 50, -1},
                              {"L_ID", "记录号", 60, -1},
                              {"ZQDM", "证券代码", 80, -1},
                              {"ZQJC", "证券简称", 110, -1},
                              {"VC_REFUSAL", "拒绝原因", 200, -1},
                              {"D_SL", "数量", 90, 2},
                              {"D_AMORTISED", "摊余成本", 110, 2},
                              {"D_HQRQ", "行情日期", 85, -1},
                              {"D_PRICE", "价格", 80, 4},
                              {"D_FAIR", "公允价值", 110, 2},
                              {"D_GAIN", "损益影响", 110, 2},
                              {"D_DEBIT", "借方", 110, 2},
                              {"D_CREDIT", "贷方", 110, 2},
                              {"L_RECORDS", "生成", 45, -1},
                              {"L_REFUSED", "拒绝", 45, -1}});
    m_grid->setDataSource(source);
    m_chart = new ProfitLossChart(this);
    auto *split = new QSplitter(Qt::Vertical, this);
    split->addWidget(m_grid);
    split->addWidget(m_chart);
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    layout->addWidget(split, 1);
    // The rows go in whole, book totals included; the chart drops those itself, so nothing has to
    // be filtered here.
    m_chart->setRows(preview.rows(), QStringLiteral("D_GAIN"));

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
    connect(m_export, &QPushButton::clicked, this, &PreviewDialog::exportWorkbook);
    connect(m_print, &QPushButton::clicked, this, &PreviewDialog::print);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

// The exporter has this dialog as parent and a unique_ptr as owner. The unique_ptr deletes it on
// return, which also takes it off the dialog's child list, so it is not deleted a second time.
void PreviewDialog::exportWorkbook()
{
    const auto exporter = std::make_unique<TRepExportExcel>(this);
    exporter->setTarget(m_grid);
    exporter->setTitle(m_title);
    exporter->setFileName(QStringLiteral("重分类预览"));
    exporter->setShowTitle(true);
    exporter->setTypedCells(true);
    exporter->ExportNow();
}

void PreviewDialog::print()
{
    const auto printer = std::make_unique<TRepPrintAction>(this);
    printer->setTarget(m_grid);
    printer->setTitle(m_title);
    printer->setPreview(true);
    printer->ExportNow();
}

// Answers an empty list for a null list, a missing grid, a closed or empty data set, or records
// without L_ID; the caller cannot tell these cases from "nothing ticked".
QVariantList PreviewDialog::tickedIds(const QObject *list)
{
    QVariantList ids;
    const auto *grid = list ? list->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")) : nullptr;
    const TADODataSet *d = grid ? grid->DataSet() : nullptr;
    if (!d || !d->Active() || d->IsEmpty())
        return ids;
    const int idColumn = d->Recordset()->fieldIndex(u"L_ID");
    if (idColumn < 0)
        return ids;
    TColumnEh *select = nullptr;
    // The loop does not stop at a match, so the last column bound to _Select counts if there are
    // several.
    for (TColumnEh *c : grid->columnList())
        if (c->FieldName() == QLatin1String("_Select"))
            select = c;
    if (!select) {
        // A negative position means there is no current record, and the answer stays empty.
        if (d->currentPosition() >= 0)
            ids << d->valueAt(d->currentPosition(), idColumn);
        return ids;
    }
    // Ticks are read from the grid's model, ids from the data set, with the same p for both. This
    // relies on model row p showing record p; a grid that sorted or filtered by itself would yield
    // the wrong ids.
    for (int p = 0; p < d->RecordCount(); ++p)
        if (grid->model()->index(p, select->Index()).data(Qt::CheckStateRole).toInt() == Qt::Checked)
            ids << d->valueAt(p, idColumn);
    return ids;
}

// The dialog lives on the stack, so the picker, its child, is still there to be read after the
// modal loop ends. The null date returned on cancel is what previewList recognises by isValid.
QDate PreviewDialog::askDate(const QDate &date, QWidget *parent)
{
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("FrmPreviewDate"));
    dialog.setWindowTitle(QStringLiteral("设置生成重分类日期"));
    auto *layout = new QVBoxLayout(&dialog);
    auto *row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("*生成重分类日期"), &dialog));
    auto *picker = new TqyfDateTimePicker(&dialog, QStringLiteral("dtpLRJSR"));
    picker->setKind(dtkDate);
    picker->SetDate(date);
    row->addWidget(picker);
    layout->addLayout(row);
    auto *box = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    box->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    box->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));
    connect(box, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(box);
    if (ShowModal(&dialog) != QDialog::Accepted)
        return QDate();
    return picker->Date();
}

bool PreviewDialog::previewList(const QObject *list, const QDate &date, QWidget *parent)
{
    const QVariantList ids = tickedIds(list);
    // Checked before the date is asked, so nobody picks a date for an empty selection.
    if (ids.isEmpty()) {
        qyMsgBox(QStringLiteral("请先勾选要预览的记录。"), QStringLiteral("重分类预览"), MsgBoxFlag::IconInformation);
        return false;
    }
    const QDate day = askDate(date, parent);
    // Cancelling the date ends the action without a message.
    if (!day.isValid())
        return false;
    return showPreview(ids, day, parent);
}

// The preview object lives here for the whole run, and both ways of waiting only borrow it.
bool PreviewDialog::showPreview(const QVariantList &ids, const QDate &date, QWidget *parent)
{
    PostingPreview preview;
    bool ok = false;
    // With PerCall at 500, 500 ids still take this branch in one call, while 501 need two calls
    // and get the window with the cancel button.
    if (ids.size() <= PostingPreview::PerCall) {
        // One call: nothing to cancel between calls, so the wait window as the other actions.
        WaitFormGuard wait(QStringLiteral("正在计算重分类预览，请稍候..."));
        // The guard goes out of scope at the end of this branch, before a message box or the
        // dialog opens below.
        wait.setProgress(0, int(ids.size()));
        ok = preview.run(ids, date, [&wait](int done, int total) { wait.setProgress(done, total); });
    } else {
        // start has to come before the progress window's run, which takes its bar range from
        // total().
        preview.start(ids, date);
        PreviewProgress progress(parent);
        const PreviewProgress::Outcome outcome = progress.run(preview);
        // Rows of the calls that already answered are dropped with preview, so a partial result is
        // not shown.
        if (outcome == PreviewProgress::Outcome::Cancelled)
            return false;
        ok = outcome == PreviewProgress::Outcome::Done;
    }
    // A failure that left no error text returns false without a message.
    if (!ok) {
        if (!preview.error().isEmpty())
            qyMsgBox(preview.error(), QStringLiteral("重分类预览"), MsgBoxFlag::IconError);
        return false;
    }
    PreviewDialog dialog(preview, date, parent);
    // How the dialog was closed does not matter; true only reports that it was shown.
    ShowModal(&dialog);
    return true;
}
