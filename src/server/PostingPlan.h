#pragma once
// The reclassification's arithmetic, apart from the database: a holding at amortised cost, its
// quotation and the posting date in; the journal lines, the holding after the move and the
// gain or loss out. Rolling back: the entry's lines in, their mirror images out. Generating,
// rolling back and a preview of the posting all run the same plan; the callers read and write
// the rows and check the records (rights, workflow, which holding a record names).
//
// Money is exact (Decimal), two decimals: the fair value is the price times the quantity
// rounded once, half away from zero, or the stored market value rounded so. A refusal (no
// price, a stale or zero one, a date after the business date, an amount out of range, a
// holding changed since it was posted) is a value with the operator's text; nothing throws.
#include "qyappserver_export.h"
#include "Decimal.h"
#include "ValuationBasis.h"
#include <QDate>
#include <QList>
#include <QString>

// The accounts the reclassification posts to.
namespace PostingChart {
struct Account
{
    const char *code;
    const char *name;   // UTF-8
    QString codeText() const { return QString::fromLatin1(code); }
    QString nameText() const { return QString::fromUtf8(name); }
};
// Debits: the asset at fair value and the released loss allowance.
inline constexpr Account FairValueCost{"1101.01", "交易性金融资产-成本"};
inline constexpr Account LossAllowance{"1502", "债权投资减值准备"};
// Credits: the asset at amortised cost, its cost and its interest adjustment.
inline constexpr Account AmortisedCost{"1501.01", "债权投资-成本"};
inline constexpr Account InterestAdjustment{"1501.02", "债权投资-利息调整"};
// The difference, a gain (credit) or a loss (debit) in profit or loss.
inline constexpr Account FairValueChange{"6101", "公允价值变动损益"};
}

namespace PostingPlan {

enum class Refusal {
    None,
    FutureDate,       // the posting date is after the business date
    NoPrice,          // no quotation on or before the date
    StalePrice,       // the latest quotation is older than the limit
    ZeroPrice,        // the price (or market value) used is zero or negative
    Overflow,         // an amount does not fit
    HoldingChanged,   // roll back: the holding is no longer as the posting left it
};

struct Holding
{
    Decimal quantity, cost, interestAdjustment, allowance;
    ValuationBasis basis = ValuationBasis::Prices;
};

// The quotation of the posting date, or the latest before it.
struct Quote
{
    QString code, name;       // the security's (or counterparty entry's) code and name
    bool priced = false;      // false: none on or before the date
    QDate date;
    Decimal price, marketValue;
};

struct Line
{
    QString code, name;
    Decimal debit, credit;    // one of them zero (0.00)
    QString memo;
};

struct Generation
{
    int record = 0;           // the record posted, for the texts
    Holding holding;          // as it stands, at amortised cost
    Quote quote;
    QDate date;               // the posting date
    QDate businessDate;       // nothing is posted after it
    int maxPriceAgeDays = 0;  // the quotation may be this many days older than the date
};

struct Posting
{
    Refusal refusal = Refusal::None;
    QString refusalText;
    Decimal amortised;        // cost + interest adjustment - allowance
    Decimal price;            // the price used, or the market value by that basis
    Decimal fair;             // the holding's fair value, its cost after the move
    Decimal gain;             // fair - amortised; a loss below zero
    Holding after;            // the holding at fair value: cost = fair, no adjustment, no allowance
    QList<Line> lines;        // debits, then credits, one per amount that is not zero
    bool ok() const { return refusal == Refusal::None; }
};

// The posting date against the business date: the first check of a whole batch.
QYAPPSERVER_EXPORT Refusal checkDate(const QDate &date, const QDate &businessDate, QString *text);
QYAPPSERVER_EXPORT Posting generate(const Generation &in);

// A line of the entry being reversed.
struct PostedLine
{
    int id = 0;               // what the reversing line refers to
    int number = 0;           // its line number in the entry
    Line line;
};

struct Undo
{
    int record = 0;
    Holding holding;          // as it stands now
    QDate posted;             // the entry's date
    Decimal fair;             // the entry's fair value: the holding's cost as the posting left it
    QList<PostedLine> lines;  // the entry's own lines
    QDate businessDate;
};

struct ReversingLine
{
    int number = 0;           // after the entry's last line
    int reverses = 0;         // the id of the line it mirrors
    Line line;                // same account, the sides swapped, "冲销 " before the memo
};

struct Reversal
{
    Refusal refusal = Refusal::None;
    QString refusalText;
    QDate date;               // the business date, or the entry's date when that is later
    QList<ReversingLine> lines;
    bool ok() const { return refusal == Refusal::None; }
};

QYAPPSERVER_EXPORT Reversal reverse(const Undo &in);

}
