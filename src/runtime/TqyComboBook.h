#pragma once
// The account-book selector: the books the operator may use, read from the server
// (SuiteOps::BookList, a blocking call) when the entry is set (SetEntryID, the EntryID
// property), when the box is first shown or its list first opened, and by Refresh(); never by
// a getter. Until then the box holds no books: a value set is kept and applied once they are
// read, and GetValue returns it as set; Rights, GetBookGrant and BookIds answer 0 / empty.
// Changing BookType or MultiSelect after the books were read re-reads / rebuilds. BookType names the
// kinds offered, joined by "+" ("基金账套+管理账套+账套组+[公共]"; "用户账套" = every book).
// With MultiSelect the entries carry check boxes and the value is the checked ids joined by
// "," in list order; otherwise it is the selected book's id. Closed, a multi-selection box shows
// the checked books' names joined by "," (as text, not as a greyed hint). Rights: the rights bits the
// operator holds on every selected book (0 with none selected); GetBookGrant: one book's bits.
#include "qyvalib_export.h"
#include "TqyCustomComboBox.h"
#include <QList>

class QStandardItemModel;

class QYVALIB_EXPORT TqyComboBook : public TqyCustomComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString BookType READ BookType WRITE setBookType)
    Q_PROPERTY(int EntryID READ EntryID WRITE setEntryIDProp)
    Q_PROPERTY(int EntryMode READ EntryMode WRITE setEntryMode)
    Q_PROPERTY(bool MultiSelect READ MultiSelect WRITE setMultiSelect)
    Q_PROPERTY(int Rights READ Rights)
public:
    explicit TqyComboBook(QWidget *parent = nullptr, const QString &name = QString());

    QString BookType() const { return m_bookType; }
    void setBookType(const QString &t);
    int EntryID() const { return m_entryId; }
    int EntryMode() const { return m_entryMode; }
    void setEntryMode(int m) { m_entryMode = m; }
    // Sets the entry (and the mode, unless -1) and reads the books for it.
    void SetEntryID(int entryId, int entryMode = -1);
    bool MultiSelect() const { return m_multi; }
    void setMultiSelect(bool on);

    QString GetValue() const override;
    void SetValue(const QString &value) override;
    void SelectAll();
    int Rights() const;
    int GetBookGrant(int bookId) const;

    // Reads the books from the server again; false when the call failed (after a message).
    bool Refresh();
    bool Loaded() const { return m_loaded; }
    int BookCount() const { return int(m_books.size()); }
    QList<int> BookIds() const;

    QString shownText() const override;

public:
    void showPopup() override;

protected:
    void showEvent(QShowEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setEntryIDProp(int id) { SetEntryID(id); }
    struct Book { int id; QString name; int kind; int rights; };
    void loadOnce();
    void rebuild();
    void applyValue(const QString &value);
    void updateSummary();
    QList<int> selectedIds() const;

    QStandardItemModel *m_model;
    QString m_bookType = QStringLiteral("用户账套");
    int m_entryId = 0;
    int m_entryMode = 0;
    bool m_multi = false;
    bool m_loaded = false;
    bool m_loading = false;
    QList<Book> m_books;
    QString m_pendingValue;
    bool m_hasPending = false;
    QString m_summary;
};
