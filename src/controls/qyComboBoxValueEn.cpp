/*
 * Implements an editable combo box whose entries carry values, and a type-ahead box that refills
 * itself from a data set. Keys reach editPartKey() from the event filter or keyPressEvent(); it
 * applies the read-only rules, then offers the key to editKeyPress(). The derived box edits the
 * text itself there and calls searchStep(), which runs query(), Search() and loadList() and then
 * puts the typed text back. Entries and m_values match by position, so both must be changed
 * together. m_settingValue and m_updating silence Change() while code is at work.
 */
#include "qyComboBoxValueEn.h"
#include "TADODataSet.h"
#include "TField.h"
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>
#include <stdexcept>

namespace {

// Sets a flag for a scope and clears it on the way out, also when an exception passes.
class FlagGuard
{
public:
    explicit FlagGuard(bool &flag) : m_flag(flag) { m_flag = true; }
    ~FlagGuard() { m_flag = false; }
    FlagGuard(const FlagGuard &) = delete;
    FlagGuard &operator=(const FlagGuard &) = delete;

private:
    bool &m_flag;
};

[[noreturn]] void listIndexError(int index)
{
    throw std::out_of_range(QStringLiteral("List index out of bounds (%1)").arg(index).toStdString());
}

bool isAltCombination(const QKeyEvent *e)
{
    return e->modifiers() & Qt::AltModifier;
}

// The character code a key press types, 0 for keys that type nothing; Ctrl+letter gives its
// control character (Ctrl+C is 3) whatever text the platform attached.
int charCode(const QKeyEvent *e)
{
    if ((e->modifiers() & Qt::ControlModifier) && e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z)
        return e->key() - Qt::Key_A + 1;
    const QString t = e->text();
    if (t.isEmpty())
        return 0;
    return t.at(0).unicode();
}

bool isListMoveKey(int key)
{
    return key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Up || key == Qt::Key_Down
        || key == Qt::Key_F4;
}

// Keys the dialog handles before the control sees them (default and cancel buttons).
bool isDialogKey(const QKeyEvent *e)
{
    const int k = e->key();
    return k == Qt::Key_Return || k == Qt::Key_Enter || k == Qt::Key_Escape;
}

} // namespace

// ---------------------------------------------------------------- ValueList

const QString &ValueList::at(int index) const
{
    // The reference returned points into the list and holds until the list is next changed.
    if (index < 0 || index >= m_items.size())
        listIndexError(index);
    return m_items.at(index);
}

void ValueList::Add(const QString &s)
{
    m_items.append(s);
    changed();
}

void ValueList::Insert(int index, const QString &s)
{
    if (index < 0 || index > m_items.size())
        listIndexError(index);
    m_items.insert(index, s);
    changed();
}

void ValueList::Delete(int index)
{
    if (index < 0 || index >= m_items.size())
        listIndexError(index);
    m_items.removeAt(index);
    changed();
}

void ValueList::Clear()
{
    if (m_items.isEmpty())
        return;
    m_items.clear();
    changed();
}

// The list is replaced inside an update, so the listener hears of it once, or later if an outer
// update is still open.
void ValueList::Assign(const QStringList &list)
{
    BeginUpdate();
    m_items = list;
    EndUpdate();
}

int ValueList::IndexOf(const QString &s) const
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items.at(i).compare(s, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

// Updates may be nested; the closing call that brings the count to zero notifies, whether or not
// something changed. The count does not go below zero.
void ValueList::EndUpdate()
{
    if (m_updateCount > 0)
        --m_updateCount;
    changed();
}

void ValueList::changed()
{
    if (m_updateCount == 0 && OnChange)
        OnChange();
}

// ---------------------------------------------------------------- TqyComboBoxValueW

TqyComboBoxValueW::TqyComboBoxValueW(QWidget *parent) : QComboBox(parent)
{
    setMaxVisibleItems(16);
    // Text confirmed with Enter must not become an entry, as it would have no value beside it.
    setInsertPolicy(QComboBox::NoInsert);
    setEditable(true);
    attachLineEdit();
    view()->installEventFilter(this);
    m_values.OnChange = [this] { onValuesChanged(); };
    connect(this, &QComboBox::activated, this, [this](int) {
        Click();
        Change();
    });
}

TqyComboBoxValueW::~TqyComboBoxValueW()
{
    // Cut before the members are destroyed, so a late notification cannot reach a half-destroyed
    // box.
    m_values.OnChange = nullptr;
}

// Called again after a switch back to an editable style, since QComboBox then makes a new line
// edit without the filter, read-only state and connections set here.
void TqyComboBoxValueW::attachLineEdit()
{
    QLineEdit *le = lineEdit();
    if (!le)
        return;
    le->installEventFilter(this);
    le->setReadOnly(m_readOnly);
    le->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(le, &QLineEdit::customContextMenuRequested, this, &TqyComboBoxValueW::showEditMenu,
            Qt::UniqueConnection);
    connect(le, &QLineEdit::textEdited, this, &TqyComboBoxValueW::Change, Qt::UniqueConnection);
}

// The edit part's own menu, with paste and cut going through the control's clipboard rules.
void TqyComboBoxValueW::showEditMenu(const QPoint &pos)
{
    QLineEdit *le = lineEdit();
    if (!le)
        return;
    std::unique_ptr<QMenu> menu(le->createStandardContextMenu());
    for (QAction *a : menu->actions()) {
        if (a->objectName() == u"edit-paste") {
            // Without this the line edit's own handler would run as well and paste a second time.
            a->disconnect();
            connect(a, &QAction::triggered, this, &TqyComboBoxValueW::PasteFromClipboard);
        } else if (a->objectName() == u"edit-cut") {
            a->disconnect();
            connect(a, &QAction::triggered, this, &TqyComboBoxValueW::CutToClipboard);
        }
    }
    menu->exec(le->mapToGlobal(pos));
}

bool TqyComboBoxValueW::Search(const QString &)
{
    return true;
}

// Falls back to the entry's text where the value is empty or missing: with entries Red, Blue and
// values 1 and an empty text, index 1 gives Blue. SetValue() compares against this, so such an
// entry is selected by its text.
QString TqyComboBoxValueW::GetItemValue(int index) const
{
    if (index >= 0 && index < m_values.Count() && !m_values.at(index).isEmpty())
        return m_values.at(index);
    if (index >= 0 && index < count())
        return itemText(index);
    return QString();
}

// The edit text decides in an editable style, not the selection. With Red selected and blue typed,
// the text differs from the entry, so findText() looks for it without regard to case and finds
// Blue; text that matches nothing gives an empty value.
QString TqyComboBoxValueW::GetValue() const
{
    int index = -1;
    if (!isEditableStyle()) {
        index = currentIndex();
    } else {
        const QString text = currentText();
        if (text.isEmpty())
            index = -1;
        else if (currentIndex() >= 0 && itemText(currentIndex()) == text)
            index = currentIndex();
        else
            index = findText(text, Qt::MatchFixedString);
    }
    if (index < 0)
        return QString();
    // Unlike GetItemValue() this has no fallback: the value list must reach the index, or at()
    // throws.
    return m_values.at(index);
}

void TqyComboBoxValueW::SetValue(const QString &value)
{
    FlagGuard guard(m_settingValue);
    int index = currentIndex();
    // The current entry is tested first, so a value that occurs twice does not move the selection
    // to its first place.
    if (!(index >= 0 && GetItemValue(index) == value)) {
        index = -1;
        for (int i = 0; i < count(); ++i) {
            if (GetItemValue(i) == value) {
                index = i;
                break;
            }
        }
    }
    if (index != currentIndex()) {
        setCurrentIndex(index);
        if (OnChange)
            OnChange(this);
    }
}

void TqyComboBoxValueW::Clear()
{
    // The entries go first: clearing the values runs onValuesChanged(), and GetValue() would throw
    // if an entry were still selected with no value behind it.
    clear();
    m_values.Clear();
}

void TqyComboBoxValueW::AddItemValue(const QString &item, const QString &value)
{
    insertEntry(count(), item);
    m_values.Add(value);
}

// QComboBox selects the first entry put into an empty list; entries added here leave the
// selection and the edit text alone.
void TqyComboBoxValueW::insertEntry(int index, const QString &text)
{
    const bool wasEmpty = count() == 0;
    const QString edit = currentText();
    insertItem(index, text);
    if (wasEmpty && currentIndex() >= 0) {
        setCurrentIndex(-1);
        if (isEditableStyle())
            setEditText(edit);
    }
}

QStringList TqyComboBoxValueW::Items() const
{
    QStringList out;
    out.reserve(count());
    for (int i = 0; i < count(); ++i)
        out << itemText(i);
    return out;
}

// Replaces the entries but not the values. The typed text survives, while the selection that
// addItems() makes in an empty list is removed.
void TqyComboBoxValueW::setItems(const QStringList &items)
{
    const QString text = currentText();
    clear();
    addItems(items);
    setCurrentIndex(-1);
    if (isEditableStyle())
        setEditText(text);
}

void TqyComboBoxValueW::setValues(const QStringList &values)
{
    m_values.Assign(values);
}

void TqyComboBoxValueW::onValuesChanged()
{
    // SetValue() may itself add to the values, as the derived box does; the flag stops that from
    // coming back in here.
    if (m_updating)
        return;
    FlagGuard guard(m_updating);
    SetValue(GetValue());
}

void TqyComboBoxValueW::setComboStyle(TComboBoxStyle style)
{
    if (style == m_style)
        return;
    m_style = style;
    const bool editable = isEditableStyle();
    if (editable != isEditable()) {
        setEditable(editable);
        if (editable) {
            setInsertPolicy(QComboBox::NoInsert);
            attachLineEdit();
            // setEditable() gives the new line edit a default completer, so a box without
            // completion must drop it again.
            if (!m_autoComplete)
                setCompleter(nullptr);
        }
    }
}

void TqyComboBoxValueW::setReadOnly(bool on)
{
    if (on == m_readOnly)
        return;
    m_readOnly = on;
    if (isEditableStyle() && lineEdit())
        lineEdit()->setReadOnly(on);
    update();
}

void TqyComboBoxValueW::setText(const QString &text)
{
    if (isEditableStyle()) {
        setEditText(text);
    } else {
        setCurrentIndex(findText(text, Qt::MatchFixedString));
    }
}

bool TqyComboBoxValueW::DroppedDown() const
{
    return view()->isVisible();
}

void TqyComboBoxValueW::PasteFromClipboard()
{
    if (m_readOnly || !lineEdit())
        return;
    lineEdit()->paste();
    afterClipboard(true);
}

void TqyComboBoxValueW::CutToClipboard()
{
    if (m_readOnly || !lineEdit())
        return;
    lineEdit()->cut();
    afterClipboard(false);
}

void TqyComboBoxValueW::afterClipboard(bool) {}

void TqyComboBoxValueW::showPopup()
{
    // The drop-down handling belongs to the list opening; showing an open list again only
    // fits it to its entries (a typed search that matched nothing keeps its empty list).
    if (!DroppedDown()) {
        if (m_needReload && count() == 0) {
            Search(QString());
            m_needReload = false;
        }
        if (OnDropDown)
            OnDropDown(this);
        m_droppedWidth = width();
        if (m_dropDownAutoWidth) {
            const QFontMetrics fm(font());
            // The widest entry plus 10 pixels can outgrow the box: for a box of 120 and a text of
            // 150 the list gets 160.
            for (int i = 0; i < count(); ++i)
                m_droppedWidth = std::max(m_droppedWidth, fm.horizontalAdvance(itemText(i)) + 10);
        }
        view()->setMinimumWidth(m_droppedWidth);
    }
    QComboBox::showPopup();
    // Ahead of the popup's own filter, which would take Enter and the typing keys.
    view()->installEventFilter(this);
}

void TqyComboBoxValueW::hidePopup()
{
    const bool wasOpen = DroppedDown();
    QComboBox::hidePopup();
    if (wasOpen && OnCloseUp)
        OnCloseUp(this);
}

// Gate for changes by the user; SetValue() raises OnChange itself while this is held shut.
void TqyComboBoxValueW::Change()
{
    if (!m_settingValue && !m_updating && OnChange)
        OnChange(this);
}

void TqyComboBoxValueW::Click()
{
    if (!m_settingValue && OnClick)
        OnClick(this);
}

bool TqyComboBoxValueW::editKeyPress(QKeyEvent *)
{
    return false;
}

bool TqyComboBoxValueW::listKeyPress(QKeyEvent *)
{
    return false;
}

// Says whether Enter in the open list is handled by listKeyPress(), which eventFilter() needs to
// know before the key press arrives.
bool TqyComboBoxValueW::takesListEnter() const
{
    return false;
}

bool TqyComboBoxValueW::eventFilter(QObject *watched, QEvent *event)
{
    const bool onEdit = lineEdit() && watched == lineEdit();
    const bool onList = watched == view();
    if (onList && event->type() == QEvent::ShortcutOverride) {
        // The popup takes Enter at this stage; keep it for the key press when it is ours.
        auto *e = static_cast<QKeyEvent *>(event);
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !m_readOnly && takesListEnter()) {
            // Accepting the override turns it into an ordinary key press, which then reaches the
            // branch below.
            e->accept();
            return true;
        }
    }
    if ((onEdit || onList) && event->type() == QEvent::KeyPress) {
        auto *e = static_cast<QKeyEvent *>(event);
        if (onEdit || m_readOnly)
            return editPartKey(e);
        return listKeyPress(e);
    }
    return QComboBox::eventFilter(watched, event);
}

// The rules of the edit part (and, while read-only, of the open list); true when consumed.
bool TqyComboBoxValueW::editPartKey(QKeyEvent *e)
{
    if (m_readOnly) {
        if (isAltCombination(e))
            return e->key() != Qt::Key_F4;   // Alt+F4 still closes the window
        if (isListMoveKey(e->key()))
            return true;
        const int c = charCode(e);
        // The letter a gives 97 and is consumed; the left arrow gives 0 and passes, so the caret
        // can still move.
        return c != 0 && c != 3 && !isDialogKey(e);   // typing refused, Ctrl+C copies
    }
    if (e->matches(QKeySequence::Paste)) {
        PasteFromClipboard();
        return true;
    }
    if (e->matches(QKeySequence::Cut)) {
        CutToClipboard();
        return true;
    }
    return editKeyPress(e);
}

void TqyComboBoxValueW::keyPressEvent(QKeyEvent *e)
{
    // The edit part is the control's focus proxy: what is typed into it arrives here first
    // and would reach it directly, past its event filter.
    if (lineEdit()) {
        if (editPartKey(e)) {
            e->accept();
            return;
        }
        // Of the Alt combinations, editPartKey() lets through just Alt+F4. Ignoring the event
        // sends it on to the parent window.
        if (m_readOnly && (isDialogKey(e) || isAltCombination(e))) {
            e->ignore();
            return;
        }
        QComboBox::keyPressEvent(e);
        return;
    }
    if (m_readOnly) {
        // Swallowed, except what belongs to the dialog or the window.
        if (isDialogKey(e) || (isAltCombination(e) && e->key() == Qt::Key_F4)) {
            e->ignore();
            return;
        }
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

// Text committed by an input method (how double-byte characters are typed) is handled as
// typed text.
void TqyComboBoxValueW::inputMethodEvent(QInputMethodEvent *e)
{
    if (m_readOnly) {
        e->accept();
        return;
    }
    if (lineEdit() && !e->commitString().isEmpty() && e->preeditString().isEmpty() && e->replacementLength() == 0) {
        // The edit part drops its composition first, so only the committed text remains.
        QInputMethodEvent endComposition;
        lineEdit()->event(&endComposition);
        // Key 0 matches none of the special keys, so the whole committed string is treated as
        // typed text in one step.
        QKeyEvent typed(QEvent::KeyPress, 0, Qt::NoModifier, e->commitString());
        if (editKeyPress(&typed)) {
            e->accept();
            return;
        }
    }
    QComboBox::inputMethodEvent(e);
}

void TqyComboBoxValueW::mousePressEvent(QMouseEvent *e)
{
    if (m_readOnly && e->button() == Qt::LeftButton) {
        e->accept();
        return;
    }
    QComboBox::mousePressEvent(e);
}

void TqyComboBoxValueW::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (m_readOnly && e->button() == Qt::LeftButton) {
        e->accept();
        return;
    }
    QComboBox::mouseDoubleClickEvent(e);
}

void TqyComboBoxValueW::wheelEvent(QWheelEvent *e)
{
    // The wheel would move the selection.
    if (m_readOnly) {
        e->accept();
        return;
    }
    QComboBox::wheelEvent(e);
}

// ---------------------------------------------------------------- TqyComboBoxValueEn

TqyComboBoxValueEn::TqyComboBoxValueEn(QWidget *parent)
    : TqyComboBoxValueW(parent), m_dataSet(std::make_unique<TADODataSet>())
{
    // The type-ahead search replaces the line edit's own completion.
    m_autoComplete = false;
    setCompleter(nullptr);
    setEditText(QString());
}

TqyComboBoxValueEn::~TqyComboBoxValueEn() = default;

void TqyComboBoxValueEn::SetLocalSource(RecordSet::Ptr rows)
{
    // The box keeps its own reference for SetValue() to test; it is taken before the move empties
    // rows.
    m_localSource = rows;
    m_dataSet->setRecordset(std::move(rows));
}

// Builds one like-condition for each named display field, joined by or: fields code and name with
// the text O'B give (code like '%O''B%') or (name like '%O''B%'). Empty text gives an empty
// filter.
QString TqyComboBoxValueEn::BuildFilter(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    // A quote in the text is doubled so it stays inside the literal.
    QString literal = text;
    literal.replace(u'\'', QStringLiteral("''"));
    QString filter;
    for (const QString &f : m_displayFields) {
        if (f.isEmpty())
            continue;
        const QString part = QStringLiteral("(%1 like '%%2%')").arg(f, literal);
        if (filter.isEmpty())
            filter = part;
        else
            filter += QStringLiteral(" or ") + part;
    }
    return filter;
}

bool TqyComboBoxValueEn::Search(const QString &text)
{
    if (!m_connectDBQuery) {
        m_dataSet->setFiltered(false);
        m_dataSet->setFilter(BuildFilter(text));
        m_dataSet->setFiltered(true);
    }
    loadList();
    return true;
}

QString TqyComboBoxValueEn::displayText() const
{
    QStringList parts;
    for (const QString &f : m_displayFields)
        parts << m_dataSet->FieldByName(f)->AsString();
    return parts.join(u' ');
}

// Rebuilds the entries and values from the data set, with value notifications held back until both
// lists are complete. It leaves the selection and edit text empty, so a caller that needs the text
// saves it first.
void TqyComboBoxValueEn::loadList()
{
    setUpdating(true);
    Values().BeginUpdate();
    try {
        clear();
        Values().Clear();
        // Removing the selection clears the edit part too.
        setCurrentIndex(-1);
        if (isEditableStyle())
            setEditText(QString());
        SetValue(QString());
        if (m_dataSet->RecordCount() > 0) {
            m_dataSet->First();
            for (int i = 0; !m_dataSet->Eof(); ++i) {
                Values().Add(m_dataSet->FieldByName(m_keyField)->AsString());
                insertEntry(count(), displayText());
                // Checked after adding: with a limit of 3 the loop ends at i = 2, after three
                // rows. A limit of 0 or 1 still loads one row.
                if (i >= m_viewRecordCount - 1)
                    break;
                m_dataSet->Next();
            }
        }
    } catch (...) {
        setUpdating(false);
        try {
            // Left undone, the update count would stay above zero and the value list would be
            // silent from then on.
            Values().EndUpdate();
        } catch (...) {
            // the load's own error is the one to report
        }
        throw;
    }
    setUpdating(false);
    Values().EndUpdate();
}

// Fetches rows through OnQuery, by key value or by search text. Without a database connection or a
// handler the rows at hand stay; a handler that leaves rows null replaces them with null.
void TqyComboBoxValueEn::query(const QString &text, bool byKey)
{
    if (!m_connectDBQuery || !OnQuery)
        return;
    RecordSet::Ptr rows;
    OnQuery(text, byKey, rows);
    m_dataSet->setRecordset(std::move(rows));
}

void TqyComboBoxValueEn::SetValue(const QString &value)
{
    // An empty value changes nothing here, and a call made while a value is being set is dropped.
    if (value.isEmpty() || SettingValue())
        return;
    if (!m_connectDBQuery && (!m_localSource || m_dataSet->RecordCount() == 0))
        return;
    struct Done
    {
        TqyComboBoxValueEn *box;
        // Runs on each way out, the early return and exceptions included.
        ~Done() { box->setUpdating(false); }
    };
    setUpdating(true);
    Done done{this};
    query(value, true);
    // The field reads below take their row from this; a value without a row leaves the selection
    // alone.
    if (!m_dataSet->Locate(m_keyField, value))
        return;
    // The row may lie beyond the entries loaded, for instance past the view limit; it then goes to
    // the front of both lists, so they stay aligned.
    if (Values().IndexOf(value) < 0) {
        Values().Insert(0, m_dataSet->FieldByName(m_keyField)->AsString());
        insertEntry(0, displayText());
    }
    TqyComboBoxValueW::SetValue(value);
}

// Does the line edit's work for typing and Backspace, because a search must follow and the text
// has to be restored around it. True means consumed; navigation, control and Alt keys are given
// back.
bool TqyComboBoxValueEn::editKeyPress(QKeyEvent *e)
{
    if (Style() != csDropDown)
        return false;
    QLineEdit *le = lineEdit();
    if (e->key() == Qt::Key_Tab) {
        if (AutoDropDown() && DroppedDown())
            hidePopup();
        return false;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && DroppedDown())
        return enterInList();
    if (isAltCombination(e))
        return false;
    const int code = charCode(e);
    if (e->key() == Qt::Key_Backspace) {
        const QString text = le->text();
        int caret = le->cursorPosition();
        QString newText = text;
        if (le->hasSelectedText()) {
            const int start = le->selectionStart();
            newText.remove(start, le->selectedText().size());
            caret = start;
        } else if (!text.isEmpty() && caret > 0) {
            int from = caret - 1;
            // A character stored as two UTF-16 units is removed whole: with the caret at 2 after
            // one such pair, from drops to 0 and both units go.
            if (from > 0 && text.at(from).isLowSurrogate() && text.at(from - 1).isHighSurrogate())
                --from;
            newText.remove(from, caret - from);
            caret = from;
        }
        // Deselecting blanks the edit part, so the text and then the caret are set after it.
        setCurrentIndex(-1);
        setEditText(newText);
        le->setCursorPosition(caret);
        Change();
        searchStep(caret);
        return true;
    }
    // Control codes pass on to the line edit: Ctrl+A is 1, Escape 27, the delete character 127.
    if (code == 0 || code == 127 || (code >= 1 && code <= 29))
        return false;
    const QString typed = e->text();
    if (AutoDropDown() && !DroppedDown())
        showPopup();
    int caret = le->cursorPosition();
    // Text with a quote is not inserted, though the key is consumed and the search runs on the
    // unchanged text.
    if (!typed.contains(u'"') && !typed.contains(u'\'')) {
        const QString text = le->text();
        int start = caret;
        int end = caret;
        if (le->hasSelectedText()) {
            start = le->selectionStart();
            end = start + int(le->selectedText().size());
        }
        // With abcd, bc selected and x typed, start is 1 and end 3, giving axd with the caret at
        // 2.
        const QString newText = text.left(start) + typed + text.mid(end);
        setEditText(newText);
        caret = start + int(typed.size());
        le->setCursorPosition(caret);
    }
    searchStep(caret);
    return true;
}

void TqyComboBoxValueEn::searchStep(int caret)
{
    QLineEdit *le = lineEdit();
    // Copied before Search(), since loadList() blanks the edit part.
    const QString text = le->text();
    query(text, false);
    if (!Search(text))
        return;
    showPopup();
    showPopup();   // again, so the list fits its new entries
    setNeedReload(true);
    // Highlights the first match, which also writes its text into the edit part; the typed text is
    // therefore put back after it.
    if (!text.isEmpty() && count() > 0)
        setCurrentIndex(0);
    setEditText(text);
    le->setCursorPosition(caret);
}

void TqyComboBoxValueEn::afterClipboard(bool paste)
{
    if (ReadOnly() || Style() != csDropDown)
        return;
    QLineEdit *le = lineEdit();
    // Text and selection are saved here because the refill loses both.
    const QString text = le->text();
    const int selStart = le->hasSelectedText() ? le->selectionStart() : le->cursorPosition();
    const int selLength = le->hasSelectedText() ? int(le->selectedText().size()) : 0;
    if (paste)
        query(text, false);
    Search(text);
    showPopup();
    setNeedReload(true);
    if (!text.isEmpty() && count() > 0)
        setCurrentIndex(0);
    setEditText(text);
    if (selStart > 0) {
        if (selLength > 0)
            le->setSelection(selStart, selLength);
        else
            le->setCursorPosition(selStart);
    }
}

bool TqyComboBoxValueEn::listKeyPress(QKeyEvent *e)
{
    if (Style() != csDropDown)
        return false;
    // The open list keeps the keyboard here; typing still goes to the edit part.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        return enterInList();
    const int code = charCode(e);
    // Backspace and characters from 30 up edit the text; arrow keys return false and move the
    // highlight in the list.
    if (e->key() == Qt::Key_Backspace || (code >= 30 && code != 127 && !isAltCombination(e)))
        return editKeyPress(e);
    return false;
}

bool TqyComboBoxValueEn::takesListEnter() const
{
    return Style() == csDropDown;
}

bool TqyComboBoxValueEn::enterInList()
{
    // No highlighted row gives -1; Enter then closes the list and is still consumed.
    const int index = view()->currentIndex().isValid() ? view()->currentIndex().row() : -1;
    if (count() > 0 && index >= 0 && index < count()) {
        const QString entry = itemText(index);
        if (entry != currentText()) {
            setEditText(entry);
            SetValue(Values().at(index));
            // Needed because searchStep() may have selected this entry already; the index then
            // does not move and SetValue() reports nothing.
            Change();
        }
    }
    // Closed afterwards: closing takes the highlighted entry without telling anyone.
    hidePopup();
    return true;
}
