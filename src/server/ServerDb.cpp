#include "ServerDb.h"
#include <QAtomicInt>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUuid>
#include <vector>

namespace {

// Each schema version is a list of statements applied in one transaction. Tokens:
// {ID} serial primary key, {DEC} exact decimal, {DATE} calendar date.
struct Migration
{
    int version;
    std::vector<const char *> statements;
};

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

bool ServerDb::open(const QString &specText, QString *error, int upToVersion)
{
    close();
    DatabaseSpec spec;
    if (!DatabaseSpec::parse(specText, spec, error))
        return false;
    m_postgres = spec.kind == DatabaseSpec::Kind::PostgreSQL;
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
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
        // NUMERIC columns come back as exact text, never as double.
        db.setNumericalPrecisionPolicy(QSql::HighPrecision);
        if (!db.open()) {
            if (error) *error = db.lastError().text();
            db = QSqlDatabase();
            close();
            return false;
        }
    }
    try {
        if (!m_postgres)
            exec(QStringLiteral("PRAGMA foreign_keys = ON"));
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
    const QStringList tables = database().tables();
    if (!tables.contains(QLatin1String("qy_schema")))
        return 0;
    QSqlQuery q = exec(QStringLiteral("SELECT MAX(l_version) FROM qy_schema"));
    return q.next() ? q.value(0).toInt() : 0;
}

bool ServerDb::migrate(int upTo, QString *error)
{
    try {
        if (!database().tables().contains(QLatin1String("qy_schema")))
            exec(QStringLiteral("CREATE TABLE IF NOT EXISTS qy_schema (l_version INTEGER NOT NULL, vc_time VARCHAR(32) NOT NULL)"));
        const int current = schemaVersion();
        if (current > latestSchemaVersion()) {
            if (error) *error = QStringLiteral("the database schema (version %1) is newer than this server (version %2)")
                                    .arg(current).arg(latestSchemaVersion());
            return false;
        }
        for (const Migration &m : migrations()) {
            if (m.version <= current || m.version > upTo)
                continue;
            begin();
            try {
                for (const char *s : m.statements)
                    exec(ddl(QString::fromUtf8(s)));
                exec(QStringLiteral("INSERT INTO qy_schema (l_version, vc_time) VALUES (?, ?)"),
                     {m.version, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)});
                commit();
            } catch (...) {
                rollback();
                throw;
            }
        }
    } catch (const DbError &e) {
        if (error) *error = QStringLiteral("schema upgrade failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

QSqlQuery ServerDb::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(database());
    q.setForwardOnly(true);
    // Statements without values (schema changes among them, which PostgreSQL cannot prepare)
    // run as they stand.
    if (binds.isEmpty()) {
        if (!q.exec(sql))
            throw DbError(q.lastError().text().toStdString());
        return q;
    }
    if (!q.prepare(sql))
        throw DbError(q.lastError().text().toStdString());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw DbError(q.lastError().text().toStdString());
    return q;
}

int ServerDb::insertReturningId(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(sql + QStringLiteral(" RETURNING l_id"), binds);
    if (!q.next())
        throw DbError("insert returned no id");
    return q.value(0).toInt();
}

void ServerDb::begin()
{
    if (m_inTransaction)
        return;
    if (!database().transaction())
        throw DbError(database().lastError().text().toStdString());
    m_inTransaction = true;
}

void ServerDb::commit()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!database().commit()) {
        const std::string text = database().lastError().text().toStdString();
        database().rollback();
        throw DbError(text);
    }
}

void ServerDb::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    database().rollback();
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
    return QDate::fromString(v.toString().left(10), Qt::ISODate);
}
