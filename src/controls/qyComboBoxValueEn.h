#pragma once
// Combo boxes that pair every displayed entry (Items) with a hidden code (Values).
//
// TqyComboBoxValueW: Value reads and selects by code; ReadOnly refuses every change by mouse
// or keyboard while the control keeps its normal look (Ctrl+C still copies, Alt+F4 still
// reaches the window); DropDownAutoWidth widens the open list to its widest entry.
// TqyComboBoxValueEn: entries are built from a data set, at most ViewRecordCount of them, and
// typing searches: in query mode OnQuery supplies fresh rows for the text, in local mode the
// rows given by SetLocalSource are filtered over DisplayFields.
//
// Text positions are character positions; a character is always inserted or removed whole
// (as the 8-bit rules do for double-byte characters). Not supported: owner drawing, the
// simple style's always-open list.
#include "qylib_export.h"
#include "QyControlProps.h"
#include "RecordSet.h"
#include <QColor>
#include <QComboBox>
#include <QStringList>
#include <functional>
#include <memory>

class TADODataSet;
class QKeyEvent;

// A string list with a change notification (suspended between BeginUpdate and EndUpdate;
// EndUpdate notifies once the count returns to 0). Index errors throw std::out_of_range.
class QYLIB_EXPORT ValueList
{
public:
    int Count() const { return int(m_items.size()); }
    const QString &at(int index) const;
    QString operator[](int index) const { return at(index); }
    void Add(const QString &s);
    void Insert(int index, const QString &s);
    void Delete(int index);
    void Clear();
    void Assign(const QStringList &list);
    // Exact match ignoring case; -1 when absent.
    int IndexOf(const QString &s) const;
    const QStringList &toStringList() const { return m_items; }

    void BeginUpdate() { ++m_updateCount; }
    void EndUpdate();
    int UpdateCount() const { return m_updateCount; }

    std::function<void()> OnChange;

private:
    void changed();
    QStringList m_items;
    int m_updateCount = 0;
};

class QYLIB_EXPORT TqyComboBoxValueW : public QComboBox
{
    Q_OBJECT
public:
    enum TComboBoxStyle { csDropDown, csSimple, csDropDownList, csOwnerDrawFixed, csOwnerDrawVariable };
    Q_ENUM(TComboBoxStyle)

    Q_PROPERTY(TComboBoxStyle Style READ Style WRITE setComboStyle)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(bool DropDownAutoWidth READ DropDownAutoWidth WRITE setDropDownAutoWidth)
    Q_PROPERTY(int DropDownCount READ DropDownCount WRITE setDropDownCount)
    Q_PROPERTY(bool Enabled READ qyEnabled WRITE setQyEnabled)
    Q_PROPERTY(bool TabStop READ TabStop WRITE setTabStop)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(QStringList Values READ ValuesList WRITE setValues)
    Q_PROPERTY(int ItemIndex READ currentIndex WRITE setCurrentIndex)
    Q_PROPERTY(QString Text READ currentText WRITE setText)
    Q_PROPERTY(QString Value READ GetValue WRITE SetValue)
    QY_CONTROL_ACCESSORS
public:
    explicit TqyComboBoxValueW(QWidget *parent = nullptr);
    ~TqyComboBoxValueW() override;

    // Refills the list for a search text; the base version does nothing.
    virtual bool Search(const QString &text);
    // The code of an entry, falling back to its display text when Values has none.
    virtual QString GetItemValue(int index) const;
    // The code of the selected (or, in the editable styles, text-matched) entry; empty for
    // none. Throws std::out_of_range when that entry has no code in Values.
    virtual QString GetValue() const;
    // Selects the first entry carrying value (none: clears the selection); OnChange once when
    // the selection moves.
    virtual void SetValue(const QString &value);

    // Clears Items and Values.
    void Clear();
    void AddItemValue(const QString &item, const QString &value);

    QStringList Items() const;
    void setItems(const QStringList &items);
    ValueList &Values() { return m_values; }
    const ValueList &Values() const { return m_values; }
    QStringList ValuesList() const { return m_values.toStringList(); }
    // Copies the list; the selection follows the value held at the selected position.
    void setValues(const QStringList &values);

    TComboBoxStyle Style() const { return m_style; }
    void setComboStyle(TComboBoxStyle style);
    bool isEditableStyle() const { return m_style == csDropDown || m_style == csSimple; }
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    bool DropDownAutoWidth() const { return m_dropDownAutoWidth; }
    void setDropDownAutoWidth(bool on) { m_dropDownAutoWidth = on; }
    int DropDownCount() const { return maxVisibleItems(); }
    void setDropDownCount(int n) { setMaxVisibleItems(n); }
    void setText(const QString &text);
    // Off unless set in code: typing opens the list.
    bool AutoDropDown() const { return m_autoDropDown; }
    void setAutoDropDown(bool on) { m_autoDropDown = on; }

    bool SettingValue() const { return m_settingValue; }
    bool Updating() const { return m_updating; }
    bool NeedReload() const { return m_needReload; }
    bool DroppedDown() const;
    // Width the open list gets (the control's width unless widened).
    int DroppedWidth() const { return m_droppedWidth; }

    // Clipboard operations on the edit part; refused when read-only.
    void PasteFromClipboard();
    void CutToClipboard();

    void showPopup() override;
    void hidePopup() override;

    std::function<void(QObject *sender)> OnChange;
    std::function<void(QObject *sender)> OnClick;
    std::function<void(QObject *sender)> OnDropDown;
    std::function<void(QObject *sender)> OnCloseUp;

protected:
    // Change notification: OnChange unless a value is being set or the lists rebuilt.
    void Change();
    void Click();
    void onValuesChanged();
    // Key press on the edit part (or on the open list) that read-only mode let through;
    // true when consumed.
    virtual bool editKeyPress(QKeyEvent *e);
    // After the edit part pasted or cut.
    virtual void afterClipboard(bool paste);
    virtual bool listKeyPress(QKeyEvent *e);
    // Whether Enter in the open list is handled by listKeyPress instead of the popup.
    virtual bool takesListEnter() const;

    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *e) override;
    void inputMethodEvent(QInputMethodEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;

    void setUpdating(bool on) { m_updating = on; }
    void setNeedReload(bool on) { m_needReload = on; }
    void attachLineEdit();
    void insertEntry(int index, const QString &text);
    // Whether a new edit part keeps the line edit's own completion.
    bool m_autoComplete = true;

private:
    void showEditMenu(const QPoint &pos);
    bool editPartKey(QKeyEvent *e);

    ValueList m_values;
    TComboBoxStyle m_style = csDropDown;
    bool m_settingValue = false;
    bool m_readOnly = false;
    bool m_dropDownAutoWidth = false;
    bool m_needReload = false;
    bool m_updating = false;
    bool m_autoDropDown = false;
    int m_droppedWidth = 0;
};

class QYLIB_EXPORT TqyComboBoxValueEn : public TqyComboBoxValueW
{
    Q_OBJECT
public:
    Q_PROPERTY(bool ConnecttDBQuery READ ConnecttDBQuery WRITE setConnecttDBQuery)
    Q_PROPERTY(int ViewRecordCount READ ViewRecordCount WRITE setViewRecordCount)

    // Supplies the rows for a text: byKey true when a code is looked up, false for a typed
    // or pasted search text.
    using TQueryEvent = std::function<void(const QString &text, bool byKey, RecordSet::Ptr &rows)>;

    explicit TqyComboBoxValueEn(QWidget *parent = nullptr);
    ~TqyComboBoxValueEn() override;

    bool Search(const QString &text) override;
    // By key: the row is looked up (asking OnQuery first in query mode) and put at the top of
    // the list when it is not there yet. Empty values change nothing.
    void SetValue(const QString &value) override;

    TADODataSet *DataSet() const { return m_dataSet.get(); }
    QString KeyField() const { return m_keyField; }
    void setKeyField(const QString &name) { m_keyField = name; }
    QStringList DisplayFields() const { return m_displayFields; }
    void setDisplayFields(const QStringList &names) { m_displayFields = names; }
    // Local rows for local mode; they stay and are only filtered.
    void SetLocalSource(RecordSet::Ptr rows);
    bool LocalSource() const { return m_localSource != nullptr; }
    bool ConnecttDBQuery() const { return m_connectDBQuery; }
    void setConnecttDBQuery(bool on) { m_connectDBQuery = on; }
    int ViewRecordCount() const { return m_viewRecordCount; }
    void setViewRecordCount(int n) { m_viewRecordCount = n; }

    // The local-mode filter for a text: (f like '%text%') or ... over DisplayFields, quotes
    // doubled; empty for an empty text.
    QString BuildFilter(const QString &text) const;

    TQueryEvent OnQuery;

protected:
    bool editKeyPress(QKeyEvent *e) override;
    void afterClipboard(bool paste) override;
    bool listKeyPress(QKeyEvent *e) override;
    bool takesListEnter() const override;

private:
    void loadList();
    QString displayText() const;
    void query(const QString &text, bool byKey);
    void searchStep(int caret);
    bool enterInList();

    std::unique_ptr<TADODataSet> m_dataSet;
    QString m_keyField;
    QStringList m_displayFields;
    RecordSet::Ptr m_localSource;
    bool m_connectDBQuery = true;
    int m_viewRecordCount = 100;
};
