#pragma once
// What generating reads for a batch of records, and the checks it applies to each, shared by
// the generation and its preview so that the two refuse and compute alike. Read with a few
// set-based statements (each prepared once per connection, the same for any number of
// records); `lock` takes the row locks a generation needs and keeps the rows whole for its
// audit (a preview runs read-only and audits nothing).
#include "PostingPlan.h"
#include "ReclassRecord.h"
#include <QHash>
#include <QJsonObject>
#include <QSet>

struct BatchRecord
{
    ArclsRecord rec;
    QJsonObject row;   // the whole row, for the audit (when locked)
};

struct BatchHolding
{
    int id = 0;
    PostingPlan::Holding amounts;
    QString fl;
    QJsonObject row;   // the whole row, for the audit (when locked)
};

// The security or counterparty entry a record names and its quotation of the date, or the
// latest before it.
struct BatchQuote
{
    bool found = false;
    PostingPlan::Quote quote;
};

struct PostingBatch
{
    QHash<int, BatchRecord> records;     // by record id
    QHash<int, BatchHolding> holdings;   // by record id
    QHash<int, BatchQuote> quotes;       // by record id
    QDate date, business;
    int maxPriceAgeDays = 0;
    bool verify = false;
};

// The posting date of `sdate` (a day number); a value out of range is refused for the call.
QDate postingDateParam(const ServiceParams &p);

// The records of the batch; their holdings by record id.
QHash<int, BatchRecord> loadBatchRecords(OpContext &ctx, const QList<int> &ids, bool lock);
QHash<int, BatchHolding> loadBatchHoldings(OpContext &ctx, const QList<int> &ids, bool lock);

// With `lock`, the records first, in id order, then their holdings in holding id order: two
// batches that share records wait for each other instead of deadlocking. SQLite's write
// transaction holds the whole database already.
PostingBatch loadPostingBatch(OpContext &ctx, const QList<int> &ids, const QDate &date, bool lock);

struct PlannedRecord
{
    const BatchRecord *record = nullptr;
    const BatchHolding *holding = nullptr;
    const BatchQuote *quote = nullptr;
    PostingPlan::Posting plan;
};

// The checks of one record in generate's order, then its plan. A refusal throws ServiceError
// with the text generate answers. `posted`: the holdings moved by the batch's earlier records.
PlannedRecord planRecord(OpContext &ctx, const PostingBatch &batch, int id, const QSet<int> &posted);
