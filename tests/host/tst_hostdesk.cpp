// The host at the desk with the real module over the real server (the demo on a temporary
// SQLite file, business date 28 June 2024), driven offscreen through its real widgets: the
// price import offered by the host for the list in front, find on the host's list page, the
// line about each finished action in the status bars, titles, tool-bar labels and the about
// box, and Qt's own texts in Chinese.
#include "AppServerEngine.h"
#include "fixture/DemoDesk.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "HostSettingsPublisher.h"
// The interface a host asks of a module window (header only).
#include "../../src/module/shell/IModuleWindow.h"
#include "ListPage.h"
#include "MainWindow.h"
#include "ModalScript.h"
#include "ModuleLibrary.h"
#include "TOpenDialog.h"
#include "PublishedActionProxy.h"
#include "QtTranslations.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"
#include "TImageList.h"
#include "TToolBar.h"
#include "ToolBarImages.h"
#include "TqyComboBook.h"
#include "qyIni.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

const QString Password = QStringLiteral("demo-pass1");
const QDate Business(2024, 6, 28);
const QString Day = QStringLiteral("2024-06-28");

// Lets the program's own loop wait once: the idle round runs (action updates, the end of the
// action under way), as it does when a person stops to look.
void idle()
{
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
}

QString priceFile()
{
    return QFINDTESTDATA("../module/data/server_prices_xlwt.xls");
}

TDBGridEh *gridOf(const QObject *list)
{
    return list ? list->findChild<TDBGridEh *>(QStringLiteral("DBGridEh1")) : nullptr;
}

// Display positions of the records whose fields hold these values.
QList<int> positions(TDBGridEh *grid, const std::function<bool(const TADODataSet &, int)> &match)
{
    QList<int> out;
    const TADODataSet *d = grid->DataSet();
    for (int p = 0; d && p < d->RecordCount(); ++p)
        if (match(*d, p))
            out << p;
    return out;
}

int field(const TADODataSet &d, int position, const QString &name)
{
    return d.valueAt(position, d.Recordset()->fieldIndex(name)).toInt();
}

// Clicks the record's box in the "_Select" column where a person does: on the frozen view
// laid over the grid's leading columns.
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

QToolButton *button(QWidget *window, const char *name)
{
    return window->findChild<QToolButton *>(QString::fromLatin1(name));
}

QString lastLine(const QWidget *window)
{
    const auto *l = window->findChild<QLabel *>(QStringLiteral("lblLastAction"));
    return l ? l->text() : QStringLiteral("<no status line>");
}

QMenu *menuNamed(QMainWindow &window, const QString &title)
{
    for (QAction *a : window.menuBar()->actions())
        if (a->menu() && a->text() == title)
            return a->menu();
    return nullptr;
}

} // namespace

class TestHostDesk : public QObject
{
    Q_OBJECT
    DemoDesk m_desk;
    HostSettingsPublisher m_published;
    ModuleLibrary m_module;
    QStringList m_chosen;   // what the file dialog answers
    QList<FileDialogRequest> m_asked;

    // The stored closing price of a security in a book on the business date.
    QString closingPrice(const QString &code, int book)
    {
        ServerDb db;
        QString error;
        if (!db.open(m_desk.database, &error))
            return error;
        QSqlQuery q = db.exec(QStringLiteral("SELECT d_spj FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"),
                              {ServerDb::fromDate(Business), code, book});
        return q.next() ? ServerDb::toDecimal(q.value(0)).toShortString() : QString();
    }

    // The module window loaded with book 1's records of the business date.
    QWidget *openModuleWindow(MainWindow &window)
    {
        QWidget *w = window.openModuleWindow();
        if (!w || !QTest::qWaitForWindowExposed(w))
            return nullptr;
        w->findChild<TqyComboBook *>(QStringLiteral("cbZtbh"))->SetValue(QStringLiteral("1"));
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnQuery")), Qt::LeftButton);
        return w;
    }

private slots:
    void initTestCase()
    {
        setHostImageList(ToolBarImages::create(this));
        QString error;
        QVERIFY2(m_published.publish(ApplicationHandle(), HostConfig::ListColors(), &error), qPrintable(error));
        if (!m_module.load(QStringLiteral("libqyARCLS.so")) || !m_module.arcls() || !m_module.showList())
            QSKIP("the module library is not in this build");
    }

    void init()
    {
        QString error;
        QVERIFY2(m_desk.openAsMaker(Password, Business, &error), qPrintable(error));
        m_chosen.clear();
        m_asked.clear();
        setFileDialogFunc([this](const FileDialogRequest &r) {
            m_asked << r;
            return m_chosen;
        });
    }

    void cleanup()
    {
        setFileDialogFunc(nullptr);
        m_desk.session.reset();
        setIniFilename(QString());
    }

    // "导入" and "批量导入" in the business menu stand for the list in front: the module
    // window's or the list page's, whichever was activated last, enabled as its actions are.
    void importEntriesFollowTheFrontList()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PublishedActionProxy *import = window.importAction();
        PublishedActionProxy *batch = window.batchImportAction();
        QMenu *business = menuNamed(window, QStringLiteral("业务(&B)"));
        QVERIFY(business);
        QVERIFY(business->actions().contains(import));
        QVERIFY(business->actions().contains(batch));
        QCOMPARE(import->text(), QStringLiteral("导入"));
        QCOMPARE(batch->text(), QStringLiteral("批量导入"));
        // Nothing open: nothing to import into.
        QVERIFY(!import->isEnabled());
        QVERIFY(!batch->isEnabled());

        QWidget *w = openModuleWindow(window);
        QVERIFY(w);
        QObject *moduleList = window.frontList();
        QVERIFY(moduleList);
        QCOMPARE(moduleList->parent(), w);
        QCOMPARE(import->target(), PublishedActionProxy::offered(moduleList, "acImport"));
        QCOMPARE(batch->target(), PublishedActionProxy::offered(moduleList, "acPLImport"));
        QVERIFY(import->isEnabled());
        QVERIFY(batch->isEnabled());
        // Live: the list's own action switched off and on again.
        import->target()->setEnabled(false);
        QVERIFY(!import->isEnabled());
        import->target()->setEnabled(true);
        QVERIFY(import->isEnabled());

        // Triggered, the list's import runs: its own file dialog, for one file.
        window.importAction()->trigger();
        QCOMPARE(m_asked.size(), 1);
        QCOMPARE(m_asked[0].title, QStringLiteral("选择导入的行情文件"));
        QVERIFY(!m_asked[0].multiSelect);
        window.batchImportAction()->trigger();
        QCOMPARE(m_asked.size(), 2);
        QVERIFY(m_asked[1].multiSelect);

        // The list page opened next is in front; its tool bar offers the same for its list.
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QCOMPARE(window.frontList(), page->list());
        QCOMPARE(import->source(), page->list());
        QCOMPARE(import->target(), PublishedActionProxy::offered(page->list(), "acImport"));
        for (QAction *a : {static_cast<QAction *>(page->importAction()), static_cast<QAction *>(page->batchImportAction())}) {
            QWidget *b = page->toolBar()->widgetForAction(a);
            QVERIFY(b);
            QVERIFY(b->isVisible());
            QVERIFY(b->isEnabled());
        }
        QCOMPARE(page->importAction()->text(), QStringLiteral("导入"));
        QCOMPARE(page->batchImportAction()->text(), QStringLiteral("批量导入"));

        // Back to the module window: its list again.
        QApplication::setActiveWindow(w);
        QTRY_COMPARE(import->source(), moduleList);
        // Its navigation rebuilt: a new list in front of the old one.
        auto *moduleWindow = qobject_cast<IModuleWindow *>(w);
        QVERIFY(moduleWindow);
        moduleWindow->RefreshNavigation();
        QTRY_VERIFY(import->source() != moduleList);
        QCOMPARE(import->source()->parent(), w);

        // Everything closed: the entries go off.
        page->close();
        w->close();
        QTRY_VERIFY(!import->isEnabled());
        QVERIFY(!batch->isEnabled());
        QCOMPARE(window.frontList(), nullptr);
        QCOMPARE(boxes.count(), 0);
    }

    // On its own list page the host switches the list's find on: "查找" in the tool bar and
    // the list's menu, and Ctrl+F, open the filter dialog. The module window's list keeps it off.
    void findOnTheListPage()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        TDBGridEh *grid = gridOf(page->list());
        QVERIFY(grid);
        QTRY_COMPARE(grid->model()->rowCount(), 57);
        QCOMPARE(page->list()->property("FindEnabled").toBool(), true);
        TAction *find = page->findAction()->target();
        QVERIFY(find);
        QVERIFY(find->isVisible());
        QCOMPARE(find->ShortCut(), QKeySequence(Qt::ControlModifier | Qt::Key_F));
        idle();
        QVERIFY(find->isEnabled());
        QVERIFY(page->findAction()->isEnabled());

        QStringList titles;
        ModalScript modal([&titles](QDialog *d) {
            titles << d->windowTitle();
            return int(QDialog::Rejected);
        });
        grid->setFocus();
        QTest::keyClick(grid, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(modal.dialogs(), QStringList{QStringLiteral("SelectForm")});
        QCOMPARE(titles, QStringList{QStringLiteral("筛选条件设置")});
        QTest::mouseClick(page->toolBar()->widgetForAction(page->findAction()), Qt::LeftButton);
        QCOMPARE(modal.dialogs().size(), 2);

        // An empty list has nothing to find in.
        page->codeFilter()->setText(QStringLiteral("NOSUCHCODE"));
        QVERIFY(page->query());
        QTRY_COMPARE(grid->model()->rowCount(), 0);
        idle();
        QVERIFY(!page->findAction()->isEnabled());

        // The module window's list: as the module made it, no find.
        QWidget *w = openModuleWindow(window);
        QVERIFY(w);
        QObject *moduleList = window.frontList();
        TAction *moduleFind = PublishedActionProxy::offered(moduleList, "acFind");
        QVERIFY(moduleFind);
        idle();
        QVERIFY(!moduleFind->isVisible());
        QVERIFY(!moduleFind->isEnabled());
        TDBGridEh *moduleGrid = gridOf(moduleList);
        QVERIFY(moduleGrid->model()->rowCount() > 0);
        moduleGrid->setFocus();
        QTest::keyClick(moduleGrid, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(modal.dialogs().size(), 2);
        QCOMPARE(boxes.count(), 0);
    }

    // Each finished action leaves one line in the status bars of the main window and of the
    // list page, kept until the next action that says something.
    void statusLinesOfFinishedActions()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QWidget *w = openModuleWindow(window);
        QVERIFY(w);
        TDBGridEh *grid = gridOf(window.frontList());
        QVERIFY(grid);
        QCOMPARE(grid->model()->rowCount(), 57);
        QCOMPARE(lastLine(&window), QString());
        const auto bothSay = [&](const QString &line) {
            QCOMPARE(lastLine(&window), line);
            QCOMPARE(page->statusLine()->text(), line);
            QVERIFY(page->statusLine()->isVisible());
        };

        // Generation of two verified records not yet generated, on the list's date.
        const QList<int> waiting = positions(grid, [](const TADODataSet &d, int p) {
            return field(d, p, QStringLiteral("L_CFLZT")) == 1 && field(d, p, QStringLiteral("state")) == 1;
        });
        QVERIFY(waiting.size() >= 2);
        tick(grid, waiting[0]);
        tick(grid, waiting[1]);
        idle();
        QVERIFY(button(w, "btnsccfl")->isEnabled());
        {
            ModalScript date([](QDialog *) { return int(QDialog::Accepted); });
            QTest::mouseClick(button(w, "btnsccfl"), Qt::LeftButton);
            QCOMPARE(date.dialogs().size(), 1);
        }
        idle();
        bothSay(QStringLiteral("生成重分类完成：2 条记录，日期 %1").arg(Day));
        QCOMPARE(boxes.count(), 0);

        // A query says nothing: the line stays.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("btnQuery")), Qt::LeftButton);
        idle();
        bothSay(QStringLiteral("生成重分类完成：2 条记录，日期 %1").arg(Day));

        // Roll-back of one generated record.
        const QList<int> done = positions(grid, [](const TADODataSet &d, int p) {
            return field(d, p, QStringLiteral("L_CFLZT")) == 2;
        });
        QCOMPARE(done.size(), 6 + 2);
        tick(grid, done[0]);
        idle();
        QVERIFY(button(w, "btnrollback")->isEnabled());
        QTest::mouseClick(button(w, "btnrollback"), Qt::LeftButton);
        idle();
        bothSay(QStringLiteral("回退完成：1 条记录，列表日期 %1").arg(Day));

        // The export, with the file it went to.
        const QString workbook = m_desk.dir->filePath(QStringLiteral("资产重分类.xlsx"));
        m_chosen = QStringList{workbook};
        idle();
        QTest::mouseClick(button(w, "btnExcel"), Qt::LeftButton);
        QVERIFY(QFile::exists(workbook));
        idle();
        bothSay(QStringLiteral("导出完成：57 条记录，文件 %1").arg(workbook));

        // The import from the list page's tool bar: three prices of the business date, two of
        // them differing from the demo's (overwritten when asked).
        m_chosen = QStringList{priceFile()};
        QTest::mouseClick(page->toolBar()->widgetForAction(page->importAction()), Qt::LeftButton);
        QCOMPARE(closingPrice(QStringLiteral("019547"), 1), QStringLiteral("101.5"));
        idle();
        bothSay(QStringLiteral("导入行情完成：上传 3 条行情，日期 %1").arg(Day));

        // The batch import from the business menu, for the list in front, of two files.
        boxes.clear();
        m_chosen = QStringList{priceFile(), priceFile()};
        window.batchImportAction()->trigger();
        idle();
        // The second is the first again: uploaded, and skipped by the server as identical.
        bothSay(QStringLiteral("导入行情完成：上传 6 条行情，日期 %1，2 个文件").arg(Day));
        QCOMPARE(m_asked.last().multiSelect, true);

        // Cancelled in its file dialog: nothing happened, the line stays.
        const QString before = lastLine(&window);
        m_chosen.clear();
        page->importAction()->trigger();
        idle();
        bothSay(before);

        // The line is the host's: the module's own messages are as they were.
        for (const MsgBoxCall &c : boxes.calls())
            QVERIFY2(!c.text.contains(QStringLiteral("导入行情完成")), qPrintable(c.text));
        const QString picture = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_hostdesk_main.png"));
        QVERIFY(window.grab().save(picture));
    }

    // The windows are titled by what they hold, with the program's display name added by the
    // platform; the tool bar shows labels without mnemonics; the library's path is in the
    // about box, not on the page.
    void titlesLabelsAndAbout()
    {
        ScriptedMsgBox boxes;
        MainWindow window(*m_desk.session, m_module);
        window.show();
        QVERIFY(!window.windowTitle().contains(QLatin1String("qyhost")));
        QWidget *w = window.openModuleWindow();
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("资产重分类"));
        QCOMPARE(w->objectName(), QStringLiteral("FrmARCLS"));
        auto *page = window.openListPage();
        QVERIFY(page);
        QCOMPARE(page->windowTitle(), QStringLiteral("资产重分类列表"));

        auto *bar = window.findChild<QToolBar *>(QStringLiteral("ToolBar1"));
        QVERIFY(bar);
        QStringList labels;
        for (QAction *a : bar->actions())
            if (auto *b = qobject_cast<QToolButton *>(bar->widgetForAction(a)))
                labels << b->text();
        QCOMPARE(labels, (QStringList{QStringLiteral("资产重分类"), QStringLiteral("资产重分类列表页"),
                                      QStringLiteral("为资产重分类窗口选择账套"), QStringLiteral("切换操作员")}));
        // The menus keep their mnemonics.
        QCOMPARE(window.openModuleAction()->text(), QStringLiteral("资产重分类(&R)"));
        QCOMPARE(window.selectBookAction()->text(), QStringLiteral("为资产重分类窗口选择账套(&K)..."));

        auto *state = window.findChild<QLabel *>(QStringLiteral("lblModuleState"));
        QVERIFY(state);
        QVERIFY(!state->isVisible());
        QVERIFY(!state->text().contains(m_module.path()));
        window.aboutAction()->trigger();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.calls()[0].caption, QStringLiteral("关于"));
        QVERIFY2(boxes.calls()[0].text.contains(QStringLiteral("模块库：%1").arg(m_module.path())),
                 qPrintable(boxes.calls()[0].text));
    }

    // Qt's own texts in Chinese once the host has loaded Qt's translations.
    void qtTextsInChinese()
    {
        QTranslator *translator = installQtTranslations(QCoreApplication::instance());
        QVERIFY2(translator, "Qt's Chinese catalogue (qt6-translations-l10n) is not installed");
        std::unique_ptr<QMessageBox> box(createMsgBox(QStringLiteral("确认？"), QStringLiteral("提示"),
                                                      MsgBoxFlag::OKCancel | MsgBoxFlag::IconQuestion));
        QStringList texts;
        for (QAbstractButton *b : box->buttons())
            texts << b->text();
        texts.sort();
        QStringList expected{QStringLiteral("确定"), QStringLiteral("取消")};
        expected.sort();
        QCOMPARE(texts, expected);
        std::unique_ptr<QMessageBox> yesNo(createMsgBox(QStringLiteral("覆盖？"), QStringLiteral("提示"),
                                                        MsgBoxFlag::YesNoCancel | MsgBoxFlag::IconWarning));
        QCOMPARE(yesNo->button(QMessageBox::Yes)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("是"));
        QCOMPARE(yesNo->button(QMessageBox::No)->text().remove(QLatin1Char('&')).left(1), QStringLiteral("否"));
        // Key names as menus show them (the catalogue keeps the keycaps' "Ins" and "Del").
        QCOMPARE(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText), QStringLiteral("回车"));
        QCOMPARE(QKeySequence(Qt::Key_Enter).toString(QKeySequence::NativeText), QStringLiteral("回车"));
        QCoreApplication::removeTranslator(translator);
        QCOMPARE(QKeySequence(Qt::Key_Return).toString(QKeySequence::NativeText), QStringLiteral("Return"));
    }
};

QTEST_MAIN(TestHostDesk)
#include "tst_hostdesk.moc"
