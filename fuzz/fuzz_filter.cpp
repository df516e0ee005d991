// A data-set filter over a fixed record set with a field of every type. The first byte picks
// the mode:
//  - even: the rest is filter text. It parses or is refused with a text; when it parses,
//    NOT (X) must match exactly the other rows and (X) AND (X) the same rows.
//  In both, filterRows over all the rows keeps exactly the rows matches() accepts.
//  - odd: the rest builds an expression tree (comparisons, LIKE, IS NULL, AND, OR, NOT),
//    written out as filter text; the filter must accept it and match exactly the rows that a
//    plain evaluation of the tree matches.
#include "FilterExpression.h"

#include <QDate>
#include <QRegularExpression>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {
[[noreturn]] void fault(const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_filter: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

// The values are column numbers: makeRecords() must create its fields in this order and fieldNames
// in render() must list them in it, or a comparison would be written for one column and evaluated
// on another.
enum Col { Id, Small, Int, Big, Flt, Num, Dat, Tim, Dtm, Str, Boo, ColCount };

RecordSet::Ptr makeRecords()
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"L_SMALL", FieldType::SmallInt},
                                 {"L_INT", FieldType::Integer}, {"L_BIG", FieldType::BigInt},
                                 {"F_RATE", FieldType::Float}, {"N_JE", FieldType::BCD, 0, 18, 2},
                                 {"D_DATE", FieldType::Date}, {"T_TIME", FieldType::Time},
                                 {"D_TS", FieldType::DateTime}, {"VC_NAME", FieldType::String, 40},
                                 {"B_FLAG", FieldType::Boolean}});
    rs->appendRow({0, -32768, 2147483647, qlonglong(9223372036854775807LL), 0.1, "9999999999999999.99",
                   QDate(2011, 11, 3), QTime(23, 59, 58), QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9)),
                   QStringLiteral("浦发银行"), true});
    rs->appendRow({1});
    rs->appendRow({2, 0, 0, 0, -1.5, "-0.01", QDate(1899, 12, 30), QTime(0, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0)),
                   QString(""), false});
    // The smallest 64-bit integer is written as a subtraction because its digits without the sign
    // do not fit a long long. The name carries a quote and a percent sign, which filter text
    // treats specially.
    rs->appendRow({3, 7, -5, qlonglong(-9223372036854775807LL - 1), 1e300, "12.50", QDate(2026, 12, 22), QTime(12, 0),
                   QDateTime(QDate(2026, 12, 22), QTime(9, 30)), QStringLiteral("O'Brien 50%"), true});
    rs->appendRow({4, 32767, 100, 100, 100.0, "100.00", QDate(2011, 11, 4), QTime(9, 0, 1),
                   QDateTime(QDate(2011, 11, 4), QTime(0, 0, 1)), QStringLiteral("abc"), QVariant()});
    rs->appendRow({5, 1, 1, 1, 0.0, "0.00", QVariant(), QVariant(), QVariant(), QStringLiteral("ABC"), false});
    // Minus zero must compare equal to the 0.0 of the row before. The time is one second after
    // that of row 0 on the same date.
    rs->appendRow({6, -1, -1, -1, -0.0, "-12.50", QDate(2011, 11, 3), QTime(23, 59, 59),
                   QDateTime(QDate(2011, 11, 3), QTime(0, 0)), QStringLiteral("a%b_c"), true});
    return rs;
}

const RecordSet &records()
{
    // Built on the first call and shared by every input after it, so nothing may change these
    // records.
    static const RecordSet::Ptr rs = makeRecords();
    return *rs;
}

// Row by row; the rows filterRows keeps from all the ids must be the same.
QVector<bool> evalAll(const FilterExpression &f)
{
    QVector<bool> m;
    // expected is filled in ascending row order and the vectors are compared element by element,
    // so filterRows() has to keep the order as well as the rows.
    std::vector<int> all, expected;
    for (int r = 0; r < records().rowCapacity(); ++r) {
        m << f.matches(records(), r);
        all.push_back(r);
        if (m.back())
            expected.push_back(r);
    }
    f.filterRows(records(), all);
    if (all != expected)
        fault("filterRows and matches differ", QString());
    return m;
}

// --- text mode ---------------------------------------------------------------------------

bool limitRefusal(const std::invalid_argument &e)
{
    // Wrapping a text makes it longer and more deeply nested, so an accepted filter near a limit
    // may be refused once wrapped. Such refusals are told apart by these two phrases in the
    // message.
    const QString m = QString::fromUtf8(e.what());
    return m.contains(QStringLiteral("嵌套过深")) || m.contains(QStringLiteral("过长"));
}

// Checks a text against itself, with no knowledge of what it should match. A refusal is a normal
// end; after an acceptance, the results for all rows are compared with those of a second run and
// of two wrapped forms.
void textMode(const QString &text)
{
    std::shared_ptr<FilterExpression> f;
    try {
        f = FilterExpression::parse(text, records());
    } catch (const std::invalid_argument &e) {
        if (!*e.what())
            fault("refused without a text", text);
        return;
    }
    const QVector<bool> m = evalAll(*f);
    if (evalAll(*f) != m)
        fault("two evaluations differ", text);
    try {
        // The parentheses make NOT cover the whole text: for a or b, leaving them out would negate
        // a alone. Both vectors have one entry per row, so the index r fits both.
        const QVector<bool> n = evalAll(*FilterExpression::parse(QStringLiteral("not (") + text + u')', records()));
        for (int r = 0; r < m.size(); ++r)
            if (n[r] == m[r])
                fault("NOT does not give the other rows", text);
    } catch (const std::invalid_argument &e) {
        if (!limitRefusal(e))
            fault("NOT of an accepted filter refused", text + u'\n' + QString::fromUtf8(e.what()));
    }
    try {
        const QString both = u'(' + text + QStringLiteral(") and (") + text + u')';
        if (evalAll(*FilterExpression::parse(both, records())) != m)
            fault("X AND X differs from X", text);
    } catch (const std::invalid_argument &e) {
        if (!limitRefusal(e))
            fault("X AND X refused", text + u'\n' + QString::fromUtf8(e.what()));
    }
}

// --- tree mode ---------------------------------------------------------------------------

struct Bytes
{
    // p is the next byte and e the end. Reading past the end gives 0 instead of failing, so a tree
    // can be completed from an input of any length.
    const uint8_t *p, *e;
    uint8_t next() { return p < e ? *p++ : 0; }
    bool empty() const { return p >= e; }
    qint64 number(int maxBytes)
    {
        // The first byte picks how many follow, highest first. With maxBytes 2 the bytes 01 12 34
        // give 1 + 1 % 2 = 2 bytes and 0x1234 = 4660. A negative result needs eight bytes with the
        // top bit set.
        const int n = 1 + next() % maxBytes;
        quint64 v = 0;
        for (int i = 0; i < n; ++i)
            v = (v << 8) | next();
        return qint64(v);
    }
};

// The order matters twice: comparison() casts opByte % 10 to this type, and render() uses the
// first six as indexes into its operator signs.
enum class Op { Eq, Ne, Lt, Gt, Le, Ge, Like, NotLike, IsNull, IsNotNull };

struct Node
{
    // tree() computes And, Or and Not as 0, 1 and 2. And and Or have one or more args, Not has
    // exactly one, and Cmp uses the fields below instead.
    enum Kind { And, Or, Not, Cmp } kind = Cmp;
    std::vector<std::unique_ptr<Node>> args;
    int col = 0;
    Op op = Op::Eq;
    QVariant literal;   // typed value the comparison means
    QString literalText;
};

QString mixCase(const QString &s, Bytes &b)
{
    // One style byte serves the whole word, its bits repeating every eight characters. 0x05 turns
    // LIKE into lIkE.
    QString out = s;
    const uint8_t m = b.next();
    for (qsizetype i = 0; i < out.size(); ++i)
        if (m & (1 << (i % 8)))
            out[i] = out[i].toLower();
    return out;
}

QString quoted(const QString &s)
{
    QString t = s;
    // A quote inside the literal is doubled: O'Brien becomes 'O''Brien'.
    t.replace(u'\'', QStringLiteral("''"));
    return u'\'' + t + u'\'';
}

std::unique_ptr<Node> comparison(Bytes &b)
{
    static const int cols[] = {Id, Small, Int, Big, Flt, Num, Dat, Tim, Dtm, Str, Boo};
    auto n = std::make_unique<Node>();
    n->col = cols[b.next() % std::size(cols)];
    // This byte decides twice: % 10 picks the operator and the high bit the other spelling of the
    // literal. 0x82 is 130, so it gives Eq and, for an integer field, quotes.
    const uint8_t opByte = b.next();
    n->op = Op(opByte % 10);
    if (n->col != Str && (n->op == Op::Like || n->op == Op::NotLike))
        n->op = Op::Eq;
    if (n->op == Op::IsNull || n->op == Op::IsNotNull)
        return n;
    switch (n->col) {
    case Id: case Small: case Int: case Big: {
        qint64 v = b.number(8);
        // Cut to the width of the field so that the literal is a value it could hold: 40000
        // becomes -25536 for L_SMALL.
        if (n->col == Small) v = qint16(v);
        else if (n->col != Big) v = qint32(v);
        n->literal = qlonglong(v);
        n->literalText = QString::number(v);
        if (opByte & 0x80)
            n->literalText = quoted(n->literalText);
        break;
    }
    case Flt: {
        const qint64 v = qint32(b.number(4));
        // Quarters need at most two decimals, so the text printed with two is the same number: -3
        // gives -0.75.
        n->literal = double(v) / 4;   // exact in binary and in decimal
        n->literalText = QString::number(double(v) / 4, 'f', 2);
        break;
    }
    case Num: {
        // 12345 with scale 3 is 12.345; unquoted it keeps its three decimals, quoted it is brought
        // to two before plainEval() compares it.
        const Decimal d(qint32(b.number(4)), b.next() % 5);
        // Unquoted: compared as written; quoted: converted to the field's two decimals.
        if (opByte & 0x80) {
            n->literal = QVariant::fromValue(*d.rescaled(2));
            n->literalText = quoted(d.toString());
        } else {
            n->literal = QVariant::fromValue(d);
            n->literalText = d.toString();
        }
        break;
    }
    case Dat: {
        const QDate d = QDate(1899, 12, 30).addDays(b.number(2) % 80000);
        n->literal = d;
        n->literalText = (opByte & 0x80) ? quoted(d.toString(QStringLiteral("yyyy-MM-dd")))
                                         : u'#' + d.toString(QStringLiteral("yyyy-MM-dd")) + u'#';
        break;
    }
    case Tim: {
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(b.number(3) % 86400) * 1000);
        n->literal = t;
        n->literalText = quoted(t.toString(QStringLiteral("HH:mm:ss")));
        break;
    }
    case Dtm: {
        const QDate d = QDate(1899, 12, 30).addDays(b.number(2) % 80000);
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(b.number(3) % 86400) * 1000);
        n->literal = QDateTime(d, t);
        const QString text = d.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + t.toString(QStringLiteral("HH:mm:ss"));
        n->literalText = (opByte & 0x80) ? quoted(text) : u'#' + text + u'#';
        break;
    }
    case Str: {
        static const QString alphabet = QStringLiteral("aAbBc%_' 浦发O5");
        QString s;
        const int len = b.next() % 6;
        for (int i = 0; i < len; ++i)
            s += alphabet[b.next() % alphabet.size()];
        n->literal = s;
        n->literalText = quoted(s);
        break;
    }
    case Boo: {
        const bool v = b.next() & 1;
        n->literal = v;
        n->literalText = (opByte & 0x80) ? (v ? QStringLiteral("1") : QStringLiteral("0"))
                                         : quoted(v ? QStringLiteral("True") : QStringLiteral("false"));
        break;
    }
    }
    return n;
}

// depth limits the nesting and budget, shared by the whole tree, the number of comparisons. Once
// the bytes run out, each further call makes a comparison, so the recursion ends.
std::unique_ptr<Node> tree(Bytes &b, int depth, int &budget)
{
    const uint8_t k = b.next();
    if (depth >= 30 || budget <= 1 || b.empty() || k % 4 == 0) {
        --budget;
        return comparison(b);
    }
    auto n = std::make_unique<Node>();
    n->kind = Node::Kind(k % 4 - 1);
    // And and Or ask for two to five arguments but may get fewer when the budget runs out. The
    // budget is above 1 here, so Not gets its one.
    const int count = n->kind == Node::Not ? 1 : 2 + b.next() % 4;
    for (int i = 0; i < count && budget > 0; ++i)
        n->args.push_back(tree(b, depth + 1, budget));
    if (n->args.empty())
        return comparison(b);
    return n;
}

// Writes the tree as filter text, with spelling choices taken from b. Each argument gets its own
// parentheses, so the meaning does not hang on how the parser ranks AND, OR and NOT.
QString render(const Node &n, Bytes &b)
{
    static const char *fieldNames[] = {"L_ID", "L_SMALL", "L_INT", "L_BIG", "F_RATE", "N_JE", "D_DATE",
                                       "T_TIME", "D_TS", "VC_NAME", "B_FLAG"};
    switch (n.kind) {
    case Node::Not:
        return mixCase(QStringLiteral("NOT"), b) + QStringLiteral(" (") + render(*n.args[0], b) + u')';
    case Node::And:
    case Node::Or: {
        QStringList parts;
        for (const auto &a : n.args)
            parts << u'(' + render(*a, b) + u')';
        return parts.join(u' ' + mixCase(n.kind == Node::And ? QStringLiteral("AND") : QStringLiteral("OR"), b) + u' ');
    }
    case Node::Cmp: break;
    }
    QString field = mixCase(QString::fromLatin1(fieldNames[n.col]), b);
    if (b.next() & 1)
        field = u'[' + field + u']';
    switch (n.op) {
    case Op::IsNull: return field + u' ' + mixCase(QStringLiteral("IS NULL"), b);
    case Op::IsNotNull:
        return (b.next() & 1) ? field + QStringLiteral(" <> null") : field + u' ' + mixCase(QStringLiteral("IS NOT NULL"), b);
    case Op::Like: return field + u' ' + mixCase(QStringLiteral("LIKE"), b) + u' ' + n.literalText;
    case Op::NotLike: return field + u' ' + mixCase(QStringLiteral("NOT LIKE"), b) + u' ' + n.literalText;
    default: break;
    }
    static const char *ops[] = {"=", "<>", "<", ">", "<=", ">="};
    const QString blank = (b.next() & 1) ? QStringLiteral(" ") : QString();
    return field + blank + QLatin1String(ops[int(n.op)]) + blank + n.literalText;
}

// The plain meaning of one comparison, written from the rules rather than from the filter.
int plainCompare(const QVariant &v, const QVariant &lit, int col)
{
    // Gives -1, 0 or 1 for two values that are not null; plainEval() deals with nulls before it
    // calls this.
    switch (col) {
    case Id: case Small: case Int: case Big: {
        const qint64 a = v.toLongLong(), c = lit.toLongLong();
        return a < c ? -1 : (a > c ? 1 : 0);
    }
    case Flt: {
        const double a = v.toDouble(), c = lit.toDouble();
        return a < c ? -1 : (a > c ? 1 : 0);
    }
    case Num: return v.value<Decimal>().compare(lit.value<Decimal>());
    case Dat: {
        const QDate a = v.toDate(), c = lit.toDate();
        return a < c ? -1 : (c < a ? 1 : 0);
    }
    case Tim: {
        const QTime a = v.toTime(), c = lit.toTime();
        return a < c ? -1 : (c < a ? 1 : 0);
    }
    case Dtm: {
        // By the calendar: date first, then the time of day.
        const QDateTime a = v.toDateTime(), c = lit.toDateTime();
        if (a.date() != c.date())
            return a.date() < c.date() ? -1 : 1;
        return a.time() < c.time() ? -1 : (c.time() < a.time() ? 1 : 0);
    }
    case Str: {
        const int c = v.toString().compare(lit.toString(), Qt::CaseInsensitive);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    case Boo: return int(v.toBool()) - int(lit.toBool());
    }
    return 0;
}

bool plainLike(const QString &value, const QString &pattern)
{
    // % is the one wildcard: the pieces around it are escaped and joined with .*, so a%b_c becomes
    // a.*b_c with the underscore standing for itself. Anchoring makes the pattern cover the whole
    // value.
    QStringList parts = pattern.split(u'%');
    for (QString &p : parts)
        p = QRegularExpression::escape(p);
    const QRegularExpression re(QRegularExpression::anchoredPattern(parts.join(QStringLiteral(".*"))),
                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re.match(value).hasMatch();
}

bool plainEval(const Node &n, int row)
{
    switch (n.kind) {
    case Node::And:
        for (const auto &a : n.args)
            if (!plainEval(*a, row))
                return false;
        return true;
    case Node::Or:
        for (const auto &a : n.args)
            if (plainEval(*a, row))
                return true;
        return false;
    // Inverting is enough because a comparison with a null also gives a plain true or false; there
    // is no third state.
    case Node::Not: return !plainEval(*n.args[0], row);
    case Node::Cmp: break;
    }
    const QVariant &v = records().value(row, n.col);
    const bool null = v.isNull();
    switch (n.op) {
    case Op::IsNull: return null;
    case Op::IsNotNull: return !null;
    case Op::Like: return !null && plainLike(v.toString(), n.literal.toString());
    // A null counts as not like anything, which keeps NOT LIKE the exact opposite of LIKE.
    case Op::NotLike: return null || !plainLike(v.toString(), n.literal.toString());
    default: break;
    }
    if (null)
        return n.op == Op::Ne;   // a null differs from every value and equals none
    const int c = plainCompare(v, n.literal, n.col);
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

void treeMode(Bytes b)
{
    int budget = 200;
    const auto root = tree(b, 0, budget);
    // tree() has moved b.p, so the spelling uses the bytes the tree left over. With none left,
    // words stay in upper case, without brackets or blanks around the operator.
    Bytes style{b.p, b.e};
    const QString text = render(*root, style);
    std::shared_ptr<FilterExpression> f;
    try {
        f = FilterExpression::parse(text, records());
    } catch (const std::invalid_argument &e) {
        // Unlike in text mode, a refusal is a failure here, as the text was built to be valid.
        fault("a well-formed filter refused", text + u'\n' + QString::fromUtf8(e.what()));
    }
    const QVector<bool> m = evalAll(*f);
    for (int r = 0; r < records().rowCapacity(); ++r)
        if (m[r] != plainEval(*root, r))
            fault("filter and plain evaluation differ", QStringLiteral("row %1: %2").arg(r).arg(text));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    if (data[0] & 1)
        treeMode(Bytes{data + 1, data + size});
    else
        textMode(QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    return 0;
}
