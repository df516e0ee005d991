// The project's scripts (scripts/deps, run, test) run for real, with the system tools they
// drive (apt-get, sudo, dpkg-query, id, nproc, cmake, ctest, runuser) replaced by programs earlier
// on PATH that write what they were asked into a log. sudo is replaced by one that resets the
// environment as sudo's default policy does, so a setting that does not reach apt-get shows.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QString Source = QStringLiteral(QY_SOURCE_DIR);

// Packages only the tests need: a PostgreSQL server starts a system cluster when installed.
const QStringList TestOnly{"postgresql", "libbenchmark-dev", "clang", "libreoffice-calc-nogui", "xvfb", "python3-xlwt", "openssl"};
// Packages building and running need.
const QStringList ForRunning{"file", "cmake", "qt6-base-dev", "libqt6sql6-sqlite", "fonts-wqy-microhei"};

struct Toolbox
{
    QTemporaryDir dir;
    QString bin() const { return dir.filePath(QStringLiteral("bin")); }
    QString log() const { return dir.filePath(QStringLiteral("log")); }
    QString build() const { return dir.filePath(QStringLiteral("build")); }

    // uid: what `id -u` says; installed: whether dpkg-query finds every package.
    explicit Toolbox(int uid = 0, bool installed = false)
    {
        QDir().mkpath(bin());
        QDir().mkpath(build() + QStringLiteral("/bin"));
        const QString log = this->log();
        tool(QStringLiteral("dpkg-query"), installed ? QStringLiteral("echo 'install ok installed'") : QStringLiteral("exit 1"));
        tool(QStringLiteral("id"),
             QStringLiteral("if [ \"$1\" = -u ]; then echo %1; else exec /usr/bin/id \"$@\"; fi").arg(uid));
        tool(QStringLiteral("nproc"), QStringLiteral("echo 7"));
        // sudo's env_reset: the command sees PATH and what its own command line sets, nothing else.
        tool(QStringLiteral("sudo"), QStringLiteral("echo \"sudo $*\" >> '%1'\nexec env -i PATH=\"$PATH\" \"$@\"").arg(log));
        tool(QStringLiteral("apt-get"), QStringLiteral("echo \"apt-get DEBIAN_FRONTEND=${DEBIAN_FRONTEND:-unset} $*\" >> '%1'").arg(log));
        tool(QStringLiteral("cmake"), QStringLiteral("echo \"cmake $*\" >> '%1'").arg(log));
        tool(QStringLiteral("ctest"), QStringLiteral("echo \"ctest $*\" >> '%1'").arg(log));
        // scripts/test's PostgreSQL cluster does not start here (it runs the tests on SQLite then).
        tool(QStringLiteral("runuser"), QStringLiteral("exit 1"));
        tool(build() + QStringLiteral("/bin/qyhost"), QStringLiteral("echo \"qyhost $*\" >> '%1'").arg(log));
    }
    void tool(const QString &name, const QString &body) const
    {
        QFile f(name.contains(u'/') ? name : QDir(bin()).filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body.toUtf8() + '\n');
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }
    void configured() const
    {
        QFile f(build() + QStringLiteral("/build.ninja"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QStringList lines(const QString &prefix) const
    {
        QFile f(log());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList out;
        for (const QString &l : QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts))
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    // The packages of every `apt-get install`, one set per call.
    QList<QSet<QString>> installs() const
    {
        QList<QSet<QString>> out;
        for (const QString &l : lines(QStringLiteral("apt-get"))) {
            const QStringList words = l.split(u' ', Qt::SkipEmptyParts);
            const qsizetype at = words.indexOf(QStringLiteral("--no-install-recommends"));
            if (words.contains(QStringLiteral("install")) && at >= 0)
                out << QSet<QString>(words.begin() + at + 1, words.end());
        }
        return out;
    }

    struct Result
    {
        int exitCode = -1;
        QString err;
        QString out;
    };
    Result run(const QString &script, const QStringList &args, const QStringList &env = {}) const
    {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DEBIAN_FRONTEND", "QY_JOBS", "QY_WERROR", "QY_BUILD_DIR", "QY_TEST_PG", "QY_BENCH_PG"})
            e.remove(QLatin1String(name));
        e.insert(QStringLiteral("PATH"), bin() + QStringLiteral(":/usr/sbin:/usr/bin:/sbin:/bin"));
        e.insert(QStringLiteral("QY_BUILD_DIR"), build());
        for (const QString &kv : env)
            e.insert(kv.section(u'=', 0, 0), kv.section(u'=', 1));
        QProcess p;
        p.setProcessEnvironment(e);
        p.start(QStringLiteral("bash"), QStringList{Source + u'/' + script} + args);
        Result r;
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            r.err = QStringLiteral("did not finish");
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.err = QString::fromUtf8(p.readAllStandardError());
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        return r;
    }
};

QStringList sorted(const QSet<QString> &s)
{
    QStringList l(s.begin(), s.end());
    l.sort();
    return l;
}
} // namespace

class tst_Scripts : public QObject
{
    Q_OBJECT
private slots:
    void depsInstallsItsOwnPackages_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("uid");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        QTest::newRow("building and running, as root") << QStringList{} << 0 << ForRunning << TestOnly;
        QTest::newRow("building and running, through sudo") << QStringList{} << 1000 << ForRunning << TestOnly;
        QTest::newRow("testing, as root") << QStringList{"--test"} << 0 << TestOnly << ForRunning;
        QTest::newRow("testing, through sudo") << QStringList{"--test"} << 1000 << TestOnly << ForRunning;
    }
    void depsInstallsItsOwnPackages()
    {
        QFETCH(QStringList, args);
        QFETCH(int, uid);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);
        const Toolbox t(uid);
        const auto r = t.run(QStringLiteral("scripts/deps"), args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        // apt-get update, then install; both non-interactive, through sudo when not root.
        const QStringList apt = t.lines(QStringLiteral("apt-get"));
        QCOMPARE(apt.size(), 2);
        for (const QString &l : apt)
            QVERIFY2(l.startsWith(QLatin1String("apt-get DEBIAN_FRONTEND=noninteractive ")), qPrintable(l));
        QCOMPARE(t.lines(QStringLiteral("sudo")).size(), uid == 0 ? 0 : 2);
        const auto installs = t.installs();
        QCOMPARE(installs.size(), 1);
        for (const QString &p : wanted)
            QVERIFY2(installs.first().contains(p), qPrintable(p));
        for (const QString &p : unwanted)
            QVERIFY2(!installs.first().contains(p), qPrintable(p));
    }

    // Each command installs only its own: no package is on both lists, so scripts/run never
    // installs a test package, and every test package is asked for by --test.
    void depsListsShareNothing()
    {
        const Toolbox run;
        QCOMPARE(run.run(QStringLiteral("scripts/deps"), {}).exitCode, 0);
        const Toolbox test;
        QCOMPARE(test.run(QStringLiteral("scripts/deps"), {QStringLiteral("--test")}).exitCode, 0);
        QCOMPARE(run.installs().size(), 1);
        QCOMPARE(test.installs().size(), 1);
        QCOMPARE(sorted(run.installs().first() & test.installs().first()), QStringList());
    }

    void depsAsksNothingWhenEverythingIsInstalled()
    {
        const Toolbox t(1000, true);
        QCOMPARE(t.run(QStringLiteral("scripts/deps"), {}).exitCode, 0);
        QCOMPARE(t.run(QStringLiteral("scripts/deps"), {QStringLiteral("--test")}).exitCode, 0);
        QCOMPARE(t.lines(QString()), QStringList());
    }

    void depsRefusesAnUnknownOption()
    {
        const Toolbox t;
        const auto r = t.run(QStringLiteral("scripts/deps"), {QStringLiteral("--everything")});
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(QLatin1String("usage")), qPrintable(r.err));
        QCOMPARE(t.lines(QString()), QStringList());
    }

    // QY_JOBS caps the build's jobs (and, in scripts/test, the tests run at once); unset, every
    // core (nproc, 7 here). Anything but a whole number of 1 or more stops before any work.
    void jobs_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("jobs");
        for (const char *script : {"scripts/run", "scripts/test"}) {
            const QString s = QString::fromLatin1(script);
            QTest::addRow("%s, unset", script) << s << QString() << 7;
            QTest::addRow("%s, empty", script) << s << QStringLiteral("QY_JOBS=") << 7;
            QTest::addRow("%s, 3", script) << s << QStringLiteral("QY_JOBS=3") << 3;
            QTest::addRow("%s, 12", script) << s << QStringLiteral("QY_JOBS=12") << 12;
            QTest::addRow("%s, 0", script) << s << QStringLiteral("QY_JOBS=0") << 0;
            QTest::addRow("%s, negative", script) << s << QStringLiteral("QY_JOBS=-2") << 0;
            QTest::addRow("%s, a word", script) << s << QStringLiteral("QY_JOBS=two") << 0;
            QTest::addRow("%s, with a suffix", script) << s << QStringLiteral("QY_JOBS=3x") << 0;
        }
    }
    void jobs()
    {
        QFETCH(QString, script);
        QFETCH(QString, setting);
        QFETCH(int, jobs);
        const Toolbox t;
        t.configured();
        const bool run = script == QLatin1String("scripts/run");
        const auto r = t.run(script, run ? QStringList{"--database", "x.db"} : QStringList(),
                             setting.isEmpty() ? QStringList() : QStringList{setting});
        if (jobs == 0) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(QLatin1String("QY_JOBS")), qPrintable(r.err));
            QCOMPARE(t.lines(QString()), QStringList());
            return;
        }
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        const QString j = QStringLiteral(" -j %1 ").arg(jobs);
        const QStringList builds = t.lines(QStringLiteral("cmake --build ")).filter(QStringLiteral(" -j "));
        QCOMPARE(builds.size(), 1);
        QVERIFY2((builds.first() + u' ').contains(j), qPrintable(builds.first()));
        if (run) {
            QCOMPARE(t.lines(QStringLiteral("qyhost")), QStringList{"qyhost --database x.db"});
        } else {
            const QStringList ctest = t.lines(QStringLiteral("ctest "));
            QCOMPARE(ctest.size(), 1);
            QVERIFY2((ctest.first() + u' ').contains(j), qPrintable(ctest.first()));
        }
    }


    // scripts/test asks for both lists, scripts/run for the first only.
    void scriptsAskForTheirPackages_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QStringList>("wanted");
        QTest::addColumn<QStringList>("unwanted");
        QTest::newRow("scripts/run") << "scripts/run" << ForRunning << TestOnly;
        QTest::newRow("scripts/test") << "scripts/test" << (ForRunning + TestOnly) << QStringList();
    }
    void scriptsAskForTheirPackages()
    {
        QFETCH(QString, script);
        QFETCH(QStringList, wanted);
        QFETCH(QStringList, unwanted);
        const Toolbox t(1000);
        t.configured();
        t.run(script, {});
        QSet<QString> asked;
        for (const auto &s : t.installs())
            asked |= s;
        for (const QString &p : wanted)
            QVERIFY2(asked.contains(p), qPrintable(p));
        for (const QString &p : unwanted)
            QVERIFY2(!asked.contains(p), qPrintable(p));
        for (const QString &l : t.lines(QStringLiteral("apt-get")))
            QVERIFY2(l.startsWith(QLatin1String("apt-get DEBIAN_FRONTEND=noninteractive ")), qPrintable(l));
    }

    // scripts/bench-smoke over benchmark programs that answer as Google Benchmark's do: each
    // lists its benchmarks, runs those its filter names and writes their report. A program
    // that fails, reports an error or leaves out a benchmark fails the run; of each family of
    // benchmarks only its smallest size is asked for; a program that needs PostgreSQL runs
    // only with a server, which it is given.
    void benchSmokeFailsABrokenBenchmark_data()
    {
        QTest::addColumn<QString>("report");   // the run's benchmarks as JSON objects
        QTest::addColumn<int>("exitCode");     // the program's
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("env");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("said");     // in the script's output
        const QString all = QStringLiteral(
            R"({"name": "BM_Read/1000", "run_name": "BM_Read/1000"}, {"name": "BM_Floor/list/10", "run_name": "BM_Floor/list/10"},)"
            R"( {"name": "BM_Once/iterations:3", "run_name": "BM_Once/iterations:3"})");
        QTest::newRow("every benchmark ran") << all << 0 << QStringList() << QStringList() << true << "ok";
        QTest::newRow("an error reported")
            << all + R"(, {"name": "BM_Read/1000", "run_name": "BM_Read/1000", "error_occurred": true, "error_message": "wrong row count"})"
            << 0 << QStringList() << QStringList() << false << "BM_Read/1000: wrong row count";
        QTest::newRow("a benchmark left out")
            << R"({"name": "BM_Read/1000", "run_name": "BM_Read/1000"})" << 0 << QStringList() << QStringList() << false
            << "BM_Floor/list/10: not run";
        QTest::newRow("the program failed") << all << 134 << QStringList() << QStringList() << false << "exit code 134";
        QTest::newRow("without PostgreSQL") << all << 0 << QStringList{"--no-pg"} << QStringList{"QY_TEST_PG=postgresql://db"}
                                            << true << "bench_load           skipped";
        QTest::newRow("with PostgreSQL") << all << 0 << QStringList() << QStringList{"QY_TEST_PG=postgresql://db"} << true
                                         << "bench_load           ok";
    }
    void benchSmokeFailsABrokenBenchmark()
    {
        QFETCH(QString, report);
        QFETCH(int, exitCode);
        QFETCH(QStringList, args);
        QFETCH(QStringList, env);
        QFETCH(bool, passes);
        QFETCH(QString, said);
        const Toolbox t;
        const QString program = QStringLiteral(
            "for a in \"$@\"; do case \"$a\" in\n"
            "  --benchmark_list_tests=true) printf '%s\\n' BM_Read/100000 BM_Read/1000 BM_Floor/list/100 BM_Floor/list/10"
            " BM_Once/iterations:3; exit 0 ;;\n"
            "  --benchmark_filter=*) echo \"$(basename \"$0\") ${a#*=} ${QY_BENCH_PG:-no server}\" >> '%1' ;;\n"
            "  --benchmark_out=*) printf '{\"benchmarks\": [%2]}' > \"${a#*=}\" ;;\n"
            "esac; done\nexit %3").arg(t.log(), report).arg(exitCode);
        for (const char *name : {"bench_read", "bench_load"})
            t.tool(t.build() + QStringLiteral("/bin/") + QLatin1String(name), program);
        const auto r = t.run(QStringLiteral("scripts/bench-smoke"), args, env);
        QVERIFY2((r.exitCode == 0) == passes, qPrintable(r.out + r.err));
        QVERIFY2(r.out.contains(said), qPrintable(r.out));
        const QStringList ran = t.lines(QStringLiteral("bench_read "));
        QCOMPARE(ran.size(), 1);
        const QStringList filter = ran.first().section(u' ', 1, 1).remove(u'^').remove(u'$').remove(u'(').remove(u')').split(u'|');
        QCOMPARE(QSet<QString>(filter.begin(), filter.end()),
                 (QSet<QString>{"BM_Read/1000", "BM_Floor/list/10", "BM_Once/iterations:3"}));
        const QStringList load = t.lines(QStringLiteral("bench_load "));
        if (env.isEmpty() || args.contains(QStringLiteral("--no-pg")))
            QCOMPARE(load, QStringList());
        else
            QVERIFY2(load.size() == 1 && load.first().endsWith(QLatin1String(" postgresql://db")), qPrintable(load.join(u'\n')));
    }

    // A build folder scripts/run configures leaves the benchmarks out (their library is a test
    // package); one that exists is built as it is. scripts/test always builds them.
    void benchmarksBuildWithTheTestsOnly()
    {
        const Toolbox test(0, true);
        QCOMPARE(test.run(QStringLiteral("scripts/test"), {}).exitCode, 0);
        const QStringList tested = test.lines(QStringLiteral("cmake -S "));
        QCOMPARE(tested.size(), 1);
        QVERIFY2(tested.first().contains(QLatin1String("-DQY_BUILD_BENCH=ON")), qPrintable(tested.first()));

        const Toolbox t(0, true);
        QCOMPARE(t.run(QStringLiteral("scripts/run"), {}).exitCode, 0);
        const QStringList configure = t.lines(QStringLiteral("cmake -S "));
        QCOMPARE(configure.size(), 1);
        QVERIFY2(configure.first().contains(QLatin1String("-DQY_BUILD_BENCH=OFF")), qPrintable(configure.first()));

        const Toolbox again(0, true);
        again.configured();
        QCOMPARE(again.run(QStringLiteral("scripts/run"), {}).exitCode, 0);
        QCOMPARE(again.lines(QStringLiteral("cmake -S ")), QStringList());
    }
};

QTEST_GUILESS_MAIN(tst_Scripts)
#include "tst_scripts.moc"
