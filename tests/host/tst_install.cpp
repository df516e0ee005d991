// The installed tree: `cmake --install` of this build into a temporary prefix gives programs
// that run from there, and a program there finds the module and the suite libraries by file
// name beside it, all from the installed tree and none from the build.
#include "qyvaLib.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>

namespace {
const char *const LoadFlag = "--load-by-name";

// The libraries the suite opens by file name, each with an export to look up.
const struct
{
    const char *library;
    const char *symbol;
} ByName[] = {
    {"libqyARCLS.so", "SHOW_ARCLS_List"},
    {"libqyCommon.so", "ReadExcelFile"},
    {"libqySkin.so", "SkinDialogForm"},
};

QString fileOf(const void *address)
{
    Dl_info info{};
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

// The child's side, run as a copy of this program inside the installed tree: one line per
// library, "<name> <file it was loaded from>", and the runtime library's own file.
int loadByName()
{
    for (const auto &l : ByName) {
        void *f = GetLibProcAddress(QString::fromLatin1(l.library), QString::fromLatin1(l.symbol));
        std::printf("%s %s\n", l.library, qPrintable(fileOf(f)));
    }
    std::printf("libqyvaLib.so %s\n", qPrintable(fileOf(reinterpret_cast<void *>(&GetLibProcAddress))));
    std::fflush(stdout);
    return 0;
}

// Runs a program of the installed tree, with nothing on the loader's path.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
Run run(const QString &program, const QStringList &args, const QStringList &env = {})
{
    QProcess p;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.remove(QStringLiteral("LD_LIBRARY_PATH"));
    for (const QString &kv : env)
        e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
    p.setProcessEnvironment(e);
    p.start(program, args);
    Run r;
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit) {
        p.kill();
        r.err = "did not finish: " + p.errorString().toLocal8Bit();
        return r;
    }
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_prefix;
    QString m_bin;

private slots:
    void initTestCase()
    {
        QVERIFY(m_prefix.isValid());
        const Run r = run(QStringLiteral(QY_CMAKE_COMMAND),
                          {QStringLiteral("--install"), QStringLiteral(QY_BUILD_DIR), QStringLiteral("--prefix"), m_prefix.path()});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        m_bin = QDir(m_prefix.path()).filePath(QStringLiteral("bin"));
    }

    void treeHoldsProgramsLibrariesAndHeaders_data()
    {
        QTest::addColumn<QString>("file");
        QTest::newRow("server program") << "bin/qyappserver";
        QTest::newRow("host program") << "bin/qyhost";
        QTest::newRow("module beside the programs") << "bin/libqyARCLS.so";
        QTest::newRow("common library beside the programs") << "bin/libqyCommon.so";
        QTest::newRow("skin library beside the programs") << "bin/libqySkin.so";
        QTest::newRow("linked library, versioned") << QStringLiteral(QY_INSTALL_LIBDIR "/libqyvaLib.so." QY_SOVERSION);
        QTest::newRow("public header") << "include/qy/qyData/RecordSet.h";
        QTest::newRow("export header") << "include/qy/qyData/qydata_export.h";
        QTest::newRow("API-only header") << "include/qy/qyCommonApi/qyCommonApi.h";
    }
    void treeHoldsProgramsLibrariesAndHeaders()
    {
        QFETCH(QString, file);
        QVERIFY2(QFileInfo::exists(QDir(m_prefix.path()).filePath(file)), qPrintable(file));
    }

    void serverRunsFromTheTree()
    {
        const QString db = QDir(m_prefix.path()).filePath(QStringLiteral("demo.db"));
        const QString server = QDir(m_bin).filePath(QStringLiteral("qyappserver"));
        Run r = run(server, {QStringLiteral("init-demo"), QStringLiteral("--database"), db, QStringLiteral("--password"),
                             QStringLiteral("install-test-pw")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY(QFileInfo::exists(db));
        r = run(server, {QStringLiteral("call"), QStringLiteral("--database"), db, QStringLiteral("--user"), QStringLiteral("maker"),
                         QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"1\"/>")},
                {QStringLiteral("QY_PASSWORD=install-test-pw")});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        QVERIFY2(r.out.contains("l_zqnm"), r.out.constData());
    }

    void programLoadsLibrariesByNameFromTheTree()
    {
        // A copy of this program in the tree's bin folder: its own path decides where it looks.
        const QString copy = QDir(m_bin).filePath(QStringLiteral("tst_install_probe"));
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        const Run r = run(copy, {QString::fromLatin1(LoadFlag)});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QString root = QFileInfo(m_prefix.path()).canonicalFilePath() + u'/';
        const QStringList lines = QString::fromLocal8Bit(r.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(std::size(ByName)) + 1);
        for (const QString &line : lines) {
            const QString name = line.section(u' ', 0, 0);
            const QString file = line.section(u' ', 1);
            QVERIFY2(!file.isEmpty(), qPrintable(name + QStringLiteral(" not loaded: ") + QString::fromLocal8Bit(r.err)));
            QVERIFY2(file.startsWith(root), qPrintable(line));
            const QString folder = name == QLatin1String("libqyvaLib.so") ? QStringLiteral(QY_INSTALL_LIBDIR) : QStringLiteral("bin");
            QCOMPARE(QFileInfo(file).absolutePath(), root + folder);
        }
    }
};

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], LoadFlag) == 0)
        return loadByName();
    QCoreApplication app(argc, argv);
    TestInstall t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_install.moc"
