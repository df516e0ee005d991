#pragma once
// An ordered list of node ids compared by value (qyVariantEquals: numbers by value whatever
// their type, lists element by element, texts exactly), with the operations of TVariantList.
// Membership is answered by a hash index, so looking an id up never scans the list; the index
// is rebuilt once after a deletion or insertion in the middle (appends keep it current).
#include "qyarcls_export.h"
#include <QHash>
#include <QVariant>
#include <QVariantList>

class QYARCLS_EXPORT TNodeIdList
{
public:
    TNodeIdList() = default;

    int Add(const QVariant &id);             // index of the new item
    // Adds id unless it is in the list already; whether it was added.
    bool AddUnique(const QVariant &id);
    void Reserve(int count);
    void Insert(int index, const QVariant &id);
    // Removes the item at index; out of range throws std::out_of_range.
    void Delete(int index);
    // Removes the first item equal to id; its former index, or -1.
    int Remove(const QVariant &id);
    QVariant Get(int index) const;           // out of range throws std::out_of_range
    int IndexOf(const QVariant &id) const;   // -1 when absent
    bool Contains(const QVariant &id) const { return IndexOf(id) >= 0; }
    void Clear();
    int Count() const { return int(m_items.size()); }
    bool IsEmpty() const { return m_items.isEmpty(); }
    const QVariantList &items() const { return m_items; }
    // Keeps the items for which keep(index) answers true, in order, in one pass.
    template <class Pred> void RemoveUnless(Pred keep)
    {
        QVariantList kept;
        kept.reserve(m_items.size());
        for (int i = 0; i < int(m_items.size()); ++i)
            if (keep(i))
                kept.append(m_items.at(i));
        if (kept.size() != m_items.size()) {
            m_items = std::move(kept);
            m_indexValid = false;
        }
    }

    // The hash that agrees with qyVariantEquals (equal ids hash alike).
    static size_t hashOf(const QVariant &id, size_t seed = 0);

private:
    struct Key
    {
        QVariant v;
        bool operator==(const Key &o) const;
    };
    friend size_t qHash(const Key &k, size_t seed) { return hashOf(k.v, seed); }
    void rebuildIndex() const;
    bool addToIndex(const QVariant &id, int index) const;

    QVariantList m_items;
    mutable QHash<Key, int> m_index;     // id -> first index
    mutable bool m_indexValid = true;
};
