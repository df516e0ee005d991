#pragma once
// Small utilities of the suite: conditional value, splitting, number tests, the whole-number
// parser, an ordered list of variants compared by value, and sorting with a three-way compare
// function.
#include "qydata_export.h"
#include <QString>
#include <QStringView>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>
#include <string_view>

QYDATA_EXPORT QVariant IIF(bool condition, const QVariant &whenTrue, const QVariant &whenFalse);

// The pieces between separators, in order, empty pieces kept; an empty text gives no piece.
// An empty separator gives the whole text as one piece.
QYDATA_EXPORT QStringList StrToArray(const QString &text, const QString &separator);

// A decimal number: optional sign, digits with at most one point (at least one digit),
// optional exponent; blanks around it allowed. No hexadecimal, no infinity or NaN.
QYDATA_EXPORT bool isNumeric(const QString &text);

// A whole number: blanks around it, an optional sign, then decimal digits only, within the
// type's range (no "12abc", no "1e3", no blank inside). False leaves out unspecified.
QYDATA_EXPORT bool parseInteger(QStringView text, int &out);
QYDATA_EXPORT bool parseInteger(QStringView text, qint64 &out);
// The same on 8-bit text (UTF-8 or Latin-1 alike: only ASCII can be a number).
QYDATA_EXPORT bool parseInteger(std::string_view text, qint64 &out);

// QMetaType ids: the integer types (the char types count, bool does not); those or the
// floating ones.
QYDATA_EXPORT bool isIntegerType(int metaTypeId);
QYDATA_EXPORT bool isNumberType(int metaTypeId);

// Value equality used for node ids: null equals null only; numbers by value whatever their
// type; lists element by element; texts exactly; anything else by QVariant's own equality.
QYDATA_EXPORT bool qyVariantEquals(const QVariant &a, const QVariant &b);

// The key values a node id (or a locate key) carries for keyCount key fields: the elements of a
// QVariantList or QStringList, only the first of them for one key field; any other value alone.
// The caller compares the count with its key fields.
QYDATA_EXPORT QVariantList nodeIdKeys(const QVariant &id, int keyCount);

class QYDATA_EXPORT TVariantList
{
public:
    TVariantList() = default;
    explicit TVariantList(QVariantList items) : m_items(std::move(items)) {}

    int Add(const QVariant &v);              // index of the new item
    void Insert(int index, const QVariant &v);
    // Removes the item at index; out of range throws std::out_of_range.
    void Delete(int index);
    // Removes the first item equal to v; its former index, or -1.
    int Remove(const QVariant &v);
    QVariant Get(int index) const;           // out of range throws std::out_of_range
    int IndexOf(const QVariant &v) const;    // -1 when absent
    bool Contains(const QVariant &v) const { return IndexOf(v) >= 0; }
    void Clear() { m_items.clear(); }
    int Count() const { return int(m_items.size()); }
    const QVariantList &items() const { return m_items; }
    QVariantList &items() { return m_items; }

private:
    QVariantList m_items;
};

// Three-way compare: negative when a sorts before b, 0 when equal, positive after.
using TListSortCompare = std::function<int(const QVariant &a, const QVariant &b)>;
using TStringListSortCompare = std::function<int(const QString &a, const QString &b)>;

// Stable sort.
QYDATA_EXPORT void doListSort(QVariantList &list, const TListSortCompare &compare);
QYDATA_EXPORT void doListSort(TVariantList &list, const TListSortCompare &compare);
QYDATA_EXPORT void doListSort(QStringList &list, const TStringListSortCompare &compare);
