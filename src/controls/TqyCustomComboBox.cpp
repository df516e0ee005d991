/*
 * Adds to QComboBox a read-only mode, a change callback and a label it paints and shortens itself.
 * A press goes through mousePressEvent into the base class, which calls showPopup; that installs
 * this object as event filter on the list, and eventFilter then asks isOpeningRelease whether to
 * drop the release. m_openingClick carries that state between them. Painting and the tool tip
 * share shownText and fittedText, so an override of shownText reaches both.
 */
#include "TqyCustomComboBox.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScreen>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QToolTip>

TqyCustomComboBox::TqyCustomComboBox(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    setMaxVisibleItems(16);
    // activated comes only from a user's choice, so setCurrentIndex called from code raises no
    // OnChange; choosing the current entry again does raise it.
    connect(this, &QComboBox::activated, this, [this] { fireChange(); });
}

void TqyCustomComboBox::fireChange()
{
    if (OnChange)
        OnChange(this);
}

QString TqyCustomComboBox::GetValue() const
{
    return currentText();
}

void TqyCustomComboBox::SetValue(const QString &value)
{
    // MatchFixedString compares whole texts without regard to case, so "abc" selects an entry
    // "ABC"; among duplicates the first match wins.
    const int i = findText(value, Qt::MatchFixedString);
    if (i >= 0)
        setCurrentIndex(i);
    else if (isEditable())
        setEditText(value);
    else
        setCurrentIndex(-1);
}

void TqyCustomComboBox::setText(const QString &t)
{
    if (isEditable()) {
        setEditText(t);
        return;
    }
    setCurrentIndex(findText(t, Qt::MatchFixedString));
}

void TqyCustomComboBox::setStyle(TComboBoxStyle s)
{
    // Turning editing on creates a fresh line edit, which knows nothing of m_readOnly, so the flag
    // is applied again below.
    setEditable(s == csDropDown);
    if (isEditable()) {
        lineEdit()->setReadOnly(m_readOnly);
        connect(lineEdit(), &QLineEdit::textEdited, this, [this] { fireChange(); }, Qt::UniqueConnection);
    }
}

void TqyCustomComboBox::setReadOnly(bool on)
{
    m_readOnly = on;
    if (isEditable())
        lineEdit()->setReadOnly(on);
    update();
}

void TqyCustomComboBox::mousePressEvent(QMouseEvent *e)
{
    if (m_readOnly) {
        e->accept();
        return;
    }
    // Read before the base call, which can open the list. showPopup clears m_openingClick, so the
    // flag can only be set after that call returns.
    const bool wasOpen = view()->isVisible();
    QComboBox::mousePressEvent(e);
    // The list may open under the pointer: the button's release then falls on an entry.
    m_openingClick = !wasOpen && view()->isVisible();
}

void TqyCustomComboBox::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (m_readOnly) {
        e->accept();
        return;
    }
    QComboBox::mouseDoubleClickEvent(e);
}

void TqyCustomComboBox::wheelEvent(QWheelEvent *e)
{
    if (m_readOnly) {
        e->accept();
        return;
    }
    QComboBox::wheelEvent(e);
}

void TqyCustomComboBox::keyPressEvent(QKeyEvent *e)
{
    if (m_readOnly) {
        // Tab still moves on; Ctrl+C copies the shown text.
        if (e->key() == Qt::Key_Tab || e->key() == Qt::Key_Backtab) {
            QComboBox::keyPressEvent(e);
            return;
        }
        if (e->matches(QKeySequence::Copy) && isEditable())
            lineEdit()->copy();
        // Accepted although ignored, so the key does not travel on to the parent widget.
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void TqyCustomComboBox::showPopup()
{
    if (m_readOnly)
        return;
    m_openingClick = false;
    QComboBox::showPopup();
    // Installed again on every opening, so this filter runs before the list's own.
    view()->viewport()->installEventFilter(this);
    // The release can also land on the popup's frame, outside the viewport, so its window is
    // watched too.
    view()->window()->installEventFilter(this);
    widenPopup();
}

void TqyCustomComboBox::hidePopup()
{
    m_openingClick = false;
    QComboBox::hidePopup();
}

void TqyCustomComboBox::widenPopup()
{
    QAbstractItemView *list = view();
    QWidget *popup = list->window();
    if (!popup || popup == window() || count() == 0)
        return;
    // The widest entry plus what the list's frame and scroll bar take.
    int want = list->sizeHintForColumn(0) + (popup->width() - list->viewport()->width());
    // The list is widened, never narrowed. With a 120 pixel popup, a 100 pixel viewport and a 150
    // pixel entry, want is 150 + 20 = 170.
    if (want <= popup->width())
        return;
    QRect g = popup->geometry();
    const QScreen *screen = popup->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (area.isValid())
        want = qMin(want, area.width());
    g.setWidth(want);
    // The width is already capped to the screen, so the shift keeps the left edge on it: a list
    // 300 wide at x 1800, on an area from 0 to 1919, moves to 1620.
    if (area.isValid() && g.right() > area.right())
        g.moveRight(area.right());
    popup->setGeometry(g);
}

bool TqyCustomComboBox::isOpeningRelease(QObject *watched, QEvent *event)
{
    if (!m_openingClick)
        return false;
    QAbstractItemView *list = view();
    if (watched != list->viewport() && watched != list->window())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        // A click inside the open list: that one picks.
        m_openingClick = false;
        return false;
    case QEvent::MouseButtonRelease:
        m_openingClick = false;
        return true;
    default:
        return false;
    }
}

bool TqyCustomComboBox::eventFilter(QObject *watched, QEvent *event)
{
    if (isOpeningRelease(watched, event))
        return true;
    return QComboBox::eventFilter(watched, event);
}

QString TqyCustomComboBox::shownText() const
{
    return currentText();
}

QString TqyCustomComboBox::fittedText(const QString &text) const
{
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    // The style's label area, less the pixel it keeps on each side.
    const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
    // qMax keeps the width from going negative in a very narrow box; a 102 pixel field leaves 100
    // for the text.
    return fontMetrics().elidedText(text, Qt::ElideRight, qMax(0, field.width() - 2));
}

bool TqyCustomComboBox::shownTextElided() const
{
    if (isEditable())
        return false;
    const QString text = shownText();
    return !text.isEmpty() && fittedText(text) != text;
}

void TqyCustomComboBox::paintEvent(QPaintEvent *)
{
    QStylePainter painter(this);
    painter.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opt;
    initStyleOption(&opt);
    painter.drawComplexControl(QStyle::CC_ComboBox, opt);
    const QString text = shownText();
    // A selected entry with an empty text stays blank; the hint appears only when nothing is
    // selected.
    if (text.isEmpty() && currentIndex() < 0 && !placeholderText().isEmpty()) {
        // A hint, not a value: greyed as usual.
        opt.palette.setBrush(QPalette::ButtonText, opt.palette.placeholderText());
        opt.currentText = fittedText(placeholderText());
    } else {
        opt.currentText = fittedText(text);
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

bool TqyCustomComboBox::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip && shownTextElided()) {
        QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), shownText(), this);
        return true;
    }
    return QComboBox::event(e);
}
