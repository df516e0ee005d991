/*
 * Decides which selected records an action may be applied to, by checking each one against a
 * constant table of rules. GateSelection fetches the action's rule once, then locates each
 * selected id in an indexed clone, gathers its rights, status, state and last changer into a
 * Record and passes that to Allows. Allows combines the rule's conditions, leaving each single
 * field test to meets. The table is indexed by the action's number, so its row order must follow
 * the RecordAction enumeration, which is checked while compiling.
 */
#include "RecordActionRules.h"
#include "TpsADOData.h"
#include <iterator>

namespace RecordActionRules {

namespace {

// The whole rule set. Copy asks nothing with verification off; with it on, a status of 1 to 3.
constexpr Rule Rules[] = {
    // action                 right              status         statusVerify        stateVerify          stateVerifySeveral   other  vOnly  anyOff
    {RecordAction::Edit,      RightBit::Edit,    Cond::NotDone, Cond::Any,          Cond::NotVerified,   Cond::NotVerified,   false, false, false},
    {RecordAction::Delete,    RightBit::Delete,  Cond::NotDone, Cond::Any,          Cond::NotVerified,   Cond::NotVerified,   false, false, false},
    {RecordAction::Generate,  RightBit::Edit,    Cond::NotDone, Cond::Any,          Cond::Verified,      Cond::Verified,      false, false, false},
    {RecordAction::RollBack,  RightBit::Edit,    Cond::Done,    Cond::Any,          Cond::Verified,      Cond::Verified,      false, false, false},
    {RecordAction::Undo,      RightBit::Undo,    Cond::NotDone, Cond::Any,          Cond::NotUnverified, Cond::NotUnverified, false, true,  false},
    {RecordAction::Verify,    RightBit::Verify,  Cond::NotDone, Cond::Any,          Cond::NotVerified,   Cond::Unverified,    true,  true,  false},
    {RecordAction::Copy,      RightBits(),       Cond::Any,     Cond::InOneToThree, Cond::Any,           Cond::Any,           false, false, true},
};

// One rule per action, in the enumeration's order, so RuleOf is an index.
constexpr bool everyActionInOrder()
{
    int i = 0;
    for (const Rule &r : Rules)
        if (int(r.action) != i++)
            return false;
    return i == int(RecordAction::Copy) + 1;
}
// Adding, removing or reordering a RecordAction without the matching row stops the build here;
// otherwise RuleOf would silently return another action's rule.
static_assert(everyActionInOrder(), "Rules holds one rule per RecordAction, in its order");

bool meets(Cond c, const std::optional<int> &v)
{
    // Must come before the test for a missing value, because Any also accepts a field that has
    // none.
    if (c == Cond::Any)
        return true;
    if (!v)
        return false;
    switch (c) {
    case Cond::Any: return true;
    case Cond::NotDone: return *v != 2;
    case Cond::Done: return *v == 2;
    case Cond::NotVerified: return *v != 1;
    case Cond::Verified: return *v == 1;
    case Cond::NotUnverified: return *v != 0;
    case Cond::Unverified: return *v == 0;
    case Cond::InOneToThree: return *v >= 1 && *v <= 3;
    }
    return false;
}

} // namespace

const Rule &RuleOf(RecordAction action)
{
    return Rules[int(action)];
}

std::optional<int> wholeNumber(const QVariant &v)
{
    // Tested first because a null variant that still carries a type can convert to 0, which would
    // read as a real state and satisfy Unverified.
    if (v.isNull())
        return std::nullopt;
    bool ok = false;
    const int n = v.toInt(&ok);
    if (!ok)
        return std::nullopt;
    return n;
}

// Every test can only refuse, except the early acceptance for anyWithoutVerify. For example, Edit
// with verification on, the Edit right, status 1 and state 1 passes NotDone but fails NotVerified,
// so it is refused; with verification off the state is not looked at and it is allowed.
bool Allows(const Rule &rule, const Record &record, bool verification, bool several, const QString &currentUser)
{
    if (rule.verificationOnly && !verification)
        return false;
    if (rule.anyWithoutVerify && !verification)
        return true;
    // An empty right skips this test, so Copy depends on no rights bit.
    if (rule.right && !(rightBitsFromInt(record.rights) & rule.right))
        return false;
    if (!meets(rule.status, record.status))
        return false;
    if (rule.otherMaker && (!record.changedBy || *record.changedBy == currentUser))
        return false;
    if (verification) {
        if (!meets(rule.statusVerify, record.status))
            return false;
        if (!meets(several ? rule.stateVerifySeveral : rule.stateVerify, record.state))
            return false;
    }
    return true;
}

bool Allows(RecordAction action, const Record &record, bool verification, bool several, const QString &currentUser)
{
    return Allows(RuleOf(action), record, verification, several, currentUser);
}

QVariant GateSelection(const RecordSet::Ptr &rs, const QString &keyFields, const QVariantList &selected,
                       RecordAction action, bool verification, const QString &currentUser,
                       const std::function<int(const QVariant &bookId)> &rightsOf)
{
    if (!rs || selected.isEmpty())
        return QVariant();
    const Rule &rule = RuleOf(action);
    // A read-only clone of the record set, located by key through its index.
    TpsADOData clone;
    clone.SetRecordset(rs);
    clone.SetIndexFields(keyFields);
    const int book = clone.FieldIndex(QStringLiteral("L_ZTBH"));
    const int status = clone.FieldIndex(QStringLiteral("L_CFLZT"));
    const int state = clone.FieldIndex(QStringLiteral("state"));
    const int changedBy = clone.FieldIndex(QStringLiteral("VC_LLR"));
    // Counts the selected ids, not those found: with two selected and one not located, the
    // stricter rule still applies. Verify then refuses a state of 2, which it would accept for a
    // single record.
    const bool several = selected.size() > 1;

    QVariantList answer;
    int allowed = 0;
    for (const QVariant &id : selected) {
        if (!clone.Locate(id, 1))
            continue;
        Record r;
        r.rights = rightsOf(book >= 0 ? clone.FieldValue(book) : QVariant());
        if (status >= 0)
            r.status = wholeNumber(clone.FieldValue(status));
        if (state >= 0)
            r.state = wholeNumber(clone.FieldValue(state));
        if (changedBy >= 0) {
            const QVariant by = clone.FieldValue(changedBy);
            if (!by.isNull())
                r.changedBy = valueToText(by);
        }
        if (!Allows(rule, r, verification, several, currentUser))
            continue;
        // Built at the first allowed id, with every slot null, so unused places at the end need no
        // later filling.
        if (answer.isEmpty()) {
            answer.reserve(selected.size() + 1);
            for (int i = 0; i <= selected.size(); ++i)
                answer.append(QVariant());
        }
        // The increment comes first, keeping slot 0 free for the count. With three ids selected
        // and the second refused, the result is {2, first, third, null}.
        answer[++allowed] = id;
    }
    if (allowed == 0)
        return QVariant();
    answer[0] = allowed;
    return answer;
}

} // namespace RecordActionRules
