/*
 * Gives each test its own copy of a seeded server database and a way to run operations on it.
 * start() discards the last test's engine, copies the template and opens an engine on the copy.
 * call() then runs an operation as a given operator, while db() and the helpers built on it read
 * and write the same database directly. m_spec joins the two ways in: the in-process engine and
 * the served process both open the database it names. finish() must run before that database is
 * replaced or dropped, because it ends whatever still holds connections to it.
 */
#pragma once
// A fresh server database per test, on SQLite (a file in a temporary folder) or, when
// QY_TEST_PG names a PostgreSQL server, on a database of its own there. The seeded
// installation is built once per backend and copied for every test (file copy / template
// database), so the slow password hashing runs once.
//
// With QY_TEST_SERVE=1 (a second run of scripts/test) call() goes through the network:
// `qyappserver serve` on the test's database, a loopback port, one session per operator.
// The direct look-ups (db(), scalar(), dump()) stay in this process.
#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "PgAdmin.h"
#ifdef QY_TEST_HAVE_APPCLIENT
#include "AppServerClient.h"
#include "RowsetXml.h"
#include "ServeProcess.h"
#include <map>
#endif
#include "ServerAdmin.h"
#include "ServerDb.h"
#include <QCoreApplication>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>
#include <stdexcept>

// The value of a field (by name, any case) in a row of an answer; a marker text when the
// answer has no such field, so a comparison names what is missing.
inline QVariant cell(const RecordSet::Ptr &rs, int row, const char *field)
{
    const int col = rs->fieldIndex(QString::fromLatin1(field));
    // The marker is an ordinary string: asking for "l_id" in an answer without it gives "<no field
    // l_id>", which a failed comparison then prints. The row number is passed on unchecked.
    return col < 0 ? QVariant(QStringLiteral("<no field %1>").arg(QLatin1String(field))) : rs->value(row, col);
}

// The templates belong to the object, so the saving on seeding comes only when tests share one
// instance and call start() again for each test.
class ServerTestDb
{
public:
    // The values are the database ids 1 to 5 that seed() expects from adding the operators in this
    // order. A new operator goes at the end here, in seed() and in the log-ins of callServed().
    enum Op { Maker = 1, Maker2, Checker, Viewer, Outsider };
    // BookA and BookB are granted to every operator but Outsider; BookHidden is granted to Maker2
    // alone.
    static constexpr int BookA = 12, BookB = 21, BookHidden = 30;

    static void addBackends()
    {
        // SERVER_INIT fetches this column as global data under the same name, so call this from
        // initTestCase_data().
        QTest::addColumn<QString>("backend");
        QTest::newRow("sqlite") << QStringLiteral("sqlite");
        QTest::newRow("postgresql") << QStringLiteral("postgresql");
    }

    // finish() comes first because dropPg() drops without FORCE: PostgreSQL refuses to drop a
    // database that still has sessions.
    ~ServerTestDb() { finish(); dropPg(); }

    static QString pgUrl() { return qEnvironmentVariable("QY_TEST_PG"); }

    // False when the backend is not available (PostgreSQL without QY_TEST_PG).
    bool start(const QString &backend)
    {
        // This happens even if the backend then proves unavailable, so after a false return there
        // is no engine and engine(), db() and call() must not be used.
        finish();
        m_pg = backend == QLatin1String("postgresql");
        if (m_pg && pgUrl().isEmpty())
            return false;
        if (!m_pg) {
            if (m_sqliteTemplate.isEmpty()) {
                m_sqliteTemplate = m_dir.filePath(QStringLiteral("template.db"));
                seed(m_sqliteTemplate);
            }
            // QFile::copy does not overwrite, so each copy needs a new name. The counter is shared
            // with emptyDatabase(): work-1.db, empty-2.db, work-3.db.
            const QString work = m_dir.filePath(QStringLiteral("work-%1.db").arg(++m_serial));
            if (!QFile::copy(m_sqliteTemplate, work))
                throw std::runtime_error("cannot copy the template database");
            m_spec = work;
        } else {
            // The process id keeps test programs running side by side apart. Lower case matters
            // because PostgreSQL folds unquoted names, while the connection URL must carry the
            // name exactly as stored: application tst_Books with process 4711 gives
            // qyt_tst_books_4711.
            const QString base = QStringLiteral("qyt_%1_%2").arg(QCoreApplication::applicationName().toLower())
                                     .arg(QCoreApplication::applicationPid());
            if (!m_pgTemplateReady) {
                admin(QStringLiteral("DROP DATABASE IF EXISTS %1_tmpl").arg(base));
                admin(QStringLiteral("CREATE DATABASE %1_tmpl").arg(base));
                // Set before seeding, so that the destructor also drops a template whose seeding
                // threw.
                m_pgBase = base;
                seed(pgUrlFor(base + QStringLiteral("_tmpl")));
                // Set only after seeding has succeeded; after a failure the next start() drops the
                // template and builds it again.
                m_pgTemplateReady = true;
            }
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1_work WITH (FORCE)").arg(base));
            // PostgreSQL will not copy a template while another session is connected to it, so
            // nothing may keep a connection to the _tmpl database open.
            admin(QStringLiteral("CREATE DATABASE %1_work TEMPLATE %1_tmpl").arg(base));
            m_spec = pgUrlFor(base + QStringLiteral("_work"));
        }
        // Opened even when calls go through the network, since db() and all the direct look-ups
        // depend on it.
        m_engine = std::make_unique<AppServerEngine>();
        QString error;
        if (!m_engine->open(m_spec, &error))
            throw std::runtime_error(error.toStdString());
        return true;
    }

    // May be called repeatedly or before any start(). It invalidates references obtained from
    // engine(), so a test must not keep one across start().
    void finish()
    {
#ifdef QY_TEST_HAVE_APPCLIENT
        // Clients go before their server. They are also tied to its port, and the next server gets
        // another one.
        m_clients.clear();
        // Ended, not killed: its connections close before the database is dropped.
        if (m_serve)
            m_serve->stop(30000);
        // An empty pointer makes the next served call start a new server on the then current
        // m_spec.
        m_serve.reset();
#endif
        m_engine.reset();
    }

    // An empty database on the backend of the last start(), beside the test's own, for a test
    // that builds an installation itself (at an older schema version, say). PostgreSQL's is
    // dropped with the fixture.
    QString emptyDatabase()
    {
        // Only a path is returned here; no file is created yet.
        if (!m_pg)
            return m_dir.filePath(QStringLiteral("empty-%1.db").arg(++m_serial));
        // PostgreSQL has a single such database per fixture, so a second call throws away the
        // first one, along with any sessions on it. On SQLite each call gives a new file.
        admin(QStringLiteral("DROP DATABASE IF EXISTS %1_empty WITH (FORCE)").arg(m_pgBase));
        admin(QStringLiteral("CREATE DATABASE %1_empty").arg(m_pgBase));
        m_pgEmpty = true;
        return pgUrlFor(m_pgBase + QStringLiteral("_empty"));
    }

    // Only the number 1 switches this on; an unset or non-numeric value reads as 0.
    static bool throughServe() { return qEnvironmentVariableIntValue("QY_TEST_SERVE") == 1; }

    AppServerEngine &engine() { return *m_engine; }
    ServerDb &db() { return engineDatabase(*m_engine); }
    const QString &spec() const { return m_spec; }
    ServerAdmin admin() { return ServerAdmin(db()); }

    ServerReply call(int op, const QString &operation, const QString &param)
    {
#ifdef QY_TEST_HAVE_APPCLIENT
        if (throughServe())
            return callServed(op, operation, param);
#else
        // Falling back to the in-process engine would let a network run pass without touching the
        // network.
        if (throughServe())
            throw std::runtime_error("QY_TEST_SERVE is set but the network client is not built");
#endif
        return m_engine->call(op, operation, param);
    }

    void setVerification(bool on)
    {
        // seed() stores "1" here, so every test begins with the setting on.
        admin().setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), on ? QStringLiteral("1") : QStringLiteral("3"));
    }

    QString scalar(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q = db().exec(sql, binds);
        if (!q.next())
            return QStringLiteral("<none>");
        return q.value(0).isNull() ? QString() : q.value(0).toString();
    }

    // Every row of a table as text, in key order: for comparing the books before and after.
    QStringList dump(const QString &table, const QString &orderBy)
    {
        QStringList rows;
        // Both names are pasted into the statement, as identifiers cannot be bound. The order must
        // be complete, or equal tables could give different dumps.
        QSqlQuery q = db().exec(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(table, orderBy));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < q.record().count(); ++i) {
                const QVariant v = q.value(i);
                // NULL is spelled out so that it differs from an empty text, and dates have one
                // fixed form: a row may read 12|NULL|2024-06-28.
                cells << (v.isNull() ? QStringLiteral("NULL")
                          : v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate) : v.toString());
            }
            rows << cells.join(QLatin1Char('|'));
        }
        return rows;
    }

    // The state of every table that holds business data (the audit log aside).
    QStringList books()
    {
        return outsideJournal() << QStringLiteral("--") << journal();
    }
    // The records, their maker history, the holdings and the prices: what a roll-back restores.
    QStringList outsideJournal()
    {
        QStringList all;
        // The separators keep the last rows of one table from passing for rows of the next. The
        // maker table is sorted by operator too, since a record can have several makers.
        all << dump(QStringLiteral("t_arcls"), QStringLiteral("l_id")) << QStringLiteral("--")
            << dump(QStringLiteral("t_arcls_maker"), QStringLiteral("l_arcls, l_operator")) << QStringLiteral("--")
            << dump(QStringLiteral("t_holding"), QStringLiteral("l_id")) << QStringLiteral("--")
            << dump(QStringLiteral("t_price"), QStringLiteral("d_hqrq, vc_zqdm, l_ztbh"));
        return all;
    }
    // The journal: entries and their posting lines, which only ever grow.
    QStringList journal()
    {
        return dump(QStringLiteral("t_arcls_entry"), QStringLiteral("l_id")) << QStringLiteral("--")
               << dump(QStringLiteral("t_arcls_posting"), QStringLiteral("l_id"));
    }

    // Adds a record directly in the given workflow position (its last changer also counts as
    // having changed it since the last verification unless it is verified); returns its id.
    int addRecord(int book, int zqnm, int status, int state, int llr, const QString &category = QStringLiteral("2"))
    {
        // This bypasses the engine, so none of its checks run. The fixed creation time keeps dumps
        // repeatable, and llr is stored both as l_llr and as l_cjr.
        const int id = db().insertReturningId(QStringLiteral(
            "INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
            " VALUES (?, ?, ?, '7', '6', ?, ?, ?, ?, '2024-01-01T00:00:00.000')"),
            {book, category, zqnm, status, state, llr, llr});
        // State 1 is the verified one: addRecord(BookA, 1001, 0, 0, Maker) also stores the pair
        // (id, 1) here, while with state 1 only the record is written.
        if (state != 1)
            db().exec(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) VALUES (?, ?)"), {id, llr});
        return id;
    }

private:
#ifdef QY_TEST_HAVE_APPCLIENT
    ServerReply callServed(int op, const QString &operation, const QString &param)
    {
        static const std::map<int, QString> logins = {
            {Maker, QStringLiteral("maker")}, {Maker2, QStringLiteral("maker2")}, {Checker, QStringLiteral("checker")},
            {Viewer, QStringLiteral("viewer")}, {Outsider, QStringLiteral("outsider")}};
        // The server starts on a test's first served call, so tests that make none do not pay for
        // it.
        if (!m_serve) {
            m_serve = std::make_unique<ServeProcess>();
            if (!m_serve->start(m_spec))
                throw std::runtime_error("qyappserver serve did not start: " + m_serve->output().toStdString());
        }
        // A reference to the map's slot: the client created below stays there and serves this
        // operator's later calls until finish().
        std::unique_ptr<AppServerClient> &c = m_clients[op];
        if (!c) {
            const auto who = logins.find(op);
            if (who == logins.end())
                throw std::runtime_error("no log-in for operator " + std::to_string(op));
            AppClientOptions o;
            o.server = m_serve->target();
            QString error;
            c = AppServerClient::create(o, &error);
            const AppLoginResult in = c ? c->login(who->second, QStringLiteral("pw-") + who->second) : AppLoginResult{};
            if (!in.ok)
                throw std::runtime_error("log-in through serve failed: " + (c ? in.errorText : error).toStdString());
        }
        const AppCallResult r = c->call(operation, param);
        // A broken connection or lost session is a failure of the test set-up and throws. A
        // refusal by the server is a normal answer and reaches the test in result and errorText.
        if (r.transportFailure || r.sessionExpired)
            throw std::runtime_error("call through serve failed: " + r.errorText.toStdString());
        ServerReply out;
        out.result = r.result;
        out.errorText = r.errorText;
        if (r.hasRowset) {
            QString error;
            if (readRowsetXml(QByteArrayView(r.rowsetXml), out.data, &error) < 0)
                throw std::runtime_error("unreadable rowset from serve: " + error.toStdString());
        }
        return out;
    }

    std::unique_ptr<ServeProcess> m_serve;
    std::map<int, std::unique_ptr<AppServerClient>> m_clients;
#endif

    // The text must be a well-formed number, as the parse result is used unchecked. Text also
    // spares amounts such as -250.40 the rounding of a double.
    static Decimal dec(const char *t) { return *Decimal::parse(QString::fromLatin1(t)); }

    QString pgUrlFor(const QString &db) const { return pgUrlWithDatabase(pgUrl(), db); }
    // Runs on the database QY_TEST_PG itself names, because PostgreSQL cannot drop the database a
    // session is connected to. The overload without arguments works on the test's own database
    // instead.
    void admin(const QString &sql) { pgAdminExec(pgUrl(), sql); }

    void dropPg()
    {
        if (m_pgBase.isEmpty())
            return;
        // Called from the destructor, where an escaping exception would end the whole test
        // program.
        try {
            if (m_pgEmpty)
                admin(QStringLiteral("DROP DATABASE IF EXISTS %1_empty").arg(m_pgBase));
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1_work").arg(m_pgBase));
            admin(QStringLiteral("DROP DATABASE IF EXISTS %1_tmpl").arg(m_pgBase));
        } catch (const std::exception &) {
        }
    }

    static void seed(const QString &spec)
    {
        ServerDb db;
        QString error;
        if (!db.open(spec, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin a(db);
        db.begin();
        a.addBook(BookA, QStringLiteral("债券一号"), 1);
        a.addBook(BookB, QStringLiteral("专户二号"), 1);
        a.addBook(BookHidden, QStringLiteral("管理账套三"), 2);
        const int maker = a.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), QStringLiteral("pw-maker"));
        const int maker2 = a.addOperator(QStringLiteral("maker2"), QStringLiteral("全权用户"), QStringLiteral("pw-maker2"));
        const int checker = a.addOperator(QStringLiteral("checker"), QStringLiteral("复核员"), QStringLiteral("pw-checker"));
        const int viewer = a.addOperator(QStringLiteral("viewer"), QStringLiteral("查询员"), QStringLiteral("pw-viewer"));
        const int outsider = a.addOperator(QStringLiteral("outsider"), QStringLiteral("外部用户"), QStringLiteral("pw-outsider"));
        // Tests pass the Op values as operator ids, so a different numbering must stop here
        // instead of running calls as the wrong person.
        if (maker != Maker || maker2 != Maker2 || checker != Checker || viewer != Viewer || outsider != Outsider)
            throw std::runtime_error("unexpected operator ids");
        // The rights are bits: Maker gets 3, Checker 12 and Maker2 all 15. Viewer has a grant with
        // no bits set, which is not the same as Outsider, who has no grant at all.
        for (int b : {BookA, BookB}) {
            a.grantBook(maker, b, 1 | 2);
            a.grantBook(maker2, b, 1 | 2 | 4 | 8);
            a.grantBook(checker, b, 4 | 8);
            a.grantBook(viewer, b, 0);
        }
        a.grantBook(maker2, BookHidden, 15);
        a.grantForm(maker, QStringLiteral("ARCLS"), 3);
        a.grantForm(checker, QStringLiteral("ARCLS"), 12);
        a.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));
        // BookB has its own value, 4; BookA has none, only the 2 stored under account 0 exists
        // beside it.
        a.setAccountParam(BookB, QStringLiteral("GZ_DIGITS"), QStringLiteral("4"));
        a.setAccountParam(0, QStringLiteral("GZ_DIGITS"), QStringLiteral("2"));
        a.addSecurity(1001, QStringLiteral("019547"), QStringLiteral("CND100043Q84"), QStringLiteral("16国债19"), QStringLiteral("2"), 1);
        a.addSecurity(1002, QStringLiteral("010107"), QString(), QStringLiteral("21国债07"), QStringLiteral("2"), 1);
        a.addSecurity(2001, QStringLiteral("101516"), QString(), QStringLiteral("国债1516"), QStringLiteral("2"), 2);
        a.addSecurity(3001, QStringLiteral("200205"), QString(), QStringLiteral("20国开05"), QStringLiteral("2"), 3, QStringLiteral("银行间"));
        a.addSecurity(4001, QStringLiteral("WM001"), QString(), QStringLiteral("理财一号"), QStringLiteral("11"), 3);
        // Two securities share one code and differ in id, name and last argument, so a look-up by
        // code alone is ambiguous.
        a.addSecurity(5001, QStringLiteral("DUP01"), QString(), QStringLiteral("重复甲"), QStringLiteral("2"), 1);
        a.addSecurity(5002, QStringLiteral("DUP01"), QString(), QStringLiteral("重复乙"), QStringLiteral("2"), 2);
        a.addSecurity(6001, QStringLiteral("NOTYPE"), QString(), QStringLiteral("无类型"), QString(), 1);
        a.addCounterparty(9001, QStringLiteral("3"), BookA, QStringLiteral("HG001"), QStringLiteral("甲证券逆回购"));
        a.addCounterparty(9002, QStringLiteral("3"), BookB, QStringLiteral("HG002"), QStringLiteral("乙银行逆回购"));
        const QString bond = QStringLiteral("2");
        a.addHolding(BookA, bond, 1001, dec("1000"), dec("100500.00"), dec("-250.40"), dec("1200.00"));
        a.addHolding(BookA, bond, 2001, dec("500"), dec("50300.00"), dec("120.75"), dec("0.00"));
        a.addHolding(BookA, bond, 3001, dec("300"), dec("30150.00"), dec("0.00"), dec("0.00"), QStringLiteral("6"));
        a.addHolding(BookA, QStringLiteral("11"), 4001, dec("10000"), dec("10000.00"), dec("0.00"), dec("0.00"),
                     QStringLiteral("7"), true);
        a.addHolding(BookB, bond, 1002, dec("2000"), dec("201000.00"), dec("0.00"), dec("500.00"));
        // Security 1001 is held in BookA as well, so a test can see whether a holding of the
        // hidden book turns up where it should not.
        a.addHolding(BookHidden, bond, 1001, dec("10"), dec("1000.00"), dec("0.00"), dec("0.00"));
        a.addPrice(QDate(2024, 6, 27), QStringLiteral("019547"), BookA, dec("100.10"), dec("100.10"), dec("0"),
                   QStringLiteral("上海"), QStringLiteral("债券"), dec("0"), 0);
        a.addPrice(QDate(2024, 6, 28), QStringLiteral("019547"), BookA, dec("100.2350"), dec("100.2000"), dec("0"),
                   QStringLiteral("上海"), QStringLiteral("债券"), dec("0"), 0);
        a.addPrice(QDate(2024, 6, 28), QStringLiteral("101516"), BookA, dec("99.50"), dec("99.40"), dec("0"),
                   QStringLiteral("深圳"), QStringLiteral("债券"), dec("0"), 0);
        // Only 27 June is priced for this one, while 019547 has both days and 200205, though held
        // in BookA, has no price at all.
        a.addPrice(QDate(2024, 6, 27), QStringLiteral("010107"), BookB, dec("101.00"), dec("101.00"), dec("0"),
                   QStringLiteral("上海"), QStringLiteral("债券"), dec("0"), 0);
        a.addPrice(QDate(2024, 6, 28), QStringLiteral("WM001"), BookA, dec("0"), dec("0"), dec("0"),
                   QStringLiteral("国内银行间"), QStringLiteral("理财产品"), dec("10234.56"), 1);
        // The template is copied after seed() returns, so everything must be committed by then.
        db.commit();
    }

    // Holds the SQLite files and removes them with the fixture. As the first of these members it
    // is destroyed last, after the engine.
    QTemporaryDir m_dir;
    QString m_sqliteTemplate;
    bool m_pg = false;
    bool m_pgTemplateReady = false;
    bool m_pgEmpty = false;
    // Empty until a PostgreSQL start() has set it, which tells dropPg() that there is nothing to
    // drop.
    QString m_pgBase;
    QString m_spec;
    int m_serial = 0;
    std::unique_ptr<AppServerEngine> m_engine;
};

// A macro because QSKIP returns from the function it stands in, which a helper function could not
// do for its caller. The loop gives the fetched variable its own scope and lets the macro end with
// a semicolon.
#define SERVER_INIT(fx)                                                                                  \
    do {                                                                                                 \
        QFETCH_GLOBAL(QString, backend);                                                                 \
        if (!(fx).start(backend))                                                                        \
            QSKIP("QY_TEST_PG is not set: the PostgreSQL run is skipped (scripts/test starts a cluster)"); \
    } while (0)
