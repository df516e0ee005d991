/*
 * Parses text as numbers, compares variants by value, and keeps and sorts lists of them. The
 * parseInteger overloads all end in one char-based parser, so UTF-16 and 8-bit text obey the same
 * rules. The type tests feed qyVariantEquals, on which the searches of TVariantList rest, so a
 * change to what counts as equal also changes what IndexOf finds and Remove takes out. The
 * functions share no state; the list checks an index before it touches its items and throws with
 * the items unchanged.
 */
#include "qyUtils.h"
#include <algorithm>
#include <charconv>
#include <stdexcept>

QVariant IIF(bool condition, const QVariant &whenTrue, const QVariant &whenFalse)
{
    return condition ? whenTrue : whenFalse;
}

QStringList StrToArray(const QString &text, const QString &separator)
{
    if (text.isEmpty())
        return {};
    if (separator.isEmpty())
        return {text};
    return text.split(separator, Qt::KeepEmptyParts);
}

// Walks the trimmed text once with i and accepts it only if i reaches the end. ".5" and "5." pass
// because the digit count spans both sides of the point, while "." and "-" have no digit and fail.
bool isNumeric(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype i = 0;
    const qsizetype n = t.size();
    auto isDigit = [&t](qsizetype k) { return t.at(k) >= u'0' && t.at(k) <= u'9'; };
    if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
        ++i;
    int digits = 0;
    while (i < n && isDigit(i)) { ++i; ++digits; }
    if (i < n && t.at(i) == u'.') {
        ++i;
        while (i < n && isDigit(i)) { ++i; ++digits; }
    }
    if (digits == 0)
        return false;
    if (i < n && (t.at(i) == u'e' || t.at(i) == u'E')) {
        ++i;
        if (i < n && (t.at(i) == u'+' || t.at(i) == u'-'))
            ++i;
        // An exponent mark needs digits of its own: "1e5" passes, "1e" and "1e+" do not.
        int expDigits = 0;
        while (i < n && isDigit(i)) { ++i; ++expDigits; }
        if (expDigits == 0)
            return false;
    }
    return i == n;
}

namespace {
// Blanks as QString::trimmed() knows them in ASCII.
bool isAsciiBlank(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

template<typename T>
bool parseWhole(std::string_view t, T &out)
{
    while (!t.empty() && isAsciiBlank(t.front()))
        t.remove_prefix(1);
    while (!t.empty() && isAsciiBlank(t.back()))
        t.remove_suffix(1);
    const char *first = t.data();
    const char *last = first + t.size();
    if (first == last)
        return false;
    // std::from_chars takes a minus but no plus, so a leading plus is stepped over here. The look
    // at the next character stops "+-5" from being read as -5; a lone "+" leaves an empty range,
    // which from_chars refuses.
    if (*first == '+' && ++first != last && *first == '-')
        return false;
    const auto r = std::from_chars(first, last, out);
    // A value out of range shows in ec, trailing characters in ptr: "12abc" converts 12 and stops
    // short of last.
    return r.ec == std::errc() && r.ptr == last;
}

template<typename T>
bool parseWhole(QStringView text, T &out)
{
    const QStringView t = text.trimmed();
    // Longer than any whole number in range with its sign.
    if (t.size() > 64)
        return false;
    char buf[64];
    for (qsizetype i = 0; i < t.size(); ++i) {
        const char16_t c = t.at(i).unicode();
        // Must come before the narrowing: U+0131 cut to eight bits would be 0x31, the digit 1.
        if (c > 0x7f)
            return false;
        buf[i] = char(c);
    }
    return parseWhole(std::string_view(buf, size_t(t.size())), out);
}

bool isIntegral(const QVariant &v)
{
    return isIntegerType(v.metaType().id());
}

bool isFloating(const QVariant &v)
{
    const int id = v.metaType().id();
    return id == QMetaType::Double || id == QMetaType::Float;
}
}

bool parseInteger(QStringView text, int &out)
{
    return parseWhole(text, out);
}

bool parseInteger(QStringView text, qint64 &out)
{
    return parseWhole(text, out);
}

bool parseInteger(std::string_view text, qint64 &out)
{
    return parseWhole(text, out);
}

bool isIntegerType(int metaTypeId)
{
    switch (metaTypeId) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Short: case QMetaType::UShort: case QMetaType::Long: case QMetaType::ULong:
    case QMetaType::Char: case QMetaType::SChar: case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

bool isNumberType(int metaTypeId)
{
    return isIntegerType(metaTypeId) || metaTypeId == QMetaType::Double || metaTypeId == QMetaType::Float;
}

QVariantList nodeIdKeys(const QVariant &id, int keyCount)
{
    const int type = id.metaType().id();
    if (type != QMetaType::QVariantList && type != QMetaType::QStringList)
        return QVariantList{id};
    // For the list [7, 8], keyCount 1 gives [7] and keyCount 2 gives both. An empty list stays
    // empty, and for other key counts the list is passed on at whatever length it has.
    QVariantList keys = id.toList();
    if (keyCount == 1 && !keys.isEmpty())
        keys.resize(1);
    return keys;
}

bool qyVariantEquals(const QVariant &a, const QVariant &b)
{
    const bool an = !a.isValid() || a.isNull();
    const bool bn = !b.isValid() || b.isNull();
    if (an || bn)
        return an && bn;
    // Integers are compared as integers, since as doubles 9007199254740992 and 9007199254740993
    // would be equal.
    if (isIntegral(a) && isIntegral(b)) {
        const bool aUnsigned = a.metaType().id() == QMetaType::ULongLong;
        const bool bUnsigned = b.metaType().id() == QMetaType::ULongLong;
        if (aUnsigned != bUnsigned) {
            // A huge unsigned value never equals a negative one.
            const QVariant &s = aUnsigned ? b : a;
            const QVariant &u = aUnsigned ? a : b;
            // The sign is tested first because -1 cast to quint64 becomes 18446744073709551615 and
            // would match that value.
            return s.toLongLong() >= 0 && quint64(s.toLongLong()) == u.toULongLong();
        }
        return aUnsigned ? a.toULongLong() == b.toULongLong() : a.toLongLong() == b.toLongLong();
    }
    // At least one side is floating here, so 2 equals 2.0.
    if ((isIntegral(a) || isFloating(a)) && (isIntegral(b) || isFloating(b)))
        return a.toDouble() == b.toDouble();
    const bool al = a.metaType().id() == QMetaType::QVariantList;
    const bool bl = b.metaType().id() == QMetaType::QVariantList;
    if (al || bl) {
        // A QVariantList does not equal a QStringList, even with the same texts in it.
        if (!(al && bl))
            return false;
        const QVariantList la = a.toList();
        const QVariantList lb = b.toList();
        if (la.size() != lb.size())
            return false;
        for (qsizetype i = 0; i < la.size(); ++i)
            if (!qyVariantEquals(la.at(i), lb.at(i)))
                return false;
        return true;
    }
    if (a.metaType() == b.metaType())
        return a == b;
    // Different types left over are unequal: the text "5" is not the number 5, and true is not 1.
    return false;
}

int TVariantList::Add(const QVariant &v)
{
    m_items.append(v);
    return int(m_items.size()) - 1;
}

void TVariantList::Insert(int index, const QVariant &v)
{
    // An index equal to the size is allowed and appends.
    if (index < 0 || index > m_items.size())
        throw std::out_of_range("TVariantList::Insert: index out of range");
    m_items.insert(index, v);
}

void TVariantList::Delete(int index)
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("TVariantList::Delete: index out of range");
    m_items.removeAt(index);
}

int TVariantList::Remove(const QVariant &v)
{
    const int i = IndexOf(v);
    if (i >= 0)
        m_items.removeAt(i);
    return i;
}

QVariant TVariantList::Get(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("TVariantList::Get: index out of range");
    return m_items.at(index);
}

int TVariantList::IndexOf(const QVariant &v) const
{
    for (qsizetype i = 0; i < m_items.size(); ++i)
        if (qyVariantEquals(m_items.at(i), v))
            return int(i);
    return -1;
}

void doListSort(QVariantList &list, const TListSortCompare &compare)
{
    // compare must order the items consistently and return 0 for equal ones; those keep their
    // former order.
    std::stable_sort(list.begin(), list.end(),
                     [&compare](const QVariant &a, const QVariant &b) { return compare(a, b) < 0; });
}

void doListSort(TVariantList &list, const TListSortCompare &compare)
{
    doListSort(list.items(), compare);
}

void doListSort(QStringList &list, const TStringListSortCompare &compare)
{
    std::stable_sort(list.begin(), list.end(),
                     [&compare](const QString &a, const QString &b) { return compare(a, b) < 0; });
}
