/*
 * Pairs combo entries with codes held by position in m_values. Reading a value goes from entry to
 * code, setting one from code to entry. Entries are changed with signals blocked and the selection
 * put back or cleared, so filling the list does not look like a user's choice. A second pair of
 * lists collects the full set, which offerAll() copies into the box.
 */
#include "TqyComboBoxValue.h"

TqyComboBoxValue::TqyComboBoxValue(QWidget *parent, const QString &name) : TqyCustomComboBox(parent, name)
{
}

QStringList TqyComboBoxValue::Items() const
{
    QStringList r;
    r.reserve(count());
    for (int i = 0; i < count(); ++i)
        r.append(itemText(i));
    return r;
}

void TqyComboBoxValue::setItems(const QStringList &items)
{
    const QSignalBlocker block(this);
    clear();
    addItems(items);
    // Nothing is selected until code or the user selects.
    setCurrentIndex(-1);
}

void TqyComboBoxValue::setItemsText(const QString &itemsCsv, const QString &valuesCsv)
{
    setItems(itemsCsv.isEmpty() ? QStringList() : itemsCsv.split(QLatin1Char(',')));
    m_values = valuesCsv.isEmpty() ? QStringList() : valuesCsv.split(QLatin1Char(','));
}

void TqyComboBoxValue::AddItemValue(const QString &item, const QString &value)
{
    // Keep the code list as long as the entries before it.
    while (m_values.size() < count())
        m_values.append(QString());
    // addItem() selects the first entry of an empty list; the old index, then -1, is put back.
    const int keep = currentIndex();
    const QSignalBlocker block(this);
    addItem(item);
    setCurrentIndex(keep);
    m_values.append(value);
}

void TqyComboBoxValue::Clear()
{
    const QSignalBlocker block(this);
    clear();
    m_values.clear();
}

QString TqyComboBoxValue::GetValue() const
{
    int i = currentIndex();
    // Typed text can differ from the selected entry: with Red selected and blue typed, the entry
    // Blue supplies the code, as the match ignores case.
    if (isEditable() && (currentText().isEmpty() || (i >= 0 && itemText(i) != currentText())))
        i = currentText().isEmpty() ? -1 : findText(currentText(), Qt::MatchFixedString);
    return i < 0 ? QString() : m_values.value(i);
}

void TqyComboBoxValue::SetValue(const QString &value)
{
    int i = currentIndex();
    // The current entry is tried first, so with duplicate codes the selection stays where it is.
    if (i < 0 || m_values.value(i) != value)
        i = int(m_values.indexOf(value));
    // A code beyond the last entry has nothing to select.
    if (i >= count())
        i = -1;
    if (i == currentIndex())
        return;
    setCurrentIndex(i);
    fireChange();
}

void TqyComboBoxValue::AddAllItem(const QString &item, const QString &value)
{
    m_allItems.append(item);
    m_allValues.append(value);
    if (m_listRefresh)
        AddItemValue(item, value);
}

void TqyComboBoxValue::setAllLists(const QStringList &values, const QStringList &items)
{
    m_allValues = values;
    m_allItems = items;
    if (m_listRefresh)
        offerAll();
}

void TqyComboBoxValue::ClearAll()
{
    m_allItems.clear();
    m_allValues.clear();
    if (m_listRefresh)
        Clear();
}

void TqyComboBoxValue::setListRefresh(bool on)
{
    if (on == m_listRefresh)
        return;
    m_listRefresh = on;
    if (on)
        offerAll();
}

void TqyComboBoxValue::offerAll()
{
    // The code is read before clear() drops the selection.
    const QString keep = GetValue();
    const QSignalBlocker block(this);
    clear();
    addItems(m_allItems);
    m_values = m_allValues;
    while (m_values.size() < count())
        m_values.append(QString());
    setCurrentIndex(keep.isEmpty() ? -1 : int(m_values.indexOf(keep)) < count() ? int(m_values.indexOf(keep)) : -1);
}
