/*
 * Compiles a filter text into a tree of typed nodes and applies it to rows of a RecordSet.
 * tokenize cuts the text into tokens; Parser resolves field names, converts literals and fills a
 * Program; bad input ends in std::invalid_argument. Nodes hold column indexes, so a compiled
 * filter fits only record sets with the column layout it was parsed against. matches tests one
 * row, while filterRows narrows a whole list of row ids one comparison at a time. Both paths must
 * accept the same rows, so a change to one comparison usually has to be made in leaf and in
 * selectLeaf.
 */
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

// The message travels as UTF-8 inside the exception, so a handler has to decode what() as UTF-8 to
// show it.
[[noreturn]] void fail(const QString &msg)
{
    throw std::invalid_argument(msg.toStdString());
}

// Splits the text without judging meaning: keywords come out as Ident, and number and date texts
// are kept raw until the column type is known. The list ends with one End token, which lets the
// parser look at the current token without a bounds check.
std::vector<Token> tokenize(const QString &text)
{
    std::vector<Token> out;
    qsizetype pos = 0;
    const qsizetype length = text.size();
    while (pos < length) {
        const QChar ch = text[pos];
        if (ch.isSpace()) {
            ++pos;
            continue;
        }
        if (ch == u'(') { out.push_back({TokKind::LParen, {}}); ++pos; continue; }
        if (ch == u')') { out.push_back({TokKind::RParen, {}}); ++pos; continue; }
        if (ch == u'\'') {
            QString literal;
            ++pos;
            bool closed = false;
            while (pos < length) {
                if (text[pos] == u'\'') {
                    // A doubled quote stands for one quote inside the text, so 'it''s' yields
                    // it's; a single quote ends the literal.
                    if (pos + 1 < length && text[pos + 1] == u'\'') {
                        literal += u'\'';
                        pos += 2;
                        continue;
                    }
                    ++pos;
                    closed = true;
                    break;
                }
                literal += text[pos++];
            }
            if (!closed)
                fail(QStringLiteral("筛选条件中的文字缺少结束引号"));
            out.push_back({TokKind::String, literal});
            continue;
        }
        if (ch == u'#') {
            const qsizetype end = text.indexOf(u'#', pos + 1);
            if (end < 0)
                fail(QStringLiteral("筛选条件中的日期缺少结束符 #"));
            out.push_back({TokKind::Date, text.mid(pos + 1, end - pos - 1)});
            pos = end + 1;
            continue;
        }
        if (ch == u'[') {
            const qsizetype end = text.indexOf(u']', pos + 1);
            if (end < 0)
                fail(QStringLiteral("筛选条件中的字段名缺少 ]"));
            out.push_back({TokKind::Ident, text.mid(pos + 1, end - pos - 1)});
            pos = end + 1;
            continue;
        }
        if (ch == u'<' || ch == u'>' || ch == u'=') {
            QString op(ch);
            // Only <>, <= and >= are joined into two-character operators. The parser's operator
            // table relies on this, because its lookup has no branch for an unknown operator.
            if (pos + 1 < length && ((ch == u'<' && (text[pos + 1] == u'>' || text[pos + 1] == u'=')) || (ch == u'>' && text[pos + 1] == u'=')))
                op += text[++pos];
            ++pos;
            out.push_back({TokKind::Op, op});
            continue;
        }
        // A sign is part of the number, as the filter language has no arithmetic. The loop accepts
        // a further sign only right after e or E, so -1.5e-3 is one token while 1-2 gives 1 and
        // -2. Malformed runs such as 1.2.3 also become one token; conversion to the column's type
        // decides about them later.
        if (ch.isDigit() || ((ch == u'-' || ch == u'+' || ch == u'.') && pos + 1 < length && (text[pos + 1].isDigit() || text[pos + 1] == u'.'))) {
            qsizetype stop = pos + 1;
            while (stop < length && (text[stop].isDigit() || text[stop] == u'.' || text[stop] == u'e' || text[stop] == u'E'
                             || ((text[stop] == u'-' || text[stop] == u'+') && (text[stop - 1] == u'e' || text[stop - 1] == u'E'))))
                ++stop;
            out.push_back({TokKind::Number, text.mid(pos, stop - pos)});
            pos = stop;
            continue;
        }
        // Everything above 127 counts as a name character, so Chinese field names, including
        // characters stored as surrogate pairs, need no brackets.
        if (ch.isLetter() || ch == u'_' || ch.unicode() > 127) {
            qsizetype stop = pos + 1;
            while (stop < length && (text[stop].isLetterOrNumber() || text[stop] == u'_' || text[stop].unicode() > 127))
                ++stop;
            out.push_back({TokKind::Ident, text.mid(pos, stop - pos)});
            pos = stop;
            continue;
        }
        fail(QStringLiteral("筛选条件中有无法识别的字符“%1”").arg(ch));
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
    // At least one digit is required, so an empty text, a lone sign and a lone point are not
    // numbers. An exponent is not recognised either: 1e5 gives false.
    return digit;
}

// Only Ident tokens can be keywords, so the quoted text 'and' stays a plain value.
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
        // The pattern a%b%c gives head a, middle b and tail c. Without % there is a single part
        // and the value must equal it; a lone % leaves head and tail empty and matches every text.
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
            // Taking the earliest occurrence leaves the most room for the parts that follow, so no
            // backtracking is needed.
            const qsizetype at = value.indexOf(m, pos, Qt::CaseInsensitive);
            if (at < 0)
                return false;
            pos = at + m.size();
        }
        // The length test keeps the tail from reusing characters already matched: for ab%ba the
        // value aba passes the head, but only one character is left for a tail of two.
        return tail.isEmpty() || (value.size() - pos >= tail.size() && value.endsWith(tail, Qt::CaseInsensitive));
    }
};

// Bits of the comparison results an operator accepts: less, equal, greater.
enum : quint8 { Less = 1, Equal = 2, Greater = 4 };

// Turns an operator into the set of comparison results it accepts, so evaluation needs one bit
// test instead of a switch per row. LIKE does not use these bits.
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
    // Gives exactly -1, 0 or 1, as accepts requires. Subtracting the operands instead could
    // overflow for large 64-bit values.
    return (a > b) - (a < b);
}

inline bool accepts(quint8 mask, int c)
{
    // c must be -1, 0 or 1, which selects bit 0, 1 or 2. For <= the mask is 3: c = 0 reads bit 1
    // and is accepted, c = 1 reads bit 2 and is not.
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
    // The order matters: eval, parse and matches tell comparisons from And, Or and Not by testing
    // kind > Not, so a new comparison kind must come after Not.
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
    // For Not, first is the index of the operand node itself and count is unused; only And and Or
    // go through the operand list.
    int first = 0, count = 0;
    // FloatCmp stores its literal in real, the other typed numeric kinds in num; kind tells which
    // one holds the value.
    union {
        qint64 num = 0;
        double real;
    };
};
} // namespace

struct FilterExpression::Program
{
    // Nodes refer to each other by index, not by pointer, because this vector grows and may move
    // its contents while parsing.
    std::vector<Node> nodes;
    std::vector<int> operands;
    std::vector<QVariant> literals;   // as converted, for comparisons through variants
    std::vector<QString> texts;
    std::vector<LikePattern> likes;
    int root = 0;
    // The root's comparisons when it is one comparison or an AND of comparisons only (the
    // usual filter), copied side by side so matching a row is one loop without recursion.
    std::vector<Node> conjunction;
    // True when conjunction alone decides a row; otherwise conjunction must not be used, since it
    // may then hold And, Or or Not nodes.
    bool flat = false;

    bool eval(int index, const RecordSet &rs, int row) const;
    bool branch(const Node &n, const RecordSet &rs, int row) const;   // And, Or, Not
    bool leaf(const Node &n, const RecordSet &rs, int row) const;     // the rest
    // Keeps the rows (ascending ids) that node `index` matches.
    void select(int index, const RecordSet &rs, std::vector<int> &rows) const;
    void selectLeaf(const Node &n, const RecordSet &rs, std::vector<int> &rows) const;
};

namespace {
// Recursive descent over the tokens, adding nodes as it goes, so operands are stored before the
// node that uses them. Each parse method returns the index of its node and leaves m_i on the first
// token it did not consume. m_i advances only past a token that was recognised, so it never passes
// End.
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
        // Reaching End is what proves the whole text was used; without this test, a=1 b=2 would
        // silently filter by a=1 only.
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
        // Or takes And chains as operands and And takes factors, so AND binds tighter than OR. A
        // single operand is returned as it is, without a wrapping node.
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
        // The run is appended only after all operands are parsed, because nested chains append
        // their own runs meanwhile and would split it. For a=1 and (b=2 or c=3) and d=4, the inner
        // Or stores operands 1, 2 at position 0; the outer And then stores 0, 3, 4 from position
        // 2.
        n.first = int(m_p.operands.size());
        n.count = int(args.size());
        m_p.operands.insert(m_p.operands.end(), args.begin(), args.end());
        return add(n);
    }
    int parseFactor()
    {
        // Limits recursion through NOT and parentheses, both here and when the finished tree is
        // evaluated. The comparison itself takes one level, so 199 nested parentheses around it
        // still pass. Long AND or OR chains do not count, because the depth is given back after
        // each factor.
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
        const Token &fieldToken = m_t[m_i];
        if (fieldToken.kind != TokKind::Ident)
            fail(QStringLiteral("筛选条件格式错误：应为字段名"));
        const int col = m_rs.fieldIndex(fieldToken.text);
        if (col < 0)
            fail(QStringLiteral("筛选条件中的字段“%1”不存在").arg(fieldToken.text));
        ++m_i;
        Node node;
        node.col = col;
        const FieldDef &def = m_rs.field(col);
        const Token &opToken = m_t[m_i];
        // IS NULL and IS NOT NULL need no literal, so the node is complete here.
        if (isWord(opToken, "is")) {
            ++m_i;
            node.kind = Node::IsNull;
            if (isWord(m_t[m_i], "not")) {
                node.kind = Node::NotNull;
                ++m_i;
            }
            if (!isWord(m_t[m_i], "null"))
                fail(QStringLiteral("筛选条件格式错误：IS 后应为 NULL"));
            ++m_i;
            return add(node);
        }
        bool notLike = false;
        // Looking one token ahead stays within the list: the current token is the word not, so at
        // least End follows it. This is the NOT between field and LIKE; a leading NOT is handled
        // in parseFactor.
        if (isWord(opToken, "not") && isWord(m_t[m_i + 1], "like")) {
            notLike = true;
            ++m_i;
        }
        if (isWord(m_t[m_i], "like")) {
            ++m_i;
            const Token &valueToken = m_t[m_i];
            if (valueToken.kind != TokKind::String && valueToken.kind != TokKind::Number)
                fail(QStringLiteral("筛选条件格式错误：LIKE 后应为文字"));
            node.kind = def.type == FieldType::String ? Node::Like : Node::AnyLike;
            node.mask = notLike ? 1 : 0;
            // A null cell matches no pattern, so it satisfies NOT LIKE and fails LIKE.
            node.nullResult = notLike;
            node.aux = int(m_p.likes.size());
            m_p.likes.emplace_back(valueToken.text);
            ++m_i;
            return add(node);
        }
        if (opToken.kind != TokKind::Op)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”后应为比较符").arg(fieldToken.text));
        static const QHash<QString, Op> ops = {{QStringLiteral("="), Op::Eq}, {QStringLiteral("<>"), Op::Ne}, {QStringLiteral("<"), Op::Lt},
                                               {QStringLiteral(">"), Op::Gt}, {QStringLiteral("<="), Op::Le}, {QStringLiteral(">="), Op::Ge}};
        const Op op = ops.value(opToken.text);
        ++m_i;
        const Token &valueToken = m_t[m_i];
        // The bare word null makes = and <> act as IS NULL and IS NOT NULL. A quoted 'null' is a
        // String token and goes on as an ordinary value.
        if (isWord(valueToken, "null")) {
            if (op != Op::Eq && op != Op::Ne)
                fail(QStringLiteral("筛选条件格式错误：NULL 只能用 = 或 <> 比较"));
            node.kind = op == Op::Ne ? Node::NotNull : Node::IsNull;
            ++m_i;
            return add(node);
        }
        if (valueToken.kind != TokKind::String && valueToken.kind != TokKind::Number && valueToken.kind != TokKind::Date)
            fail(QStringLiteral("筛选条件格式错误：字段“%1”的比较值缺失").arg(fieldToken.text));
        QVariant lit;
        if (def.type == FieldType::BCD && valueToken.kind == TokKind::Number) {
            // Compare with the literal as written, not rounded to the field's scale.
            auto decimal = Decimal::parse(valueToken.text);
            if (!decimal)
                fail(QStringLiteral("筛选条件中的值“%1”不适用于字段“%2”").arg(valueToken.text, def.name));
            lit = QVariant::fromValue(*decimal);
        } else if (!convertToFieldType(valueToken.text, def, lit) || lit.isNull()) {
            // A text that does not fit the field compares as text; a number, quoted or not,
            // that a numeric field cannot hold is refused rather than compared as text.
            if (def.type != FieldType::String
                && (valueToken.kind == TokKind::Number || (isNumericField(def.type) && looksNumeric(valueToken.text))))
                fail(QStringLiteral("筛选条件中的值“%1”不适用于字段“%2”").arg(valueToken.text, def.name));
            lit = valueToken.text;
        }
        node.mask = acceptMask(op);
        node.nullResult = op == Op::Ne;   // a null differs from every value and equals none
        node.lit = int(m_p.literals.size());
        // The literal is kept even when a typed comparison is chosen below, so lit is valid for
        // every comparison with a value.
        m_p.literals.push_back(lit);
        typeComparison(node, def, lit);
        ++m_i;
        return add(node);
    }

    // Picks the typed comparison for the column and its converted literal.
    void typeComparison(Node &node, const FieldDef &def, const QVariant &lit)
    {
        // The generic comparison is the starting choice and stays whenever the literal's type is
        // not the one the column's getter returns, for example when 'abc' was kept as text for an
        // Integer column.
        node.kind = Node::AnyCmp;
        const int id = lit.userType();
        switch (def.type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt:
            if (id == QMetaType::Int || id == QMetaType::LongLong) {
                node.kind = Node::IntCmp;
                node.num = lit.toLongLong();
            }
            break;
        case FieldType::Boolean:
            if (id == QMetaType::Bool) {
                node.kind = Node::BoolCmp;
                node.num = lit.toBool() ? 1 : 0;
            }
            break;
        case FieldType::Float:
            if (id == QMetaType::Double) {
                node.kind = Node::FloatCmp;
                node.real = lit.toDouble();
            }
            break;
        case FieldType::BCD:
            if (id == qMetaTypeId<Decimal>()) {
                const Decimal decimal = lit.value<Decimal>();
                node.kind = Node::DecCmp;
                node.num = decimal.units();
                // The scale is that of the literal, which may differ from the cell's: 2.5 is kept
                // as 25 units at scale 1.
                node.aux = decimal.scale();
            }
            break;
        case FieldType::Date:
            if (id == QMetaType::QDate) {
                node.kind = Node::MsCmp;
                // A date counts as its midnight, so 31 December 1899, day 1, becomes 86400000.
                // Date, DateTime and Time can then share one integer comparison, as long as the
                // literal uses the same unit and origin as msecsValue.
                node.num = dayOf(lit.toDate()) * kMsPerDay;
            }
            break;
        case FieldType::DateTime:
            if (id == QMetaType::QDateTime) {
                node.kind = Node::MsCmp;
                node.num = msOf(lit.toDateTime());
            }
            break;
        case FieldType::Time:
            if (id == QMetaType::QTime) {
                node.kind = Node::MsCmp;
                node.num = lit.toTime().msecsSinceStartOfDay();
            }
            break;
        case FieldType::String:
            if (id == QMetaType::QString) {
                node.kind = Node::TextCmp;
                node.aux = int(m_p.texts.size());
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
    // Nulls are settled before the switch, so the typed getters below run on non-null cells only.
    // IS NULL gives true, IS NOT NULL false, and the rest give the result fixed at parse.
    if (rs.isNull(row, n.col))
        return n.kind == Node::IsNull || (n.kind != Node::NotNull && n.nullResult);
    switch (n.kind) {
    case Node::IsNull:
        return false;
    case Node::NotNull:
        return true;
    case Node::Like:
        // Comparing with the mask flips the result for NOT LIKE, where the mask is 1.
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
        // With equal scales the units can be compared directly. Otherwise the comparison is by
        // value, so a cell of 2.50, 250 units at scale 2, equals the literal 2.5.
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
        // A text comparison may return any negative or positive number, so order reduces it to -1,
        // 0 or 1 before the bit test.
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
        // Logic here has two values, not SQL's three: with a null qty, qty > 5 is false and
        // therefore not qty > 5 is true, whereas qty <= 5 is false.
        return !eval(n.first, rs, row);
    }
}

inline bool FilterExpression::Program::eval(int index, const RecordSet &rs, int row) const
{
    const Node &n = nodes[size_t(index)];
    return n.kind > Node::Not ? leaf(n, rs, row) : branch(n, rs, row);
}

namespace {
// Compacts the list in place and keeps its order. The write position never passes the read
// position, so no row is overwritten before it has been tested.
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
    // The remaining kinds are decided row by row in leaf, including their handling of nulls.
    default:
        keepIf(rows, [&](int r) { return leaf(n, rs, r); });
        return;
    }
}

// Narrows rows to those the node matches. The ids must be strictly ascending, since the set
// operations below depend on it, and each branch leaves them ascending for its caller.
void FilterExpression::Program::select(int index, const RecordSet &rs, std::vector<int> &rows) const
{
    const Node &n = nodes[size_t(index)];
    switch (n.kind) {
    case Node::And:
        // Each operand sees only the rows that passed the ones before it, so a selective first
        // comparison makes the later ones cheaper.
        for (int i = n.first, end = n.first + n.count; i < end && !rows.empty(); ++i)
            select(operands[size_t(i)], rs, rows);
        return;
    case Node::Or: {
        // Each operand looks only at the rows no earlier operand took.
        std::vector<int> taken, rest = std::move(rows), part, merged;
        for (int i = n.first, end = n.first + n.count; i < end && !rest.empty(); ++i) {
            // Works on a copy, because select shrinks the list it is given and rest is still
            // needed for the difference. With rows 1 to 5, a first operand matching 2 and 4 leaves
            // 1, 3, 5 for the second; if that matches 5, taken becomes 2, 4, 5.
            part = rest;
            select(operands[size_t(i)], rs, part);
            if (part.empty())
                continue;
            merged.clear();
            // A merge rather than an append: a later operand can match a smaller id than those
            // already taken, and the result has to stay ascending.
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
        // What the operand did not keep is the result, which agrees with the negation in branch,
        // nulls included.
        std::set_difference(rows.begin(), rows.end(), part.begin(), part.end(), std::back_inserter(rest));
        rows = std::move(rest);
        return;
    }
    default:
        selectLeaf(n, rs, rows);
        return;
    }
}

// Defined below Program because creating one needs its complete type.
FilterExpression::FilterExpression() : m_prog(std::make_unique<Program>()) {}

FilterExpression::~FilterExpression() = default;

// Throws std::invalid_argument on malformed text, so a returned filter is always completely
// compiled. rs is used during the call for its field definitions and is not kept by the parser's
// result.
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
        // Only the direct operands are copied. A parenthesised AND inside the chain stays an And
        // node, which makes flat false and sends the filter through eval.
        for (int i = root.first; i < root.first + root.count; ++i)
            prog.conjunction.push_back(prog.nodes[size_t(prog.operands[size_t(i)])]);
    }
    // The empty test is needed because all_of is true for an empty range; a root of Or or Not
    // leaves conjunction empty.
    prog.flat = !prog.conjunction.empty()
                && std::all_of(prog.conjunction.begin(), prog.conjunction.end(), [](const Node &n) { return n.kind > Node::Not; });
    return f;
}

// Gives the answer for a single row, stopping at the first failed comparison when the filter is
// flat.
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
    // Finding no neighbours with a >= b proves the ids strictly ascending, as select requires; an
    // empty list passes too. A list such as 3, 7, 7 or 9, 2 is tested row by row instead, which
    // keeps its order and its duplicates.
    if (std::adjacent_find(rowIds.begin(), rowIds.end(), std::greater_equal<int>()) == rowIds.end()) {
        m_prog->select(m_prog->root, rs, rowIds);
        return;
    }
    keepIf(rowIds, [&](int r) { return matches(rs, r); });
}
