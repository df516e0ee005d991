// The host after log-in: the settings block it publishes, the module library found or
// reported missing, the main window opening the module window and the embedded list page
// through the exports, the book-selection message, the tool-bar pictures and the window
// geometry in the ini file. A stand-in library with the two exports plays the module where its
// exports are needed; the real module library is used for the missing-export message.
#include "HostConfig.h"
#include "HostSession.h"
#include "HostSettingsPublisher.h"
#include "ListPage.h"
#include "MainWindow.h"
#include "ModuleLibrary.h"
#include "ModalScript.h"
#include "ScriptedMsgBox.h"
#include "TImageList.h"
#include "TqyComboBook.h"
#include "ToolBarImages.h"
#include "ServiceTransport.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {
// createDemo sets up the demo's operators with this password, so the tests log in both "maker" and
// "checker" with it.
const QString Password = QStringLiteral("demo-pass1");

// The demo works on the last working day (Monday to Friday) on or before today.
QDate demoBusinessDate()
{
    QDate d = QDate::currentDate();
    while (d.dayOfWeek() > 5)
        d = d.addDays(-1);
    return d;
}

// Gives an absolute path beside the test program. It needs a running QCoreApplication, which
// QTEST_MAIN creates before the tests run.
QString binFile(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

// The block as another process sees it.
QByteArray readBlock(const QString &name)
{
    // Opening by name, apart from the publisher's own mapping, shows whether the name still
    // exists: after the block is unlinked this fails and the caller gets an empty array.
    const int fd = shm_open(name.toLocal8Bit().constData(), O_RDONLY, 0);
    if (fd < 0)
        return QByteArray();
    QByteArray bytes(352, '\0');
    const ssize_t n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    // A failed read (-1) or a short one also gives an empty array, so callers have one result to
    // test for.
    return n == 352 ? bytes : QByteArray();
}

// Reads four bytes in the machine's own byte order; memcpy avoids an unaligned access. The offset
// is not checked against the block, so callers compare the block's size with 352 first.
quint32 at(const QByteArray &block, int offset)
{
    quint32 v = 0;
    std::memcpy(&v, block.constData() + offset, 4);
    return v;
}
}

class tst_HostWindow : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<HostSession> session;
    // A member, not a local of initTestCase(), because a publisher takes its block away when it is
    // destroyed and this one has to last through all tests.
    HostSettingsPublisher published;

private slots:
    void initTestCase()
    {
        // As the host starts: pictures and the settings block before any module library loads.
        setHostImageList(ToolBarImages::create(this));
        QTemporaryDir iniDir;
        // readListColors() writes missing keys into the current ini file, so a temporary one must
        // be set before it is called. The folder goes at the end of this function; init() then
        // names a new file for each test.
        setIniFilename(iniDir.filePath(QStringLiteral("qyhost.ini")));
        QString error;
        QVERIFY2(published.publish(ApplicationHandle(), HostConfig::readListColors(), &error), qPrintable(error));
        setIniFilename(QString());
    }

    void init()
    {
        // Replacing the pointer deletes the previous test's folder. cleanup() has already ended
        // the session whose database was in it.
        dir = std::make_unique<QTemporaryDir>();
        setIniFilename(dir->filePath(QStringLiteral("qyhost.ini")));
        session = std::make_unique<HostSession>();
        QString error;
        QVERIFY2(session->createDemo(dir->filePath(QStringLiteral("demo.db")), Password, &error), qPrintable(error));
        QVERIFY2(session->logIn(QStringLiteral("maker"), Password, &error), qPrintable(error));
    }

    void cleanup()
    {
        session.reset();
        setIniFilename(QString());
    }

    void colorTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<quint32>("value");
        // Text is in the order red, green, blue, but the value keeps red in the lowest byte: FF,
        // 80, 00 becomes 0x0080FF.
        QTest::newRow("hex, red lowest") << "#FF8000" << true << quint32(0x0080FF);
        QTest::newRow("hex lower case") << "#00ff00" << true << quint32(0x00FF00);
        // A decimal text is the stored value itself and its bytes are not swapped: 16711680 is
        // 0xFF0000, which is blue.
        QTest::newRow("decimal colour value") << "16711680" << true << quint32(0xFF0000);
        // 0xFF000005 uses the top byte, so the full 32-bit range has to be accepted.
        QTest::newRow("system colour") << "4278190085" << true << quint32(0xFF000005);
        QTest::newRow("short hex") << "#FFF" << false << quint32(0);
        QTest::newRow("word") << "red" << false << quint32(0);
        // This is 2 to the power 32, one more than a quint32 holds; it must be refused and not
        // wrap round to 0.
        QTest::newRow("too big") << "4294967296" << false << quint32(0);
    }
    void colorTexts()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(quint32, value);
        // Starts as the opposite of the expected answer, so a parseColor() that leaves the flag
        // untouched fails the test.
        bool good = !ok;
        QCOMPARE(HostConfig::parseColor(text, &good), value);
        QCOMPARE(good, ok);
        // The value must survive being turned into text and back. 0xFF000005 is the telling row,
        // since six hex digits have no room for its top byte.
        if (ok && !text.startsWith(QLatin1Char('#')))
            QCOMPARE(HostConfig::parseColor(HostConfig::colorText(value), nullptr), value);
    }

    void settingsBlockCarriesTheIniColours()
    {
        WriteIniValue(IniFilename(), QStringLiteral("Colors"), QStringLiteral("RowColor"), QStringLiteral("#102030"));
        WriteIniValue(IniFilename(), QStringLiteral("Colors"), QStringLiteral("SelectedRowColor"), QStringLiteral("junk"));
        const HostConfig::ListColors colors = HostConfig::readListColors();
        // A missing key is written with its default, for the person to find; a bad one is left.
        QCOMPARE(TqyIniFile(IniFilename()).ReadString(QStringLiteral("Colors"), QStringLiteral("EvenRowColor"), QString()),
                 QStringLiteral("#F3F7FC"));
        QCOMPARE(TqyIniFile(IniFilename()).ReadString(QStringLiteral("Colors"), QStringLiteral("SelectedRowColor"), QString()),
                 QStringLiteral("junk"));

        // Lies between 900000 and 989999 and varies with the process id, so test runs at the same
        // time seldom share a block name.
        const qint64 handle = 900000 + (QCoreApplication::applicationPid() % 90000);
        {
            HostSettingsPublisher publisher;
            QString error;
            QVERIFY2(publisher.publish(handle, colors, &error), qPrintable(error));
            QCOMPARE(publisher.name(), QStringLiteral("/GlobalMemoryVariantOf%1").arg(handle));
            const QByteArray block = readBlock(publisher.name());
            QCOMPARE(block.size(), 352);
            // "#102030" has red 10, green 20 and blue 30; with red lowest that is 0x302010.
            QCOMPARE(at(block, 256), quint32(0x302010));
            QCOMPARE(at(block, 260), HostConfig::parseColor(QStringLiteral("#F3F7FC"), nullptr));
            // "junk" cannot be parsed, so the block carries the default for this colour while the
            // ini file keeps the bad text, as checked above.
            QCOMPARE(at(block, 268), HostConfig::parseColor(QStringLiteral("#CDE3F8"), nullptr));
            QCOMPARE(at(block, 308), HostConfig::parseColor(QStringLiteral("#E00000"), nullptr));
            // Every other byte stays zero.
            QByteArray rest = block;
            // Blanks the four colours in a copy, so that comparing the remainder with zeros
            // catches a value written at a wrong offset.
            for (int o : {256, 260, 268, 308})
                std::memset(rest.data() + o, 0, 4);
            QCOMPARE(rest, QByteArray(352, '\0'));

            // A second publication under the same name (a stale block) takes it over.
            HostSettingsPublisher again;
            // The first publisher is still alive here. At the end of the scope "again" is
            // destroyed before it, and the name must be gone after both.
            QVERIFY(again.publish(handle, colors, &error));
        }
        QVERIFY(readBlock(QStringLiteral("/GlobalMemoryVariantOf%1").arg(handle)).isEmpty());
    }

    void moduleLibraryProblemsAreTold()
    {
        ModuleLibrary missing;
        // A library that cannot be opened leaves loaded() false, and problem() names the file that
        // was asked for.
        QVERIFY(!missing.load(QStringLiteral("libqyNoSuchModule.so")));
        QVERIFY(!missing.loaded());
        QVERIFY(missing.problem().contains(QLatin1String("libqyNoSuchModule.so")));
        QVERIFY(!missing.windowProblem().isEmpty());

        // A library without the exports (the suite library stands in for a module in the making).
        ModuleLibrary bare;
        // load() fails here although the file was opened: loaded() is true, and problem() lists
        // the two exports that were not found. A bare file name is looked up beside the program,
        // as path() shows.
        QVERIFY(!bare.load(QStringLiteral("libqyCommon.so")));
        QVERIFY(bare.loaded());
        QCOMPARE(bare.path(), binFile(QStringLiteral("libqyCommon.so")));
        QVERIFY(bare.problem().contains(QLatin1String("ARCLS")));
        QVERIFY(bare.problem().contains(QLatin1String("SHOW_ARCLS_List")));

        ScriptedMsgBox boxes;
        MainWindow window(*session, bare);
        QVERIFY(window.findChild<QLabel *>(QStringLiteral("lblModuleState"))->text().contains(QLatin1String("SHOW_ARCLS_List")));
        QVERIFY(!window.openModuleWindow());
        QVERIFY(!window.openListPage());
        // One box for each refused call, in the order of the calls. Building the window with an
        // incomplete library shows none; it puts the problem in the label instead.
        QCOMPARE(boxes.count(), 2);
        QVERIFY2(boxes.calls()[0].text.contains(QStringLiteral("没有导出函数 ARCLS")), qPrintable(boxes.calls()[0].text));
        QVERIFY(boxes.calls()[1].text.contains(QStringLiteral("没有导出函数 SHOW_ARCLS_List")));
        QVERIFY(window.moduleWindows().isEmpty());
    }

    void mainWindowOpensTheModuleAndSelectsABook()
    {
        ModuleLibrary module;
        QVERIFY2(module.load(binFile(QStringLiteral("libqyARCLS_fixture.so"))), qPrintable(module.problem()));
        MainWindow window(*session, module);
        window.show();
        // The session as the suite libraries tell it.
        QCOMPARE(window.info().operatorLogin, QStringLiteral("maker"));
        QCOMPARE(window.info().businessDate, demoBusinessDate());
        QCOMPARE(window.info().bookCodes, (QStringList{QStringLiteral("1"), QStringLiteral("2")}));
        QCOMPARE(window.info().windowRights, 1 | 2);

        ScriptedMsgBox boxes;
        // Without a module window the message has nowhere to go.
        QVERIFY(!window.selectBook(2));
        QCOMPARE(boxes.count(), 1);

        window.openModuleAction()->trigger();
        QCOMPARE(window.moduleWindows().size(), 1);
        QWidget *module1 = window.moduleWindows().first();
        QVERIFY(module1->isWindow());
        QVERIFY(module1->isVisible());
        QVERIFY(window.selectBook(12));
        // The person picks the second book in the menu's dialog.
        ModalScript modal([](QDialog *d) {
            auto *input = qobject_cast<QInputDialog *>(d);
            if (!input)
                return int(QDialog::Rejected);
            input->setTextValue(input->comboBoxItems().value(1));
            return int(QDialog::Accepted);
        });
        window.selectBookAction()->trigger();
        QCOMPARE(modal.dialogs(), QStringList{QStringLiteral("FrmSelectBook")});
        QCOMPARE(module1->property("messages").toStringList(),
                 (QStringList{QStringLiteral("63a,9999,12"), QStringLiteral("63a,9999,2")}));

        // Closing the module window closes it alone, and remembers where it was.
        module1->resize(900, 500);
        module1->close();
        QTRY_VERIFY(window.moduleWindows().isEmpty());
        QVERIFY(window.isVisible());
        QVERIFY(!HostConfig::windowGeometry(QStringLiteral("FrmARCLS")).isEmpty());
        window.close();
        QVERIFY(!HostConfig::windowGeometry(QStringLiteral("FrmMain")).isEmpty());
    }

    void switchingOperatorClosesTheModuleWindows()
    {
        ModuleLibrary module;
        QVERIFY(module.load(binFile(QStringLiteral("libqyARCLS_fixture.so"))));
        MainWindow window(*session, module);
        window.show();
        QVERIFY(window.openModuleWindow());
        QVERIFY(window.openListPage());
        // Created after both windows are open, so the count of 0 below covers the switch of
        // operator alone.
        ScriptedMsgBox boxes;
        ModalScript modal([](QDialog *d) -> int {
            auto *user = d->findChild<QLineEdit *>(QStringLiteral("edtUser"));
            auto *password = d->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
            if (!user || !password)
                return QDialog::Rejected;
            user->setText(QStringLiteral("checker"));
            password->setText(Password);
            d->accept();
            // Returns the dialog's own result and not a fixed Accepted, so a log-in that the
            // dialog refuses is not passed off as a success.
            return d->result();
        });
        window.switchOperatorAction()->trigger();
        // The other operator's windows are gone; the session and the summary are the checker's.
        QTRY_VERIFY(window.moduleWindows().isEmpty() && window.listPages().isEmpty());
        QCOMPARE(session->operatorLogin(), QStringLiteral("checker"));
        // The process-wide user id has to follow the session, or code that asks CurrentUserID()
        // would still act for the maker.
        QCOMPARE(CurrentUserID(), session->operatorId());
        QCOMPARE(window.info().operatorLogin, QStringLiteral("checker"));
        QCOMPARE(window.info().windowRights, 4 | 8);
        QCOMPARE(boxes.count(), 0);

        // Cancelling the log-in keeps the operator who was there.
        ModalScript cancel([](QDialog *) { return int(QDialog::Rejected); });
        window.switchOperatorAction()->trigger();
        QCOMPARE(session->operatorLogin(), QStringLiteral("checker"));
        QVERIFY(window.isVisible());
    }

    void listPageAnswersTheListsParameterCallback()
    {
        ModuleLibrary module;
        QVERIFY(module.load(binFile(QStringLiteral("libqyARCLS_fixture.so"))));
        MainWindow window(*session, module);
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QWidget *list = page->list();
        QVERIFY(list);
        QCOMPARE(list->parentWidget()->objectName(), QStringLiteral("pnlList"));
        QCOMPARE(list->property("value").toInt(), 1);
        // Loaded once when embedded, with every book and the business date.
        QCOMPARE(list->property("refreshes").toInt(), 1);
        const QString day = demoBusinessDate().toString(QStringLiteral("yyyy-MM-dd"));
        QCOMPARE(list->property("lastParam").toString(),
                 QStringLiteral("<param FundID=\"1,2\" RQ=\"%1\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>").arg(day));
        // The code typed with a quote travels as attribute text; Enter queries.
        QTest::keyClicks(page->codeFilter(), QStringLiteral("0195\"x"));
        QTest::keyClick(page->codeFilter(), Qt::Key_Return);
        QCOMPARE(list->property("refreshes").toInt(), 2);
        QVERIFY(list->property("lastParam").toString().contains(QLatin1String("ZQDM=\"0195&quot;x\"")));
        QVERIFY(!page->grab().isNull());
    }

    void moduleListEmbeddedAlone()
    {
        // The module's own list, through its export, loads the demo's records with the page's
        // parameter.
        ModuleLibrary module;
        // The result is ignored because load() is also false when just the other export is
        // missing; showList() decides whether this test can run.
        module.load(QStringLiteral("libqyARCLS.so"));
        if (!module.showList())
            QSKIP("the module library does not export SHOW_ARCLS_List in this build");
        ScriptedMsgBox boxes;
        MainWindow window(*session, module);
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        page->resize(1200, 520);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        auto *grid = page->list()->findChild<QTableView *>();
        QVERIFY(grid);
        // The first book's working day: one record per bond of that book.
        QTRY_COMPARE(grid->model()->rowCount(), 57);
        QCOMPARE(boxes.count(), 0);
        // setText() sends no Enter key, so query() is called directly. The rows go from 57 to 1
        // and, once the filter is cleared, back to 57, which shows that the old code is not kept.
        page->codeFilter()->setText(QStringLiteral("019547"));
        QVERIFY(page->query());
        QTRY_COMPARE(grid->model()->rowCount(), 1);
        page->codeFilter()->clear();
        QVERIFY(page->query());
        QTRY_COMPARE(grid->model()->rowCount(), 57);
        const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_hostwindow_listpage.png"));
        QVERIFY(page->grab().save(file));
    }

    void moduleWindowFromTheModule()
    {
        // The module's own window through ARCLS, and the book chosen by the host's message.
        ModuleLibrary module;
        // As with the list, the result of load() does not matter here; arcls() tells whether the
        // window can be opened.
        module.load(QStringLiteral("libqyARCLS.so"));
        if (!module.arcls())
            QSKIP("the module library does not export ARCLS in this build");
        ScriptedMsgBox boxes;
        MainWindow window(*session, module);
        window.show();
        QWidget *w = window.openModuleWindow();
        QVERIFY(w);
        QVERIFY(w->isWindow());
        // The window has the main window as its parent and is still a top-level window of its own.
        QCOMPARE(w->parentWidget(), &window);
        w->resize(1300, 573);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        auto *books = w->findChild<TqyComboBook *>(QStringLiteral("cbZtbh"));
        QVERIFY(books);
        auto *grid = w->findChild<QTableView *>();
        QVERIFY(grid);
        QTRY_VERIFY(grid->model()->rowCount() > 0);
        const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_hostwindow_module.png"));
        QVERIFY(w->grab().save(file));
        QVERIFY(window.selectBook(2));
        // Compared at once, without waiting: the message must have reached the module and changed
        // the combo by the time selectBook() returns.
        QCOMPARE(books->GetValue(), QStringLiteral("2"));
        QCOMPARE(boxes.count(), 0);
        w->close();
        QTRY_VERIFY(window.moduleWindows().isEmpty());
        QVERIFY(window.isVisible());
    }

    void toolBarPicturesAtTheirIndexes()
    {
        QStringList missing;
        // Created without a parent, so the unique_ptr owns the list; the one in initTestCase() is
        // given the test object as its parent.
        std::unique_ptr<TImageList> images(ToolBarImages::create(nullptr, &missing));
        QCOMPARE(images->Count(), ToolBarImages::Count);
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QLatin1Char(' '))));
        for (int i : {0, 1, 2, 3, 8, 9, 15, 17, 19, 20, 25, 27}) {
            const QImage image = images->Image(i).toImage();
            QCOMPARE(image.size(), QSize(36, 34));
            // A picture, not an empty canvas: some pixels are opaque.
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    opaque += qAlpha(image.pixel(x, y)) > 200;
            QVERIFY2(opaque > 100, qPrintable(QString::number(i)));
        }
        // Distinct pictures for distinct actions.
        QVERIFY(images->Image(0).toImage() != images->Image(1).toImage());
    }

    void mainWindowPicture()
    {
        ModuleLibrary module;
        // The result is not checked, since the main window also opens with a library that is
        // missing or incomplete.
        module.load(QStringLiteral("libqyARCLS.so"));
        MainWindow window(*session, module);
        window.resize(880, 560);
        window.show();
        // Waits until the window is on screen, so that the picture shows the finished layout.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QString file = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("tst_hostwindow_main.png"));
        QVERIFY(window.grab().save(file));
    }
};

QTEST_MAIN(tst_HostWindow)
#include "tst_hostwindow.moc"
