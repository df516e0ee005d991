#include "ServerDb.h"
#include "AuditChain.h"
#include <QAtomicInt>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>
#include <cerrno>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

// Each schema version is a list of statements applied in one transaction, then an optional
// step of code. Tokens: {ID} serial primary key, {DEC} exact decimal, {DATE} calendar date;
// a statement starting with {PG} or {SQLITE} runs on that driver only.
struct Migration
{
    int version;
    std::vector<const char *> statements;
    void (*after)(ServerDb &) = nullptr;
    void (*before)(ServerDb &) = nullptr;   // refuses (DbError) data the upgrade cannot take
};

// Records made twice for one asset by callers racing each other before the unique index
// existed: the upgrade stops and names them, so a person decides which one stays.
void refuseDuplicateRecords(ServerDb &db)
{
    QSqlQuery q = db.exec(QStringLiteral(
        "SELECT l_ztbh, vc_zclb, l_zqnm, COUNT(*) FROM t_arcls WHERE l_state <> 4"
        " GROUP BY l_ztbh, vc_zclb, l_zqnm HAVING COUNT(*) > 1 ORDER BY l_ztbh, vc_zclb, l_zqnm"));
    QStringList found;
    while (q.next())
        found << QStringLiteral("book %1, category %2, asset %3 (%4 records)")
                     .arg(q.value(0).toInt()).arg(q.value(1).toString()).arg(q.value(2).toInt()).arg(q.value(3).toInt());
    if (!found.isEmpty())
        throw DbError(QStringLiteral("several reclassification records name the same asset; delete all but one of each"
                                     " and open the database again: %1").arg(found.join(QStringLiteral("; "))).toStdString());
}

const std::vector<Migration> &migrations()
{
    static const std::vector<Migration> all = {
        {1, {
            "CREATE TABLE t_operator (l_id {ID}, vc_login VARCHAR(64) NOT NULL UNIQUE,"
            " vc_name VARCHAR(100) NOT NULL, vc_pwhash VARCHAR(255) NOT NULL,"
            " l_enabled INTEGER NOT NULL DEFAULT 1)",
            "CREATE TABLE t_book (l_ztbh INTEGER PRIMARY KEY, vc_ztmc VARCHAR(200) NOT NULL,"
            " l_kind INTEGER NOT NULL)",
            "CREATE TABLE t_book_right (l_operator INTEGER NOT NULL REFERENCES t_operator(l_id),"
            " l_ztbh INTEGER NOT NULL REFERENCES t_book(l_ztbh), l_rights INTEGER NOT NULL,"
            " PRIMARY KEY (l_operator, l_ztbh))",
            "CREATE TABLE t_form_right (l_operator INTEGER NOT NULL REFERENCES t_operator(l_id),"
            " vc_form VARCHAR(64) NOT NULL, l_rights INTEGER NOT NULL,"
            " PRIMARY KEY (l_operator, vc_form))",
            "CREATE TABLE t_account_param (l_ztbh INTEGER NOT NULL, vc_key VARCHAR(64) NOT NULL,"
            " vc_value VARCHAR(1000) NOT NULL, PRIMARY KEY (l_ztbh, vc_key))",
            "CREATE TABLE t_security (l_zqnm INTEGER PRIMARY KEY, vc_zqdm VARCHAR(32) NOT NULL,"
            " vc_isin VARCHAR(32), vc_zqmc VARCHAR(200) NOT NULL, vc_zclb VARCHAR(8),"
            " l_sclb INTEGER NOT NULL, vc_scbm VARCHAR(64))",
            "CREATE INDEX ix_security_code ON t_security (vc_zqdm)",
            "CREATE TABLE t_counterparty (l_id INTEGER PRIMARY KEY, vc_zclb VARCHAR(8) NOT NULL,"
            " l_ztbh INTEGER NOT NULL REFERENCES t_book(l_ztbh), vc_ywdm VARCHAR(32) NOT NULL,"
            " vc_kmxfbm VARCHAR(200) NOT NULL)",
            "CREATE TABLE t_holding (l_id {ID}, l_ztbh INTEGER NOT NULL REFERENCES t_book(l_ztbh),"
            " vc_zclb VARCHAR(8) NOT NULL, l_zqnm INTEGER NOT NULL, d_sl {DEC} NOT NULL,"
            " d_cb {DEC} NOT NULL, d_lxtz {DEC} NOT NULL, d_jzzb {DEC} NOT NULL,"
            " vc_fl VARCHAR(4) NOT NULL, l_by_sz INTEGER NOT NULL DEFAULT 0,"
            " UNIQUE (l_ztbh, vc_zclb, l_zqnm))",
            "CREATE TABLE t_arcls (l_id {ID}, l_ztbh INTEGER NOT NULL REFERENCES t_book(l_ztbh),"
            " d_date {DATE}, vc_zclb VARCHAR(8) NOT NULL, l_zqnm INTEGER NOT NULL,"
            " vc_old_fl VARCHAR(4) NOT NULL, vc_new_fl VARCHAR(4) NOT NULL,"
            " l_cflzt INTEGER NOT NULL, l_state INTEGER NOT NULL, l_llr INTEGER, l_fhr INTEGER,"
            " d_scrq {DATE}, l_scr INTEGER, vc_scsj VARCHAR(32), d_cjrq {DATE},"
            " l_cjr INTEGER NOT NULL, vc_cjsj VARCHAR(32) NOT NULL, vc_xgsj VARCHAR(32))",
            "CREATE TABLE t_arcls_entry (l_id {ID}, l_arcls INTEGER NOT NULL UNIQUE,"
            " l_holding INTEGER NOT NULL, l_ztbh INTEGER NOT NULL, d_date {DATE} NOT NULL,"
            " d_date_before {DATE}, d_sl {DEC} NOT NULL, d_cb_before {DEC} NOT NULL,"
            " d_lxtz_before {DEC} NOT NULL, d_jzzb_before {DEC} NOT NULL,"
            " vc_fl_before VARCHAR(4) NOT NULL, d_amortised {DEC} NOT NULL,"
            " d_hqrq {DATE} NOT NULL, l_hqjsfs INTEGER NOT NULL, d_price {DEC} NOT NULL,"
            " d_fair {DEC} NOT NULL, d_gain {DEC} NOT NULL, l_operator INTEGER NOT NULL,"
            " vc_time VARCHAR(32) NOT NULL)",
            "CREATE TABLE t_arcls_posting (l_id {ID}, l_entry INTEGER NOT NULL,"
            " l_ztbh INTEGER NOT NULL, d_date {DATE} NOT NULL, l_line INTEGER NOT NULL,"
            " vc_kmdm VARCHAR(32) NOT NULL, vc_kmmc VARCHAR(100) NOT NULL,"
            " d_debit {DEC} NOT NULL, d_credit {DEC} NOT NULL, vc_zy VARCHAR(200) NOT NULL)",
            "CREATE TABLE t_price (d_hqrq {DATE} NOT NULL, vc_zqdm VARCHAR(32) NOT NULL,"
            " l_ztbh INTEGER NOT NULL, vc_hqrq VARCHAR(32) NOT NULL, d_spj {DEC} NOT NULL,"
            " d_pjj {DEC} NOT NULL, d_jsj {DEC} NOT NULL, vc_scmc VARCHAR(64) NOT NULL,"
            " vc_zqlbmc VARCHAR(64) NOT NULL, d_sz {DEC} NOT NULL, l_hqjsfs INTEGER NOT NULL,"
            " l_operator INTEGER, vc_time VARCHAR(32), PRIMARY KEY (d_hqrq, vc_zqdm, l_ztbh))",
            "CREATE TABLE t_audit (l_id {ID}, vc_time VARCHAR(32) NOT NULL, l_operator INTEGER,"
            " vc_operation VARCHAR(64) NOT NULL, vc_record VARCHAR(1000),"
            " vc_outcome VARCHAR(2000) NOT NULL, vc_before TEXT, vc_after TEXT)",
        }},
        // Look-ups by code and book (price search before a date, the audit trail per record).
        {2, {
            "CREATE INDEX ix_price_code ON t_price (vc_zqdm, l_ztbh, d_hqrq)",
            "CREATE INDEX ix_arcls_book ON t_arcls (l_ztbh, vc_zclb, l_zqnm)",
            "CREATE INDEX ix_audit_record ON t_audit (vc_operation, vc_record)",
        }},
        // Concurrency, maker-checker history, server settings, reversal postings, the audit
        // hash chain and the log-in lock-out.
        {3, {
            // One record per book, category and asset, a record waiting for its deletion aside.
            "CREATE UNIQUE INDEX ux_arcls_asset ON t_arcls (l_ztbh, vc_zclb, l_zqnm) WHERE l_state <> 4",
            // Who created or changed a record since it was last verified.
            "CREATE TABLE t_arcls_maker (l_arcls INTEGER NOT NULL REFERENCES t_arcls(l_id) ON DELETE CASCADE,"
            " l_operator INTEGER NOT NULL, PRIMARY KEY (l_arcls, l_operator))",
            "INSERT INTO t_arcls_maker (l_arcls, l_operator) SELECT l_id, l_cjr FROM t_arcls WHERE l_state <> 1",
            "INSERT INTO t_arcls_maker (l_arcls, l_operator) SELECT l_id, l_llr FROM t_arcls"
            " WHERE l_state <> 1 AND l_llr IS NOT NULL AND l_llr <> l_cjr",
            "CREATE TABLE t_setting (vc_key VARCHAR(64) PRIMARY KEY, vc_value VARCHAR(1000) NOT NULL)",
            // A roll-back keeps the entry, marked reversed, and posts reversing lines; only one
            // entry of a record is open at a time.
            "{PG}ALTER TABLE t_arcls_entry DROP CONSTRAINT IF EXISTS t_arcls_entry_l_arcls_key",
            "{SQLITE}CREATE TABLE t_arcls_entry_v3 (l_id {ID}, l_arcls INTEGER NOT NULL,"
            " l_holding INTEGER NOT NULL, l_ztbh INTEGER NOT NULL, d_date {DATE} NOT NULL,"
            " d_date_before {DATE}, d_sl {DEC} NOT NULL, d_cb_before {DEC} NOT NULL,"
            " d_lxtz_before {DEC} NOT NULL, d_jzzb_before {DEC} NOT NULL,"
            " vc_fl_before VARCHAR(4) NOT NULL, d_amortised {DEC} NOT NULL,"
            " d_hqrq {DATE} NOT NULL, l_hqjsfs INTEGER NOT NULL, d_price {DEC} NOT NULL,"
            " d_fair {DEC} NOT NULL, d_gain {DEC} NOT NULL, l_operator INTEGER NOT NULL,"
            " vc_time VARCHAR(32) NOT NULL)",
            "{SQLITE}INSERT INTO t_arcls_entry_v3 SELECT * FROM t_arcls_entry",
            "{SQLITE}DROP TABLE t_arcls_entry",
            "{SQLITE}ALTER TABLE t_arcls_entry_v3 RENAME TO t_arcls_entry",
            "ALTER TABLE t_arcls_entry ADD COLUMN d_reversed {DATE}",
            "ALTER TABLE t_arcls_entry ADD COLUMN l_reversed_by INTEGER",
            "ALTER TABLE t_arcls_entry ADD COLUMN vc_reversed_time VARCHAR(32)",
            "CREATE UNIQUE INDEX ux_entry_open ON t_arcls_entry (l_arcls) WHERE d_reversed IS NULL",
            "ALTER TABLE t_arcls_posting ADD COLUMN l_reverses INTEGER",
            "CREATE INDEX ix_posting_entry ON t_arcls_posting (l_entry)",
            "ALTER TABLE t_audit ADD COLUMN vc_prev VARCHAR(64)",
            "ALTER TABLE t_audit ADD COLUMN vc_hash VARCHAR(64)",
            "CREATE TABLE t_audit_head (l_id INTEGER PRIMARY KEY, l_count INTEGER NOT NULL,"
            " vc_hash VARCHAR(64) NOT NULL)",
            "INSERT INTO t_audit_head (l_id, l_count, vc_hash) VALUES (1, 0, '')",
            "ALTER TABLE t_operator ADD COLUMN l_failures INTEGER NOT NULL DEFAULT 0",
            "ALTER TABLE t_operator ADD COLUMN vc_locked_until VARCHAR(32)",
        }, chainExistingAudit, refuseDuplicateRecords},
        // The list in its order without a sort.
        {4, {
            "CREATE INDEX ix_arcls_list ON t_arcls (l_ztbh, l_id)",
        }},
        // Log-in sessions of the network server, shared by every server process on the
        // database. Only a hash of the token is kept; times are milliseconds since 1970 UTC.
        {5, {
            "CREATE TABLE t_session (vc_hash VARCHAR(64) PRIMARY KEY,"
            " l_operator INTEGER NOT NULL REFERENCES t_operator(l_id) ON DELETE CASCADE,"
            " l_created_ms BIGINT NOT NULL, l_last_ms BIGINT NOT NULL)",
            "CREATE INDEX ix_session_operator ON t_session (l_operator)",
        }},
        // A record created or changed waits for verification as not verified (0), the state a
        // checker's batch takes; added (2) and modified (3) are no longer stored. Who made the
        // change stays in t_arcls_maker.
        {6, {
            "UPDATE t_arcls SET l_state = 0 WHERE l_state IN (2, 3)",
        }},
    };
    return all;
}

QAtomicInt g_connectionSerial;

} // namespace

bool DatabaseSpec::parse(const QString &text, DatabaseSpec &out, QString *error)
{
    out = DatabaseSpec();
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("no database given");
        return false;
    }
    const bool pg = t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
                    || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!pg) {
        out.kind = Kind::SQLite;
        out.path = t;
        return true;
    }
    out.kind = Kind::PostgreSQL;
    QString rest = t.mid(t.indexOf(QLatin1String("://")) + 3);
    QString query;
    if (int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (int s = rest.indexOf(QLatin1Char('/')); s >= 0) {
        authority = rest.left(s);
        out.database = QUrl::fromPercentEncoding(rest.mid(s + 1).toUtf8());
    }
    if (int at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        out.user = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
        if (colon >= 0)
            out.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    QString hostPart = authority;
    if (int colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0 && !authority.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            if (error) *error = QStringLiteral("invalid port in database URL");
            return false;
        }
        out.port = port;
        hostPart = authority.left(colon);
    }
    out.host = QUrl::fromPercentEncoding(hostPart.toUtf8());
    for (const QString &kv : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = kv.indexOf(QLatin1Char('='));
        const QString k = kv.left(eq), v = QUrl::fromPercentEncoding(kv.mid(eq + 1).toUtf8());
        if (k == QLatin1String("host")) out.host = v;
        else if (k == QLatin1String("port")) out.port = v.toInt();
        else if (k == QLatin1String("user")) out.user = v;
        else if (k == QLatin1String("dbname")) out.database = v;
    }
    if (out.database.isEmpty()) {
        if (error) *error = QStringLiteral("database URL names no database");
        return false;
    }
    return true;
}

ServerDb::ServerDb()
    : m_name(QStringLiteral("qyAppServer-%1").arg(g_connectionSerial.fetchAndAddOrdered(1)))
{
}

ServerDb::~ServerDb()
{
    close();
}

QSqlDatabase ServerDb::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool ServerDb::isOpen() const
{
    return QSqlDatabase::contains(m_name) && database().isOpen();
}

void ServerDb::close()
{
    m_statements.clear();
    m_sqlite = nullptr;
    m_pg = nullptr;
    m_pgBeginPending = false;
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = database();
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_inTransaction = false;
}

bool ServerDb::open(const QString &specText, QString *error, int upToVersion, Create create)
{
    close();
    DatabaseSpec spec;
    if (!DatabaseSpec::parse(specText, spec, error))
        return false;
    m_postgres = spec.kind == DatabaseSpec::Kind::PostgreSQL;
    if (!m_postgres && spec.path != QLatin1String(":memory:") && !QFileInfo::exists(spec.path)) {
        if (create == Create::Never) {
            if (error) *error = QStringLiteral("the database %1 does not exist").arg(spec.path);
            return false;
        }
        // Created here, so that it is the owner's alone from its first byte; SQLite gives its
        // journal and WAL files the mode of the database file.
        const int fd = ::open(QFile::encodeName(spec.path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) {
            if (error) *error = QStringLiteral("cannot create %1: %2").arg(spec.path, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        if (fd >= 0)
            ::close(fd);
    }
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(m_postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), m_name);
        if (!db.isValid()) {
            if (error) *error = QStringLiteral("the Qt SQL driver for this database is not installed");
            QSqlDatabase::removeDatabase(m_name);
            return false;
        }
        if (m_postgres) {
            db.setHostName(spec.host);
            if (spec.port > 0) db.setPort(spec.port);
            db.setUserName(spec.user);
            if (!spec.password.isEmpty()) db.setPassword(spec.password);
            db.setDatabaseName(spec.database);
        } else {
            db.setDatabaseName(spec.path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(m_lockWaitMs < 0 ? 30000 : m_lockWaitMs));
        }
        // NUMERIC columns come back as exact text, never as double.
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!db.open()) {
            if (error) *error = db.lastError().text();
            db = QSqlDatabase();
            close();
            return false;
        }
        if (!m_postgres) {
            const QVariant h = db.driver()->handle();
            if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0)
                m_sqlite = *static_cast<sqlite3 *const *>(h.constData());
            if (!m_sqlite) {
                if (error) *error = QStringLiteral("the Qt SQL driver for SQLite gives no connection handle");
                db = QSqlDatabase();
                close();
                return false;
            }
        } else {
            const QVariant h = db.driver()->handle();
            // The driver names the handle by libpq's struct (pg_conn*, the type behind PGconn).
            if (h.isValid() && (qstrcmp(h.typeName(), "pg_conn*") == 0 || qstrcmp(h.typeName(), "PGconn*") == 0))
                m_pg = *static_cast<PGconn *const *>(h.constData());
            if (!m_pg) {
                if (error) *error = QStringLiteral("the Qt SQL driver for PostgreSQL gives no connection handle");
                db = QSqlDatabase();
                close();
                return false;
            }
        }
    }
    try {
        if (!m_postgres) {
            exec(QStringLiteral("PRAGMA foreign_keys = ON"));
            // Readers and one writer at a time without blocking each other; switching the mode
            // needs a lock, so it is done only once per file.
            QSqlQuery q = exec(QStringLiteral("PRAGMA journal_mode"));
            const bool wal = q.next() && q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) == 0;
            q = QSqlQuery();
            if (!wal && spec.path != QLatin1String(":memory:"))
                exec(QStringLiteral("PRAGMA journal_mode = WAL"));
        } else if (m_lockWaitMs >= 0) {
            exec(QStringLiteral("SET lock_timeout = %1").arg(m_lockWaitMs));
        }
    } catch (const DbError &e) {
        if (error) *error = QString::fromUtf8(e.what());
        close();
        return false;
    }
    if (!migrate(upToVersion < 0 ? latestSchemaVersion() : upToVersion, error)) {
        close();
        return false;
    }
    return true;
}

int ServerDb::latestSchemaVersion()
{
    return migrations().back().version;
}

QString ServerDb::ddl(QString text) const
{
    text.replace(QLatin1String("{ID}"), m_postgres ? QLatin1String("SERIAL PRIMARY KEY")
                                                   : QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
    text.replace(QLatin1String("{DEC}"), m_postgres ? QLatin1String("NUMERIC") : QLatin1String("TEXT"));
    text.replace(QLatin1String("{DATE}"), m_postgres ? QLatin1String("DATE") : QLatin1String("TEXT"));
    return text;
}

int ServerDb::schemaVersion()
{
    return readSchemaVersion();
}

// A plain read: no lock that would make a writer of another connection wait, or fail us.
int ServerDb::readSchemaVersion()
{
    QSqlQuery q = exec(m_postgres ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables"
                                                   " WHERE table_name = 'qy_schema' AND table_schema = current_schema()")
                                  : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'qy_schema'"));
    if (!q.next() || q.value(0).toInt() == 0)
        return 0;
    q = exec(QStringLiteral("SELECT MAX(l_version) FROM qy_schema"));
    return q.next() ? q.value(0).toInt() : 0;
}

bool ServerDb::migrate(int upTo, QString *error)
{
    try {
        int current = readSchemaVersion();
        const auto newer = [&] {
            if (error) *error = QStringLiteral("the database schema (version %1) is newer than this server (version %2)")
                                    .arg(current).arg(latestSchemaVersion());
            return false;
        };
        if (current > latestSchemaVersion())
            return newer();
        if (current >= upTo)
            return true;
        // Another server may be upgrading at the same moment: decide again under the write lock.
        Transaction tx(*this, Mode::Write);
        exec(QStringLiteral("CREATE TABLE IF NOT EXISTS qy_schema (l_version INTEGER NOT NULL, vc_time VARCHAR(32) NOT NULL)"));
        if (m_postgres)
            exec(QStringLiteral("LOCK TABLE qy_schema IN EXCLUSIVE MODE"));
        current = readSchemaVersion();
        if (current > latestSchemaVersion())
            return newer();
        for (const Migration &m : migrations()) {
            if (m.version <= current || m.version > upTo)
                continue;
            if (m.before)
                m.before(*this);
            for (const char *st : m.statements) {
                QString text = QString::fromUtf8(st);
                if (text.startsWith(QLatin1String("{PG}"))) {
                    if (!m_postgres)
                        continue;
                    text = text.mid(4);
                } else if (text.startsWith(QLatin1String("{SQLITE}"))) {
                    if (m_postgres)
                        continue;
                    text = text.mid(8);
                }
                exec(ddl(text));
            }
            if (m.after)
                m.after(*this);
            exec(QStringLiteral("INSERT INTO qy_schema (l_version, vc_time) VALUES (?, ?)"),
                 {m.version, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)});
        }
        tx.commit();
    } catch (const DbError &e) {
        if (error) *error = QStringLiteral("schema upgrade failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

DbError ServerDb::error(const QSqlQuery &q) const
{
    const QSqlError e = q.lastError();
    const QString code = e.nativeErrorCode();
    const QString text = e.text();
    DbError::Kind kind = DbError::Kind::Other;
    if (m_postgres) {
        if (code == QLatin1String("23505"))
            kind = DbError::Kind::UniqueViolation;
        else if (code == QLatin1String("40P01") || code == QLatin1String("40001") || code == QLatin1String("55P03"))
            kind = DbError::Kind::Conflict;   // deadlock, serialization failure, lock not available
    } else {
        if (text.contains(QLatin1String("UNIQUE constraint failed")))
            kind = DbError::Kind::UniqueViolation;
        else if (code == QLatin1String("5") || code == QLatin1String("6") || text.contains(QLatin1String("database is locked")))
            kind = DbError::Kind::Conflict;   // SQLITE_BUSY, SQLITE_LOCKED
    }
    return DbError(text.toStdString(), kind);
}

QSqlQuery ServerDb::exec(const QString &sql, const QVariantList &binds)
{
    flushBegin();
    QSqlQuery q(database());
    // On PostgreSQL the driver then reads the whole answer at once, so no statement of its own
    // stays half-read on the connection the statement cache shares.
    q.setForwardOnly(!m_pg);
    // Statements without values (schema changes among them, which PostgreSQL cannot prepare)
    // run as they stand.
    if (binds.isEmpty()) {
        if (!q.exec(sql))
            throw error(q);
        return q;
    }
    if (!q.prepare(sql))
        throw error(q);
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw error(q);
    return q;
}

namespace {

// "?" placeholders as PostgreSQL's "$n", outside quoted texts, names and comments.
QByteArray pgPlaceholders(const QString &sql)
{
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    int n = 0;
    char quote = 0;
    for (qsizetype i = 0; i < in.size(); ++i) {
        const char c = in.at(i);
        if (quote) {
            out += c;
            if (c == quote)
                quote = 0;
        } else if (c == '\'' || c == '"') {
            quote = c;
            out += c;
        } else if (c == '-' && i + 1 < in.size() && in.at(i + 1) == '-') {
            const qsizetype end = in.indexOf('\n', i);
            const qsizetype to = end < 0 ? in.size() : end;
            out += in.mid(i, to - i);
            i = to - 1;
        } else if (c == '?') {
            out += '$';
            out += QByteArray::number(++n);
        } else {
            out += c;
        }
    }
    return out;
}

DbError pgError(const PGresult *res, PGconn *conn)
{
    const char *state = res ? PQresultErrorField(res, PG_DIAG_SQLSTATE) : nullptr;
    const QByteArray code = state ? QByteArray(state) : QByteArray();
    DbError::Kind kind = DbError::Kind::Other;
    if (code == "23505")
        kind = DbError::Kind::UniqueViolation;
    else if (code == "40P01" || code == "40001" || code == "55P03")
        kind = DbError::Kind::Conflict;   // deadlock, serialization failure, lock not available
    const char *message = res ? PQresultErrorMessage(res) : nullptr;
    std::string text = message && *message ? message : PQerrorMessage(conn);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return DbError(text, kind);
}

bool pgOk(const PGresult *res)
{
    const ExecStatusType s = res ? PQresultStatus(res) : PGRES_FATAL_ERROR;
    return s == PGRES_TUPLES_OK || s == PGRES_COMMAND_OK;
}

// A whole number as PostgreSQL writes it (sign, digits); stops at anything else, as strtoll.
qint64 pgInteger(const char *v)
{
    const bool negative = *v == '-';
    if (negative || *v == '+')
        ++v;
    quint64 n = 0;
    for (; unsigned(*v - '0') < 10u; ++v)
        n = n * 10 + quint64(*v - '0');
    return negative ? qint64(0 - n) : qint64(n);
}

// UTF-8 into a reused buffer: ASCII widened byte by byte, the rest through the decoder.
QStringView decodeInto(const char *bytes, qsizetype length, QString &buffer)
{
    if (buffer.size() < length)
        buffer.resize(length);
    QChar *out = buffer.data();
    qsizetype i = 0;
    for (; i < length && uchar(bytes[i]) < 0x80; ++i)
        out[i] = QLatin1Char(bytes[i]);
    if (i == length)
        return QStringView(out, length);
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QChar *end = decoder.appendToBuffer(out + i, QByteArrayView(bytes + i, length - i));
    return QStringView(out, end - out);
}

// yyyy-MM-dd at the start of a stored text (bytes or UTF-16); invalid for anything else.
template<typename Ch>
QDate isoDate(const Ch *t, qsizetype length)
{
    if (length < 10 || t[4] != '-' || t[7] != '-' || (length > 10 && unsigned(t[10] - '0') < 10u))
        return QDate();
    int f[3] = {0, 0, 0};
    const int from[3] = {0, 5, 8}, len[3] = {4, 2, 2};
    for (int k = 0; k < 3; ++k)
        for (int i = from[k]; i < from[k] + len[k]; ++i) {
            if (unsigned(t[i] - '0') >= 10u)
                return QDate();
            f[k] = f[k] * 10 + (t[i] - '0');
        }
    return QDate(f[0], f[1], f[2]);
}

// PostgreSQL's type numbers (pg_type.oid) that are read as other than text.
constexpr Oid pgBool = 16, pgBytea = 17, pgInt8 = 20, pgInt2 = 21, pgInt4 = 23, pgOid = 26,
              pgFloat4 = 700, pgFloat8 = 701, pgDate = 1082;

} // namespace

struct ServerDb::Cursor::Entry
{
    // SQLite: the library's statement; `row` when a row is current, `ahead` when the first
    // row was stepped to by the run (the statement's changes happen there).
    sqlite3_stmt *st = nullptr;
    sqlite3 *handle = nullptr;
    bool ahead = false, row = false, done = false;
    bool busy = false;
    // PostgreSQL: the library's statement, prepared under `pgName` on the driver's connection
    // (none for a nested use, which runs its text once), and the whole answer of the last run.
    PGconn *pg = nullptr;
    QByteArray pgName, pgSql;
    PGresult *res = nullptr;
    int pgRow = -1, pgRows = 0;

    Entry() = default;
    Entry(const Entry &) = delete;
    Entry &operator=(const Entry &) = delete;
    ~Entry()
    {
        if (st)
            sqlite3_finalize(st);
        if (res)
            PQclear(res);
    }

    DbError sqliteError() const
    {
        const int code = sqlite3_extended_errcode(handle);
        DbError::Kind kind = DbError::Kind::Other;
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            kind = DbError::Kind::UniqueViolation;
        else if ((code & 0xff) == SQLITE_BUSY || (code & 0xff) == SQLITE_LOCKED)
            kind = DbError::Kind::Conflict;
        return DbError(sqlite3_errmsg(handle), kind);
    }

    void reset()
    {
        if (st) {
            sqlite3_reset(st);
            sqlite3_clear_bindings(st);
        }
        if (res) {
            PQclear(res);
            res = nullptr;
        }
        pgRow = -1;
        pgRows = 0;
        ahead = row = done = false;
    }

    void bind(int i, const QVariant &v)
    {
        int rc = SQLITE_OK;
        if (!v.isValid() || v.isNull()) {
            rc = sqlite3_bind_null(st, i);
        } else {
            switch (v.typeId()) {
            case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
            case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
            case QMetaType::Bool:
                rc = sqlite3_bind_int64(st, i, v.toLongLong());
                break;
            case QMetaType::Double: case QMetaType::Float:
                rc = sqlite3_bind_double(st, i, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                rc = sqlite3_bind_blob(st, i, b.constData(), int(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                // Texts, and dates as ISO text, as the driver binds them.
                const QString t = v.typeId() == QMetaType::QDate ? v.toDate().toString(Qt::ISODate)
                                  : v.typeId() == QMetaType::QDateTime ? v.toDateTime().toString(Qt::ISODateWithMs)
                                                                        : v.toString();
                rc = sqlite3_bind_text16(st, i, t.utf16(), int(t.size() * 2), SQLITE_TRANSIENT);
                break;
            }
            }
        }
        if (rc != SQLITE_OK)
            throw sqliteError();
    }

    bool step()
    {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE) {
            done = true;
            return false;
        }
        const DbError e = sqliteError();
        sqlite3_reset(st);
        done = true;
        throw e;
    }

    // The values as PostgreSQL's text forms (bytes in binary form), null where null.
    struct PgParams
    {
        std::vector<QByteArray> texts;
        std::vector<const char *> values;
        std::vector<int> lengths, formats;
        explicit PgParams(const QVariantList &binds)
        {
            const size_t n = size_t(binds.size());
            texts.resize(n);
            values.resize(n);
            lengths.resize(n);
            formats.resize(n);
            for (size_t i = 0; i < n; ++i) {
                const QVariant &v = binds.at(qsizetype(i));
                if (!v.isValid() || v.isNull()) {
                    values[i] = nullptr;
                    continue;
                }
                switch (v.typeId()) {
                case QMetaType::Bool:   // read by an integer column as by a boolean one
                    texts[i] = v.toBool() ? "1" : "0";
                    break;
                case QMetaType::Double: case QMetaType::Float:
                    texts[i] = QByteArray::number(v.toDouble(), 'g', 17);
                    break;
                case QMetaType::QByteArray:
                    texts[i] = v.toByteArray();
                    formats[i] = 1;
                    break;
                case QMetaType::QDate:
                    texts[i] = v.toDate().toString(Qt::ISODate).toLatin1();
                    break;
                case QMetaType::QDateTime:
                    texts[i] = v.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
                    break;
                default:
                    texts[i] = v.toString().toUtf8();
                    break;
                }
                values[i] = texts[i].constData();
                lengths[i] = int(texts[i].size());
            }
        }
    };

    const char *pgValue(int i) const { return PQgetvalue(res, pgRow, i); }
    bool pgNull(int i) const { return !res || pgRow < 0 || pgRow >= pgRows || PQgetisnull(res, pgRow, i); }
};

ServerDb::Cursor::Cursor(Entry *cached, std::unique_ptr<Entry> own)
    : m_cached(cached), m_own(std::move(own)), m_e(cached ? cached : m_own.get())
{
}

ServerDb::Cursor::Cursor(Cursor &&other) noexcept
    : m_cached(other.m_cached), m_own(std::move(other.m_own)), m_e(other.m_e)
{
    other.m_cached = nullptr;
    other.m_e = nullptr;
}

ServerDb::Cursor::~Cursor()
{
    if (!m_e)
        return;
    // Resets the statement (SQLite would otherwise keep its read snapshot), keeps it prepared.
    m_e->reset();
    if (m_cached)
        m_cached->busy = false;
}

bool ServerDb::Cursor::next()
{
    Entry &e = *m_e;
    if (e.pg) {
        if (e.pgRow < e.pgRows)
            ++e.pgRow;
        e.row = e.pgRow < e.pgRows;
        return e.row;
    }
    if (e.ahead) {
        e.ahead = false;
        e.row = true;
        return true;
    }
    e.row = !e.done && e.step();
    return e.row;
}

QVariant ServerDb::Cursor::value(int i) const
{
    const Entry &e = *m_e;
    if (e.pg) {
        if (e.pgNull(i))
            return QVariant();
        // As the driver types them, save whole numbers, which come as qlonglong as on SQLite.
        const char *v = e.pgValue(i);
        switch (PQftype(e.res, i)) {
        case pgBool:
            return QVariant(*v == 't');
        case pgInt2: case pgInt4: case pgInt8: case pgOid:
            return QVariant(qlonglong(pgInteger(v)));
        case pgFloat4: case pgFloat8:
            return QVariant(std::strtod(v, nullptr));
        case pgDate: {
            const QDate d = ServerDb::toDate(QVariant(QString::fromLatin1(v)));
            return d.isValid() ? QVariant(d) : QVariant(QString::fromLatin1(v));
        }
        case pgBytea: {
            size_t n = 0;
            unsigned char *raw = PQunescapeBytea(reinterpret_cast<const unsigned char *>(v), &n);
            QByteArray b(reinterpret_cast<const char *>(raw), qsizetype(n));
            PQfreemem(raw);
            return QVariant(b);
        }
        default:
            return QVariant(text(i));
        }
    }
    if (!e.row)
        return QVariant();
    switch (sqlite3_column_type(e.st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(e.st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(e.st, i));
    case SQLITE_TEXT:
        return QVariant(text(i));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(e.st, i)), sqlite3_column_bytes(e.st, i)));
    default:
        return QVariant();
    }
}

bool ServerDb::Cursor::isNull(int i) const
{
    const Entry &e = *m_e;
    if (e.pg)
        return e.pgNull(i);
    return !e.row || sqlite3_column_type(e.st, i) == SQLITE_NULL;
}

qint64 ServerDb::Cursor::integer(int i) const
{
    const Entry &e = *m_e;
    if (e.pg) {
        if (e.pgNull(i))
            return 0;
        const char *v = e.pgValue(i);
        if (PQftype(e.res, i) == pgBool)
            return *v == 't' ? 1 : 0;
        return pgInteger(v);
    }
    return e.row ? sqlite3_column_int64(e.st, i) : 0;
}

QString ServerDb::Cursor::text(int i) const
{
    const Entry &e = *m_e;
    if (e.pg) {
        if (e.pgNull(i))
            return QString();
        if (PQftype(e.res, i) == pgBool)
            return *e.pgValue(i) == 't' ? QStringLiteral("true") : QStringLiteral("false");
        return QString::fromUtf8(e.pgValue(i), PQgetlength(e.res, e.pgRow, i));
    }
    if (!e.row || sqlite3_column_type(e.st, i) == SQLITE_NULL)
        return QString();
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(e.st, i));
    return QString::fromUtf8(t, sqlite3_column_bytes(e.st, i));
}

QStringView ServerDb::Cursor::text(int i, QString &buffer) const
{
    const Entry &e = *m_e;
    if (e.pg) {
        if (e.pgNull(i))
            return QStringView();
        if (PQftype(e.res, i) == pgBool)
            return *e.pgValue(i) == 't' ? u"true" : u"false";
        return decodeInto(e.pgValue(i), PQgetlength(e.res, e.pgRow, i), buffer);
    }
    if (!e.row || sqlite3_column_type(e.st, i) == SQLITE_NULL)
        return QStringView();
    const auto *t = reinterpret_cast<const char *>(sqlite3_column_text(e.st, i));
    return decodeInto(t, sqlite3_column_bytes(e.st, i), buffer);
}

QDate ServerDb::Cursor::date(int i) const
{
    const Entry &e = *m_e;
    if (isNull(i))
        return QDate();
    const QDate d = e.pg ? isoDate(e.pgValue(i), PQgetlength(e.res, e.pgRow, i))
                  : sqlite3_column_type(e.st, i) == SQLITE_TEXT
                      ? isoDate(reinterpret_cast<const char *>(sqlite3_column_text(e.st, i)), sqlite3_column_bytes(e.st, i))
                      : QDate();
    // Anything but the plain form is read as toDate() reads it.
    return d.isValid() ? d : ServerDb::toDate(value(i));
}

QSqlRecord ServerDb::Cursor::record() const
{
    const Entry &e = *m_e;
    QSqlRecord r;
    if (e.pg) {
        const int n = e.res ? PQnfields(e.res) : 0;
        for (int i = 0; i < n; ++i)
            r.append(QSqlField(QString::fromUtf8(PQfname(e.res, i))));
        return r;
    }
    const int n = sqlite3_column_count(e.st);
    for (int i = 0; i < n; ++i)
        r.append(QSqlField(QString::fromUtf8(sqlite3_column_name(e.st, i))));
    return r;
}

void ServerDb::requirePgIdle() const
{
    // The driver's statements are read to their end at once (see exec()), so none is left
    // half-read on the connection when one of the library's own runs.
    if (PQtransactionStatus(static_cast<PGconn *>(m_pg)) == PQTRANS_ACTIVE)
        throw DbError("a statement is still being read on this connection");
}

std::unique_ptr<ServerDb::Cursor::Entry> ServerDb::prepare(const QString &sql, bool keep)
{
    auto fresh = std::make_unique<Cursor::Entry>();
    if (m_sqlite) {
        fresh->handle = static_cast<sqlite3 *>(m_sqlite);
        if (sqlite3_prepare16_v3(fresh->handle, sql.utf16(), int(sql.size() * 2), SQLITE_PREPARE_PERSISTENT, &fresh->st,
                                 nullptr) != SQLITE_OK || !fresh->st)
            throw fresh->sqliteError();
    } else {
        auto *conn = static_cast<PGconn *>(m_pg);
        fresh->pg = conn;
        fresh->pgSql = pgPlaceholders(sql);
        if (!keep)
            return fresh;   // run once by its text, nothing left prepared on the server
        // Outside any transaction's BEGIN: a statement prepared stays with the connection.
        requirePgIdle();
        fresh->pgName = "qy_" + QByteArray::number(++m_pgNames);
        PGresult *res = PQprepare(conn, fresh->pgName.constData(), fresh->pgSql.constData(), 0, nullptr);
        if (!pgOk(res)) {
            const DbError e = pgError(res, conn);
            PQclear(res);
            throw e;
        }
        PQclear(res);
    }
    ++m_prepared;
    return fresh;
}

void ServerDb::pgRun(Cursor::Entry &e, const QVariantList &binds)
{
    auto *conn = static_cast<PGconn *>(m_pg);
    requirePgIdle();
    const Cursor::Entry::PgParams p(binds);
    const int n = int(binds.size());
    const auto send = [&] {
        return e.pgName.isEmpty()
                   ? PQsendQueryParams(conn, e.pgSql.constData(), n, nullptr, p.values.data(), p.lengths.data(),
                                       p.formats.data(), 0)
                   : PQsendQueryPrepared(conn, e.pgName.constData(), n, p.values.data(), p.lengths.data(),
                                         p.formats.data(), 0);
    };
    PGresult *res = nullptr;
    if (m_pgBeginPending) {
        // The transaction's BEGIN goes out with its first statement: one round trip for both.
        m_pgBeginPending = false;
        if (PQenterPipelineMode(conn) != 1)
            throw pgError(nullptr, conn);
        const bool sent = PQsendQueryParams(conn, m_pgBegin, 0, nullptr, nullptr, nullptr, nullptr, 0) == 1 && send() == 1
                          && PQpipelineSync(conn) == 1;
        PGresult *begun = nullptr;
        bool broken = !sent;
        if (sent) {
            // Each statement's results end with a null; then comes the sync's own.
            for (PGresult **into : {&begun, &res}) {
                while (PGresult *r = PQgetResult(conn)) {
                    if (!*into)
                        *into = r;
                    else
                        PQclear(r);
                }
                broken = broken || !*into;
            }
            PGresult *sync = PQgetResult(conn);
            broken = broken || !sync || PQresultStatus(sync) != PGRES_PIPELINE_SYNC;
            PQclear(sync);
        }
        const bool left = PQexitPipelineMode(conn) == 1;
        if (broken || !left || !pgOk(begun)) {
            const DbError err = pgError(pgOk(begun) ? res : begun, conn);
            PQclear(begun);
            PQclear(res);
            throw err;
        }
        PQclear(begun);
    } else {
        if (send() != 1)
            throw pgError(nullptr, conn);
        while (PGresult *r = PQgetResult(conn)) {
            if (!res)
                res = r;
            else
                PQclear(r);
        }
    }
    if (!pgOk(res)) {
        const DbError err = pgError(res, conn);
        PQclear(res);
        throw err;
    }
    e.res = res;
    e.pgRow = -1;
    e.pgRows = PQntuples(res);
}

ServerDb::Cursor ServerDb::query(const QString &sql, const QVariantList &binds)
{
    const auto bindAndRun = [&](Cursor::Entry &e) {
        if (e.pg) {
            pgRun(e, binds);
            return;
        }
        for (int i = 0; i < binds.size(); ++i)
            e.bind(i + 1, binds.at(i));
        // Run to the first row, as the driver does: a change happens here.
        e.ahead = e.step();
    };
    auto it = m_statements.find(sql);
    if (it != m_statements.end() && it->second->busy) {
        // Nested use of a statement being read: this one is not kept.
        std::unique_ptr<Cursor::Entry> own = prepare(sql, false);
        Cursor c(nullptr, std::move(own));
        bindAndRun(*c.m_e);
        return c;
    }
    if (it == m_statements.end())
        it = m_statements.emplace(sql, prepare(sql, true)).first;
    Cursor::Entry *e = it->second.get();
    e->busy = true;
    Cursor c(e, nullptr);
    bindAndRun(*e);
    return c;
}

QVariant ServerDb::idsValue(const QList<int> &ids) const
{
    // An array literal on PostgreSQL, a JSON array on SQLite.
    QByteArray text;
    text.reserve(ids.size() * 8 + 2);
    text += m_postgres ? '{' : '[';
    char buf[16];
    for (qsizetype i = 0; i < ids.size(); ++i) {
        if (i)
            text += ',';
        const int n = std::snprintf(buf, sizeof buf, "%d", ids.at(i));
        text.append(buf, n);
    }
    text += m_postgres ? '}' : ']';
    return QString::fromLatin1(text);
}

QVariant ServerDb::textsValue(const QStringList &texts) const
{
    if (!m_postgres)
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(texts)).toJson(QJsonDocument::Compact));
    // An array literal: every element quoted, its quotes and backslashes escaped.
    QString out = QStringLiteral("{");
    for (qsizetype i = 0; i < texts.size(); ++i) {
        if (i)
            out += QLatin1Char(',');
        out += QLatin1Char('"');
        for (QChar c : texts.at(i)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
                out += QLatin1Char('\\');
            out += c;
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char('}');
}

int ServerDb::insertReturningId(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(sql + QStringLiteral(" RETURNING l_id"), binds);
    if (!q.next())
        throw DbError("insert returned no id");
    return q.value(0).toInt();
}

void ServerDb::begin(Mode mode)
{
    if (m_inTransaction)
        return;
    if (m_pg) {
        // Sent with the transaction's first statement (or not at all, when none comes). A read
        // sees one snapshot throughout (the audit check reads its rows and then their head),
        // and changes nothing.
        m_pgBegin = mode == Mode::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY";
        m_pgBeginPending = true;
        m_inTransaction = true;
        return;
    }
    exec(mode == Mode::Write ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    m_inTransaction = true;
}

void ServerDb::flushBegin()
{
    if (!m_pgBeginPending)
        return;
    m_pgBeginPending = false;
    pgCommand(m_pgBegin);
}

void ServerDb::pgCommand(const char *command)
{
    auto *conn = static_cast<PGconn *>(m_pg);
    requirePgIdle();
    PGresult *res = PQexec(conn, command);
    if (!pgOk(res)) {
        const DbError e = pgError(res, conn);
        PQclear(res);
        throw e;
    }
    PQclear(res);
}

void ServerDb::commit()
{
    if (!m_inTransaction)
        return;
    if (m_pg) {
        m_inTransaction = false;
        if (m_pgBeginPending) {   // nothing was read or changed
            m_pgBeginPending = false;
            return;
        }
        // A COMMIT that fails ends the transaction on PostgreSQL.
        pgCommand("COMMIT");
        return;
    }
    try {
        exec(QStringLiteral("COMMIT"));
    } catch (const DbError &) {
        // SQLite keeps the transaction open after a failed COMMIT (busy): end it here.
        m_inTransaction = false;
        QSqlQuery q(database());
        q.exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    m_inTransaction = false;
}

void ServerDb::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (m_pg) {
        if (m_pgBeginPending) {
            m_pgBeginPending = false;
            return;
        }
        PGresult *res = PQexec(static_cast<PGconn *>(m_pg), "ROLLBACK");
        PQclear(res);
        return;
    }
    QSqlQuery q(database());
    q.exec(QStringLiteral("ROLLBACK"));
}

Decimal ServerDb::toDecimal(const QVariant &v)
{
    if (v.isNull())
        return Decimal();
    const auto d = Decimal::parse(v.toString());
    if (!d)
        throw DbError("stored decimal is not a number: " + v.toString().toStdString());
    return *d;
}

QDate ServerDb::toDate(const QVariant &v)
{
    if (v.isNull())
        return QDate();
    if (v.typeId() == QMetaType::QDate)
        return v.toDate();
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    // Stored text: yyyy-MM-dd read by hand (the lists read one per row), anything else
    // through the ISO parser.
    const QString t = v.toString();
    if (const QDate d = isoDate(t.utf16(), t.size()); d.isValid())
        return d;
    return QDate::fromString(t.left(10), Qt::ISODate);
}
