/*
 * Keeps node ids in order, with a hash index beside the list that maps each distinct id to its
 * first position. Appending and dropping the last item update a valid index in place; other
 * insertions and deletions only mark it invalid, and the next IndexOf or AddUnique rebuilds it.
 * Look-ups can therefore write to the index even though they are const, so threads sharing a list
 * need a lock for reading too.
 */
#include "TNodeIdList.h"
#include "Decimal.h"
#include "qyUtils.h"
#include <QDate>
#include <QDateTime>
#include <cmath>
#include <stdexcept>

bool TNodeIdList::Key::operator==(const Key &o) const
{
    // The common key types first, without conversions.
    const int t = v.typeId();
    if (t == o.v.typeId()) {
        if (t == QMetaType::Int)
            return *static_cast<const int *>(v.constData()) == *static_cast<const int *>(o.v.constData());
        if (t == QMetaType::QString && !v.isNull() && !o.v.isNull())
            return *static_cast<const QString *>(v.constData()) == *static_cast<const QString *>(o.v.constData());
    }
    return qyVariantEquals(v, o.v);
}

// Ids that Key's operator== treats as equal must hash alike, or the index would miss them; a
// change to one side needs a matching change to the other.
size_t TNodeIdList::hashOf(const QVariant &id, size_t seed)
{
    if (!id.isValid() || id.isNull())
        return qHash(0x6e756c6cu, seed);
    if (id.typeId() == QMetaType::Int) {
        // As a double, like every other number.
        const double d = *static_cast<const int *>(id.constData());
        return qHash(d == 0 ? 0.0 : d, seed);
    }
    if (isNumberType(id.metaType().id())) {
        // Numbers equal by value whatever their type: hash the double (one bucket for the
        // rare large integers a double cannot tell apart).
        double d = id.toDouble();
        // -0.0 equals 0.0 but has other bits, so both are given one form before hashing.
        if (d == 0)
            d = 0;
        return qHash(d, seed);
    }
    const int type = id.metaType().id();
    switch (type) {
    case QMetaType::QString:
        return qHash(id.toString(), seed);
    case QMetaType::QVariantList: {
        size_t h = seed ^ 0x9e3779b9u;
        for (const QVariant &e : id.toList())
            h = hashOf(e, h * 31u + 7u);
        return h;
    }
    case QMetaType::QDate:
        return qHash(id.toDate().toJulianDay(), seed);
    case QMetaType::QDateTime:
        return qHash(id.toDateTime().toMSecsSinceEpoch(), seed);
    default:
        break;
    }
    if (type == qMetaTypeId<Decimal>())
        return qHash(id.value<Decimal>().toShortString(), seed);
    return qHash(type, seed) ^ qHash(id.toString(), seed);
}

bool TNodeIdList::addToIndex(const QVariant &id, int index) const
{
    // The first occurrence answers IndexOf; one hash look-up either way.
    const qsizetype before = m_index.size();
    // operator[] inserts an entry when the key is new, so a grown size is the sign of a first
    // occurrence; only then is the slot written.
    int &slot = m_index[Key{id}];
    if (m_index.size() == before)
        return false;
    slot = index;
    return true;
}

bool TNodeIdList::AddUnique(const QVariant &id)
{
    if (!m_indexValid)
        rebuildIndex();
    if (!addToIndex(id, int(m_items.size())))
        return false;
    m_items.append(id);
    return true;
}

void TNodeIdList::Reserve(int count)
{
    m_items.reserve(count);
    // An invalid index is left alone, as rebuildIndex clears it and reserves space itself.
    if (m_indexValid)
        m_index.reserve(count);
}

void TNodeIdList::rebuildIndex() const
{
    m_index.clear();
    m_index.reserve(m_items.size());
    for (int i = 0; i < int(m_items.size()); ++i)
        addToIndex(m_items.at(i), i);
    m_indexValid = true;
}

int TNodeIdList::Add(const QVariant &id)
{
    m_items.append(id);
    const int i = int(m_items.size()) - 1;
    if (m_indexValid)
        addToIndex(id, i);
    return i;
}

void TNodeIdList::Insert(int index, const QVariant &id)
{
    if (index < 0 || index > m_items.size())
        throw std::out_of_range("TNodeIdList::Insert: index out of range");
    // Insertion at the end shifts nothing, so going through Add keeps the index usable.
    if (index == m_items.size()) {
        Add(id);
        return;
    }
    m_items.insert(index, id);
    m_indexValid = false;
}

void TNodeIdList::Delete(int index)
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("TNodeIdList::Delete: index out of range");
    if (index == m_items.size() - 1 && m_indexValid) {
        // Dropping the last item moves no index.
        const auto it = m_index.constFind(Key{m_items.at(index)});
        // With 5, 7, 5, dropping the last item finds 5 mapped to index 0, and that entry must stay
        // for the first 5.
        if (it != m_index.cend() && it.value() == index)
            m_index.erase(it);
        m_items.removeLast();
        return;
    }
    m_items.removeAt(index);
    // Later items move down, and a further copy of the deleted id may now be the first.
    m_indexValid = false;
}

int TNodeIdList::Remove(const QVariant &id)
{
    const int i = IndexOf(id);
    if (i >= 0)
        Delete(i);
    return i;
}

QVariant TNodeIdList::Get(int index) const
{
    if (index < 0 || index >= m_items.size())
        throw std::out_of_range("TNodeIdList::Get: index out of range");
    return m_items.at(index);
}

int TNodeIdList::IndexOf(const QVariant &id) const
{
    if (m_items.isEmpty())
        return -1;
    if (!m_indexValid)
        rebuildIndex();
    return m_index.value(Key{id}, -1);
}

void TNodeIdList::Clear()
{
    m_items.clear();
    m_index.clear();
    m_indexValid = true;
}
