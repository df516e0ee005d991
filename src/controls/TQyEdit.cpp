/*
 * Gives line edits callback members in place of signals: a text change runs OnChange, and a key
 * press is offered to OnKeyPress before QLineEdit sees it, so a handler can replace or drop the
 * character. On top of that come an edit that restricts typing through a validator and one with a
 * trailing button, which looks for Ctrl+Enter before passing the key on to the same path.
 */
#include "TQyEdit.h"

#include <QDoubleValidator>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLocale>

TCustomEdit::TCustomEdit(QWidget *parent, const QString &name) : QLineEdit(parent)
{
    setObjectName(name);
    connect(this, &QLineEdit::textChanged, this, [this] {
        if (OnChange)
            OnChange(this);
    });
}

void TCustomEdit::keyPressEvent(QKeyEvent *e)
{
    if (OnKeyPress) {
        QChar ch;
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
            ch = QChar(13);
        else if (e->key() == Qt::Key_Escape)
            ch = QChar(27);
        else if (!e->text().isEmpty())
            ch = e->text().at(0);
        if (!ch.isNull()) {
            const QChar before = ch;
            OnKeyPress(this, ch);
            if (ch.isNull()) {
                e->accept();
                return;
            }
            // The event still carries the old character, so a replacement is inserted here: typing
            // a with a handler that answers A puts in A.
            if (ch != before && ch.isPrint()) {
                insert(QString(ch));
                e->accept();
                return;
            }
        }
    }
    QLineEdit::keyPressEvent(e);
}

TQyEdit::TQyEdit(QWidget *parent, const QString &name) : TEdit(parent, name)
{
}

void TQyEdit::setEditKind(TQyEditKind k)
{
    m_kind = k;
    switch (k) {
    case ekInteger:
        setValidator(new QIntValidator(this));
        break;
    case ekFloat: {
        auto *v = new QDoubleValidator(this);
        // The C locale fixes the decimal point, so 1.5 is valid whatever the system locale.
        v->setLocale(QLocale::c());
        v->setNotation(QDoubleValidator::StandardNotation);
        setValidator(v);
        break;
    }
    // ekText, or an unknown number set through the int property, lifts the restriction.
    default:
        setValidator(nullptr);
    }
}

TqyEditButton::TqyEditButton(QWidget *parent, const QString &name) : TEdit(parent, name)
{
    m_button = addAction(QIcon(), QLineEdit::TrailingPosition);
    m_button->setText(QStringLiteral("..."));
    connect(m_button, &QAction::triggered, this, [this] {
        if (OnButtonClick)
            OnButtonClick(this);
    });
}

QString TqyEditButton::ButtonCaption() const
{
    return m_button->text();
}

void TqyEditButton::setButtonCaption(const QString &c)
{
    m_button->setText(c);
}

void TqyEditButton::keyPressEvent(QKeyEvent *e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ControlModifier)) {
        if (OnButtonClick)
            OnButtonClick(this);
        // Consumed even with no handler set, so OnKeyPress does not see Ctrl+Enter.
        e->accept();
        return;
    }
    TEdit::keyPressEvent(e);
}
