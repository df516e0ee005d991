// The installed trees: `cmake --install` of this build into a temporary prefix, and the Debian
// package cpack makes of it unpacked into a folder, each give programs in bin and every shared
// library of the suite in the private library folder. Every binary finds its libraries there
// through paths relative to itself, and a program finds the module and the suite libraries by
// file name there too: all from the tree and none from the build.
#include "qyvaLib.h"
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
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

// The child's side, run as a copy of this program inside an installed tree: one line per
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

// Runs a program, with nothing on the loader's path.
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

const QString PrivateLibDir = QStringLiteral(QY_INSTALL_PKGLIBDIR);
} // namespace

class TestInstall : public QObject
{
    Q_OBJECT
    QTemporaryDir m_work;
    // The root of each tree (the prefix), by name.
    QMap<QString, QString> m_trees;

    static void addTreeColumn()
    {
        QTest::addColumn<QString>("tree");
    }
    QString root(const QString &tree) const { return QFileInfo(m_trees.value(tree)).canonicalFilePath(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_work.isValid());
        const QString prefix = m_work.filePath(QStringLiteral("prefix"));
        Run r = run(QStringLiteral(QY_CMAKE_COMMAND),
                    {QStringLiteral("--install"), QStringLiteral(QY_BUILD_DIR), QStringLiteral("--prefix"), prefix});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        m_trees.insert(QStringLiteral("cmake --install"), prefix);

        // The package the way a release makes it (it needs the file utility), unpacked as dpkg would.
        const QString packages = m_work.filePath(QStringLiteral("packages"));
        r = run(QStringLiteral(QY_CPACK_COMMAND), {QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                                                   QStringLiteral(QY_BUILD_DIR "/CPackConfig.cmake"), QStringLiteral("-B"), packages});
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        const QStringList debs = QDir(packages).entryList({QStringLiteral("*.deb")}, QDir::Files);
        QCOMPARE(debs.size(), 1);
        const QString unpacked = m_work.filePath(QStringLiteral("deb"));
        r = run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), QDir(packages).filePath(debs.first()), unpacked});
        QVERIFY2(r.exitCode == 0, r.err.constData());
        m_trees.insert(QStringLiteral("Debian package"), unpacked + QStringLiteral("/usr"));
    }

    void treeHoldsProgramsAndLibraries_data()
    {
        addTreeColumn();
        QTest::addColumn<QString>("file");
        for (const QString &tree : m_trees.keys()) {
            const auto row = [&](const char *what, const QString &file) {
                QTest::addRow("%s: %s", qPrintable(tree), what) << tree << file;
            };
            row("server program", QStringLiteral("bin/qyappserver"));
            row("host program", QStringLiteral("bin/qyhost"));
            row("module", PrivateLibDir + QStringLiteral("/libqyARCLS.so"));
            row("common library", PrivateLibDir + QStringLiteral("/libqyCommon.so"));
            row("skin library", PrivateLibDir + QStringLiteral("/libqySkin.so"));
            row("linked library, versioned", PrivateLibDir + QStringLiteral("/libqyvaLib.so." QY_SOVERSION));
            row("protocol library", PrivateLibDir + QStringLiteral("/libqyAppServerProto.so." QY_SOVERSION));
            row("menu entry", QStringLiteral("share/applications/qyhost.desktop"));
        }
    }
    void treeHoldsProgramsAndLibraries()
    {
        QFETCH(QString, tree);
        QFETCH(QString, file);
        QVERIFY2(QFileInfo::exists(QDir(root(tree)).filePath(file)), qPrintable(file));
    }

    // bin holds the programs only; no headers (nothing builds against an installed suite),
    // no library outside the private folder.
    void nothingElseInstalled_data()
    {
        addTreeColumn();
        for (const QString &tree : m_trees.keys())
            QTest::newRow(qPrintable(tree)) << tree;
    }
    void nothingElseInstalled()
    {
        QFETCH(QString, tree);
        const QDir top(root(tree));
        QCOMPARE(QDir(top.filePath(QStringLiteral("bin"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{"qyappserver", "qyhost"}));
        QCOMPARE(top.entryList(QDir::AllEntries | QDir::NoDotAndDotDot), (QStringList{"bin", "lib", "share"}));
        QDirIterator it(top.path(), {QStringLiteral("*.so*")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            QCOMPARE(QFileInfo(file).absolutePath(), top.filePath(PrivateLibDir));
        }
    }

    // What the loader resolves for every program and library of the tree (the RUNPATHs): each
    // of the suite's libraries from the tree's private folder, nothing missing.
    void binariesFindTheirLibrariesInTheTree_data()
    {
        addTreeColumn();
        QTest::addColumn<QString>("binary");
        for (const QString &tree : m_trees.keys()) {
            for (const char *program : {"qyhost", "qyappserver"})
                QTest::addRow("%s: %s", qPrintable(tree), program) << tree << QStringLiteral("bin/") + QLatin1String(program);
            for (const char *library : {"libqyARCLS.so", "libqyCommon.so", "libqyvaLib.so", "libqyAppServerNet.so",
                                        "libqyNetworkTransport.so"})
                QTest::addRow("%s: %s", qPrintable(tree), library) << tree << PrivateLibDir + u'/' + QLatin1String(library);
        }
    }
    void binariesFindTheirLibrariesInTheTree()
    {
        QFETCH(QString, tree);
        QFETCH(QString, binary);
        const QDir top(root(tree));
        const Run r = run(QStringLiteral("ldd"), {top.filePath(binary)});
        QVERIFY2(r.exitCode == 0, (r.out + r.err).constData());
        const QString out = QString::fromLocal8Bit(r.out);
        QVERIFY2(!out.contains(QLatin1String("not found")), qPrintable(out));
        static const QRegularExpression line(QStringLiteral("^\\s*(libqy\\S+) => (\\S+)"), QRegularExpression::MultilineOption);
        int suiteLibraries = 0;
        for (auto m = line.globalMatch(out); m.hasNext();) {
            const auto match = m.next();
            ++suiteLibraries;
            QCOMPARE(QFileInfo(QFileInfo(match.captured(2)).canonicalFilePath()).absolutePath(), top.filePath(PrivateLibDir));
        }
        QVERIFY2(suiteLibraries > 0, qPrintable(out));
    }

    void serverRunsFromTheTree_data()
    {
        addTreeColumn();
        for (const QString &tree : m_trees.keys())
            QTest::newRow(qPrintable(tree)) << tree;
    }
    void serverRunsFromTheTree()
    {
        QFETCH(QString, tree);
        QTemporaryDir dir;
        const QString db = dir.filePath(QStringLiteral("demo.db"));
        const QString server = QDir(root(tree)).filePath(QStringLiteral("bin/qyappserver"));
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

    void programLoadsLibrariesByNameFromTheTree_data()
    {
        addTreeColumn();
        for (const QString &tree : m_trees.keys())
            QTest::newRow(qPrintable(tree)) << tree;
    }
    void programLoadsLibrariesByNameFromTheTree()
    {
        QFETCH(QString, tree);
        // A copy of this program in the tree's bin folder: its own path decides where it looks.
        const QString top = root(tree);
        const QString copy = top + QStringLiteral("/bin/tst_install_probe");
        QFile::remove(copy);
        QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
        const Run r = run(copy, {QString::fromLatin1(LoadFlag)});
        QFile::remove(copy);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QStringList lines = QString::fromLocal8Bit(r.out).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), int(std::size(ByName)) + 1);
        for (const QString &line : lines) {
            const QString name = line.section(u' ', 0, 0);
            const QString file = line.section(u' ', 1);
            QVERIFY2(!file.isEmpty(), qPrintable(name + QStringLiteral(" not loaded: ") + QString::fromLocal8Bit(r.err)));
            QCOMPARE(QFileInfo(file).absolutePath(), top + u'/' + PrivateLibDir);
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
