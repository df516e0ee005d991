// A record's history in the host, with the real module over the real server (the demo on a
// temporary SQLite file, business date 28 June 2024), driven offscreen through its real
// widgets: the current record of the list page chosen by a click, "履历" by its shortcut and
// from the business menu, the events in order with a refusal in red and its reason, the fields
// of the event selected below, "导出" to .xlsx, and "校验" refused without its right, then
// passing with the last signed checkpoint's date.
#include "ActionStatus.h"
#include "AuditCheckpoint.h"
#include "BussinessMethod.h"
#include "HistoryDialog.h"
#include "HostConfig.h"
#include "HostSettingsPublisher.h"
#include "ListPage.h"
#include "MainWindow.h"
#include "ModalScript.h"
#include "ModuleLibrary.h"
#include "PostingPreview.h"
#include "ReclassGrid.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"
#include "TOpenDialog.h"
#include "ToolBarImages.h"
#include "XlsxSheet.h"
#include "fixture/DemoDesk.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QToolBar>
#include <QTableView>
#include <QtTest>

namespace {

const QString Password = QStringLiteral("demo-pass1");
const QDate Business(2024, 6, 28);
const QColor Red(0xc0, 0, 0);

TDBGridEh *gridOf(const QObject *o)
{
    return o ? o->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")) : nullptr;
}

int columnOf(TDBGridEh *grid, const QString &fieldName)
{
    for (TColumnEh *c : grid->columnList())
        if (c->FieldName() == fieldName)
            return c->Index();
    return -1;
}

// Clicks a row of a grid where a person does, on a cell of the given field.
void clickRow(TDBGridEh *grid, int position, const QString &fieldName)
{
    const int column = columnOf(grid, fieldName);
    QVERIFY(column >= 0);
    const QModelIndex cell = grid->gridModel()->index(position, column);
    grid->scrollTo(cell);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
}

QString text(const TDBGridEh *grid, int position, const char16_t *field)
{
    const TADODataSet *d = grid->DataSet();
    return d->valueAt(position, d->Recordset()->fieldIndex(QStringView(field))).toString();
}

} // namespace

class TestHostHistory : public QObject
{
    Q_OBJECT
    DemoDesk m_desk;
    HostSettingsPublisher m_published;
    ModuleLibrary m_module;
    QStringList m_chosen;

    // A verified record of the first book not generated yet.
    int waitingRecord()
    {
        ServerDb db;
        QString error;
        if (!db.open(m_desk.database, &error))
            return 0;
        QSqlQuery q = db.exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_cflzt = 1 AND l_state = 1 AND l_ztbh = 1 ORDER BY l_id"), {});
        return q.next() ? q.value(0).toInt() : 0;
    }

    bool onDesk(const std::function<void(ServerDb &)> &work)
    {
        ServerDb db;
        QString error;
        if (!db.open(m_desk.database, &error))
            return false;
        work(db);
        return true;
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

    // The maker tries to verify a record (refused: no right), generates it and rolls it back;
    // on the list page he clicks the record and presses Ctrl+H.
    void historyOfTheCurrentRecord()
    {
        const int id = waitingRecord();
        QVERIFY(id > 0);
        QVariant data;
        QByteArray error;
        QVERIFY(BussinessMethod(QByteArrayLiteral("ARCLS_Check"), toGbk(QStringLiteral("<Params ItemID=\"%1\"/>").arg(id)), data, error) < 0);
        QVERIFY2(BussinessMethod(QByteArrayLiteral("CreateData_ARCLS"), toGbk(PostingPreview::param({QString::number(id)}, Business)),
                                 data, error) >= 0, error.constData());
        QVERIFY2(BussinessMethod(QByteArrayLiteral("UndoData_ARCLS"), toGbk(QStringLiteral("<param idstr=\"%1\"/>").arg(id)), data, error) >= 0,
                 error.constData());
        // A signed checkpoint beside the database, as the server's own would be.
        QString why, publicHex;
        bool created = false;
        const QString key = defaultAuditKeyPath(m_desk.database);
        QVERIFY2(ensureAuditKey(key, &created, &publicHex, &why), qPrintable(why));
        AuditCheckpoint signedHead;
        QVERIFY(onDesk([&](ServerDb &db) {
            QByteArray secret;
            QVERIFY(readAuditSecretKey(key, secret, &why));
            signedHead = signAuditHead(db, secret);
            QVERIFY2(appendCheckpoint(defaultCheckpointPath(m_desk.database, key), signedHead, &why), qPrintable(why));
            wipeKey(secret);
        }));

        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        TDBGridEh *list = gridOf(page->list());
        QVERIFY(list);
        QTRY_COMPARE(list->model()->rowCount(), 57);
        m_desk.session->status().finishAction();
        int position = -1;
        for (int p = 0; p < list->DataSet()->RecordCount(); ++p)
            if (list->DataSet()->valueAt(p, list->DataSet()->Recordset()->fieldIndex(u"L_ID")).toInt() == id)
                position = p;
        QVERIFY(position >= 0);
        clickRow(list, position, QStringLiteral("ZQDM"));
        QCOMPARE(HistoryDialog::currentId(page->list()), id);

        const QString workbook = m_desk.dir->filePath(QStringLiteral("履历.xlsx"));
        QStringList actions, results;
        QString refusal, refusalColour, generatedFields, auditRefused, auditLine, title;
        ModalScript script([&](QDialog *d) {
            auto *dialog = qobject_cast<HistoryDialog *>(d);
            if (!dialog)
                return int(QDialog::Rejected);
            dialog->show();
            title = dialog->windowTitle();
            ReclassGrid *events = dialog->events();
            const int n = events->DataSet()->RecordCount();
            for (int p = 0; p < n; ++p) {
                actions << text(events, p, u"VC_ACTION");
                results << text(events, p, u"VC_RESULT");
            }
            // The refused verification: red, with the server's reason, and no fields.
            const int refused = int(results.indexOf(QStringLiteral("拒绝")));
            if (refused >= 0) {
                clickRow(events, refused, QStringLiteral("VC_SUMMARY"));
                refusal = text(events, refused, u"VC_SUMMARY");
                refusalColour = events->CellParams(refused, events->Columns(columnOf(events, QStringLiteral("VC_ACTION"))), {})
                                    .FontColor.name();
                if (dialog->fields()->DataSet()->RecordCount() != 0)
                    refusal += QStringLiteral(" (with fields)");
            }
            // The generation: the fields it changed below.
            const int generated = int(actions.lastIndexOf(QStringLiteral("生成重分类")));
            if (generated >= 0) {
                clickRow(events, generated, QStringLiteral("VC_TIME"));
                const ReclassGrid *fields = dialog->fields();
                QStringList shown;
                for (int p = 0; p < fields->DataSet()->RecordCount(); ++p)
                    shown << QStringLiteral("%1:%2>%3").arg(text(fields, p, u"VC_FIELDNAME"), text(fields, p, u"VC_BEFORE"),
                                                           text(fields, p, u"VC_AFTER"));
                generatedFields = shown.join(QLatin1Char('|'));
            }
            // The maker has no right to check the log; given it, he sees it verify.
            QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
            auditRefused = boxes.count() ? boxes.calls().last().text : QString();
            onDesk([](ServerDb &db) { ServerAdmin(db).grantForm(1, QStringLiteral("ARCLS_AUDIT"), 1); });
            QTest::mouseClick(dialog->verifyButton(), Qt::LeftButton);
            auditLine = dialog->auditLine()->text();
            clickRow(events, generated, QStringLiteral("VC_TIME"));
            dialog->grab().save(QStringLiteral("/tmp/tst_hosthistory.png"));
            m_chosen = QStringList{workbook};
            QTest::mouseClick(dialog->exportButton(), Qt::LeftButton);
            return int(QDialog::Accepted);
        });
        QTest::keyClick(page, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(script.dialogs(), QStringList{QStringLiteral("FrmHistory")});
        QCOMPARE(title, QStringLiteral("履历  记录%1").arg(id));
        // The demo made it and a checker verified it; then the maker's three steps, in order.
        QVERIFY2(actions.size() >= 4, qPrintable(actions.join(u',')));
        QCOMPARE(actions.first(), QStringLiteral("新建"));
        QCOMPARE(actions.mid(actions.size() - 3), (QStringList{QStringLiteral("复核"), QStringLiteral("生成重分类"), QStringLiteral("回退")}));
        QCOMPARE(results.mid(results.size() - 3), (QStringList{QStringLiteral("拒绝"), QStringLiteral("成功"), QStringLiteral("成功")}));
        QCOMPARE(refusal, QStringLiteral("没有账套1的复核权限"));
        QCOMPARE(refusalColour, Red.name());
        QVERIFY2(generatedFields.contains(QStringLiteral("重分类状态:未完成>已完成")), qPrintable(generatedFields));
        QVERIFY2(generatedFields.contains(QStringLiteral("持仓分类:以摊余成本计量的金融资产>以公允价值计量且变动计入当期损益的金融资产")),
                 qPrintable(generatedFields));
        QCOMPARE(auditRefused, QStringLiteral("没有校验审计日志的权限"));
        QVERIFY2(auditLine.startsWith(QStringLiteral("审计日志校验通过")), qPrintable(auditLine));
        QVERIFY2(auditLine.contains(QStringLiteral("最近的签名检查点：%1（%2 行）")
                                        .arg(QDateTime::fromString(signedHead.time, Qt::ISODateWithMs).toLocalTime()
                                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
                                        .arg(signedHead.rows)),
                 qPrintable(auditLine));
        QCOMPARE(boxes.count(), 1);
        // The status line: the check's verdict and the exported file.
        m_desk.session->status().finishAction();
        QVERIFY2(page->statusLine()->text().startsWith(QStringLiteral("审计日志校验通过；导出完成：%1 条记录，文件 %2")
                                                           .arg(actions.size()).arg(workbook)),
                 qPrintable(page->statusLine()->text()));
        XlsxSheet sheet = XlsxSheet::read(workbook);
        QVERIFY(sheet.opened);
        QVERIFY(sheet.text.values().contains(QStringLiteral("变更内容")));
        QVERIFY(sheet.text.values().contains(QStringLiteral("没有账套1的复核权限")));
    }

    // The business menu's entry stands for the list in front and is off without one; it asks
    // for a record when the list has none current.
    void menuEntryFollowsTheFrontList()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        QVERIFY(!window.historyAction()->isEnabled());
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QTRY_VERIFY(window.historyAction()->isEnabled());
        TDBGridEh *list = gridOf(page->list());
        QTRY_COMPARE(list->model()->rowCount(), 57);
        clickRow(list, 3, QStringLiteral("ZQDM"));
        const int id = HistoryDialog::currentId(page->list());
        QVERIFY(id > 0);
        QString title;
        int rows = -1;
        ModalScript script([&](QDialog *d) {
            title = d->windowTitle();
            if (auto *dialog = qobject_cast<HistoryDialog *>(d))
                rows = dialog->events()->DataSet()->RecordCount();
            return int(QDialog::Accepted);
        });
        window.historyAction()->trigger();
        QCOMPARE(title, QStringLiteral("履历  记录%1").arg(id));
        QVERIFY(rows >= 1);
        QCOMPARE(boxes.count(), 0);
        // The list page's tool-bar button, for another record.
        clickRow(list, 5, QStringLiteral("ZQDM"));
        const int next = HistoryDialog::currentId(page->list());
        QVERIFY(next > 0 && next != id);
        QTest::mouseClick(page->toolBar()->widgetForAction(page->historyAction()), Qt::LeftButton);
        QCOMPARE(title, QStringLiteral("履历  记录%1").arg(next));
        QCOMPARE(script.dialogs().size(), 2);
        // No current record: a word, no dialog.
        QCOMPARE(HistoryDialog::showFor(nullptr, &window), false);
        QCOMPARE(boxes.calls().last().text, QStringLiteral("请先选择要查看履历的记录。"));
        QCOMPARE(script.dialogs().size(), 2);
        page->close();
        QTRY_VERIFY(!window.historyAction()->isEnabled());
    }
};

QTEST_MAIN(TestHostHistory)
#include "tst_hosthistory.moc"
