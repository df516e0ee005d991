// The server's lists and batches are set-based: the statements a list sends do not grow with
// its rows, and a batch of generate or roll back sends a fixed number per record whatever its
// lines (counted in PostgreSQL's statement log); the audit rows of a batch hold the rows as
// stored; a batch that names one holding twice is refused as one record at a time would be.
#include "AuditChain.h"
#include "DriverConnection.h"
#include "ServerTestDb.h"
#include "ServerTexts.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

int dayNumber(const QDate &d)
{
    return int(QDate(1899, 12, 30).daysTo(d));
}

// What one connection sends to the server: log_statement switched on for its session, and the
// lines of its backend in the log of the test cluster (scripts/pg-test-cluster writes the
// server's output to server.log beside the data folder), read through another connection.
// A statement run by the extended protocol is logged at its execution only, so what it
// prepares is counted by the connection itself.
class StatementLog
{
public:
    StatementLog(ServerDb &watched, const QString &spec) : m_watched(watched)
    {
        QString error;
        if (!m_reader.open(spec, &error))
            throw std::runtime_error(error.toStdString());
        QSqlQuery q = watched.exec(QStringLiteral("SELECT pg_backend_pid()"));
        q.next();
        m_pid = q.value(0).toInt();
        q = m_reader.exec(QStringLiteral("SELECT current_setting('data_directory') || '/../server.log',"
                                         " current_setting('log_line_prefix')"));
        q.next();
        m_path = q.value(0).toString();
        m_usable = q.value(1).toString().contains(QLatin1String("%p")) && size() >= 0;
        if (m_usable)
            watched.exec(QStringLiteral("SET log_statement = 'all'"));
    }
    bool usable() const { return m_usable; }

    struct Counts
    {
        int total = 0, prepare = 0, execute = 0, deallocate = 0;
        int auditRows = 0;   // the audit log's own row inserts, among the executions
        QString text() const
        {
            return QStringLiteral("%1 (EXECUTE %2, DEALLOCATE %3, other %4; %5 prepared)")
                .arg(total).arg(execute).arg(deallocate).arg(total - execute - deallocate).arg(prepare);
        }
    };

    template<typename F>
    Counts count(F &&work)
    {
        const qint64 from = size();
        const int preparedBefore = m_watched.preparedCount();
        work();
        const int preparedAfter = m_watched.preparedCount();
        const qint64 to = size();
        QSqlQuery q = m_reader.exec(QStringLiteral("SELECT pg_read_file(?, ?, ?)"), {m_path, from, to - from});
        q.next();
        Counts c;
        c.prepare = preparedAfter - preparedBefore;
        const QString simple = QStringLiteral("[%1] LOG:  statement: ").arg(m_pid);
        const QString extended = QStringLiteral("[%1] LOG:  execute ").arg(m_pid);
        const QString text = q.value(0).toString();
        for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
            if (line.indexOf(extended) >= 0) {
                ++c.total;
                ++c.execute;
                if (line.indexOf(QLatin1String(": INSERT INTO t_audit (")) >= 0)
                    ++c.auditRows;
                continue;
            }
            const qsizetype at = line.indexOf(simple);
            if (at < 0)
                continue;
            const QStringView st = line.mid(at + simple.size());
            ++c.total;
            if (st.startsWith(QLatin1String("PREPARE ")))
                ++c.prepare;
            else if (st.startsWith(QLatin1String("EXECUTE ")))
                ++c.execute;
            else if (st.startsWith(QLatin1String("DEALLOCATE ")))
                ++c.deallocate;
        }
        return c;
    }

private:
    qint64 size()
    {
        try {
            QSqlQuery q = m_reader.exec(QStringLiteral("SELECT (pg_stat_file(?)).size"), {m_path});
            return q.next() ? q.value(0).toLongLong() : -1;
        } catch (const DbError &) {
            return -1;
        }
    }

    ServerDb &m_watched;
    ServerDb m_reader;
    QString m_path;
    int m_pid = 0;
    bool m_usable = false;
};

} // namespace

class tst_SetBasedOps : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;
    QString m_backend;

    // A stored row as the audit log keeps it: every column by its lower-case name, as text,
    // dates in ISO form, null as null.
    QJsonObject rowJson(const char *table, int id)
    {
        QJsonObject o;
        QSqlQuery q = fx.db().exec(QStringLiteral("SELECT * FROM %1 WHERE l_id = ?").arg(QLatin1String(table)), {id});
        if (!q.next())
            return o;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i) {
            const QVariant v = q.value(i);
            o.insert(rec.fieldName(i).toLower(), v.isNull() ? QJsonValue(QJsonValue::Null)
                                                 : v.typeId() == QMetaType::QDate ? QJsonValue(v.toDate().toString(Qt::ISODate))
                                                                                  : QJsonValue(v.toString()));
        }
        return o;
    }

    // n bonds of book A, each with a holding at amortised cost and a price of 2024-06-28, and n
    // counterparty entries; with `records`, a verified record for each bond.
    void seed(int n, bool records)
    {
        ServerDb &db = fx.db();
        db.begin();
        for (int i = 0; i < n; ++i) {
            const int zqnm = 100000 + i;
            const QString code = QStringLiteral("B%1").arg(zqnm);
            db.exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_zqmc, vc_zclb, l_sclb) VALUES (?, ?, ?, '2', 1)"),
                    {zqnm, code, QStringLiteral("国债%1").arg(i)});
            db.exec(QStringLiteral("INSERT INTO t_holding (l_ztbh, vc_zclb, l_zqnm, d_sl, d_cb, d_lxtz, d_jzzb, vc_fl)"
                                   " VALUES (?, '2', ?, '100', '10000.00', '-12.50', '30.00', '7')"),
                    {F::BookA, zqnm});
            fx.admin().addPrice(QDate(2024, 6, 28), code, F::BookA, *Decimal::parse(QStringLiteral("101.25")),
                                *Decimal::parse(QStringLiteral("101.20")), Decimal(0, 0), QStringLiteral("上海"),
                                QStringLiteral("债券"), Decimal(0, 0), 0);
            if (records)
                fx.addRecord(F::BookA, zqnm, 1, 1, F::Checker);
            fx.admin().addCounterparty(200000 + i, QStringLiteral("3"), F::BookA, QStringLiteral("HG%1").arg(i),
                                       QStringLiteral("逆回购%1").arg(i));
        }
        db.commit();
    }

    QString recordIds()
    {
        QStringList ids;
        QSqlQuery q = fx.db().exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_zqnm >= 100000 ORDER BY l_id"));
        while (q.next())
            ids << q.value(0).toString();
        return ids.join(QLatin1Char(','));
    }

    // The statements of one call on a connection of its own (cold: every statement prepared
    // on it for the first time) and of the same call again on it (warm), when `again` allows.
    struct Measured { StatementLog::Counts cold, warm; ServerReply reply; };
    Measured measure(const QString &operation, const QString &param, bool again)
    {
        AppServerEngine engine;
        QString error;
        if (!engine.open(fx.spec(), &error))
            throw std::runtime_error(error.toStdString());
        StatementLog log(engineDatabase(engine), fx.spec());
        if (!log.usable())
            throw std::logic_error("no statement log");
        Measured m;
        m.cold = log.count([&] { m.reply = engine.call(F::Maker, operation, param); });
        if (again)
            m.warm = log.count([&] { engine.call(F::Maker, operation, param); });
        return m;
    }

    bool statementLogUsable()
    {
        StatementLog log(fx.db(), fx.spec());
        return log.usable();
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        SERVER_INIT(fx);
        QFETCH_GLOBAL(QString, backend);
        m_backend = backend;
    }
    void cleanup() { fx.finish(); }

    // A list answers 10 or 1,000 rows with the same statements.
    void listStatements_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("param");
        QTest::addColumn<bool>("records");
        QTest::newRow("ARCLS_List") << "ARCLS_List"
            << "<param FundID=\"12\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>" << true;
        // The filters in the statement: a code (every bond's, in the other case), a category
        // and a status.
        QTest::newRow("ARCLS_List by code") << "ARCLS_List"
            << "<param FundID=\"12\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"b1\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>" << true;
        QTest::newRow("ARCLS_List by category and status") << "ARCLS_List"
            << "<param FundID=\"12\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"\" ZCLB=\"2\" WCZT=\"1\" sSQL=\"\"/>" << true;
        QTest::newRow("ARCLS_List by all three") << "ARCLS_List"
            << "<param FundID=\"12\" RQ=\"2024-06-28\" Verify=\"1\" ZQDM=\"B10\" ZCLB=\"2\" WCZT=\"1\" sSQL=\"\"/>" << true;
        QTest::newRow("Stock_List") << "Stock_List" << "<param ZQLB=\"2\" SCLB=\"0\"/>" << false;
        QTest::newRow("GetXmtzYwdm_List") << "GetXmtzYwdm_List" << "<param lb=\"3\" ztbh=\"\"/>" << false;
        // A price file of one line per bond, each different from the stored price.
        QTest::newRow("ARCLS_HandworkValuate_Import_Check") << "ARCLS_HandworkValuate_Import_Check"
            << "<param NeedCheck=\"1\">%ITEMS%</param>" << false;
    }
    void listStatements()
    {
        if (m_backend != QLatin1String("postgresql"))
            QSKIP("statements are counted in PostgreSQL's statement log");
        if (!statementLogUsable())
            QSKIP("the cluster's log is not readable here (a cluster of scripts/pg-test-cluster is needed)");
        QFETCH(QString, operation);
        QFETCH(QString, param);
        QFETCH(bool, records);
        QList<Measured> runs;
        for (int n : {10, 1000}) {
            fx.start(m_backend);
            seed(n, records);
            QString items;
            for (int i = 0; i < n; ++i)
                items += QStringLiteral("<Item HQRQ=\"2024-06-28\" ZQDM=\"B%1\" FundID=\"12\" SPJ=\"102.5\" PJJ=\"102.5\"/>")
                             .arg(100000 + i);
            runs << measure(operation, QString(param).replace(QLatin1String("%ITEMS%"), items), true);
            QVERIFY2(runs.last().reply.result >= 0, qPrintable(runs.last().reply.errorText));
            qInfo("%s, %d rows answered: cold %s; warm %s", qPrintable(operation), runs.last().reply.result,
                  qPrintable(runs.last().cold.text()), qPrintable(runs.last().warm.text()));
        }
        QCOMPARE(runs[1].reply.result - runs[0].reply.result, 990);
        QCOMPARE(runs[1].cold.total, runs[0].cold.total);
        QCOMPARE(runs[1].warm.total, runs[0].warm.total);
        // Warm, nothing is prepared or deallocated any more.
        QCOMPARE(runs[1].warm.prepare, 0);
        QCOMPARE(runs[1].warm.deallocate, 0);
    }

    // A batch sends a fixed number of statements whatever the number of records (the records
    // made from holdings, generate, roll back, the price import); the audit log's rows, which
    // its chain writes, at most one statement each.
    void batchStatements_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<int>("perRecord");
        QTest::newRow("ARCLS_create") << "ARCLS_create" << 0;
        QTest::newRow("CreateData_ARCLS") << "CreateData_ARCLS" << 0;
        QTest::newRow("UndoData_ARCLS") << "UndoData_ARCLS" << 0;
        // A price file of one new price per bond.
        QTest::newRow("ARCLS_HandworkValuate_Import") << "ARCLS_HandworkValuate_Import" << 0;
    }
    void batchStatements()
    {
        if (m_backend != QLatin1String("postgresql"))
            QSKIP("statements are counted in PostgreSQL's statement log");
        if (!statementLogUsable())
            QSKIP("the cluster's log is not readable here (a cluster of scripts/pg-test-cluster is needed)");
        QFETCH(QString, operation);
        QFETCH(int, perRecord);
        const QString date = QString::number(dayNumber(QDate(2024, 6, 28)));
        QList<Measured> runs;
        const QList<int> sizes{1, 60};
        for (int n : sizes) {
            fx.start(m_backend);
            const bool create = operation == QLatin1String("ARCLS_create");
            const bool prices = operation == QLatin1String("ARCLS_HandworkValuate_Import");
            seed(n, !create && !prices);
            if (operation == QLatin1String("UndoData_ARCLS")) {
                const ServerReply g = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"),
                                              QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>").arg(recordIds(), date));
                QCOMPARE(g.result, n);
            }
            QString param;
            if (create) {
                param = QStringLiteral("<param ztbh=\"12\" rq=\"2024-06-28\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"B\"/>");
            } else if (prices) {
                QString items;
                for (int i = 0; i < n; ++i)
                    items += QStringLiteral("<Item HQRQ=\"2024-07-01\" ZQDM=\"B%1\" FundID=\"12\" SPJ=\"102.5\" PJJ=\"102.5\"/>")
                                 .arg(100000 + i);
                param = QStringLiteral("<param NeedCheck=\"1\" iFlag=\"1\">%1</param>").arg(items);
            } else {
                param = QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>").arg(recordIds(), date);
            }
            runs << measure(operation, param, false);
            QVERIFY2(runs.last().reply.result == n, qPrintable(runs.last().reply.errorText));
            qInfo("%s of %d records: %s, %d of them audit rows", qPrintable(operation), n, qPrintable(runs.last().cold.text()),
                  runs.last().cold.auditRows);
        }
        const int records = sizes[1] - sizes[0];
        const int grown = (runs[1].cold.total - runs[1].cold.auditRows) - (runs[0].cold.total - runs[0].cold.auditRows);
        QCOMPARE(grown, perRecord * records);
        // The batch's audit rows go in one statement too.
        QVERIFY2(runs[1].cold.auditRows == runs[0].cold.auditRows && runs[0].cold.auditRows <= 1, qPrintable(runs[1].cold.text()));
        // Every statement prepared once, whatever the batch's size.
        QCOMPARE(runs[1].cold.prepare, runs[0].cold.prepare);
    }

    // The audit row of each record of a batch holds the rows as they are stored after it.
    void batchAuditRows()
    {
        seed(3, true);
        const QString ids = recordIds();
        const QString date = QString::number(dayNumber(QDate(2024, 6, 28)));
        const ServerReply g = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"),
                                      QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>").arg(ids, date));
        QCOMPARE(g.result, 3);
        const auto stored = [&](int record) {
            QJsonObject o;
            o.insert(QStringLiteral("record"), rowJson("t_arcls", record));
            const int zqnm = fx.scalar(QStringLiteral("SELECT l_zqnm FROM t_arcls WHERE l_id = ?"), {record}).toInt();
            const int holding = fx.scalar(QStringLiteral("SELECT l_id FROM t_holding WHERE l_ztbh = ? AND vc_zclb = '2'"
                                                         " AND l_zqnm = ?"), {F::BookA, zqnm}).toInt();
            o.insert(QStringLiteral("holding"), rowJson("t_holding", holding));
            const int entry = fx.scalar(QStringLiteral("SELECT MAX(l_id) FROM t_arcls_entry WHERE l_arcls = ?"), {record}).toInt();
            o.insert(QStringLiteral("entry"), rowJson("t_arcls_entry", entry));
            QList<int> lineIds;
            {
                QSqlQuery q = fx.db().exec(QStringLiteral("SELECT l_id FROM t_arcls_posting WHERE l_entry = ? ORDER BY l_line"), {entry});
                while (q.next())
                    lineIds << q.value(0).toInt();
            }
            QJsonArray lines;
            for (int l : lineIds)
                lines.append(rowJson("t_arcls_posting", l));
            o.insert(QStringLiteral("lines"), lines);
            return o;
        };
        const auto audited = [&](const char *operation, int record) {
            return QJsonDocument::fromJson(fx.scalar(QStringLiteral("SELECT vc_after FROM t_audit WHERE vc_operation = ?"
                                                                    " AND vc_record = ?"),
                                                     {QString::fromLatin1(operation), QString::number(record)}).toUtf8()).object();
        };
        for (const QString &id : ids.split(QLatin1Char(','))) {
            const QJsonObject after = audited("CreateData_ARCLS", id.toInt());
            QCOMPARE(after.value(QStringLiteral("lines")).toArray().size(), 5);
            QCOMPARE(after, stored(id.toInt()));
        }
        const ServerReply u = fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), QStringLiteral("<param idstr=\"%1\"/>").arg(ids));
        QCOMPARE(u.result, 3);
        for (const QString &id : ids.split(QLatin1Char(','))) {
            const QJsonObject after = audited("UndoData_ARCLS", id.toInt());
            QCOMPARE(after.value(QStringLiteral("lines")).toArray().size(), 10);
            QCOMPARE(after, stored(id.toInt()));
        }
        QVERIFY(verifyAuditChain(fx.db()).ok);
    }

    // A batch writes in the order it names its records, as one record after the other would:
    // the entries, their lines and the audit rows take their ids in that order.
    void batchWritesInItsOrder_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("generate") << "CreateData_ARCLS";
        QTest::newRow("roll back") << "UndoData_ARCLS";
    }
    void batchWritesInItsOrder()
    {
        QFETCH(QString, operation);
        seed(4, true);
        QStringList ids = recordIds().split(QLatin1Char(','));
        const QString date = QString::number(dayNumber(QDate(2024, 6, 28)));
        const QStringList generateOrder{ids[2], ids[0], ids[3], ids[1]};
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>")
                                                                             .arg(generateOrder.join(QLatin1Char(',')), date)).result, 4);
        QStringList order = generateOrder;
        if (operation == QLatin1String("UndoData_ARCLS")) {
            order = QStringList{ids[1], ids[3], ids[0], ids[2]};
            QCOMPARE(fx.call(F::Maker, operation, QStringLiteral("<param idstr=\"%1\"/>").arg(order.join(QLatin1Char(',')))).result, 4);
        }
        const auto column = [&](const QString &sql) {
            QStringList out;
            QSqlQuery q = fx.db().exec(sql);
            while (q.next())
                out << q.value(0).toString();
            return out;
        };
        QCOMPARE(column(QStringLiteral("SELECT vc_record FROM t_audit WHERE vc_operation = '%1' ORDER BY l_id").arg(operation)), order);
        QCOMPARE(column(QStringLiteral("SELECT l_arcls FROM t_arcls_entry ORDER BY l_id")), generateOrder);
        // The lines of this call (the originals, or the reversing ones): record after record, each in line order.
        const QStringList lines = column(QStringLiteral(
            "SELECT e.l_arcls || '/' || p.l_line FROM t_arcls_posting p JOIN t_arcls_entry e ON e.l_id = p.l_entry WHERE p.l_reverses IS %1"
            " ORDER BY p.l_id").arg(operation == QLatin1String("UndoData_ARCLS") ? QStringLiteral("NOT NULL") : QStringLiteral("NULL")));
        QStringList expected;
        const int first = operation == QLatin1String("UndoData_ARCLS") ? 6 : 1;
        for (const QString &id : order)
            for (int l = first; l < first + 5; ++l)
                expected << QStringLiteral("%1/%2").arg(id).arg(l);
        QCOMPARE(lines, expected);
    }

    // A kept statement planned while its table was empty (a sequential scan) does not keep
    // that plan as the table grows without new statistics: the connection has its plans made
    // again as its statements double, and the look-up by key then reads the index.
    void plansFollowTheTablesGrowth()
    {
        if (m_backend != QLatin1String("postgresql"))
            QSKIP("SQLite does not cost its plans by the tables' sizes");
        ServerDb db;
        QString error;
        QVERIFY2(db.open(fx.spec(), &error, ServerDb::kSchemaChecked), qPrintable(error));
        // A table of its own, its statistics those of an empty table until the end.
        db.exec(QStringLiteral("CREATE TABLE qy_growing (l_id INTEGER PRIMARY KEY, vc_text VARCHAR(20))"
                               " WITH (autovacuum_enabled = off)"));
        db.exec(QStringLiteral("ANALYZE qy_growing"));
        const QString lookUp = QStringLiteral("SELECT vc_text FROM qy_growing WHERE l_id = ?");
        // Sequential scans of the table by ten look-ups (the backend's counts not yet reported).
        const auto scans = [&] {
            const auto counted = [&] {
                QSqlQuery q = db.exec(QStringLiteral("SELECT seq_scan FROM pg_stat_xact_user_tables WHERE relname = 'qy_growing'"));
                return q.next() ? q.value(0).toLongLong() : -1;
            };
            ServerDb::Transaction tx(db, ServerDb::Mode::Read);
            const qint64 before = counted();
            for (int i = 1; i <= 10; ++i)
                db.query(lookUp, {i * 997});
            return counted() - before;
        };
        QVERIFY(scans() > 0);   // planned on the empty table
        db.exec(QStringLiteral("INSERT INTO qy_growing SELECT g, 'x' FROM generate_series(1, 50000) AS g"));
        QVERIFY(scans() > 0);   // the plan kept, the table grown
        const int replans = db.replanCount();
        for (qint64 i = 0; i < 2 * ServerDb::kFirstReplan && db.replanCount() == replans; ++i)
            db.query(lookUp, {int(i % 50000) + 1});
        QCOMPARE(db.replanCount(), replans + 1);
        QCOMPARE(scans(), qint64(0));
        QCOMPARE(db.query(lookUp, {4321}).next(), true);
    }

    // Every type the server's tables and expressions give, read by the cursor as QtSql's
    // driver reads it: value() and its text, isNull(), integer(), the column names.
    void cursorTypesAsTheDriver_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::newRow("stored columns") << QStringLiteral(
            "SELECT h.l_id, h.d_sl, h.d_cb, h.d_lxtz, h.vc_fl, p.d_hqrq, p.d_spj, p.vc_scmc FROM t_holding h"
            " JOIN t_security s ON s.l_zqnm = h.l_zqnm JOIN t_price p ON p.vc_zqdm = s.vc_zqdm"
            " WHERE h.l_zqnm = ? ORDER BY h.l_id") << QVariantList{100000};
        QTest::newRow("aggregates and comparisons") << QStringLiteral(
            "SELECT COUNT(*), MAX(l_zqnm), MIN(vc_zqdm), COUNT(*) > 1, MAX(l_zqnm) IS NULL FROM t_security WHERE l_zqnm >= ?")
            << QVariantList{100000};
        QTest::newRow("a question mark quoted, bound values around it") << QStringLiteral(
            "SELECT vc_zqdm || '?' || ? AS a, 'it''s ?' AS b, l_zqnm + ? AS c FROM t_security WHERE l_zqnm = ?")
            << QVariantList{QStringLiteral("债"), 5, 100001};
        QTest::newRow("nulls of every kind") << QStringLiteral(
            "SELECT a.l_id, a.d_date, a.l_fhr, a.vc_old_fl FROM t_security s LEFT JOIN t_arcls a ON a.l_zqnm = s.l_zqnm"
            " AND a.l_id < 0 WHERE s.l_zqnm = ?") << QVariantList{100000};
        QTest::newRow("no row") << QStringLiteral("SELECT l_zqnm FROM t_security WHERE l_zqnm = ?") << QVariantList{-1};
        QTest::newRow("a change returning its row") << QStringLiteral(
            "UPDATE t_holding SET d_sl = ? WHERE l_zqnm = ? RETURNING l_id, d_sl, vc_fl")
            << QVariantList{QStringLiteral("250.125"), 100001};
    }
    void cursorTypesAsTheDriver()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        seed(2, false);
        const auto read = [](auto &q, int columns) {
            QStringList out;
            while (q.next())
                for (int i = 0; i < columns; ++i)
                    out << (q.isNull(i) ? QStringLiteral("<null>")
                                        : QString::fromLatin1(q.value(i).typeName()) + QLatin1Char(':') + q.value(i).toString());
            return out;
        };
        QStringList driver, cached;
        QStringList driverNames, cachedNames;
        {
            // QtSql's own driver on a connection of its own.
            DriverConnection plain(fx.spec());
            QVERIFY(plain.database().transaction());
            {
                QSqlQuery q = plain.exec(sql, binds);
                for (int i = 0; i < q.record().count(); ++i)
                    driverNames << q.record().fieldName(i);
                driver = read(q, int(driverNames.size()));
            }
            QVERIFY(plain.database().rollback());
        }
        fx.db().begin();
        {
            ServerDb::Cursor q = fx.db().query(sql, binds);
            const QSqlRecord rec = q.record();
            for (int i = 0; i < rec.count(); ++i)
                cachedNames << rec.fieldName(i);
            while (q.next())
                for (int i = 0; i < cachedNames.size(); ++i) {
                    const QVariant v = q.value(i);
                    cached << (q.isNull(i) ? QStringLiteral("<null>") : QString::fromLatin1(v.typeName()) + QLatin1Char(':') + v.toString());
                    QCOMPARE(q.text(i), q.isNull(i) ? QString() : v.toString());
                    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Bool)
                        QCOMPARE(q.integer(i), v.toLongLong());
                }
        }
        fx.db().rollback();
        // The same statement through exec(), the cursor behind QtSql's interface.
        QStringList viaExec, execNames;
        fx.db().begin();
        {
            QSqlQuery q = fx.db().exec(sql, binds);
            QVERIFY(q.isActive());
            QCOMPARE(q.isSelect(), !driverNames.isEmpty());
            for (int i = 0; i < q.record().count(); ++i)
                execNames << q.record().fieldName(i);
            viaExec = read(q, int(execNames.size()));
            QVERIFY(!q.next());
        }
        fx.db().rollback();
        QCOMPARE(cachedNames, driverNames);
        QCOMPARE(execNames, driverNames);
        // Whole numbers come as qlonglong where the driver gives int; everything else as it gives.
        driver.replaceInStrings(QStringLiteral("qulonglong:"), QStringLiteral("qlonglong:"));
        driver.replaceInStrings(QStringLiteral("int:"), QStringLiteral("qlonglong:"));
        QCOMPARE(cached, driver);
        QCOMPARE(viaExec, driver);
    }

    // The rows a change wrote, as the cursor and exec() count them, inside a transaction that
    // then undoes them; a read's count is of no interest.
    void rowsAffected_data()
    {
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QVariantList>("binds");
        QTest::addColumn<int>("rows");
        QTest::newRow("update of several rows") << "UPDATE t_security SET vc_zqmc = vc_zqmc WHERE l_zqnm >= ?"
                                                << QVariantList{100000} << 3;
        QTest::newRow("delete of one") << "DELETE FROM t_account_param WHERE l_ztbh = ? AND vc_key = ?"
                                       << QVariantList{0, QStringLiteral("GZ_DIGITS")} << 1;
        QTest::newRow("change of none") << "UPDATE t_book SET vc_ztmc = ? WHERE l_ztbh = ?"
                                        << QVariantList{QStringLiteral("无"), -1} << 0;
        QTest::newRow("insert returning its row") << "INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, 1) RETURNING l_ztbh"
                                                  << QVariantList{995, QStringLiteral("新")} << 1;
    }
    void rowsAffected()
    {
        QFETCH(QString, sql);
        QFETCH(QVariantList, binds);
        QFETCH(int, rows);
        seed(3, false);
        const QStringList before = fx.books();
        for (const bool throughExec : {false, true}) {
            fx.db().begin();
            if (throughExec) {
                QCOMPARE(fx.db().exec(sql, binds).numRowsAffected(), rows);
            } else {
                ServerDb::Cursor q = fx.db().query(sql, binds);
                QCOMPARE(q.rowsAffected(), qint64(rows));
            }
            fx.db().rollback();
            QCOMPARE(fx.books(), before);
        }
    }

    // A read transaction sees one state of the database throughout, whatever another
    // connection commits meanwhile (the audit check reads its rows, then their head).
    void readTransactionSeesOneSnapshot()
    {
        ServerDb other;
        QString error;
        QVERIFY2(other.open(fx.spec(), &error), qPrintable(error));
        ServerDb &db = fx.db();
        const auto books = [](ServerDb &on) {
            ServerDb::Cursor q = on.query(QStringLiteral("SELECT COUNT(*) FROM t_book"));
            return q.next() ? q.integer(0) : -1;
        };
        db.begin(ServerDb::Mode::Read);
        const qint64 first = books(db);
        other.begin(ServerDb::Mode::Write);
        other.query(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, 1)"), {991, QStringLiteral("另一个")});
        other.commit();
        QCOMPARE(books(db), first);
        // It changes nothing.
        if (db.isPostgres())
            QVERIFY_THROWS_EXCEPTION(DbError, db.query(QStringLiteral("DELETE FROM t_book WHERE l_ztbh = ?"), {991}));
        db.rollback();
        QCOMPARE(books(db), first + 1);
    }

    // A transaction whose first statement fails leaves the connection as it was, on PostgreSQL
    // too, where the BEGIN travels with that statement; an empty transaction sends nothing.
    void transactionAroundAFailingFirstStatement()
    {
        ServerDb &db = fx.db();
        const auto books = [&] {
            ServerDb::Cursor q = db.query(QStringLiteral("SELECT COUNT(*) FROM t_book"));
            return q.next() ? q.integer(0) : -1;
        };
        const qint64 before = books();
        db.begin(ServerDb::Mode::Write);
        try {
            db.query(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, 1)"),
                     {F::BookA, QStringLiteral("again")});
            QFAIL("a second book of the same number was stored");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::UniqueViolation);
        }
        db.rollback();
        QVERIFY(!db.inTransaction());
        QCOMPARE(books(), before);

        // A transaction that is committed after a change keeps it; one rolled back does not.
        for (const bool keep : {false, true}) {
            db.begin(ServerDb::Mode::Write);
            db.query(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, 1)"),
                     {990, QStringLiteral("新账套")});
            if (keep)
                db.commit();
            else
                db.rollback();
            QCOMPARE(books(), before + (keep ? 1 : 0));
        }
        db.begin(ServerDb::Mode::Read);
        db.commit();
        db.begin(ServerDb::Mode::Read);
        db.rollback();
        QCOMPARE(books(), before + 1);
        // A failed statement inside a transaction that then reads: the database refuses the
        // read on PostgreSQL (the transaction is broken), and the rollback ends it.
        db.begin(ServerDb::Mode::Write);
        QCOMPARE(books(), before + 1);
        QVERIFY_THROWS_EXCEPTION(DbError, db.query(QStringLiteral("SELECT no_such_column FROM t_book")));
        if (db.isPostgres())
            QVERIFY_THROWS_EXCEPTION(DbError, books());
        db.rollback();
        QCOMPARE(books(), before + 1);
    }

    // The statement cache's cursor reads what the driver reads (on SQLite it steps the
    // library's own statement), and reports a broken constraint as such.
    void cursorReadsAsTheDriver()
    {
        fx.db().exec(QStringLiteral("INSERT INTO t_account_param (l_ztbh, vc_key, vc_value) VALUES (?, ?, ?)"),
                     {F::BookA, QStringLiteral("NOTE"), QStringLiteral("债券 \"引号\" 🙂")});
        const QString sql = QStringLiteral(
            "SELECT s.l_zqnm, s.vc_zqdm, s.vc_isin, s.vc_zqmc, s.l_sclb, p.vc_value, p.l_ztbh FROM t_security s"
            " LEFT JOIN t_account_param p ON p.vc_key = ? WHERE s.l_zqnm IN (?, ?) ORDER BY s.l_zqnm");
        const QVariantList binds{QStringLiteral("NOTE"), 1001, 1002};
        QStringList driver, cached;
        {
            DriverConnection plain(fx.spec());
            QSqlQuery q = plain.exec(sql, binds);
            while (q.next())
                for (int i = 0; i < 7; ++i)
                    driver << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
        }
        for (int round = 0; round < 2; ++round) {   // prepared, then from the cache
            cached.clear();
            ServerDb::Cursor q = fx.db().query(sql, binds);
            while (q.next())
                for (int i = 0; i < 7; ++i) {
                    QCOMPARE(q.text(i), q.isNull(i) ? QString() : q.value(i).toString());
                    cached << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
                }
            QCOMPARE(cached, driver);
        }
        QCOMPARE(driver.size(), 14);
        QCOMPARE(driver.at(5), QStringLiteral("债券 \"引号\" 🙂"));
        QCOMPARE(driver.at(2), QStringLiteral("CND100043Q84"));
        QCOMPARE(driver.at(9), QStringLiteral("<null>"));
        {
            ServerDb::Cursor q = fx.db().query(QStringLiteral("SELECT l_zqnm FROM t_security WHERE l_zqnm = ?"), {1001});
            QVERIFY(q.next());
            QCOMPARE(q.integer(0), qint64(1001));
            QVERIFY(!q.next());
        }
        try {
            fx.db().query(QStringLiteral("INSERT INTO t_book (l_ztbh, vc_ztmc, l_kind) VALUES (?, ?, 1)"),
                          {F::BookA, QStringLiteral("again")});
            QFAIL("a second book of the same number was stored");
        } catch (const DbError &e) {
            QCOMPARE(e.kind(), DbError::Kind::UniqueViolation);
        }
    }

    // A price file naming one key twice: the second line is compared with what the first one
    // stored, so it replaces it (overwrite on) or is left out (overwrite off), and an identical
    // repetition is not written again.
    void importRepeatingALine_data()
    {
        QTest::addColumn<int>("flag");
        QTest::addColumn<QString>("secondPrice");
        QTest::addColumn<int>("written");
        QTest::addColumn<QString>("stored");
        QTest::newRow("overwrite, different") << 1 << "103.75" << 2 << "103.75";
        QTest::newRow("keep, different") << 2 << "103.75" << 1 << "102.5";
        QTest::newRow("overwrite, identical") << 1 << "102.5" << 1 << "102.5";
    }
    void importRepeatingALine()
    {
        QFETCH(int, flag);
        QFETCH(QString, secondPrice);
        QFETCH(int, written);
        QFETCH(QString, stored);
        const QString line = QStringLiteral("<Item HQRQ=\"2024-07-01\" ZQDM=\"019547\" FundID=\"12\" SPJ=\"%1\" PJJ=\"%1\"/>");
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                                      QStringLiteral("<param NeedCheck=\"1\" iFlag=\"%1\">%2%3</param>")
                                          .arg(flag).arg(line.arg(QStringLiteral("102.5")), line.arg(secondPrice)));
        QVERIFY2(r.result == written, qPrintable(r.errorText));
        const QString spj = fx.scalar(QStringLiteral("SELECT d_spj FROM t_price WHERE vc_zqdm = '019547' AND l_ztbh = ?"
                                                     " AND vc_hqrq = '2024-07-01'"), {F::BookA});
        QCOMPARE(Decimal::parse(spj)->toString(), Decimal::parse(stored)->toString());
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_HandworkValuate_Import'")),
                 QString::number(written));
        // The audit row of the last write holds the row as stored.
        const QJsonObject after = QJsonDocument::fromJson(fx.scalar(QStringLiteral(
            "SELECT vc_after FROM t_audit WHERE vc_operation = 'ARCLS_HandworkValuate_Import' ORDER BY l_id DESC")).toUtf8()).object();
        QCOMPARE(Decimal::parse(after.value(QStringLiteral("d_spj")).toString())->toString(), Decimal::parse(stored)->toString());
    }

    // A record waiting for its deletion and a live one of the same asset share one holding:
    // once the first has moved it, the second finds it no longer at amortised cost (and a
    // roll-back of both, the holding no longer as the first left it). Nothing is kept.
    void batchNamingOneHoldingTwice_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("generate") << "CreateData_ARCLS";
        QTest::newRow("roll back") << "UndoData_ARCLS";
    }
    void batchNamingOneHoldingTwice()
    {
        QFETCH(QString, operation);
        fx.setVerification(false);
        const int first = fx.addRecord(F::BookA, 1001, 1, 4, F::Checker);
        const int second = fx.addRecord(F::BookA, 1001, 1, 1, F::Checker);
        const QString ids = QStringLiteral("%1,%2").arg(first).arg(second);
        const QString date = QString::number(dayNumber(QDate(2024, 6, 28)));
        const QString generate = QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>");
        if (operation == QLatin1String("UndoData_ARCLS")) {
            // Each generated on its own, the holding moved back by hand in between.
            QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), generate.arg(first).arg(date)).result, 1);
            const QString moved = fx.scalar(QStringLiteral("SELECT d_cb FROM t_holding WHERE l_ztbh = ? AND l_zqnm = 1001"), {F::BookA});
            fx.db().exec(QStringLiteral("UPDATE t_holding SET vc_fl = '7' WHERE l_ztbh = ? AND l_zqnm = 1001"), {F::BookA});
            QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), generate.arg(second).arg(date)).result, 1);
            QCOMPARE(fx.scalar(QStringLiteral("SELECT d_cb FROM t_holding WHERE l_ztbh = ? AND l_zqnm = 1001"), {F::BookA}), moved);
        }
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, operation, operation == QLatin1String("UndoData_ARCLS")
                                                               ? QStringLiteral("<param idstr=\"%1\"/>").arg(ids)
                                                               : generate.arg(ids, date));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, operation == QLatin1String("UndoData_ARCLS") ? Texts::holdingChanged(second) : Texts::noHolding(second));
        QCOMPARE(fx.books(), before);
    }
};

QTEST_GUILESS_MAIN(tst_SetBasedOps)
#include "tst_setbasedops.moc"
