#pragma once
// A parsed data-set filter: comparisons of fields with literals joined by AND, OR, NOT and
// parentheses. Literals are converted to the field's type once, at parse time.
#include "qydata_export.h"
#include "RecordSet.h"
#include <QString>
#include <memory>

class QYDATA_EXPORT FilterExpression
{
public:
    struct Node;
    // Throws std::invalid_argument with a readable message for bad text or unknown fields.
    static std::shared_ptr<FilterExpression> parse(const QString &text, const RecordSet &rs);
    ~FilterExpression();
    bool matches(const RecordSet &rs, int rowId) const;

private:
    FilterExpression() = default;
    std::unique_ptr<Node> m_root;
};
