#include "FilterExpression.h"
#include "DayNumber.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QTime>
#include <algorithm>
#include <iterator>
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

// LIKE: '%' matches any run; everything else literally, ignoring case. Split once, at parse.
struct LikePattern
{
    bool wildcard = false;         // false: the whole value equals `head`
    QString head;                  // must start the value (or be the whole value)
    std::vector<QString> middle;   // found in order, each after the one before
    QString tail;                  // must end the value, after the rest

    explicit LikePattern(const QString &pattern)
    {
        const QStringList parts = pattern.split(u'%');
        wildcard = parts.size() > 1;
        head = parts.front();
        if (!wildcard)
            return;
        tail = parts.back();
        for (qsizetype i = 1; i + 1 < parts.size(); ++i)
            if (!parts[i].isEmpty())
                middle.push_back(parts[i]);
    }

    bool matches(QStringView value) const
    {
        if (!wildcard)
            return value.size() == head.size() && value.compare(head, Qt::CaseInsensitive) == 0;
        qsizetype pos = 0;
        if (!head.isEmpty()) {
            if (!value.startsWith(head, Qt::CaseInsensitive))
                return false;
            pos = head.size();
        }
        for (const QString &m : middle) {
            const qsizetype at = value.indexOf(m, pos, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            pos = at + m.size();
        }
        return tail.isEmpty() || (value.size() - pos >= tail.size() && value.endsWith(tail, Qt::CaseInsensitive));
    }
};

// Bits of the comparison results an operator accepts: less, equal, greater.
enum : quint8 { Less = 1, Equal = 2, Greater = 4 };

quint8 acceptMask(Op op)
{
    switch (op) {
    case Op::Eq: return Equal;
    case Op::Ne: return Less | Greater;
    case Op::Lt: return Less;
    case Op::Gt: return Greater;
    case Op::Le: return Less | Equal;
    case Op::Ge: return Greater | Equal;
    default: return 0;
    }
}

template <typename T>
inline int order(T a, T b)
{
    return (a > b) - (a < b);
}

inline bool accepts(quint8 mask, int c)
{
    return (mask >> (c + 1)) & 1;
}

using DayNumber::kMsPerDay;

// Day numbers counted from the calendar date alone, so no time zone enters; also defined
// for dates before or after the range the host's day numbers cover.
const qint64 kEpochJulianDay = DayNumber::epoch().toJulianDay();

inline qint64 dayOf(const QDate &d)
{
    return d.toJulianDay() - kEpochJulianDay;
}

// A date-time as milliseconds from day 0, from its date and time of day: the order
// RecordSet::msecsValue reads cells in.
inline qint64 msOf(const QDateTime &dt)
{
    return dayOf(dt.date()) * kMsPerDay + dt.time().msecsSinceStartOfDay();
}

} // namespace

namespace {
// One node of the compiled filter. Comparisons read column `col` and compare with a literal
// of the column's type; And/Or hold their operands as a run of `count` entries of the
// program's operand list from `first`, so a long chain is one loop.
struct Node
{
    enum Kind : quint8 {
        And, Or, Not, IsNull, NotNull,
        IntCmp,    // SmallInt, Integer, BigInt: num
        BoolCmp,   // num 0 or 1
        FloatCmp,  // real
        DecCmp,    // num units at `aux` scale
        MsCmp,     // Date, DateTime: num milliseconds from day 0; Time: into the day
        TextCmp,   // texts[aux], ignoring case
        AnyCmp,    // compareValues with literals[lit]
        Like,      // likes[aux] on a text column
        AnyLike,   // likes[aux] on the value as text
    };
    Kind kind = IntCmp;
    quint8 mask = 0;         // comparisons: results accepted; LIKE: 1 for NOT LIKE
    bool nullResult = false; // what a null cell gives
    int col = -1;
    int aux = 0;
    int lit = -1;            // literals[lit]: the typed literal, for the generic fallback
    int first = 0, count = 0;
    union {
        qint64 num = 0;
        double real;
    };
};
} // namespace

struct FilterExpression::Program
{
    std::vector<Node> nodes;
    std::vector<int> operands;
    std::vector<QVariant> literals;   // as converted, for comparisons through variants
    std::vector<QString> texts;
    std::vector<LikePattern> likes;
    int root = 0;
    // The root's comparisons when it is one comparison or an AND of comparisons only (the
    // usual filter), copied side by side so matching a row is one loop without recursion.
    std::vector<Node> conjunction;
    bool flat = false;

    bool eval(int index, const RecordSet &rs, int row) const;
    bool branch(const Node &n, const RecordSet &rs, int row) const;   // And, Or, Not
    bool leaf(const Node &n, const RecordSet &rs, int row) const;     // the rest
    // Keeps the rows (ascending ids) that node `index` matches.
    void select(int index, const RecordSet &rs, std::vector<int> &rows) const;
    void selectLeaf(const Node &n, const RecordSet &rs, std::vector<int> &rows) const;
};

namespace {
class Parser
{
public:
    Parser(std::vector<Token> toks, const RecordSet &rs, FilterExpression::Program &prog)
        : m_t(std::move(toks)), m_rs(rs), m_p(prog)
    {
    }

    int parseAll()
    {
        const int n = parseOr();
        if (m_t[m_i].kind != TokKind::End)
            fail(QStringLiteral("筛选条件格式错误：多余的内容“%1”").arg(m_t[m_i].text));
        return n;
    }

private:
    int add(const Node &n)
    {
        m_p.nodes.push_back(n);
        return int(m_p.nodes.size() - 1);
    }
    int parseOr() { return parseChain(Node::Or, "or"); }
    int parseAnd() { return parseChain(Node::And, "and"); }
    int parseChain(Node::Kind kind, const char *word)
    {
        const int first = kind == Node::Or ? parseAnd() : parseFactor();
        if (!isWord(m_t[m_i], word))
            return first;
        std::vector<int> args{first};
        while (isWord(m_t[m_i], word)) {
            ++m_i;
            args.push_back(kind == Node::Or ? parseAnd() : parseFactor());
        }
        Node n;
        n.kind = kind;
        n.first = int(m_p.operands.size());
        n.count = int(args.size());
        m_p.operands.insert(m_p.operands.end(), args.begin(), args.end());
        return add(n);
    }
    int parseFactor()
    {
        if (++m_depth > 200)
            fail(QStringLiteral("筛选条件嵌套过深"));
        int r;
        if (isWord(m_t[m_i], "not")) {
            ++m_i;
            Node n;
            n.kind = Node::Not;
            n.first = parseFactor();
            r = add(n);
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
    int parseComparison()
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
        Node n;
        n.col = col;
        const FieldDef &def = m_rs.field(col);
        const Token &o = m_t[m_i];
        if (isWord(o, "is")) {
            ++m_i;
            n.kind = Node::IsNull;
            if (isWord(m_t[m_i], "not")) {
                n.kind = Node::NotNull;
                ++m_i;
            }
            if (!isWord(m_t[m_i], "null"))
                fail(QStringLiteral("筛选条件格式错误：IS 后应为 NULL"));
            ++m_i;
            return add(n);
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
            n.kind = def.type == FieldType::String ? Node::Like : Node::AnyLike;
            n.mask = notLike ? 1 : 0;
            n.nullResult = notLike;
            n.aux = int(m_p.likes.size());
            m_p.likes.emplace_back(v.text);
            ++m_i;
            return add(n);
        }
        if (o.kind != TokKind::Op)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”后应为比较符").arg(f.text));
        static const QHash<QString, Op> ops = {{QStringLiteral("="), Op::Eq}, {QStringLiteral("<>"), Op::Ne}, {QStringLiteral("<"), Op::Lt},
                                               {QStringLiteral(">"), Op::Gt}, {QStringLiteral("<="), Op::Le}, {QStringLiteral(">="), Op::Ge}};
        const Op op = ops.value(o.text);
        ++m_i;
        const Token &v = m_t[m_i];
        if (isWord(v, "null")) {
            if (op != Op::Eq && op != Op::Ne)
                fail(QStringLiteral("筛选条件格式错误：NULL 只能用 = 或 <> 比较"));
            n.kind = op == Op::Ne ? Node::NotNull : Node::IsNull;
            ++m_i;
            return add(n);
        }
        if (v.kind != TokKind::String && v.kind != TokKind::Number && v.kind != TokKind::Date)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”的比较值缺失").arg(f.text));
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
        n.mask = acceptMask(op);
        n.nullResult = op == Op::Ne;   // a null differs from every value and equals none
        n.lit = int(m_p.literals.size());
        m_p.literals.push_back(lit);
        typeComparison(n, def, lit);
        ++m_i;
        return add(n);
    }

    // Picks the typed comparison for the column and its converted literal.
    void typeComparison(Node &n, const FieldDef &def, const QVariant &lit)
    {
        n.kind = Node::AnyCmp;
        const int id = lit.userType();
        switch (def.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt:
            if (id == QMetaType::Int || id == QMetaType::LongLong) {
                n.kind = Node::IntCmp;
                n.num = lit.toLongLong();
            }
            break;
        case FieldType::Boolean:
            if (id == QMetaType::Bool) {
                n.kind = Node::BoolCmp;
                n.num = lit.toBool() ? 1 : 0;
            }
            break;
        case FieldType::Float:
            if (id == QMetaType::Double) {
                n.kind = Node::FloatCmp;
                n.real = lit.toDouble();
            }
            break;
        case FieldType::BCD:
            if (id == qMetaTypeId<Decimal>()) {
                const Decimal d = lit.value<Decimal>();
                n.kind = Node::DecCmp;
                n.num = d.units();
                n.aux = d.scale();
            }
            break;
        case FieldType::Date:
            if (id == QMetaType::QDate) {
                n.kind = Node::MsCmp;
                n.num = dayOf(lit.toDate()) * kMsPerDay;
            }
            break;
        case FieldType::DateTime:
            if (id == QMetaType::QDateTime) {
                n.kind = Node::MsCmp;
                n.num = msOf(lit.toDateTime());
            }
            break;
        case FieldType::Time:
            if (id == QMetaType::QTime) {
                n.kind = Node::MsCmp;
                n.num = lit.toTime().msecsSinceStartOfDay();
            }
            break;
        case FieldType::String:
            if (id == QMetaType::QString) {
                n.kind = Node::TextCmp;
                n.aux = int(m_p.texts.size());
                m_p.texts.push_back(lit.toString());
            }
            break;
        }
    }

    static constexpr int kMaxComparisons = 10000;
    std::vector<Token> m_t;
    size_t m_i = 0;
    int m_depth = 0;
    int m_comparisons = 0;
    const RecordSet &m_rs;
    FilterExpression::Program &m_p;
};
} // namespace

// Each comparison kind is picked for its column's type at parse, so it reads the cell with
// the record set's getter for that type; only comparisons with a literal of another kind (a
// text that is no date, for a date column) and LIKE on a column that is not text go through
// variants.
Q_ALWAYS_INLINE bool FilterExpression::Program::leaf(const Node &n, const RecordSet &rs, int row) const
{
    if (rs.isNull(row, n.col))
        return n.kind == Node::IsNull || (n.kind != Node::NotNull && n.nullResult);
    switch (n.kind) {
    case Node::IsNull:
        return false;
    case Node::NotNull:
        return true;
    case Node::Like:
        return likes[size_t(n.aux)].matches(rs.textValue(row, n.col)) != bool(n.mask);
    case Node::AnyLike:
        return likes[size_t(n.aux)].matches(valueToText(rs.value(row, n.col))) != bool(n.mask);
    case Node::IntCmp:
        return accepts(n.mask, order(rs.intValue(row, n.col), n.num));
    case Node::BoolCmp:
        return accepts(n.mask, order(qint64(rs.boolValue(row, n.col)), n.num));
    case Node::FloatCmp:
        return accepts(n.mask, order(rs.doubleValue(row, n.col), n.real));
    case Node::DecCmp: {
        const Decimal x = rs.decimalValue(row, n.col);
        return accepts(n.mask, x.scale() == n.aux ? order(qint64(x.units()), n.num) : x.compare(Decimal(n.num, n.aux)));
    }
    case Node::MsCmp:
        return accepts(n.mask, order(rs.msecsValue(row, n.col), n.num));
    case Node::TextCmp: {
        const QStringView x = rs.textValue(row, n.col);
        const QString &t = texts[size_t(n.aux)];
        // Ignoring case keeps lengths, so texts of different lengths are never equal.
        if (n.mask == Equal || n.mask == (Less | Greater)) {
            const bool equal = x.size() == t.size() && x.compare(t, Qt::CaseInsensitive) == 0;
            return equal == (n.mask == Equal);
        }
        return accepts(n.mask, order(x.compare(t, Qt::CaseInsensitive), 0));
    }
    default:
        return accepts(n.mask, compareValues(rs.value(row, n.col), literals[size_t(n.lit)], true));
    }
}

bool FilterExpression::Program::branch(const Node &n, const RecordSet &rs, int row) const
{
    switch (n.kind) {
    case Node::And:
        for (int i = n.first, end = n.first + n.count; i < end; ++i)
            if (!eval(operands[size_t(i)], rs, row))
                return false;
        return true;
    case Node::Or:
        for (int i = n.first, end = n.first + n.count; i < end; ++i)
            if (eval(operands[size_t(i)], rs, row))
                return true;
        return false;
    default:   // Not
        return !eval(n.first, rs, row);
    }
}

inline bool FilterExpression::Program::eval(int index, const RecordSet &rs, int row) const
{
    const Node &n = nodes[size_t(index)];
    return n.kind > Node::Not ? leaf(n, rs, row) : branch(n, rs, row);
}

namespace {
template <typename Pred>
void keepIf(std::vector<int> &rows, Pred pred)
{
    size_t kept = 0;
    for (const int r : rows)
        if (pred(r))
            rows[kept++] = r;
    rows.resize(kept);
}
} // namespace

// One loop per comparison, its kind looked at once: the loop body reads the column with its
// type's getter and compares with the literal held in a local.
void FilterExpression::Program::selectLeaf(const Node &n, const RecordSet &rs, std::vector<int> &rows) const
{
    const int c = n.col;
    const bool nullResult = n.nullResult;
    const quint8 mask = n.mask;
    const qint64 num = n.num;
    switch (n.kind) {
    case Node::IsNull:
        keepIf(rows, [&](int r) { return rs.isNull(r, c); });
        return;
    case Node::NotNull:
        keepIf(rows, [&](int r) { return !rs.isNull(r, c); });
        return;
    case Node::Like: {
        const LikePattern &p = likes[size_t(n.aux)];
        const bool negate = mask != 0;
        keepIf(rows, [&](int r) { return rs.isNull(r, c) ? nullResult : p.matches(rs.textValue(r, c)) != negate; });
        return;
    }
    case Node::IntCmp:
        keepIf(rows, [&](int r) { return rs.isNull(r, c) ? nullResult : accepts(mask, order(rs.intValue(r, c), num)); });
        return;
    case Node::MsCmp:
        keepIf(rows, [&](int r) { return rs.isNull(r, c) ? nullResult : accepts(mask, order(rs.msecsValue(r, c), num)); });
        return;
    case Node::FloatCmp: {
        const double real = n.real;
        keepIf(rows, [&](int r) { return rs.isNull(r, c) ? nullResult : accepts(mask, order(rs.doubleValue(r, c), real)); });
        return;
    }
    default:
        keepIf(rows, [&](int r) { return leaf(n, rs, r); });
        return;
    }
}

void FilterExpression::Program::select(int index, const RecordSet &rs, std::vector<int> &rows) const
{
    const Node &n = nodes[size_t(index)];
    switch (n.kind) {
    case Node::And:
        for (int i = n.first, end = n.first + n.count; i < end && !rows.empty(); ++i)
            select(operands[size_t(i)], rs, rows);
        return;
    case Node::Or: {
        // Each operand looks only at the rows no earlier operand took.
        std::vector<int> taken, rest = std::move(rows), part, merged;
        for (int i = n.first, end = n.first + n.count; i < end && !rest.empty(); ++i) {
            part = rest;
            select(operands[size_t(i)], rs, part);
            if (part.empty())
                continue;
            merged.clear();
            std::set_union(taken.begin(), taken.end(), part.begin(), part.end(), std::back_inserter(merged));
            taken.swap(merged);
            merged.clear();
            std::set_difference(rest.begin(), rest.end(), part.begin(), part.end(), std::back_inserter(merged));
            rest.swap(merged);
        }
        rows = std::move(taken);
        return;
    }
    case Node::Not: {
        std::vector<int> part = rows, rest;
        select(n.first, rs, part);
        std::set_difference(rows.begin(), rows.end(), part.begin(), part.end(), std::back_inserter(rest));
        rows = std::move(rest);
        return;
    }
    default:
        selectLeaf(n, rs, rows);
        return;
    }
}

FilterExpression::FilterExpression() : m_prog(std::make_unique<Program>()) {}

FilterExpression::~FilterExpression() = default;

std::shared_ptr<FilterExpression> FilterExpression::parse(const QString &text, const RecordSet &rs)
{
    std::shared_ptr<FilterExpression> f(new FilterExpression);
    Parser p(tokenize(text), rs, *f->m_prog);
    Program &prog = *f->m_prog;
    prog.root = p.parseAll();
    const Node &root = prog.nodes[size_t(prog.root)];
    if (root.kind > Node::Not) {
        prog.conjunction.push_back(root);
    } else if (root.kind == Node::And) {
        for (int i = root.first; i < root.first + root.count; ++i)
            prog.conjunction.push_back(prog.nodes[size_t(prog.operands[size_t(i)])]);
    }
    prog.flat = !prog.conjunction.empty()
                && std::all_of(prog.conjunction.begin(), prog.conjunction.end(), [](const Node &n) { return n.kind > Node::Not; });
    return f;
}

bool FilterExpression::matches(const RecordSet &rs, int rowId) const
{
    if (m_prog->flat) {
        for (const Node &n : m_prog->conjunction)
            if (!m_prog->leaf(n, rs, rowId))
                return false;
        return true;
    }
    return m_prog->eval(m_prog->root, rs, rowId);
}

void FilterExpression::filterRows(const RecordSet &rs, std::vector<int> &rowIds) const
{
    if (std::adjacent_find(rowIds.begin(), rowIds.end(), std::greater_equal<int>()) == rowIds.end()) {
        m_prog->select(m_prog->root, rs, rowIds);
        return;
    }
    keepIf(rowIds, [&](int r) { return matches(rs, r); });
}
