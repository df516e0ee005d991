#pragma once
// What an operation handler works with: the database, the operator, and the checks that
// every handler applies the same way (book visibility and rights, the verification setting).
#include "AppServerEngine.h"
#include "RightBits.h"
#include "ServerDb.h"
#include "ServiceParams.h"
#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

class OpContext
{
public:
    OpContext(ServerDb &database, int operatorId, QString operationName, QDateTime time = QDateTime::currentDateTime())
        : db(database), op(operatorId), operation(std::move(operationName)), at(std::move(time)) {}

    ServerDb &db;
    const int op;
    const QString operation;
    const QDateTime at;   // the time of the call
    // The audit log's signed checkpoints and the public key they verify with, where the
    // server knows them (empty otherwise).
    QString checkpointPath, publicKeyPath;

    // The operator's rights bits on a book; nullopt when he may not see it at all.
    std::optional<RightBits> rights(int book);
    void requireVisible(int book);
    void requireRight(int book, RightBit bit);
    QList<int> visibleBooks();
    // Book ids of a selector value: every id must be a number; empty means all visible books.
    // Ids the operator may not see are dropped, or refused when `strict`.
    QList<int> books(const QString &attr, const QString &value, bool strict);
    // Exactly one book id.
    int singleBook(const QString &attr, const QString &value);

    QString accountParam(int book, const QString &key, const QString &fallback);
    // "FHSZ_ARCLSSZ" of book 0, default 3: verification is on when it is not 3.
    bool verificationOn();

    // The business date: the server setting, else the date of the call.
    QDate businessDate();
    int settingInt(const char *key, int fallback);

    // Maker-checker history: who created or changed a record since it was last verified.
    void noteMaker(int record);
    bool isMaker(int record);
    void clearMakers(int record);

    // One audit row: the operation, the record it concerns, the outcome, the fields before
    // and after (empty objects where there is no such state). Throws when it cannot be
    // written, so the change fails with it.
    void audit(const QString &record, const QString &outcome,
               const QJsonObject &before = {}, const QJsonObject &after = {});
    // Audit rows of a batch, in order, written together (the chain's head once).
    struct AuditRow
    {
        QString record, outcome;
        QJsonObject before, after;
    };
    void audit(const QList<AuditRow> &rows);
    // The whole row of `table` with this l_id, every column as text (null as JSON null).
    QJsonObject rowJson(const char *table, int id);
    QJsonObject rowJson(const QString &sqlSelect, const QVariantList &binds);
    // The current row of a cursor in the same form, from column `first` on (the columns of
    // `fields`, the cursor's record() taken once for all its rows).
    static QJsonObject rowJson(const QSqlRecord &fields, const ServerDb::Cursor &q, int first = 0);

    // The time of the call as stored text.
    QString now() const;

    // The rights as the caller read them already (with the operator's own row), so that
    // rights() reads nothing more.
    void setRights(QHash<int, int> rights)
    {
        m_rights = std::move(rights);
        m_rightsLoaded = true;
    }

private:
    QHash<int, int> m_rights;
    bool m_rightsLoaded = false;
    std::optional<bool> m_verify;
    void loadRights();
};

using OpHandler = void (*)(OpContext &, const ServiceParams &, ServerReply &);
struct OpEntry
{
    OpHandler handler;
    bool changes;   // changing operations are audited, refusals included
};

void registerReclassOps(QHash<QString, OpEntry> &ops);
void registerPostingOps(QHash<QString, OpEntry> &ops);
void registerPreviewOps(QHash<QString, OpEntry> &ops);
void registerPriceOps(QHash<QString, OpEntry> &ops);
void registerReferenceOps(QHash<QString, OpEntry> &ops);
void registerHistoryOps(QHash<QString, OpEntry> &ops);

// A record set with the given fields, for answers.
RecordSet::Ptr makeRecordSet(std::initializer_list<FieldDef> fields);
