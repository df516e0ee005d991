#pragma once
// The rules of the record actions as one table: which right an action needs, and which
// reclassification status and verification state a record must have, with and without the
// verification workflow. The module window's record action gate evaluates it record by
// record; the server's checks are tested against the same cases. No widgets here.
//
// A record whose status or state is missing (null, or not a whole number) meets no condition
// on that field; "VC_LLR" missing means nobody may verify the record.
#include "RecordAction.h"
#include "RightBits.h"
#include "qyarcls_export.h"
#include "RecordSet.h"
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <optional>

namespace RecordActionRules {

// A condition on a whole-number field.
enum class Cond : quint8 {
    Any,          // nothing asked (the field may be missing)
    NotDone,      // status != 2
    Done,         // status == 2
    NotVerified,  // state != 1
    Verified,     // state == 1
    NotUnverified,// state != 0
    Unverified,   // state == 0
    InOneToThree, // 1 <= status <= 3
};

struct Rule
{
    RecordAction action;
    RightBits right;         // rights bit needed; none when empty
    Cond status;             // on "L_CFLZT", always
    Cond statusVerify;       // on "L_CFLZT", with verification on
    Cond stateVerify;        // on "state", with verification on, one record
    Cond stateVerifySeveral; // on "state", with verification on, several records
    bool otherMaker;         // "VC_LLR" present and not the current operator
    bool verificationOnly;   // refused with verification off
    bool anyWithoutVerify;   // with verification off nothing is asked (copy)
};

// The rule of an action (every action has one).
QYARCLS_EXPORT const Rule &RuleOf(RecordAction action);

// One record as the gate reads it.
struct Record
{
    int rights = 0;                 // the operator's rights bits for the record
    std::optional<int> status;      // "L_CFLZT"
    std::optional<int> state;       // "state"
    std::optional<QString> changedBy; // "VC_LLR"
};

// Whether rule allows the record; currentUser is the decimal text of the operator's id.
QYARCLS_EXPORT bool Allows(const Rule &rule, const Record &record, bool verification, bool several,
                           const QString &currentUser);
// The same by action.
QYARCLS_EXPORT bool Allows(RecordAction action, const Record &record, bool verification, bool several,
                           const QString &currentUser);

// A field value as a whole number; empty for null or another text.
QYARCLS_EXPORT std::optional<int> wholeNumber(const QVariant &v);

// The gate over a record set (the data set's record set, read through a read-only clone
// indexed by the key fields): the selected ids in order, each located by key and checked.
// Answers the batch answer: null when none is allowed, else {K, id1, ..., idK, null...} with
// N + 1 elements (N = selected.size()). keyFields are joined by ","; rightsOf gives the rights
// of a record from its book id (null when the record set has no "L_ZTBH"). An id that cannot
// be located is refused.
QYARCLS_EXPORT QVariant GateSelection(const RecordSet::Ptr &rs, const QString &keyFields, const QVariantList &selected,
                                      RecordAction action, bool verification, const QString &currentUser,
                                      const std::function<int(const QVariant &bookId)> &rightsOf);

} // namespace RecordActionRules
