#include "FilterExpression.h"

#include <QDate>
#include <QRegularExpression>
#include <stdexcept>
#include <vector>

namespace {
enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like, NotLike };

enum class TokKind { Ident, Number, String, Date, Op, LParen, RParen, End };
struct Token
{
    TokKind kind;
    QString text;
};

[[noreturn]] void fail(const QString &msg)
{
    throw std::invalid_argument(msg.toStdString());
}

std::vector<Token> tokenize(const QString &s)
{
    std::vector<Token> out;
    qsizetype i = 0;
    const qsizetype n = s.size();
    while (i < n) {
        const QChar c = s[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c == u'(') { out.push_back({TokKind::LParen, {}}); ++i; continue; }
        if (c == u')') { out.push_back({TokKind::RParen, {}}); ++i; continue; }
        if (c == u'\'') {
            QString v;
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == u'\'') {
                    if (i + 1 < n && s[i + 1] == u'\'') {
                        v += u'\'';
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                v += s[i++];
            }
            if (!closed)
                fail(QStringLiteral("筛选条件中的文字缺少结束引号"));
            out.push_back({TokKind::String, v});
            continue;
        }
        if (c == u'#') {
            const qsizetype end = s.indexOf(u'#', i + 1);
            if (end < 0)
                fail(QStringLiteral("筛选条件中的日期缺少结束符 #"));
            out.push_back({TokKind::Date, s.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i + 1);
            if (end < 0)
                fail(QStringLiteral("筛选条件中的字段名缺少 ]"));
            out.push_back({TokKind::Ident, s.mid(i + 1, end - i - 1)});
            i = end + 1;
            continue;
        }
        if (c == u'<' || c == u'>' || c == u'=') {
            QString op(c);
            if (i + 1 < n && ((c == u'<' && (s[i + 1] == u'>' || s[i + 1] == u'=')) || (c == u'>' && s[i + 1] == u'=')))
                op += s[++i];
            ++i;
            out.push_back({TokKind::Op, op});
            continue;
        }
        if (c.isDigit() || ((c == u'-' || c == u'+' || c == u'.') && i + 1 < n && (s[i + 1].isDigit() || s[i + 1] == u'.'))) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isDigit() || s[j] == u'.' || s[j] == u'e' || s[j] == u'E'
                             || ((s[j] == u'-' || s[j] == u'+') && (s[j - 1] == u'e' || s[j - 1] == u'E'))))
                ++j;
            out.push_back({TokKind::Number, s.mid(i, j - i)});
            i = j;
            continue;
        }
        if (c.isLetter() || c == u'_' || c.unicode() > 127) {
            qsizetype j = i + 1;
            while (j < n && (s[j].isLetterOrNumber() || s[j] == u'_' || s[j].unicode() > 127))
                ++j;
            out.push_back({TokKind::Ident, s.mid(i, j - i)});
            i = j;
            continue;
        }
        fail(QStringLiteral("筛选条件中有无法识别的字符“%1”").arg(c));
    }
    out.push_back({TokKind::End, {}});
    return out;
}

bool isNumericField(FieldType t)
{
    return t == FieldType::SmallInt || t == FieldType::Integer || t == FieldType::BigInt
           || t == FieldType::Float || t == FieldType::BCD;
}

// [+-]digits[.digits], blanks around: what a user means as a number even when quoted.
bool looksNumeric(QStringView s)
{
    s = s.trimmed();
    qsizetype i = 0;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-'))
        ++i;
    bool digit = false, point = false;
    for (; i < s.size(); ++i) {
        if (s[i] >= u'0' && s[i] <= u'9')
            digit = true;
        else if (s[i] == u'.' && !point)
            point = true;
        else
            return false;
    }
    return digit;
}

bool isWord(const Token &t, const char *w)
{
    return t.kind == TokKind::Ident && t.text.compare(QLatin1String(w), Qt::CaseInsensitive) == 0;
}

// LIKE: '%' matches any run; everything else literally, ignoring case.
bool likeMatch(const QString &value, const QString &pattern)
{
    const QStringList parts = pattern.split(u'%');
    if (parts.size() == 1)
        return value.compare(pattern, Qt::CaseInsensitive) == 0;
    qsizetype pos = 0;
    for (int i = 0; i < parts.size(); ++i) {
        const QString &p = parts[i];
        if (p.isEmpty())
            continue;
        if (i == 0) {
            if (!value.startsWith(p, Qt::CaseInsensitive))
                return false;
            pos = p.size();
        } else if (i == parts.size() - 1) {
            if (value.size() - pos < p.size() || !value.endsWith(p, Qt::CaseInsensitive))
                return false;
            pos = value.size();
        } else {
            const qsizetype at = value.indexOf(p, pos, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            pos = at + p.size();
        }
    }
    return true;
}
} // namespace

struct FilterExpression::Node
{
    enum Kind { And, Or, Not, Cmp, IsNull } kind = Cmp;
    // And/Or: every operand of one chain, flat, so a long chain costs no recursion depth.
    // Not: the one operand.
    std::vector<std::unique_ptr<Node>> args;
    int col = -1;
    Op op = Op::Eq;
    QVariant literal;       // converted to the field type; for LIKE the pattern text
    bool negate = false;    // IsNull: IS NOT NULL
};

namespace {
class Parser
{
public:
    Parser(std::vector<Token> toks, const RecordSet &rs) : m_t(std::move(toks)), m_rs(rs) {}

    std::unique_ptr<FilterExpression::Node> parseAll()
    {
        auto n = parseOr();
        if (m_t[m_i].kind != TokKind::End)
            fail(QStringLiteral("筛选条件格式错误：多余的内容“%1”").arg(m_t[m_i].text));
        return n;
    }

private:
    using Node = FilterExpression::Node;
    std::unique_ptr<Node> parseOr() { return parseChain(Node::Or, "or"); }
    std::unique_ptr<Node> parseAnd() { return parseChain(Node::And, "and"); }
    std::unique_ptr<Node> parseChain(Node::Kind kind, const char *word)
    {
        auto first = kind == Node::Or ? parseAnd() : parseFactor();
        if (!isWord(m_t[m_i], word))
            return first;
        auto n = std::make_unique<Node>();
        n->kind = kind;
        n->args.push_back(std::move(first));
        while (isWord(m_t[m_i], word)) {
            ++m_i;
            n->args.push_back(kind == Node::Or ? parseAnd() : parseFactor());
        }
        return n;
    }
    std::unique_ptr<Node> parseFactor()
    {
        if (++m_depth > 200)
            fail(QStringLiteral("筛选条件嵌套过深"));
        std::unique_ptr<Node> r;
        if (isWord(m_t[m_i], "not")) {
            ++m_i;
            r = std::make_unique<Node>();
            r->kind = Node::Not;
            r->args.push_back(parseFactor());
        } else if (m_t[m_i].kind == TokKind::LParen) {
            ++m_i;
            r = parseOr();
            if (m_t[m_i].kind != TokKind::RParen)
                fail(QStringLiteral("筛选条件缺少右括号"));
            ++m_i;
        } else {
            r = parseComparison();
        }
        --m_depth;
        return r;
    }
    std::unique_ptr<Node> parseComparison()
    {
        if (++m_comparisons > kMaxComparisons)
            fail(QStringLiteral("筛选条件过长：最多 %1 个比较").arg(kMaxComparisons));
        const Token &f = m_t[m_i];
        if (f.kind != TokKind::Ident)
            fail(QStringLiteral("筛选条件格式错误：应为字段名"));
        const int col = m_rs.fieldIndex(f.text);
        if (col < 0)
            fail(QStringLiteral("筛选条件中的字段“%1”不存在").arg(f.text));
        ++m_i;
        auto n = std::make_unique<Node>();
        n->col = col;
        const Token &o = m_t[m_i];
        if (isWord(o, "is")) {
            ++m_i;
            n->kind = Node::IsNull;
            if (isWord(m_t[m_i], "not")) {
                n->negate = true;
                ++m_i;
            }
            if (!isWord(m_t[m_i], "null"))
                fail(QStringLiteral("筛选条件格式错误：IS 后应为 NULL"));
            ++m_i;
            return n;
        }
        bool notLike = false;
        if (isWord(o, "not") && isWord(m_t[m_i + 1], "like")) {
            notLike = true;
            ++m_i;
        }
        if (isWord(m_t[m_i], "like")) {
            ++m_i;
            const Token &v = m_t[m_i];
            if (v.kind != TokKind::String && v.kind != TokKind::Number)
                fail(QStringLiteral("筛选条件格式错误：LIKE 后应为文字"));
            n->op = notLike ? Op::NotLike : Op::Like;
            n->literal = v.text;
            ++m_i;
            return n;
        }
        if (o.kind != TokKind::Op)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”后应为比较符").arg(f.text));
        static const QHash<QString, Op> ops = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                               {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
        n->op = ops.value(o.text);
        ++m_i;
        const Token &v = m_t[m_i];
        if (isWord(v, "null")) {
            if (n->op != Op::Eq && n->op != Op::Ne)
                fail(QStringLiteral("筛选条件格式错误：NULL 只能用 = 或 <> 比较"));
            n->kind = Node::IsNull;
            n->negate = n->op == Op::Ne;
            ++m_i;
            return n;
        }
        if (v.kind != TokKind::String && v.kind != TokKind::Number && v.kind != TokKind::Date)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”的比较值缺失").arg(f.text));
        const FieldDef &def = m_rs.field(col);
        QVariant lit;
        if (def.type == FieldType::BCD && v.kind == TokKind::Number) {
            // Compare with the literal as written, not rounded to the field's scale.
            auto d = Decimal::parse(v.text);
            if (!d)
                fail(QStringLiteral("筛选条件中的值“%1”不适用于字段“%2”").arg(v.text, def.name));
            lit = QVariant::fromValue(*d);
        } else if (!convertToFieldType(v.text, def, lit) || lit.isNull()) {
            // A text that does not fit the field compares as text; a number, quoted or not,
            // that a numeric field cannot hold is refused rather than compared as text.
            if (def.type != FieldType::String
                && (v.kind == TokKind::Number || (isNumericField(def.type) && looksNumeric(v.text))))
                fail(QStringLiteral("筛选条件中的值“%1”不适用于字段“%2”").arg(v.text, def.name));
            lit = v.text;
        }
        n->literal = lit;
        ++m_i;
        return n;
    }

    static constexpr int kMaxComparisons = 10000;
    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
    int m_comparisons = 0;
    const RecordSet &m_rs;
};

bool eval(const FilterExpression::Node &n, const RecordSet &rs, int row)
{
    using Node = FilterExpression::Node;
    switch (n.kind) {
    case Node::And:
        for (const auto &a : n.args)
            if (!eval(*a, rs, row))
                return false;
        return true;
    case Node::Or:
        for (const auto &a : n.args)
            if (eval(*a, rs, row))
                return true;
        return false;
    case Node::Not: return !eval(*n.args.front(), rs, row);
    case Node::IsNull: {
        const bool isNull = rs.value(row, n.col).isNull();
        return n.negate ? !isNull : isNull;
    }
    case Node::Cmp: break;
    }
    const QVariant &v = rs.value(row, n.col);
    if (n.op == Op::Like || n.op == Op::NotLike) {
        if (v.isNull())
            return n.op == Op::NotLike;
        const bool m = likeMatch(valueToText(v), n.literal.toString());
        return n.op == Op::Like ? m : !m;
    }
    if (v.isNull())
        return n.op == Op::Ne;
    const int c = compareValues(v, n.literal, true);
    switch (n.op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
    default: return false;
    }
}
} // namespace

FilterExpression::~FilterExpression() = default;

std::shared_ptr<FilterExpression> FilterExpression::parse(const QString &text, const RecordSet &rs)
{
    Parser p(tokenize(text), rs);
    std::shared_ptr<FilterExpression> f(new FilterExpression);
    f->m_root = p.parseAll();
    return f;
}

bool FilterExpression::matches(const RecordSet &rs, int rowId) const
{
    return eval(*m_root, rs, rowId);
}
