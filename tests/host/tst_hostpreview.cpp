// The posting preview offered by the host for the ticked records of the list in front, with
// the real module over the real server (the demo on a temporary SQLite file, business date
// 28 June 2024), driven offscreen through its real widgets: the date asked, one row per record
// with refusals marked, totals per book, amounts right-aligned with two decimals and negative
// ones in red, the wait window's progress, export and print, and nothing posted; a preview of
// several calls with the program's event loop running between them, to its end or cancelled;
// and the report
// of what was posted and rolled back, with its totals per book; and the bar chart of the
// effect per security and per book beside each.
#include "AppServerEngine.h"
#include "fixture/DemoDesk.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "HostSettingsPublisher.h"
#include "ListPage.h"
#include "MainWindow.h"
#include "ModalScript.h"
#include "ModuleLibrary.h"
#include "ObservedTransport.h"
#include "PreviewDialog.h"
#include "PreviewProgress.h"
#include "ProfitLossChart.h"
#include "ReclassGrid.h"
#include "RecordingWaitForm.h"
#include "ReportDialog.h"
#include "BussinessMethod.h"
#include "Decimal.h"
#include "TqyComboBook.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"
#include "TOpenDialog.h"
#include "TRepPrintAction.h"
#include "ToolBarImages.h"
#include "TqyfDateTimePicker.h"
#include "XlsxSheet.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>
#include <memory>

namespace {

const QString Password = QStringLiteral("demo-pass1");
const QDate Business(2024, 6, 28);
const QColor Red(0xc0, 0, 0);

TDBGridEh *gridOf(const QObject *o)
{
    return o ? o->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")) : nullptr;
}

int field(const TADODataSet &d, int position, const QString &name)
{
    return d.valueAt(position, d.Recordset()->fieldIndex(name)).toInt();
}

QList<int> positions(TDBGridEh *grid, int status, int state)
{
    QList<int> out;
    const TADODataSet *d = grid->DataSet();
    for (int p = 0; d && p < d->RecordCount(); ++p)
        if (field(*d, p, QStringLiteral("L_CFLZT")) == status && (state < 0 || field(*d, p, QStringLiteral("state")) == state))
            out << p;
    return out;
}

// Clicks the record's box in the "_Select" column where a person does: on the frozen view.
void tick(TDBGridEh *grid, int position)
{
    int column = -1;
    for (TColumnEh *c : grid->columnList())
        if (c->FieldName() == QLatin1String("_Select"))
            column = c->Index();
    QVERIFY(column >= 0);
    const QModelIndex cell = grid->gridModel()->index(position, column);
    grid->scrollTo(cell);
    QTableView *frozen = nullptr;
    for (QTableView *v : grid->findChildren<QTableView *>())
        if (v != grid && v->isVisible())
            frozen = v;
    QVERIFY(frozen);
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, frozen->visualRect(cell).center());
}

int columnOf(TDBGridEh *grid, const QString &fieldName)
{
    for (TColumnEh *c : grid->columnList())
        if (c->FieldName() == fieldName)
            return c->Index();
    return -1;
}

} // namespace

class TestHostPreview : public QObject
{
    Q_OBJECT
    DemoDesk m_desk;
    HostSettingsPublisher m_published;
    ModuleLibrary m_module;
    QStringList m_chosen;

    int generatedCount()
    {
        ServerDb db;
        QString error;
        if (!db.open(m_desk.database, &error))
            return -1;
        QSqlQuery q = db.exec(QStringLiteral("SELECT (SELECT COUNT(*) FROM t_arcls WHERE l_cflzt = 2) + (SELECT COUNT(*) FROM t_arcls_posting)"), {});
        return q.next() ? q.value(0).toInt() : -1;
    }

    QVariantList waitingIds(int count)
    {
        ServerDb db;
        QString error;
        QVariantList ids;
        if (!db.open(m_desk.database, &error))
            return ids;
        QSqlQuery q = db.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_cflzt = 1 AND l_state = 1 AND l_ztbh = 1 ORDER BY l_id"), {});
        while (ids.size() < count && q.next())
            ids << q.value(0);
        return ids;
    }

    struct Counts
    {
        int records = 0, totals = 0, refused = 0, negative = 0, positive = 0;
    };

    // The preview's rows as a person reads them.
    void inspect(PreviewDialog *dialog, Counts &counts)
    {
        TDBGridEh *grid = dialog->grid();
        const TADODataSet *data = grid->DataSet();
        const int kind = data->Recordset()->fieldIndex(u"L_KIND");
        const int refusal = data->Recordset()->fieldIndex(u"VC_REFUSAL");
        TColumnEh *gain = grid->Columns(columnOf(grid, QStringLiteral("D_GAIN")));
        TColumnEh *debit = grid->Columns(columnOf(grid, QStringLiteral("D_DEBIT")));
        TColumnEh *credit = grid->Columns(columnOf(grid, QStringLiteral("D_CREDIT")));
        // What a cell is painted with, on a row neither current nor selected.
        const auto painted = [grid](int p, TColumnEh *c) { return grid->CellParams(p, c, {}); };
        for (int p = 0; p < data->RecordCount(); ++p) {
            const TColCellParamsEh cell = painted(p, gain);
            if (data->valueAt(p, kind).toInt() == PostingPreview::BookTotalRow) {
                ++counts.totals;
                QCOMPARE(field(*data, p, QStringLiteral("L_RECORDS")), 2);
                QCOMPARE(field(*data, p, QStringLiteral("L_REFUSED")), 1);
                QVERIFY(cell.Bold);
                continue;
            }
            ++counts.records;
            if (!data->valueAt(p, refusal).toString().isEmpty()) {
                ++counts.refused;
                QVERIFY(cell.Text.isEmpty());
                QCOMPARE(painted(p, grid->Columns(columnOf(grid, QStringLiteral("VC_REFUSAL")))).FontColor, Red);
                continue;
            }
            // Two decimals, right-aligned, negative in red; the lines balance.
            QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d+\\.\\d\\d$")).match(cell.Text).hasMatch(), qPrintable(cell.Text));
            QVERIFY(cell.Alignment & Qt::AlignRight);
            if (cell.Text.startsWith(u'-')) {
                ++counts.negative;
                QCOMPARE(cell.FontColor, Red);
            } else {
                ++counts.positive;
                QVERIFY(cell.FontColor != Red);
            }
            QCOMPARE(painted(p, debit).Text, painted(p, credit).Text);
        }
        // The chart: a bar per posted security with its gain, then the book's total, the
        // grid's own figures (refusals have no bar).
        QList<ProfitLossChart::Bar> expected;
        Decimal bookTotal(0, 2);
        for (int p = 0; p < data->RecordCount(); ++p) {
            const QVariant g = data->valueAt(p, data->Recordset()->fieldIndex(u"D_GAIN"));
            if (data->valueAt(p, kind).toInt() == PostingPreview::BookTotalRow)
                bookTotal = g.value<Decimal>();
            else if (!g.isNull())
                expected << ProfitLossChart::Bar{QString(), g.value<Decimal>()};
        }
        const QList<ProfitLossChart::Bar> &bars = dialog->chart()->shown();
        QCOMPARE(bars.size(), expected.size() + 1);
        for (int i = 0; i < expected.size(); ++i)
            QCOMPARE(bars[i].effect, expected[i].effect);
        QCOMPARE(bars.last().label, QStringLiteral("账套1合计"));
        QCOMPARE(bars.last().effect, bookTotal);
    }

private slots:
    void initTestCase()
    {
        setHostImageList(ToolBarImages::create(this));
        QString error;
        QVERIFY2(m_published.publish(ApplicationHandle(), HostConfig::ListColors(), &error), qPrintable(error));
        if (!m_module.load(QStringLiteral("libqyARCLS.so")) || !m_module.showList())
            QSKIP("the module library is not in this build");
    }

    void init()
    {
        QString error;
        QVERIFY2(m_desk.openAsMaker(Password, Business, &error), qPrintable(error));
        m_chosen.clear();
        setFileDialogFunc([this](const FileDialogRequest &) { return m_chosen; });
    }

    void cleanup()
    {
        setFileDialogFunc(nullptr);
        m_desk.session.reset();
        setIniFilename(QString());
    }

    // Two records generate would post and one it refuses (already generated), ticked on the
    // list page and previewed from its tool bar.
    void previewOfTickedRecords()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        TDBGridEh *list = gridOf(page->list());
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(), 57);
        const QList<int> waiting = positions(list, 1, 1);
        const QList<int> done = positions(list, 2, -1);
        QVERIFY(waiting.size() >= 2);
        QVERIFY(!done.isEmpty());
        tick(list, waiting[0]);
        tick(list, waiting[1]);
        tick(list, done[0]);
        const QVariantList ticked = PreviewDialog::tickedIds(page->list());
        QCOMPARE(ticked.size(), 3);
        const int generatedBefore = generatedCount();

        RecordingWaitForm wait;
        QString workbook = m_desk.dir->filePath(QStringLiteral("重分类预览.xlsx"));
        const QString pdf = m_desk.dir->filePath(QStringLiteral("preview.pdf"));
        const PrintDialogFunc previous = setPrintDialogFunc([&](TRepPrintAction &a, bool) { return a.PrintToPdf(pdf); });
        QDate asked;
        Counts counts;
        ModalScript script([&](QDialog *d) {
            if (d->objectName() == QLatin1String("FrmPreviewDate")) {
                asked = d->findChild<TqyfDateTimePicker *>(QStringLiteral("dtpLRJSR"))->Date();
                return int(QDialog::Accepted);
            }
            auto *dialog = qobject_cast<PreviewDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            inspect(dialog, counts);
            const QString picture = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_hostpreview.png"));
            dialog->grab().save(picture);
            dialog->grab().save(QStringLiteral("/tmp/tst_hostpreview.png"));
            m_chosen = QStringList{workbook};
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            QTest::mouseClick(dialog->printButton(), Qt::LeftButton);
            return int(QDialog::Accepted);
        });
        page->toolBar()->widgetForAction(page->previewAction())->setFocus();
        QTest::mouseClick(page->toolBar()->widgetForAction(page->previewAction()), Qt::LeftButton);
        setPrintDialogFunc(previous);

        QCOMPARE(script.dialogs(), (QStringList{QStringLiteral("FrmPreviewDate"), QStringLiteral("FrmPreview")}));
        QCOMPARE(asked, page->date()->Date());
        QCOMPARE(counts.records, 3);
        QCOMPARE(counts.refused, 1);
        QCOMPARE(counts.totals, 1);
        QCOMPARE(counts.negative + counts.positive, 2);
        QCOMPARE(wait.progress().last(), QStringLiteral("3/3"));
        QCOMPARE(boxes.count(), 0);
        // A read: nothing was posted.
        QCOMPARE(generatedCount(), generatedBefore);
        XlsxSheet sheet = XlsxSheet::read(workbook);
        QVERIFY(sheet.opened);
        QVERIFY(sheet.text.values().contains(QStringLiteral("损益影响")));
        QVERIFY(QFileInfo(pdf).size() > 0);
    }

    // Two generated on the business date, one of them rolled back: the report shows both
    // postings and the reversal, its effect the posting's opposite, and the book's total.
    void reportOfPostingsAndReversals()
    {
        ScriptedMsgBox boxes;
        const QVariantList ids = waitingIds(2);
        QCOMPARE(ids.size(), 2);
        QVariant data;
        QByteArray error;
        QVERIFY2(BussinessMethod(QByteArrayLiteral("CreateData_ARCLS"),
                                 toGbk(PostingPreview::param({ids[0].toString(), ids[1].toString()}, Business)), data, error) >= 0,
                 error.constData());
        QVERIFY2(BussinessMethod(QByteArrayLiteral("UndoData_ARCLS"),
                                 toGbk(QStringLiteral("<param   idstr=\"%1\" />").arg(ids[1].toString())), data, error) >= 0,
                 error.constData());

        MainWindow window(*m_desk.session, m_module);
        window.show();
        const QString workbook = m_desk.dir->filePath(QStringLiteral("重分类报告.xlsx"));
        QMap<int, QList<Decimal>> effects;   // record id -> D_PL of its posting, then reversal
        QList<int> kinds;
        Decimal sum(0, 2), total(0, 2);
        int negativeShownRed = 0;
        QList<ProfitLossChart::Bar> bars;
        ModalScript script([&](QDialog *d) {
            auto *dialog = qobject_cast<ReportDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            dialog->books()->SetValue(QStringLiteral("1"));
            dialog->beginDate()->SetDate(Business);
            dialog->endDate()->SetDate(Business);
            QTest::mouseClick(dialog->queryButton(), Qt::LeftButton);
            ReclassGrid *grid = dialog->grid();
            const TADODataSet *rows = grid->DataSet();
            const RecordSet::Ptr rs = rows->Recordset();
            TColumnEh *plColumn = grid->Columns(columnOf(grid, QStringLiteral("D_PL")));
            for (int p = 0; p < rows->RecordCount(); ++p) {
                const int kind = rows->valueAt(p, rs->fieldIndex(u"L_KIND")).toInt();
                const Decimal pl = rows->valueAt(p, rs->fieldIndex(u"D_PL")).value<Decimal>();
                kinds << kind;
                if (kind == ReclassGrid::TotalsKind) {
                    total = pl;
                    continue;
                }
                sum = sum + pl;
                effects[rows->valueAt(p, rs->fieldIndex(u"L_ID")).toInt()] << pl;
                if (pl < Decimal(0, 0) && grid->CellParams(p, plColumn, {}).FontColor == Red)
                    ++negativeShownRed;
                else if (pl < Decimal(0, 0))
                    --negativeShownRed;
            }
            // One bar for the rolled-back security (posting and reversal cancel out), one for
            // the other, then the book's.
            bars = dialog->chart()->shown();
            QTest::qWait(50);   // the chart lays out its new axes in the event loop
            dialog->grab().save(QStringLiteral("/tmp/tst_hostpreview_report.png"));
            m_chosen = QStringList{workbook};
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            return int(QDialog::Accepted);
        });
        window.reportAction()->trigger();
        QCOMPARE(script.dialogs(), QStringList{QStringLiteral("FrmReport")});
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(effects.value(ids[0].toInt()).size(), 1);
        const QList<Decimal> rolledBack = effects.value(ids[1].toInt());
        QCOMPARE(rolledBack.size(), 2);
        QVERIFY(!rolledBack[0].isZero());
        QCOMPARE(rolledBack[1], -rolledBack[0]);
        QCOMPARE(kinds.count(ReclassGrid::TotalsKind), 1);
        QCOMPARE(kinds.last(), ReclassGrid::TotalsKind);
        QCOMPARE(total, sum);
        QVERIFY(negativeShownRed >= 1);
        // One bar per security (the rolled-back one's posting and reversal cancel out), then
        // the book's.
        QCOMPARE(bars.size(), 3);
        QCOMPARE(bars.last().effect, total);
        QVERIFY(bars[0].effect.isZero() != bars[1].effect.isZero());
        XlsxSheet sheet = XlsxSheet::read(workbook);
        QVERIFY(sheet.opened);
        QVERIFY(sheet.text.values().contains(QStringLiteral("回退")));
    }

    // More records than one call takes: the calls' answers make one preview, the book's totals
    // summed over them, and the progress counts records after each call.
    void previewOverSeveralCalls()
    {
        const QVariantList real = waitingIds(2);
        QCOMPARE(real.size(), 2);
        QVariantList ids{real[0]};
        for (int i = 0; ids.size() < PostingPreview::PerCall + 100; ++i)
            ids << 900000 + i;   // no such record: refused, the others still shown
        ids << real[1];
        QStringList progress;
        PostingPreview preview;
        QVERIFY2(preview.run(ids, Business, [&](int done, int total) { progress << QStringLiteral("%1/%2").arg(done).arg(total); }),
                 qPrintable(preview.error()));
        const int total = int(ids.size());
        QCOMPARE(progress, (QStringList{QStringLiteral("%1/%2").arg(PostingPreview::PerCall).arg(total),
                                        QStringLiteral("%1/%1").arg(total)}));
        QCOMPARE(preview.toPost(), 2);
        QCOMPARE(preview.refused(), total - 2);
        const RecordSet::Ptr rows = preview.rows();
        const int kind = rows->fieldIndex(u"L_KIND"), book = rows->fieldIndex(u"L_ZTBH"), id = rows->fieldIndex(u"L_ID"),
                  gain = rows->fieldIndex(u"D_GAIN"), records = rows->fieldIndex(u"L_RECORDS");
        Decimal gains(0, 2);
        QList<int> posted;
        int bookOneTotals = 0;
        for (int r = 0; r < rows->rowCapacity(); ++r) {
            if (rows->value(r, kind).toInt() == PostingPreview::RecordRow && !rows->value(r, gain).isNull()) {
                posted << rows->value(r, id).toInt();
                gains = gains + rows->value(r, gain).value<Decimal>();
            } else if (rows->value(r, kind).toInt() == PostingPreview::BookTotalRow && rows->value(r, book).toInt() == 1) {
                ++bookOneTotals;
                QCOMPARE(rows->value(r, records).toInt(), 2);
                QCOMPARE(rows->value(r, gain).value<Decimal>(), gains);
            }
        }
        QCOMPARE(posted, (QList<int>{real[0].toInt(), real[1].toInt()}));
        QCOMPARE(bookOneTotals, 1);
    }

    // A preview of several calls keeps the program running: between any two calls its timers
    // fire and the progress window shows the records asked for so far; the dialog fills in
    // after the last call. "取消" clicked between calls asks nothing more and shows no dialog,
    // no message, and leaves no progress window up.
    void longPreviewKeepsTheEventLoopRunning_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("to the end") << false;
        QTest::newRow("cancelled") << true;
    }

    void longPreviewKeepsTheEventLoopRunning()
    {
        QFETCH(bool, cancel);
        ScriptedMsgBox boxes;
        const QVariantList real = waitingIds(2);
        QCOMPARE(real.size(), 2);
        QVariantList ids{real[0]};
        while (ids.size() < 4 * PostingPreview::PerCall + 1)
            ids << 900000 + int(ids.size());   // no such record: refused, the others still shown
        ids << real[1];
        const int total = int(ids.size());
        const int calls = (total + PostingPreview::PerCall - 1) / PostingPreview::PerCall;

        // The timer's count when each preview call answered (kept past this function: the
        // session owns the transport until cleanup).
        struct Seen
        {
            int ticks = 0;
            QList<int> ticksAtCall;
        };
        const auto seen = std::make_shared<Seen>();
        setServiceTransport(std::make_unique<ObservedTransport>(
            setServiceTransport(nullptr), [seen](const ServiceRequest &request, const ServiceReply &) {
                if (request.operation == QLatin1String("CreateData_ARCLS_Preview"))
                    seen->ticksAtCall << seen->ticks;
            }));

        MainWindow window(*m_desk.session, m_module);
        window.show();
        QList<QPair<int, int>> shownAtTick;   // calls answered, the bar's value then
        bool clicked = false;
        QTimer tick;
        tick.setInterval(0);
        connect(&tick, &QTimer::timeout, this, [&] {
            ++seen->ticks;
            auto *progress = qobject_cast<PreviewProgress *>(QApplication::activeModalWidget());
            if (!progress || !progress->isVisible())
                return;
            shownAtTick.append({int(seen->ticksAtCall.size()), progress->bar()->value()});
            if (!cancel && shownAtTick.size() == 2)
                progress->grab().save(QStringLiteral("/tmp/tst_hostpreview_progress.png"));
            if (cancel && !clicked && !seen->ticksAtCall.isEmpty()) {
                clicked = true;
                QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
            }
        });
        tick.start();
        int rows = 0;
        QString summary;
        bool progressUp = true;
        ModalScript script([&](QDialog *d) {
            auto *dialog = qobject_cast<PreviewDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            progressUp = QApplication::activeModalWidget() != nullptr;
            rows = dialog->grid()->DataSet()->RecordCount();
            summary = dialog->summary()->text();
            return int(QDialog::Accepted);
        });
        const bool shown = PreviewDialog::showPreview(ids, Business, &window);
        tick.stop();

        QCOMPARE(boxes.count(), 0);
        QVERIFY(!QApplication::activeModalWidget());
        for (QWidget *w : QApplication::topLevelWidgets())
            QVERIFY2(!(qobject_cast<PreviewProgress *>(w) && w->isVisible()), "the progress window stayed up");
        // Shown while the calls ran, counting the records asked for after each.
        QVERIFY(!shownAtTick.isEmpty());
        for (const auto &[answered, value] : shownAtTick)
            QCOMPARE(value, std::min(answered * PostingPreview::PerCall, total));
        if (cancel) {
            QVERIFY(clicked);
            QVERIFY(!shown);
            QVERIFY(script.dialogs().isEmpty());
            QVERIFY(seen->ticksAtCall.size() >= 1);
            QVERIFY2(seen->ticksAtCall.size() < calls, "calls went on after the cancel");
            return;
        }
        QVERIFY(shown);
        QCOMPARE(seen->ticksAtCall.size(), calls);
        for (int i = 1; i < calls; ++i)
            QVERIFY2(seen->ticksAtCall[i] > seen->ticksAtCall[i - 1], qPrintable(QStringLiteral("no timer between calls %1 and %2").arg(i).arg(i + 1)));
        QCOMPARE(script.dialogs(), QStringList{QStringLiteral("FrmPreview")});
        QVERIFY(!progressUp);
        QCOMPARE(rows, total + 1);   // every record, then book 1's totals
        QVERIFY2(summary.endsWith(QStringLiteral("将生成 2 条，拒绝 %1 条").arg(total - 2)), qPrintable(summary));
    }

    // The business menu's entry stands for the list in front and says so when nothing is ticked.
    void menuEntryFollowsTheFrontList()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        QVERIFY(!window.previewAction()->isEnabled());
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTRY_VERIFY(window.previewAction()->isEnabled());
        QTRY_COMPARE(gridOf(page->list())->model()->rowCount(), 57);
        ModalScript script([](QDialog *) { return int(QDialog::Rejected); });
        window.previewAction()->trigger();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.calls().first().text, QStringLiteral("请先勾选要预览的记录。"));
        QVERIFY(script.dialogs().isEmpty());
        page->close();
        QTRY_VERIFY(!window.previewAction()->isEnabled());
    }
};

QTEST_MAIN(TestHostPreview)
#include "tst_hostpreview.moc"
