#pragma once
// A reclassification record's history, read from the audit log: every change, verification,
// generation and roll-back of the record, and every refused attempt at one, oldest first.
//
// The answer is one record set in two kinds of rows (L_KIND):
//   1  an event (L_EVENT = the audit row's l_id): VC_TIME, L_OPERATOR and VC_OPERATOR (the
//      name), VC_OPERATION and VC_ACTION (新建, 修改, 删除, 复核, 取消复核, 生成重分类, 回退),
//      L_REFUSED 1 with the server's text in VC_SUMMARY for a refused attempt, else VC_SUMMARY
//      the changes in one line; a generation or roll-back names its journal entry (L_ENTRY,
//      D_POSTED, D_AMORTISED, D_FAIR, D_GAIN);
//   2  a field that the event before it changed: VC_FIELD (the column), VC_FIELDNAME,
//      VC_BEFORE and VC_AFTER as display texts (the book's name, the security's code and name,
//      the classification, status and state texts, the operator's name), and the stored
//      values in VC_BEFORE_CODE and VC_AFTER_CODE.
// The rows are found through the index on the audit rows by record, so one record's history
// costs the same whatever the size of the log. Only the row columns are read; the chain's
// hashes are not this reader's business.
//
// A refused call that named records (ItemID, or the ids of idstr) is audited with a row under
// each record's id, its parameter (the first 1,000 characters) kept as {"param": ...} in the
// row's fields after, so a batch refused because of one record shows in the history of each.
#include "qyappserver_export.h"
#include "RecordSet.h"
#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class ServerDb;

namespace RecordHistory {
inline constexpr int EventRow = 1;
inline constexpr int FieldRow = 2;
}

struct HistoryAnswer
{
    RecordSet::Ptr rows;
    int events = 0;
    QString refusal;   // set, and rows null, when the record cannot be read
};

// `visible` tells whether the reader may see a book; the history is readable only when he may
// see every book the record has been in (its fields there are part of it). Null for an
// administrator. A record without a row or an event is refused like one out of sight.
// Throws DbError.
QYAPPSERVER_EXPORT HistoryAnswer recordHistory(ServerDb &db, int record, const std::function<bool(int)> &visible);

// The operations whose audit rows concern one reclassification record.
QYAPPSERVER_EXPORT const QStringList &recordOperations();

// The statement that reads a record's audit rows (the record's id as text bound), for a look
// at its plan.
QYAPPSERVER_EXPORT QString recordHistoryStatement();

// One row of the audit log as stored, for an administrator's reading.
struct AuditLogRow
{
    qint64 id = 0;
    QString time, login, operation, record, outcome, before, after;
};
// The log's rows written on or after `since` (their stored local time), of the operator with
// that log-in when it is not empty, in order. False with a text for an unknown log-in.
// Throws DbError.
QYAPPSERVER_EXPORT bool readAuditLog(ServerDb &db, const QDate &since, const QString &login,
                                     const std::function<void(const AuditLogRow &)> &row, QString *error);

// The records a refused call named (ItemID, or the ids of idstr), for its audit rows: one row
// under each; empty when it named none, or none readably.
class ServiceParams;
QList<int> refusedRecordsOf(const QString &operation, const ServiceParams &params);
