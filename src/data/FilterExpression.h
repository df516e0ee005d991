#pragma once
// A parsed data-set filter: comparisons of fields with literals joined by AND, OR, NOT and
// parentheses. Parsing compiles it once: literals are converted to the field's type, LIKE
// patterns are split into their pieces, and each comparison reads its column by position and
// compares typed values (whole numbers as integers, decimals exactly, dates and date-times as
// day numbers), so matching a row converts nothing to text.
// Limits: at most 10,000 comparisons and 200 levels of parentheses or NOT; AND and OR chains
// are flat, so their length costs no recursion.
#include "qydata_export.h"
#include "RecordSet.h"
#include <QString>
#include <memory>
#include <vector>

class QYDATA_EXPORT FilterExpression
{
public:
    struct Program;
    // Throws std::invalid_argument with a readable message for bad text or unknown fields.
    static std::shared_ptr<FilterExpression> parse(const QString &text, const RecordSet &rs);
    ~FilterExpression();
    // rs must have the fields of the record set the filter was parsed against.
    bool matches(const RecordSet &rs, int rowId) const;
    // Keeps in rowIds, in their order, only the rows that match: what matches() says row by
    // row, with each comparison run as one loop over the rows still in question when the ids
    // ascend (a data set's rows before sorting).
    void filterRows(const RecordSet &rs, std::vector<int> &rowIds) const;

private:
    FilterExpression();
    std::unique_ptr<Program> m_prog;
};
