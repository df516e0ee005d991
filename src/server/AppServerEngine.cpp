#include "AppServerEngine.h"
#include "PasswordHash.h"
#include "RowsetXml.h"
#include "ServerDb.h"
#include "ServerTexts.h"
#include "ServiceContext.h"
#include <QHash>
#include <algorithm>

QString ServerReply::rowsetXml() const
{
    return data ? writeRowsetXml(*data) : QString();
}

struct AppServerEngine::Impl
{
    ServerDb db;
    QHash<QString, OpEntry> ops;
    QString dummyHash;   // verified against for unknown logins, so both failures cost the same

    Impl()
    {
        registerReclassOps(ops);
        registerPostingOps(ops);
        registerPriceOps(ops);
        registerReferenceOps(ops);
    }

    void auditAlone(int op, const QString &operation, const QString &record, const QString &outcome)
    {
        try {
            db.begin();
            OpContext ctx(db, op, operation);
            ctx.audit(record, outcome);
            db.commit();
        } catch (const std::exception &) {
            db.rollback();
        }
    }
};

AppServerEngine::AppServerEngine() : d(std::make_unique<Impl>()) {}
AppServerEngine::~AppServerEngine() = default;

bool AppServerEngine::open(const QString &database, QString *error)
{
    return d->db.open(database, error);
}

bool AppServerEngine::isOpen() const
{
    return d->db.isOpen();
}

ServerDb &AppServerEngine::db()
{
    return d->db;
}

QStringList AppServerEngine::operations() const
{
    QStringList names = d->ops.keys();
    std::sort(names.begin(), names.end());
    return names;
}

LoginResult AppServerEngine::login(const QString &login, const QString &password)
{
    LoginResult r;
    r.errorText = Texts::loginFailed();
    if (!d->db.isOpen()) {
        r.errorText = Texts::databaseError(QStringLiteral("not open"));
        return r;
    }
    int id = 0;
    QString hash;
    bool enabled = false;
    try {
        QSqlQuery q = d->db.exec(QStringLiteral("SELECT l_id, vc_pwhash, l_enabled FROM t_operator WHERE vc_login = ?"), {login});
        if (q.next()) {
            id = q.value(0).toInt();
            hash = q.value(1).toString();
            enabled = q.value(2).toInt() != 0;
        }
    } catch (const DbError &e) {
        r.errorText = Texts::databaseError(QString::fromUtf8(e.what()));
        return r;
    }
    bool good = false;
    try {
        if (id == 0) {
            if (d->dummyHash.isEmpty())
                d->dummyHash = hashPassword(generatePassword(16));
            verifyPassword(d->dummyHash, password);
        } else {
            good = verifyPassword(hash, password) && enabled;
        }
    } catch (const std::exception &) {
        good = false;
    }
    d->auditAlone(good ? id : 0, QStringLiteral("LOGIN"), login, good ? QStringLiteral("OK") : Texts::loginFailed());
    if (good) {
        r.ok = true;
        r.operatorId = id;
        r.errorText.clear();
    }
    return r;
}

ServerReply AppServerEngine::call(int operatorId, const QString &operation, const QString &parameter)
{
    ServerReply reply;
    ServerDb &db = d->db;
    if (!db.isOpen()) {
        reply.errorText = Texts::databaseError(QStringLiteral("not open"));
        return reply;
    }
    const auto it = d->ops.constFind(operation);
    if (it == d->ops.constEnd()) {
        reply.errorText = Texts::unknownOperation(operation);
        return reply;
    }
    const OpEntry entry = *it;
    QString failure;
    try {
        db.begin();
        QSqlQuery q = db.exec(QStringLiteral("SELECT l_enabled FROM t_operator WHERE l_id = ?"), {operatorId});
        if (!q.next() || q.value(0).toInt() == 0)
            throw ServiceError(Texts::notLoggedIn());
        q = QSqlQuery();
        const ServiceParams params = ServiceParams::parse(parameter);
        OpContext ctx(db, operatorId, operation);
        entry.handler(ctx, params, reply);
        db.commit();
        return reply;
    } catch (const ServiceError &e) {
        failure = e.text();
    } catch (const DbError &e) {
        failure = Texts::databaseError(QString::fromUtf8(e.what()));
    } catch (const std::overflow_error &) {
        failure = Texts::overflow();
    } catch (const std::exception &e) {
        failure = Texts::databaseError(QString::fromUtf8(e.what()));
    }
    db.rollback();
    reply = ServerReply();
    reply.result = -1;
    reply.errorText = failure;
    if (entry.changes)
        d->auditAlone(operatorId, operation, parameter.left(1000), failure);
    return reply;
}
