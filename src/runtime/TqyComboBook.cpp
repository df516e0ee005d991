/*
 * Fills a combo box with account books from a server call and turns the selection into a string of
 * book ids. Refresh reads the rows into m_books, rebuild makes one model item per book, and
 * applyValue puts the previous or pending value back; the getters then work from the model or from
 * m_books. The first load is put off until the box is shown or opened, and a value set before that
 * waits in m_pendingValue. Changes made through SetValue, SelectAll or a click call fireChange,
 * while reloads and rebuilds do not.
 */
#include "TqyComboBook.h"
#include "BussinessMethod.h"
#include "SuiteOperations.h"
#include "TADODataSet.h"
#include "qyMsgBox.h"

#include <QAbstractItemView>
#include <QMouseEvent>
#include <QStandardItemModel>

namespace {

// Book kinds of the server's L_KIND; "用户账套" takes every kind.
int kindOf(const QString &word)
{
    if (word == QStringLiteral("基金账套"))
        return 1;
    if (word == QStringLiteral("管理账套"))
        return 2;
    if (word == QStringLiteral("账套组"))
        return 3;
    if (word == QStringLiteral("[公共]") || word == QStringLiteral("公共"))
        return 4;
    // Any unlisted word ends here too, and Refresh takes 0 as no restriction, so one unknown word
    // in BookType offers every book.
    return 0;
}

} // namespace

TqyComboBook::TqyComboBook(QWidget *parent, const QString &name) : TqyCustomComboBox(parent, name)
{
    m_model = new QStandardItemModel(this);
    setModel(m_model);
    // Clicks on list entries arrive at the view's viewport, not at the view, so the filter has to
    // sit there.
    view()->viewport()->installEventFilter(this);
}

void TqyComboBook::setBookType(const QString &t)
{
    if (t == m_bookType)
        return;
    m_bookType = t;
    if (m_loaded)
        Refresh();
}

void TqyComboBook::SetEntryID(int entryId, int entryMode)
{
    m_entryId = entryId;
    // A negative mode keeps the one already set.
    if (entryMode >= 0)
        m_entryMode = entryMode;
    Refresh();
}

void TqyComboBook::setMultiSelect(bool on)
{
    if (on == m_multi)
        return;
    // Read before m_multi changes, because selectedIds looks at check marks or at the current
    // index depending on it. Going from multiple to single keeps only the first id: "3,8" becomes
    // "3".
    const QString keep = m_loaded ? GetValue() : QString();
    m_multi = on;
    if (m_loaded) {
        rebuild();
        applyValue(keep);
    }
}

void TqyComboBook::loadOnce()
{
    // A message box during the call may show the box again: no second call then.
    if (!m_loaded && !m_loading)
        Refresh();
}

bool TqyComboBook::Refresh()
{
    m_loading = true;
    // A value still pending wins over the current selection. It must be taken before m_books and
    // the model are replaced, since GetValue reads the model.
    const QString keep = m_hasPending ? m_pendingValue : (m_loaded ? GetValue() : QString());
    m_hasPending = false;
    m_books.clear();
    // The request always asks for every kind; m_bookType is applied to the rows below.
    const QString param = QStringLiteral("<Param BookType=\"用户账套\" EntryID=\"%1\" EntryMode=\"%2\"/>")
                              .arg(m_entryId)
                              .arg(m_entryMode);
    QVariant answer;
    QString error;
    const int r = BussinessMethod(QString::fromLatin1(SuiteOps::BookList), param, answer, error);
    bool ok = r >= 0;
    if (!ok) {
        if (!error.isEmpty())
            qyMsgBox(error, QStringLiteral("获取账套列表"), MsgBoxFlag::IconWarning);
    } else {
        RecordSet::Ptr rs;
        if (DataToRecordSet(answer, rs) > 0 && rs) {
            QList<int> kinds;
            for (const QString &w : m_bookType.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
                const int k = kindOf(w.trimmed());
                if (k == 0) {
                    // An empty list means no filter, so the kinds gathered so far are dropped as
                    // well.
                    kinds.clear();
                    break;
                }
                kinds.append(k);
            }
            TADODataSet ds;
            ds.setRecordset(rs);
            TField *fId = ds.FindField(u"L_ZTBH");
            TField *fName = ds.FindField(u"VC_ZTMC");
            TField *fKind = ds.FindField(u"L_KIND");
            TField *fRights = ds.FindField(u"L_RIGHTS");
            if (fId) {
                for (ds.First(); !ds.Eof(); ds.Next()) {
                    if (fId->IsNull())
                        continue;
                    // Without an L_KIND column each book counts as kind 0, which passes only when
                    // no filter is set.
                    const int kind = fKind ? fKind->AsInteger() : 0;
                    if (!kinds.isEmpty() && !kinds.contains(kind))
                        continue;
                    m_books.append({fId->AsInteger(), fName ? fName->AsString() : QString(), kind,
                                    fRights ? fRights->AsInteger() : 0});
                }
            }
        }
    }
    // Set after a failed call too: the box is then empty, and showing or opening it does not ask
    // the server again.
    m_loaded = true;
    rebuild();
    applyValue(keep);
    m_loading = false;
    return ok;
}

void TqyComboBook::rebuild()
{
    // Clearing and refilling the model moves the current index; blocking keeps listeners of the
    // box from seeing these steps.
    const QSignalBlocker block(this);
    m_model->clear();
    for (const Book &b : std::as_const(m_books)) {
        auto *item = new QStandardItem(QString::number(b.id) + QLatin1Char('_') + b.name);
        item->setData(b.id, Qt::UserRole);
        // Qt::ItemIsUserCheckable is left out so that the view does not toggle the mark itself;
        // eventFilter does, and also updates the summary and reports the change.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        if (m_multi)
            item->setData(Qt::Unchecked, Qt::CheckStateRole);
        m_model->appendRow(item);
    }
    setCurrentIndex(-1);
    updateSummary();
}

QList<int> TqyComboBook::BookIds() const
{
    QList<int> r;
    for (const Book &b : m_books)
        r.append(b.id);
    return r;
}

QList<int> TqyComboBook::selectedIds() const
{
    QList<int> r;
    if (m_multi) {
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked)
                r.append(m_model->item(i)->data(Qt::UserRole).toInt());
    } else if (currentIndex() >= 0) {
        r.append(m_model->item(currentIndex())->data(Qt::UserRole).toInt());
    }
    return r;
}

QString TqyComboBook::GetValue() const
{
    if (!m_loaded && m_hasPending)
        return m_pendingValue;
    QStringList parts;
    for (int id : selectedIds())
        parts.append(QString::number(id));
    return parts.join(QLatin1Char(','));
}

void TqyComboBook::SetValue(const QString &value)
{
    if (!m_loaded) {
        // Kept until the books are read.
        m_pendingValue = value;
        m_hasPending = true;
        return;
    }
    // The comparison uses the value as applied, so an id that is not in the list, or the same ids
    // in another order, causes no change call.
    const QString before = GetValue();
    applyValue(value);
    if (GetValue() != before)
        fireChange();
}

void TqyComboBook::applyValue(const QString &value)
{
    // Parts that are not numbers are skipped: "12, x,7" gives 12 and 7. Single selection then uses
    // 12 alone, and selects nothing if 12 is not listed, without trying 7.
    QList<int> ids;
    for (const QString &p : value.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int id = p.trimmed().toInt(&ok);
        if (ok)
            ids.append(id);
    }
    const QSignalBlocker block(this);
    if (m_multi) {
        for (int i = 0; i < m_model->rowCount(); ++i) {
            const bool on = ids.contains(m_model->item(i)->data(Qt::UserRole).toInt());
            m_model->item(i)->setData(on ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole);
        }
        setCurrentIndex(-1);
    } else {
        int idx = -1;
        if (!ids.isEmpty())
            for (int i = 0; i < m_model->rowCount(); ++i)
                if (m_model->item(i)->data(Qt::UserRole).toInt() == ids.first()) {
                    idx = i;
                    break;
                }
        setCurrentIndex(idx);
    }
    updateSummary();
}

void TqyComboBook::SelectAll()
{
    const QString before = GetValue();
    if (m_multi) {
        for (int i = 0; i < m_model->rowCount(); ++i)
            m_model->item(i)->setData(Qt::Checked, Qt::CheckStateRole);
        // Single selection cannot hold all books, so the branch below picks the first one, and
        // only when none is current.
        updateSummary();
    } else if (m_model->rowCount() > 0 && currentIndex() < 0) {
        const QSignalBlocker block(this);
        setCurrentIndex(0);
    }
    if (GetValue() != before)
        fireChange();
}

int TqyComboBook::Rights() const
{
    const QList<int> ids = selectedIds();
    if (ids.isEmpty())
        return 0;
    // Starts with all bits set so that each book can only take bits away: rights 3 and 5 leave 1.
    // The early return keeps an empty selection from answering with every bit.
    int r = ~0;
    for (int id : ids)
        r &= GetBookGrant(id);
    return r;
}

int TqyComboBook::GetBookGrant(int bookId) const
{
    for (const Book &b : m_books)
        if (b.id == bookId)
            return b.rights;
    return 0;
}

void TqyComboBook::updateSummary()
{
    QStringList names;
    if (m_multi)
        for (int i = 0; i < m_model->rowCount(); ++i)
            if (m_model->item(i)->data(Qt::CheckStateRole).toInt() == Qt::Checked)
                names.append(m_model->item(i)->text());
    // With several books the box shows their names; nothing is "current".
    m_summary = names.join(QLatin1Char(','));
    update();
}

QString TqyComboBook::shownText() const
{
    return m_multi ? m_summary : TqyCustomComboBox::shownText();
}

void TqyComboBook::showEvent(QShowEvent *e)
{
    loadOnce();
    TqyCustomComboBox::showEvent(e);
}

void TqyComboBook::showPopup()
{
    loadOnce();
    TqyCustomComboBox::showPopup();
}

bool TqyComboBook::eventFilter(QObject *watched, QEvent *event)
{
    if (isOpeningRelease(watched, event))
        return true;
    // In multi-selection a click toggles the entry and leaves the list open.
    if (m_multi && watched == view()->viewport() && event->type() == QEvent::MouseButtonRelease && !ReadOnly()) {
        // The position is relative to the viewport, which is what indexAt expects.
        auto *me = static_cast<QMouseEvent *>(event);
        const QModelIndex idx = view()->indexAt(me->position().toPoint());
        if (idx.isValid()) {
            QStandardItem *item = m_model->itemFromIndex(idx);
            const bool on = item->data(Qt::CheckStateRole).toInt() == Qt::Checked;
            item->setData(on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            updateSummary();
            fireChange();
        }
        // A release beside the entries is swallowed as well, so it does not close the list either.
        return true;
    }
    return TqyCustomComboBox::eventFilter(watched, event);
}
