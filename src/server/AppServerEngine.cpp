#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "AppServerLog.h"
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "AuditSealer.h"
#include "RecordHistory.h"
#include "CallCache.h"
#include "PasswordHash.h"
#include "PasswordHashGate.h"
#include "RowsetXml.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include "SessionStore.h"
#include "ServerTexts.h"
#include "ServiceContext.h"
#include <QHash>
#include <QtGlobal>
#include <algorithm>
#include <optional>
#include <stdexcept>

QString ServerReply::rowsetXml() const
{
    return data ? writeRowsetXml(*data) : QString();
}

struct AppServerEngine::Impl
{
    ServerDb db;
    QHash<QString, OpEntry> ops;
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    QString database;
    std::shared_ptr<AuditSealer> sealer;   // taken at the first change
    bool waitForSeal = true;
    QString checkpoints, publicKey;
    std::shared_ptr<CallCache> cache;

    Impl()
    {
        registerReclassOps(ops);
        registerPostingOps(ops);
        registerPreviewOps(ops);
        registerPriceOps(ops);
        registerReferenceOps(ops);
        registerHistoryOps(ops);
    }

    // Audit rows in a write transaction of their own; the database's text when it fails.
    QString auditAlone(int op, const QString &operation, const QString &record, const QString &outcome)
    {
        return auditAlone(op, operation, {{record, outcome, {}, {}}});
    }
    QString auditAlone(int op, const QString &operation, const QList<OpContext::AuditRow> &rows)
    {
        try {
            ServerDb::Transaction tx(db);
            OpContext ctx(db, op, operation, clock());
            ctx.audit(rows);
            tx.commit();
            sealAfterCommit();
            return QString();
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }

    // The committed audit rows into the chain: by the process's sealer (waited for unless a
    // network server answers first), or here for a database no other connection can see.
    // A failure is logged there; the rows stay for the next round.
    void sealAfterCommit()
    {
        if (db.inTransaction())
            return;
        try {
            if (!db.isPostgres() && database == QLatin1String(":memory:")) {
                sealAudit(db);
                return;
            }
            if (!sealer)
                sealer = AuditSealer::forDatabase(database);
            const quint64 ticket = sealer->request();
            if (waitForSeal)
                sealer->waitFor(ticket);
        } catch (const std::exception &e) {
            qCWarning(lcQyAppServer, "audit sealer: %s", e.what());
        }
    }

    // The parameter's size against the server's limits, before anything reads it.
    void requireWithinLimits(const QString &parameter, qint64 accessGeneration)
    {
        std::optional<QHash<QString, QString>> kept = cache ? cache->settings(accessGeneration) : std::nullopt;
        if (!kept) {
            kept = readSettings(db, {Setting::MaxParamChars, Setting::MaxParamAttributes, Setting::MaxElementAttributes});
            if (cache)
                cache->putSettings(accessGeneration, *kept);
        }
        const QHash<QString, QString> &limits = *kept;
        const qint64 maxChars = settingInt(limits, Setting::MaxParamChars, Setting::MaxParamCharsDefault);
        if (parameter.size() > maxChars)
            throw ServiceError(Texts::parameterTooLarge(parameter.size(), maxChars));
        const ParamShape shape = scanParamShape(parameter);
        const qint64 maxAttrs = settingInt(limits, Setting::MaxParamAttributes, Setting::MaxParamAttributesDefault);
        if (shape.attributes > maxAttrs)
            throw ServiceError(Texts::tooManyAttributes(shape.attributes, maxAttrs));
        const qint64 maxPerElement = settingInt(limits, Setting::MaxElementAttributes, Setting::MaxElementAttributesDefault);
        if (shape.maxElementAttributes > maxPerElement)
            throw ServiceError(Texts::elementTooManyAttributes(maxPerElement));
    }
};

AppServerEngine::AppServerEngine() : d(std::make_unique<Impl>()) {}
AppServerEngine::~AppServerEngine() = default;

bool AppServerEngine::open(const QString &database, QString *error, bool mayCreate, bool checkSchema)
{
    d->sealer.reset();
    d->database = database;
    // A SQLite file's checkpoints are beside it; a PostgreSQL database has no natural place.
    const QString key = defaultAuditKeyPath(database);
    if (d->checkpoints.isEmpty() && !key.isEmpty())
        setAuditFiles(defaultCheckpointPath(database, key), publicKeyPathOf(key));
    return d->db.open(database, error, -1, mayCreate ? ServerDb::Create::IfMissing : ServerDb::Create::Never);
    return d->db.open(database, error, checkSchema ? -1 : ServerDb::kSchemaChecked,
                      mayCreate ? ServerDb::Create::IfMissing : ServerDb::Create::Never);
}

void AppServerEngine::releaseThread()
{
    d->db.releaseThread();
}

void AppServerEngine::takeThread()
{
    d->db.takeThread();
}

void AppServerEngine::setCallCache(std::shared_ptr<CallCache> cache)
{
    d->cache = std::move(cache);
}

void AppServerEngine::setAuditSealWait(bool wait)
{
    d->waitForSeal = wait;
}

void AppServerEngine::setAuditFiles(const QString &checkpoints, const QString &publicKey)
{
    d->checkpoints = checkpoints;
    d->publicKey = publicKey;
}

bool AppServerEngine::isOpen() const
{
    return d->db.isOpen() && !d->db.connectionLost();
}

ServerDb &engineDatabase(AppServerEngine &engine)
{
    return engine.d->db;
}

namespace {
// The text of the calls made before open() succeeded.
QString notOpen()
{
    return QStringLiteral("not open");
}

// Runs the work of a call outside the operations (no operator, no audit row) on the open
// database; false with the database's text when it is not open or the work fails.
template<typename F>
bool onDatabase(ServerDb &db, QString *error, F &&work)
{
    if (!db.isOpen()) {
        if (error) *error = notOpen();
        return false;
    }
    try {
        work();
        return true;
    } catch (const std::exception &e) {
        if (error) *error = QString::fromUtf8(e.what());
        return false;
    }
}
}

bool AppServerEngine::needsSetUp(QString *error)
{
    bool empty = false;
    return onDatabase(d->db, error, [&] { empty = ServerAdmin(d->db).isEmpty(); }) && empty;
}

bool AppServerEngine::createDemo(const QString &password, QString *error, const QDate &businessDate)
{
    return onDatabase(d->db, error, [&] { createDemoInstallation(*this, password, businessDate); });
}

NewSession AppServerEngine::createSession(int operatorId, qint64 nowMs)
{
    NewSession s;
    s.ok = onDatabase(d->db, &s.errorText, [&] {
        const SessionStore::Created c = SessionStore(d->db).create(operatorId, nowMs);
        s.token = c.token;
        s.expiresAtMs = c.expiresAtMs;
    });
    return s;
}

SessionOwner AppServerEngine::checkSession(const QString &token, qint64 nowMs, const CallLimits &limits)
{
    SessionOwner o;
    o.ok = onDatabase(d->db, &o.errorText, [&] {
        const SessionStore::Valid v = SessionStore(d->db, d->cache.get()).check(token, nowMs, limits.deadline);
        o.operatorId = v.operatorId;
        o.login = v.login;
    });
    return o;
}

bool AppServerEngine::endSession(const QString &token, QString *error, const CallLimits &limits)
{
    return onDatabase(d->db, error, [&] { SessionStore(d->db, d->cache.get()).remove(token, limits.deadline); });
}

OperatorName AppServerEngine::operatorName(int operatorId)
{
    OperatorName n;
    n.ok = onDatabase(d->db, &n.errorText, [&] {
        ServerDb::Cursor q = d->db.query(QStringLiteral("SELECT vc_login, vc_name FROM t_operator WHERE l_id = ?"), {operatorId});
        if (q.next()) {
            n.login = q.text(0);
            n.name = q.text(1);
        }
    });
    return n;
}

int AppServerEngine::numberSetting(const char *key, int fallback)
{
    int value = fallback;
    QString error;
    onDatabase(d->db, &error, [&] { value = readSettingInt(d->db, key, fallback); });
    return value;
}

void AppServerEngine::setClock(std::function<QDateTime()> clock)
{
    d->clock = std::move(clock);
}

QDateTime AppServerEngine::now() const
{
    return d->clock();
}

QStringList AppServerEngine::operations() const
{
    QStringList names = d->ops.keys();
    std::sort(names.begin(), names.end());
    return names;
}

namespace {
QString storedTime(const QDateTime &t)
{
    return t.toUTC().toString(Qt::ISODateWithMs);
}
QDateTime readTime(const QVariant &v)
{
    // A null column gives an invalid time, which the log-in reads as not locked.
    return v.isNull() ? QDateTime() : QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
}
}

namespace {
// How long an audit row written on its own (a refusal, an unknown name) may wait for the
// database in a call with a deadline: its caller may be gone, the row is still wanted, but
// not at the cost of a thread held for ever.
constexpr int kAuditAloneMs = 2000;

// A call given up because its caller went (or the time it had ran out): rolled back.
class CallerGone : public std::runtime_error
{
public:
    explicit CallerGone(const char *why) : std::runtime_error(why) {}
};

void requireCaller(const CallLimits &limits)
{
    if (const char *why = limits.gone())
        throw CallerGone(why);
}
}

const char *CallLimits::gone() const
{
    // gRPC cancels a call at its deadline too: the deadline is the better reason.
    if (deadline.hasExpired())
        return "its caller's deadline passed";
    if (cancelled && cancelled())
        return "its caller cancelled it";
    return nullptr;
}

LoginResult AppServerEngine::login(const QString &login, const QString &password, const CallLimits &limits,
                                   PasswordHashGate::Slot *held)
{
    LoginResult r;
    r.errorText = Texts::loginFailed();
    ServerDb &db = d->db;
    if (!db.isOpen()) {
        r.errorText = Texts::databaseError(notOpen());
        return r;
    }
    const QDateTime now = d->clock();
    // A name that is no operator's may be a password typed into the wrong field: it is not kept.
    QString record = Texts::unknownOperatorRecord();
    const auto auditAlone = [&](int op, const QString &outcome) {
        if (!limits.deadline.isForever())
            db.limitNextTransaction(QDeadlineTimer(kAuditAloneMs));
        const QString failed = d->auditAlone(op, QStringLiteral("LOGIN"), record, outcome);
        if (!failed.isEmpty()) {
            qCWarning(lcQyAppServer, "a log-in could not be audited: %s", qPrintable(failed));
            r.errorText = Texts::databaseError(Texts::auditFailed(failed));
            return false;
        }
        return true;
    };
    // Rolled back, nothing counted: the caller is told nothing of the password.
    const auto givenUp = [&](const char *why) {
        qCWarning(lcQyAppServer, "a log-in was given up: %s", why);
        r.errorText = Texts::callerGone();
        auditAlone(0, r.errorText);
        return r;
    };
    if (const char *why = limits.gone())
        return givenUp(why);

    int id = 0;
    try {
        ServerDb::Cursor q = db.query(QStringLiteral("SELECT l_id FROM t_operator WHERE vc_login = ?"), {login});
        if (q.next())
            id = int(q.integer(0));
    } catch (const DbError &e) {
        r.errorText = Texts::databaseError(QString::fromUtf8(e.what()));
        return r;
    }
    // The place the caller took before this log-in (the network server's), or one of its own.
    std::optional<PasswordHashGate::Slot> own;
    PasswordHashGate::Slot *slot = held;
    const auto takeSlot = [&] {
        if (!slot)
            slot = &own.emplace(limits.deadline);
        return slot->acquired();
    };
    if (id == 0) {
        // No row to count on: the same wait and the same work as a wrong password, then the audit row.
        if (!takeSlot())
            return givenUp("no password check became free before its caller's deadline");
        try {
            verifyUnknown(password);
        } catch (const std::exception &) {
        }
        slot->release();
        auditAlone(0, r.errorText);
        return r;
    }
    record = login;
    // SQLite's write transaction holds the whole database: the place to check the password is
    // taken before it, so that no log-in holds the database while it waits in line. PostgreSQL
    // locks only the operator's row, and takes the place after it, so that attempts queued on
    // one operator hold no places meanwhile. A caller who took the place before (`held`) has
    // it for the whole log-in.
    if (!db.isPostgres() && !takeSlot())
        return givenUp("no password check became free before its caller's deadline");
    QString outcome;
    bool good = false;
    try {
        db.limitNextTransaction(limits.deadline);
        ServerDb::Transaction tx(db);
        QString hash;
        bool enabled = false;
        QDateTime lockedUntil;
        int failures = 0;
        {
            ServerDb::Cursor q = db.query(QStringLiteral("SELECT vc_pwhash, l_enabled, vc_locked_until, l_failures FROM t_operator"
                                                         " WHERE l_id = ?") + db.forUpdate(), {id});
            if (!q.next())
                throw DbError("the operator was removed during the log-in");
            hash = q.text(0);
            enabled = q.integer(1) != 0;
            lockedUntil = readTime(q.value(2));
            failures = int(q.integer(3));
        }
        if (lockedUntil.isValid() && now < lockedUntil) {
            outcome = Texts::lockedOut(lockedUntil.toLocalTime());
        } else {
            if (!takeSlot())
                throw CallerGone("no password check became free before its caller's deadline");
            try {
                good = verifyPassword(hash, password) && enabled;
            } catch (const std::exception &) {
                good = false;
            }
            slot->release();
            outcome = good ? QStringLiteral("OK") : Texts::loginFailed();
            if (good) {
                db.query(QStringLiteral("UPDATE t_operator SET l_failures = 0, vc_locked_until = NULL WHERE l_id = ?"), {id});
            } else {
                ++failures;
                const int threshold = std::max(1, readSettingInt(db, Setting::LockoutFailures, Setting::LockoutFailuresDefault));
                QVariant until;
                if (failures >= threshold) {
                    // The first period at the threshold, doubled with every failure after it.
                    const qint64 first = readSettingInt(db, Setting::LockoutFirstSeconds, Setting::LockoutFirstSecondsDefault);
                    const qint64 longest = readSettingInt(db, Setting::LockoutMaxSeconds, Setting::LockoutMaxSecondsDefault);
                    qint64 seconds = first;
                    for (int i = threshold; i < failures && seconds < longest; ++i)
                        seconds *= 2;
                    seconds = std::min(seconds, longest);
                    const QDateTime at = now.addSecs(seconds);
                    until = storedTime(at);
                    outcome = Texts::lockedOut(at.toLocalTime());
                }
                db.query(QStringLiteral("UPDATE t_operator SET l_failures = ?, vc_locked_until = COALESCE(?, vc_locked_until)"
                                        " WHERE l_id = ?"), {failures, until, id});
            }
        }
        OpContext ctx(db, good ? id : 0, QStringLiteral("LOGIN"), now);
        ctx.audit(record, outcome);
        // A password that was tried is counted even when its caller has gone meanwhile.
        tx.commit();
        d->sealAfterCommit();
    } catch (const CallerGone &e) {
        return givenUp(e.what());
    } catch (const std::exception &e) {
        if (const char *why = limits.gone())
            return givenUp(why);
        qCWarning(lcQyAppServer, "a log-in could not be audited: %s", e.what());
        r.errorText = Texts::databaseError(Texts::auditFailed(QString::fromUtf8(e.what())));
        return r;
    }
    if (good) {
        r.ok = true;
        r.operatorId = id;
        r.errorText.clear();
    } else {
        r.errorText = outcome;
    }
    return r;
}

ServerReply AppServerEngine::call(int operatorId, const QString &operation, const QString &parameter, const CallLimits &limits)
{
    ServerReply reply;
    ServerDb &db = d->db;
    if (!db.isOpen()) {
        reply.errorText = Texts::databaseError(notOpen());
        return reply;
    }
    const auto it = d->ops.constFind(operation);
    if (it == d->ops.constEnd()) {
        reply.errorText = Texts::unknownOperation(operation);
        return reply;
    }
    const OpEntry entry = *it;
    QString failure;
    std::optional<ServiceParams> parsed;
    try {
        requireCaller(limits);
        // SQLite's write transaction holds the database from its BEGIN on, so the limits are read
        // and the parameter parsed before it; PostgreSQL's BEGIN holds nothing, and travels with
        // the limits' statement.
        const ServerDb::Mode mode = entry.changes ? ServerDb::Mode::Write : ServerDb::Mode::Read;
        std::optional<ServerDb::Transaction> tx;
        db.limitNextTransaction(limits.deadline);
        if (db.isPostgres())
            tx.emplace(db, mode);
        // With a cache, the generations come first (on PostgreSQL in the transaction's
        // snapshot); what is taken from the cache is what they stand for. On SQLite they are read
        // just before the write lock: a change between the two is as if it came after the call.
        const qint64 accessGeneration = d->cache ? CallCache::read(db).access : -1;
        d->requireWithinLimits(parameter, accessGeneration);
        const ServiceParams &params = parsed.emplace(ServiceParams::parse(parameter));
        if (!tx) {
            requireCaller(limits);
            db.limitNextTransaction(limits.deadline);
            tx.emplace(db, mode);
        }
        // The operator and his rights in one statement: every call needs both.
        std::optional<CallCache::Access> access = d->cache ? d->cache->access(operatorId, accessGeneration) : std::nullopt;
        if (!access) {
            access.emplace();
            ServerDb::Cursor q = db.query(QStringLiteral("SELECT o.l_enabled, r.l_ztbh, r.l_rights FROM t_operator o"
                                                         " LEFT JOIN t_book_right r ON r.l_operator = o.l_id"
                                                         " WHERE o.l_id = ?"), {operatorId});
            while (q.next()) {
                access->enabled = q.integer(0) != 0;
                if (!q.isNull(1))
                    access->rights.insert(int(q.integer(1)), int(q.integer(2)));
            }
            if (d->cache)
                d->cache->putAccess(operatorId, accessGeneration, *access);
        }
        if (!access->enabled)
            throw ServiceError(Texts::notLoggedIn());
        QHash<int, int> rights = std::move(access->rights);
        OpContext ctx(db, operatorId, operation, d->clock());
        ctx.setRights(std::move(rights));
        ctx.checkpointPath = d->checkpoints;
        ctx.publicKeyPath = d->publicKey;
        entry.handler(ctx, params, reply);
        // Nobody waits for the answer any more: the change is not made for a caller who was
        // told it failed.
        requireCaller(limits);
        tx->commit();
        if (entry.changes)
            d->sealAfterCommit();
        return reply;
    } catch (const CallerGone &e) {
        qCWarning(lcQyAppServer, "%s of operator %d was rolled back: %s", qPrintable(operation), operatorId, e.what());
        failure = Texts::callerGone();
    } catch (const ServiceError &e) {
        failure = e.text();
    } catch (const DbError &e) {
        failure = e.kind() == DbError::Kind::Other ? Texts::databaseError(QString::fromUtf8(e.what()))
                  : e.kind() == DbError::Kind::Unavailable ? Texts::databaseUnavailable()
                                                           : Texts::concurrentChange();
        if (e.kind() == DbError::Kind::Unavailable)
            qCWarning(lcQyAppServer, "%s not carried out, the database is unavailable: %s", qPrintable(operation), e.what());
        // A lock or a statement that ran out of the caller's time.
        if (const char *why = limits.gone()) {
            qCWarning(lcQyAppServer, "%s of operator %d was rolled back: %s (%s)", qPrintable(operation), operatorId, why,
                      e.what());
            failure = Texts::callerGone();
        }
    } catch (const std::overflow_error &) {
        failure = Texts::overflow();
    } catch (const std::exception &e) {
        failure = Texts::databaseError(QString::fromUtf8(e.what()));
    }
    reply = ServerReply();
    reply.result = -1;
    reply.errorText = failure;
    if (entry.changes) {
        // A refusal of a call that named records is in each one's history, with what was asked.
        const QList<int> records = parsed ? refusedRecordsOf(operation, *parsed) : QList<int>();
        QList<OpContext::AuditRow> rows;
        for (int id : records)
            rows.append({QString::number(id), failure, {}, {{QStringLiteral("param"), parameter.left(1000)}}});
        if (!limits.deadline.isForever())
            db.limitNextTransaction(QDeadlineTimer(kAuditAloneMs));
        const QString failed = rows.isEmpty() ? d->auditAlone(operatorId, operation, parameter.left(1000), failure)
                                              : d->auditAlone(operatorId, operation, rows);
        if (!failed.isEmpty()) {
            qCWarning(lcQyAppServer, "a refused %s could not be audited: %s", qPrintable(operation), qPrintable(failed));
            reply.errorText = failure + QStringLiteral("；") + Texts::auditFailed(failed);
        }
    }
    return reply;
}
