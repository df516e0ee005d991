/*
 * Keeps a rounded number and switches the text between a formatted display and a plain form for
 * typing. Focus or a first printable key starts editing; losing focus or pressing Enter parses the
 * text back into m_value and restores the format. While m_editing is set, the text rather than
 * m_value is the current value.
 */
#include "TCurrencyEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <cmath>

TCurrencyEdit::TCurrencyEdit(QWidget *parent, const QString &name) : TCustomEdit(parent, name)
{
    setMaxLength(21);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9,]*\\.?[0-9]*")), this));
    showValue();
}

// With 2 decimals, 1.239 becomes 123.9, then 124, then 1.24. Infinity and NaN become 0.
void TCurrencyEdit::setValue(double v)
{
    if (!std::isfinite(v))
        v = 0;
    const double scale = std::pow(10.0, m_decimals);
    m_value = std::round(v * scale) / scale;
    showValue();
}

void TCurrencyEdit::setDisplayFormat(const QString &f)
{
    m_format = f;
    showValue();
}

void TCurrencyEdit::setDecimalPlaces(int d)
{
    m_decimals = qBound(0, d, 10);
    setValue(m_value);
}

QString TCurrencyEdit::DisplayText() const
{
    return qyFormatFloat(m_format, m_value);
}

void TCurrencyEdit::showValue()
{
    if (m_editing)
        setText(m_value == 0 ? QString() : QString::number(m_value, 'f', m_decimals));
    else
        setText(DisplayText());
}

// "1,234.567" gives 1234.57 with 2 decimals; empty text or a lone sign gives 0.
double TCurrencyEdit::parsedText() const
{
    QString t = text();
    t.remove(QLatin1Char(','));
    t = t.trimmed();
    bool ok = false;
    const double v = t.toDouble(&ok);
    const double scale = std::pow(10.0, m_decimals);
    return ok && std::isfinite(v) ? std::round(v * scale) / scale : 0;
}

double TCurrencyEdit::Value() const
{
    return m_editing ? parsedText() : m_value;
}

void TCurrencyEdit::commitText()
{
    m_value = parsedText();
}

void TCurrencyEdit::focusInEvent(QFocusEvent *e)
{
    if (!isReadOnly()) {
        m_editing = true;
        showValue();
        selectAll();
    }
    TCustomEdit::focusInEvent(e);
}

void TCurrencyEdit::focusOutEvent(QFocusEvent *e)
{
    if (m_editing) {
        // The text must be parsed before showValue() overwrites it.
        commitText();
        m_editing = false;
        showValue();
    }
    TCustomEdit::focusOutEvent(e);
}

void TCurrencyEdit::keyPressEvent(QKeyEvent *e)
{
    if (!m_editing && !isReadOnly() && !e->text().isEmpty() && e->text().at(0).isPrint()) {
        // Typing without the focus event (as in tests or after code focus) starts editing.
        m_editing = true;
        // Selecting the plain text before the base class handles the key lets the typed character
        // replace the old value.
        showValue();
        selectAll();
    }
    TCustomEdit::keyPressEvent(e);
    if (m_editing && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)) {
        commitText();
        m_editing = false;
        showValue();
    }
}
