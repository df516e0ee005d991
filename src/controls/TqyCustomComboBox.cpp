/*
 * Supplies the value, change and read-only behaviour that derived combo boxes build on. A choice
 * by the user arrives through activated and is passed to OnChange; a selection set by code does
 * not take that path, so a derived class that wants it reported calls fireChange() itself. In
 * read-only mode the event handlers consume input before QComboBox can act on it.
 */
#include "TqyCustomComboBox.h"

#include <QKeyEvent>
#include <QLineEdit>

TqyCustomComboBox::TqyCustomComboBox(QWidget *parent, const QString &name) : QComboBox(parent)
{
    setObjectName(name);
    setMaxVisibleItems(16);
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
    // Matched without regard to case; text that matches nothing is kept in an editable box and
    // clears the selection otherwise.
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
    setEditable(s == csDropDown);
    if (isEditable()) {
        // Switching to editable makes a new line edit, which must be told of a read-only mode set
        // earlier.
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
    QComboBox::mousePressEvent(e);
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
        // Accepted, so a surrounding scroll area does not take the wheel either.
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
        e->accept();
        return;
    }
    QComboBox::keyPressEvent(e);
}

void TqyCustomComboBox::showPopup()
{
    // Stops openings from code too, which pass no mouse or key handler.
    if (m_readOnly)
        return;
    QComboBox::showPopup();
}
