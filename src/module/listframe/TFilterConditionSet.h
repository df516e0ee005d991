#pragma once
// Client-side filtering of a list: the comparison of one field text with one condition value
// (MatchCondition), the codes of a lookup column whose texts satisfy a condition
// (MatchLookupCodes), and a set of conditions applied to a data set in one pass
// (TFilterConditionSet). No widgets: the filter dialog only collects what the user chose.
//
// Operator codes: "99" (or anything that is not a number, or an unknown number) no condition,
// "0" equal, "1" not equal, "2" begins with, "3" ends with, "4" contains, "5" does not contain
// (all as case-sensitive texts after trimming both), "6" greater and "7" less as numbers (a
// text that is not a number makes them false). Date texts lose every "-" first, so dates
// compare as digit strings.
#include "qyarcls_export.h"
#include "RecordSet.h"
#include <QSet>
#include <QString>
#include <QStringList>
#include <vector>

class TADODataSet;
class TDBGridEh;

namespace FilterKind {
inline const QString Number = QStringLiteral("number");
inline const QString Date = QStringLiteral("date");
inline const QString String = QStringLiteral("string");
}

namespace FilterOp {
inline constexpr int None = 99;
inline constexpr int Equal = 0;
inline constexpr int NotEqual = 1;
inline constexpr int BeginsWith = 2;
inline constexpr int EndsWith = 3;
inline constexpr int Contains = 4;
inline constexpr int NotContains = 5;
inline constexpr int Greater = 6;
inline constexpr int Less = 7;
// The operator text read as a number; 99 when it is not one.
QYARCLS_EXPORT int fromText(const QString &op);
}

QYARCLS_EXPORT bool MatchCondition(const QString &value, const QString &fieldText, const QString &op, bool isDate);

// The codes (in list order, each followed by ";") whose lookup text satisfies the condition.
QYARCLS_EXPORT QString MatchLookupCodes(const QStringList &codes, const QStringList &texts, const QString &op,
                                        const QString &value);
// The same for the column at columnIndex of the grid; empty for a column without lookup.
QYARCLS_EXPORT QString MatchLookupCodes(TDBGridEh *grid, int columnIndex, const QString &op, const QString &value);
// Whether code is one of the ";"-terminated items of a code list, as a whole item: "1" is in
// "11;1;", "21" is not.
QYARCLS_EXPORT bool CodeListed(const QString &codeList, const QString &code);

// The text a condition compares a field value with: the value as text, a date-time at
// midnight as its date alone (as a date field shows it).
QYARCLS_EXPORT QString FilterFieldText(const QVariant &value);

class QYARCLS_EXPORT TFilterConditionSet
{
public:
    // A condition on record-set column `column`: its field text against value.
    void addCondition(int column, const QString &op, const QString &value, bool isDate);
    // A condition on a lookup column: the record passes when its code is one of the codes
    // whose text satisfies the condition. With no condition (operator 99) every record passes.
    void addLookupCondition(int column, const QString &op, const QString &value, const QStringList &codes,
                            const QStringList &texts);
    int count() const { return int(m_conditions.size()); }
    void clear() { m_conditions.clear(); }

    // Every condition holds for the row (the first that fails decides).
    bool matches(const RecordSet &rs, int rowId) const;
    // Row ids of the data set's records that fail, from its last record to its first.
    std::vector<int> failingRows(const TADODataSet &ds) const;
    // Deletes the failing records from the data set's record set in one pass; the number deleted.
    int apply(TADODataSet &ds) const;

private:
    struct Condition
    {
        int column = -1;
        int op = FilterOp::None;
        bool isDate = false;
        bool lookup = false;
        QString value;          // trimmed, without "-" for dates
        bool valueIsNumber = false;
        double number = 0;
        QSet<QString> codes;    // lookup: the collected codes
    };
    static bool test(const Condition &c, const QVariant &v);
    std::vector<Condition> m_conditions;
};
