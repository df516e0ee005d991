#include "ServerSchema.h"
#include "AuditChain.h"
#include "ServerDb.h"
#include <QDateTime>
#include <QStringList>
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
    ServerDb::Cursor q = db.queryOnce(QStringLiteral(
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
        // Audit rows are written without a hash and sealed into the chain after their commit
        // (AuditChain.h): l_seq is a row's place in the chain, null until it is sealed. The rows
        // chained so far keep their hashes, in the order of their ids.
        {7, {
            "ALTER TABLE t_audit ADD COLUMN l_seq INTEGER",
            "UPDATE t_audit SET l_seq = r.n FROM (SELECT l_id AS id, ROW_NUMBER() OVER (ORDER BY l_id) AS n FROM t_audit"
            " WHERE vc_hash IS NOT NULL) AS r WHERE t_audit.l_id = r.id",
            "CREATE UNIQUE INDEX ux_audit_seq ON t_audit (l_seq)",
            "CREATE INDEX ix_audit_unsealed ON t_audit (l_id) WHERE l_seq IS NULL",
        }},
        // The list's filters by index: a code anywhere in the securities' and counterparty
        // entries' codes by a trigram index (SQLite's own full-text tables kept by triggers;
        // PostgreSQL's pg_trgm, without which the codes are read whole), codes with characters
        // outside ASCII by a partial index; then the records of the matches by ix_arcls_book;
        // the status with the list's order.
        {8, {
            "CREATE INDEX ix_security_category_code ON t_security (vc_zclb, vc_zqdm, l_zqnm)",
            "CREATE INDEX ix_counterparty_category_code ON t_counterparty (vc_zclb, vc_ywdm, l_id)",
            "CREATE INDEX ix_arcls_status ON t_arcls (l_ztbh, l_cflzt, l_id)",
            "{SQLITE}CREATE INDEX ix_security_wide_code ON t_security (vc_zclb) WHERE length(CAST(vc_zqdm AS BLOB)) <> length(vc_zqdm)",
            "{SQLITE}CREATE INDEX ix_counterparty_wide_code ON t_counterparty (vc_zclb)"
            " WHERE length(CAST(vc_ywdm AS BLOB)) <> length(vc_ywdm)",
            "{PG}CREATE INDEX ix_security_wide_code ON t_security (vc_zclb) WHERE vc_zqdm COLLATE \"C\" ~ '[^ -~]'",
            "{PG}CREATE INDEX ix_counterparty_wide_code ON t_counterparty (vc_zclb) WHERE vc_ywdm COLLATE \"C\" ~ '[^ -~]'",
            "{SQLITE}CREATE VIRTUAL TABLE qy_security_code USING fts5(vc_zqdm, content='t_security', content_rowid='l_zqnm',"
            " tokenize='trigram')",
            "{SQLITE}CREATE TRIGGER tr_security_code_ai AFTER INSERT ON t_security BEGIN"
            " INSERT INTO qy_security_code (rowid, vc_zqdm) VALUES (new.l_zqnm, new.vc_zqdm); END",
            "{SQLITE}CREATE TRIGGER tr_security_code_ad AFTER DELETE ON t_security BEGIN"
            " INSERT INTO qy_security_code (qy_security_code, rowid, vc_zqdm) VALUES ('delete', old.l_zqnm, old.vc_zqdm); END",
            "{SQLITE}CREATE TRIGGER tr_security_code_au AFTER UPDATE OF l_zqnm, vc_zqdm ON t_security BEGIN"
            " INSERT INTO qy_security_code (qy_security_code, rowid, vc_zqdm) VALUES ('delete', old.l_zqnm, old.vc_zqdm);"
            " INSERT INTO qy_security_code (rowid, vc_zqdm) VALUES (new.l_zqnm, new.vc_zqdm); END",
            "{SQLITE}INSERT INTO qy_security_code (qy_security_code) VALUES ('rebuild')",
            "{SQLITE}CREATE VIRTUAL TABLE qy_counterparty_code USING fts5(vc_ywdm, content='t_counterparty', content_rowid='l_id',"
            " tokenize='trigram')",
            "{SQLITE}CREATE TRIGGER tr_counterparty_code_ai AFTER INSERT ON t_counterparty BEGIN"
            " INSERT INTO qy_counterparty_code (rowid, vc_ywdm) VALUES (new.l_id, new.vc_ywdm); END",
            "{SQLITE}CREATE TRIGGER tr_counterparty_code_ad AFTER DELETE ON t_counterparty BEGIN"
            " INSERT INTO qy_counterparty_code (qy_counterparty_code, rowid, vc_ywdm) VALUES ('delete', old.l_id, old.vc_ywdm); END",
            "{SQLITE}CREATE TRIGGER tr_counterparty_code_au AFTER UPDATE OF l_id, vc_ywdm ON t_counterparty BEGIN"
            " INSERT INTO qy_counterparty_code (qy_counterparty_code, rowid, vc_ywdm) VALUES ('delete', old.l_id, old.vc_ywdm);"
            " INSERT INTO qy_counterparty_code (rowid, vc_ywdm) VALUES (new.l_id, new.vc_ywdm); END",
            "{SQLITE}INSERT INTO qy_counterparty_code (qy_counterparty_code) VALUES ('rebuild')",
            // Inside its own block: a cluster without the extension (or the right to add it)
            // keeps the other indexes and matches the codes by reading them.
            "{PG}DO $$ BEGIN"
            " CREATE EXTENSION IF NOT EXISTS pg_trgm;"
            " CREATE INDEX ix_security_code_trgm ON t_security USING gin (lower(vc_zqdm COLLATE \"C\") gin_trgm_ops);"
            " CREATE INDEX ix_counterparty_code_trgm ON t_counterparty USING gin (lower(vc_ywdm COLLATE \"C\") gin_trgm_ops);"
            " EXCEPTION WHEN OTHERS THEN RAISE NOTICE 'codes are matched without a trigram index: %', SQLERRM;"
            " END $$",
        }},
        // A record's history in the order it happened, whatever the size of the log.
        {9, {
            "CREATE INDEX ix_audit_by_record ON t_audit (vc_record, l_id)",
        }},
        // Generations that a server process's cache of sessions, rights and settings checks
        // with one read per call: every change to what it keeps moves one on, whoever makes it
        // (another server, the command line, plain SQL). Sessions: a session ended (log-out,
        // expiry) or its times set back; access: an operator's log-in name or enabling, his
        // rights, a setting.
        {10, {
            "CREATE TABLE t_generation (l_id INTEGER PRIMARY KEY, l_sessions BIGINT NOT NULL,"
            " l_access BIGINT NOT NULL)",
            "INSERT INTO t_generation (l_id, l_sessions, l_access) VALUES (1, 0, 0)",
            "{PG}CREATE FUNCTION qy_next_sessions() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN UPDATE t_generation SET l_sessions = l_sessions + 1; RETURN NULL; END$$",
            "{PG}CREATE FUNCTION qy_next_access() RETURNS trigger LANGUAGE plpgsql AS"
            " $$BEGIN UPDATE t_generation SET l_access = l_access + 1; RETURN NULL; END$$",
            "{PG}CREATE TRIGGER tr_session_ended AFTER DELETE ON t_session"
            " FOR EACH ROW EXECUTE FUNCTION qy_next_sessions()",
            // A session's times set back or its owner changed; a later last use (another
            // server's touch) moves nothing.
            "{PG}CREATE TRIGGER tr_session_changed AFTER UPDATE ON t_session FOR EACH ROW"
            " WHEN (NEW.l_last_ms < OLD.l_last_ms OR NEW.l_created_ms <> OLD.l_created_ms"
            " OR NEW.l_operator <> OLD.l_operator OR NEW.vc_hash <> OLD.vc_hash)"
            " EXECUTE FUNCTION qy_next_sessions()",
            "{PG}CREATE TRIGGER tr_operator_access AFTER UPDATE OF vc_login, l_enabled OR DELETE ON t_operator"
            " FOR EACH STATEMENT EXECUTE FUNCTION qy_next_access()",
            "{PG}CREATE TRIGGER tr_book_right_access AFTER INSERT OR UPDATE OR DELETE ON t_book_right"
            " FOR EACH STATEMENT EXECUTE FUNCTION qy_next_access()",
            "{PG}CREATE TRIGGER tr_setting_access AFTER INSERT OR UPDATE OR DELETE ON t_setting"
            " FOR EACH STATEMENT EXECUTE FUNCTION qy_next_access()",
            "{SQLITE}CREATE TRIGGER tr_session_ended AFTER DELETE ON t_session"
            " BEGIN UPDATE t_generation SET l_sessions = l_sessions + 1; END",
            "{SQLITE}CREATE TRIGGER tr_session_changed AFTER UPDATE ON t_session FOR EACH ROW"
            " WHEN NEW.l_last_ms < OLD.l_last_ms OR NEW.l_created_ms <> OLD.l_created_ms"
            " OR NEW.l_operator <> OLD.l_operator OR NEW.vc_hash <> OLD.vc_hash"
            " BEGIN UPDATE t_generation SET l_sessions = l_sessions + 1; END",
            "{SQLITE}CREATE TRIGGER tr_operator_access AFTER UPDATE OF vc_login, l_enabled ON t_operator"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_operator_gone AFTER DELETE ON t_operator"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_book_right_added AFTER INSERT ON t_book_right"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_book_right_changed AFTER UPDATE ON t_book_right"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_book_right_gone AFTER DELETE ON t_book_right"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_setting_added AFTER INSERT ON t_setting"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_setting_changed AFTER UPDATE ON t_setting"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
            "{SQLITE}CREATE TRIGGER tr_setting_gone AFTER DELETE ON t_setting"
            " BEGIN UPDATE t_generation SET l_access = l_access + 1; END",
        }},
        // The codes' trigram indexes take new codes into their tree at once. By default a GIN
        // index keeps them in a list of pending entries (up to 4 MB, emptied by vacuum), which
        // every look-up reads through: after a load of securities each one-code list read
        // thousands of pending entries. Codes are added far less often than they are looked up.
        {11, {
            "{PG}ALTER INDEX IF EXISTS ix_security_code_trgm SET (fastupdate = off)",
            "{PG}ALTER INDEX IF EXISTS ix_counterparty_code_trgm SET (fastupdate = off)",
            "{PG}SELECT gin_clean_pending_list(c.oid) FROM pg_class c"
            " WHERE c.relname IN ('ix_security_code_trgm', 'ix_counterparty_code_trgm') AND c.relkind = 'i'",
        }},
    };
    return all;
}

// The tokens of a statement as the driver's types.
QString ddl(const ServerDb &db, QString text)
{
    const bool pg = db.isPostgres();
    text.replace(QLatin1String("{ID}"), pg ? QLatin1String("SERIAL PRIMARY KEY") : QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
    text.replace(QLatin1String("{DEC}"), pg ? QLatin1String("NUMERIC") : QLatin1String("TEXT"));
    text.replace(QLatin1String("{DATE}"), pg ? QLatin1String("DATE") : QLatin1String("TEXT"));
    return text;
}

} // namespace

namespace ServerSchema {

int latestVersion()
{
    return migrations().back().version;
}

// A plain read: no lock that would make a writer of another connection wait, or fail us.
int version(ServerDb &db)
{
    {
        ServerDb::Cursor q = db.queryOnce(db.isPostgres()
                                              ? QStringLiteral("SELECT COUNT(*) FROM information_schema.tables"
                                                               " WHERE table_name = 'qy_schema' AND table_schema = current_schema()")
                                              : QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type = 'table' AND name = 'qy_schema'"));
        if (!q.next() || q.integer(0) == 0)
            return 0;
    }
    ServerDb::Cursor q = db.queryOnce(QStringLiteral("SELECT MAX(l_version) FROM qy_schema"));
    return q.next() ? int(q.integer(0)) : 0;
}

bool upgrade(ServerDb &db, int upTo, QString *error)
{
    try {
        int current = version(db);
        const auto newer = [&] {
            if (error) *error = QStringLiteral("the database schema (version %1) is newer than this server (version %2)")
                                    .arg(current).arg(latestVersion());
            return false;
        };
        if (current > latestVersion())
            return newer();
        if (current >= upTo)
            return true;
        // Another server may be upgrading at the same moment: decide again under the write lock.
        ServerDb::Transaction tx(db, ServerDb::Mode::Write);
        db.queryOnce(QStringLiteral("CREATE TABLE IF NOT EXISTS qy_schema (l_version INTEGER NOT NULL, vc_time VARCHAR(32) NOT NULL)"));
        if (db.isPostgres())
            db.queryOnce(QStringLiteral("LOCK TABLE qy_schema IN EXCLUSIVE MODE"));
        current = version(db);
        if (current > latestVersion())
            return newer();
        for (const Migration &m : migrations()) {
            if (m.version <= current || m.version > upTo)
                continue;
            if (m.before)
                m.before(db);
            for (const char *st : m.statements) {
                QString text = QString::fromUtf8(st);
                if (text.startsWith(QLatin1String("{PG}"))) {
                    if (!db.isPostgres())
                        continue;
                    text = text.mid(4);
                } else if (text.startsWith(QLatin1String("{SQLITE}"))) {
                    if (db.isPostgres())
                        continue;
                    text = text.mid(8);
                }
                db.queryOnce(ddl(db, text));
            }
            if (m.after)
                m.after(db);
            db.queryOnce(QStringLiteral("INSERT INTO qy_schema (l_version, vc_time) VALUES (?, ?)"),
                         {m.version, QDateTime::currentDateTime().toString(Qt::ISODateWithMs)});
        }
        tx.commit();
    } catch (const DbError &e) {
        if (error) *error = QStringLiteral("schema upgrade failed: %1").arg(QString::fromUtf8(e.what()));
        return false;
    }
    return true;
}

}
