#pragma once
// A combo box whose entries (Items) carry codes (Values, the same positions). Value reads the
// selected entry's code ("" when none is selected or the entry has no code) and selects by
// code; a selection moved that way raises OnChange. AllItems/AllValues are the full lists:
// while ListRefresh is off, entries added to them are only collected; switching it on offers
// them all (the selection kept by code).
#include "qylib_export.h"
#include "TqyCustomComboBox.h"
#include <QStringList>

class QYLIB_EXPORT TqyComboBoxValue : public TqyCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(QStringList Values READ Values WRITE setValues)
    Q_PROPERTY(bool ListRefresh READ ListRefresh WRITE setListRefresh)
public:
    explicit TqyComboBoxValue(QWidget *parent = nullptr, const QString &name = QString());

    QStringList Items() const;
    void setItems(const QStringList &items);
    QStringList Values() const { return m_values; }
    void setValues(const QStringList &values) { m_values = values; }
    // Both lists from comma-separated texts.
    void setItemsText(const QString &itemsCsv, const QString &valuesCsv);
    void AddItemValue(const QString &item, const QString &value);
    void Clear();

    QString GetValue() const override;
    void SetValue(const QString &value) override;
    QString GetItemValue(int index) const { return m_values.value(index); }

    QStringList AllItems() const { return m_allItems; }
    QStringList AllValues() const { return m_allValues; }
    void AddAllItem(const QString &item, const QString &value);
    void setAllLists(const QStringList &values, const QStringList &items);
    void ClearAll();
    bool ListRefresh() const { return m_listRefresh; }
    void setListRefresh(bool on);

private:
    void offerAll();
    QStringList m_values;
    QStringList m_allItems;
    QStringList m_allValues;
    bool m_listRefresh = true;
};
