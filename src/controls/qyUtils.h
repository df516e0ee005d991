#pragma once
// Small utilities of the suite: conditional value, splitting, number test, an ordered list of
// variants compared by value, and sorting with a three-way compare function.
#include "qylib_export.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>
#include <functional>

QYLIB_EXPORT QVariant IIF(bool condition, const QVariant &whenTrue, const QVariant &whenFalse);

// The pieces between separators, in order, empty pieces kept; an empty text gives no piece.
// An empty separator gives the whole text as one piece.
QYLIB_EXPORT QStringList StrToArray(const QString &text, const QString &separator);

// A decimal number: optional sign, digits with at most one point (at least one digit),
// optional exponent; blanks around it allowed. No hexadecimal, no infinity or NaN.
QYLIB_EXPORT bool isNumeric(const QString &text);

// Value equality used for node ids: null equals null only; numbers by value whatever their
// type; lists element by element; texts exactly; anything else by QVariant's own equality.
QYLIB_EXPORT bool qyVariantEquals(const QVariant &a, const QVariant &b);

class QYLIB_EXPORT TVariantList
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
QYLIB_EXPORT void doListSort(QVariantList &list, const TListSortCompare &compare);
QYLIB_EXPORT void doListSort(TVariantList &list, const TListSortCompare &compare);
QYLIB_EXPORT void doListSort(QStringList &list, const TStringListSortCompare &compare);
