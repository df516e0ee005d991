// The host's windows on a screen they would not fit at their design sizes: one offscreen
// screen of 1920 x 990 pixels at a scale factor of 1.5 (1280 x 660 device-independent
// pixels). The module window restored from an ini file saved on a larger screen, and the list
// page opened for the first time, are each wholly on the screen, "查询" within reach.
#include "HostConfig.h"
#include "HostSession.h"
#include "HostSettingsPublisher.h"
#include "ListPage.h"
#include "MainWindow.h"
#include "ModuleLibrary.h"
#include "ScriptedMsgBox.h"
#include "TImageList.h"
#include "ToolBarImages.h"
#include "qyIni.h"
#include "qyvaLib.h"
#include <QApplication>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {
const QString Password = QStringLiteral("demo-pass1");

bool whollyOn(const QRect &r, const QRect &area)
{
    return area.contains(r);
}

QString rect(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}
}

class TestHostScreen : public QObject
{
    Q_OBJECT
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HostSession> m_session;
    HostSettingsPublisher m_published;
    ModuleLibrary m_module;

private slots:
    void initTestCase()
    {
        setHostImageList(ToolBarImages::create(this));
        QString error;
        QVERIFY2(m_published.publish(ApplicationHandle(), HostConfig::ListColors(), &error), qPrintable(error));
        if (!m_module.load(QStringLiteral("libqyARCLS.so")) || !m_module.arcls())
            QSKIP("the module library is not in this build");
        QScreen *screen = QGuiApplication::primaryScreen();
        QCOMPARE(screen->devicePixelRatio(), 1.5);
        QCOMPARE(screen->availableGeometry().size(), QSize(1280, 660));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        setIniFilename(m_dir->filePath(QStringLiteral("qyhost.ini")));
        m_session = std::make_unique<HostSession>();
        QString error;
        QVERIFY2(m_session->createDemo(m_dir->filePath(QStringLiteral("demo.db")), Password, &error), qPrintable(error));
        QVERIFY2(m_session->logIn(QStringLiteral("maker"), Password, &error), qPrintable(error));
    }

    void cleanup()
    {
        m_session.reset();
        setIniFilename(QString());
    }

    void windowsOpenWhollyOnTheScreen()
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        // Saved on a larger screen at 100 %: 1300 wide, its top 442 down.
        {
            QWidget saved;
            saved.setGeometry(100, 442, 1300, 573);
            HostConfig::setWindowGeometry(QStringLiteral("FrmARCLS"), saved.saveGeometry());
        }
        ScriptedMsgBox boxes;
        MainWindow window(*m_session, m_module);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY2(whollyOn(window.frameGeometry(), area), qPrintable(rect(window.frameGeometry())));

        QWidget *w = window.openModuleWindow();
        QVERIFY(w);
        QVERIFY(QTest::qWaitForWindowExposed(w));
        // Too wide for this screen: maximised, frame and all inside it.
        QVERIFY(w->isMaximized());
        QTRY_VERIFY2(whollyOn(w->frameGeometry(), area), qPrintable(rect(w->frameGeometry())));
        auto *query = w->findChild<QPushButton *>(QStringLiteral("btnQuery"));
        QVERIFY(query);
        const QRect button(query->mapToGlobal(QPoint(0, 0)), query->size());
        QVERIFY2(whollyOn(button, area), qPrintable(rect(button)));
        // Restored, it still fits.
        QVERIFY(whollyOn(w->normalGeometry(), area));

        // Opened for the first time at its design size (1200 x 560): it fits, and is placed so.
        auto *page = qobject_cast<ListPage *>(window.openListPage());
        QVERIFY(page);
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QVERIFY(!page->isMaximized());
        QCOMPARE(page->size(), QSize(1200, 560));
        QTRY_VERIFY2(whollyOn(page->frameGeometry(), area), qPrintable(rect(page->frameGeometry())));
        QCOMPARE(boxes.count(), 0);
    }
};

int main(int argc, char **argv)
{
    QTemporaryDir config;
    QFile file(config.filePath(QStringLiteral("screens.json")));
    if (!file.open(QIODevice::WriteOnly))
        return 2;
    file.write(R"({"windowFrameMargins": true, "screens": [{"name": "Screen0", "x": 0, "y": 0, "width": 1920,
               "height": 990, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(file.fileName()));
    qputenv("QT_SCALE_FACTOR", "1.5");
    QApplication app(argc, argv);
    TestHostScreen test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_hostscreen.moc"
