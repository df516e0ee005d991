// Installed like a desktop program: `cmake --install` into a temporary prefix puts the host
// with its menu entry and icon, the module, the suite libraries and qyappserver in place (the
// programs in bin, the libraries in the private library folder), and the installed qyhost
// starts from there (offscreen) on a demo database made by the installed qyappserver, up to
// its log-in dialog, using the libraries of the prefix.
#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {
QString findUnder(const QString &root, const QString &name)
{
    QDirIterator it(root, {name}, QDir::Files, QDirIterator::Subdirectories);
    return it.hasNext() ? it.next() : QString();
}
}

class tst_InstalledHost : public QObject
{
    Q_OBJECT
private slots:
    void installAndStart()
    {
        QTemporaryDir dir;
        const QString prefix = dir.filePath(QStringLiteral("prefix"));
        QProcess install;
        install.setProcessChannelMode(QProcess::MergedChannels);
        install.start(QStringLiteral(QY_CMAKE_COMMAND),
                      {QStringLiteral("--install"), QStringLiteral(QY_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY(install.waitForFinished(300000));
        QVERIFY2(install.exitCode() == 0, install.readAll().constData());

        const QString host = prefix + QStringLiteral("/bin/qyhost");
        const QString server = prefix + QStringLiteral("/bin/qyappserver");
        QVERIFY(QFileInfo(host).isExecutable());
        QVERIFY(QFileInfo(server).isExecutable());
        for (const char *lib : {"libqyARCLS.so", "libqyvaLib.so", "libqyLib.so", "libqyData.so", "libqyCommon.so",
                                "libqySkin.so", "libqyAppServer.so", "libqyEmbeddedTransport.so"})
            QVERIFY2(!findUnder(prefix, QString::fromLatin1(lib)).isEmpty(), lib);

        QFile desktop(prefix + QStringLiteral("/share/applications/qyhost.desktop"));
        QVERIFY(desktop.open(QIODevice::ReadOnly));
        const QString entry = QString::fromUtf8(desktop.readAll());
        QVERIFY(entry.startsWith(QLatin1String("[Desktop Entry]\n")));
        QVERIFY(entry.contains(QLatin1String("\nExec=qyhost\n")));
        QVERIFY(entry.contains(QLatin1String("\nIcon=qyhost\n")));
        QVERIFY(entry.contains(QLatin1String("\nType=Application\n")));
        QImage icon(prefix + QStringLiteral("/share/icons/hicolor/64x64/apps/qyhost.png"));
        QCOMPARE(icon.size(), QSize(64, 64));

        // Nothing of the build tree may be reached: the prefix's own files only.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("LD_LIBRARY_PATH"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("home/.config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("home/.local/share")));
        const QString db = dir.filePath(QStringLiteral("demo.db"));
        QProcess init;
        init.setProcessEnvironment(env);
        init.setProcessChannelMode(QProcess::MergedChannels);
        init.start(server, {QStringLiteral("init-demo"), QStringLiteral("--database"), db, QStringLiteral("--password"),
                            QStringLiteral("demo-pass1")});
        QVERIFY(init.waitForFinished(120000));
        QVERIFY2(init.exitCode() == 0, init.readAll().constData());

        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(host, {QStringLiteral("--database"), db});
        QVERIFY(run.waitForStarted());
        QString log;
        QElapsedTimer t;
        t.start();
        while (!log.contains(QLatin1String("waiting for log-in")) && run.state() == QProcess::Running && t.elapsed() < 60000) {
            run.waitForReadyRead(500);
            log += QString::fromLocal8Bit(run.readAll());
        }
        const bool running = run.state() == QProcess::Running;
        run.kill();
        run.waitForFinished();
        log += QString::fromLocal8Bit(run.readAll());
        QVERIFY2(running, qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("waiting for log-in")), qPrintable(log));
        QVERIFY2(log.contains(QLatin1String("settings block")) && log.contains(QLatin1String("published")), qPrintable(log));
        // The module came from the prefix's private library folder (found by its bare name).
        const QString module = QFileInfo(prefix).canonicalFilePath() + QStringLiteral("/" QY_INSTALL_PKGLIBDIR "/libqyARCLS.so");
        QVERIFY2(log.contains(QStringLiteral("module library \"%1\" loaded").arg(module)), qPrintable(log));
        // An installed program keeps its settings in the user's configuration folder.
        QVERIFY2(log.contains(dir.filePath(QStringLiteral("home/.config"))), qPrintable(log));
    }
};

QTEST_GUILESS_MAIN(tst_InstalledHost)
#include "tst_installedhost.moc"
