#include "TCurrencyEdit.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <cmath>

QString qyFormatFloat(const QString &format, double value)
{
    if (!std::isfinite(value))
        return QString();
    const QStringList sections = format.split(QLatin1Char(';'));
    QString sec = sections.value(0);
    bool signInSection = false;
    if (value < 0 && sections.size() > 1 && !sections.at(1).isEmpty()) {
        sec = sections.at(1);
        signInSection = true;
    } else if (value == 0 && sections.size() > 2 && !sections.at(2).isEmpty()) {
        sec = sections.at(2);
    }
    if (sec.isEmpty())
        return QString::number(value, 'g', 15);

    auto isPlace = [](QChar c) { return c == QLatin1Char('0') || c == QLatin1Char('#'); };
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < sec.size(); ++i)
        if (isPlace(sec.at(i)) || sec.at(i) == QLatin1Char('.') || sec.at(i) == QLatin1Char(',')) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return sec;
    const QString prefix = sec.left(first);
    const QString suffix = sec.mid(last + 1);
    const QString core = sec.mid(first, last - first + 1);
    const bool grouping = core.contains(QLatin1Char(','));
    const qsizetype dot = core.indexOf(QLatin1Char('.'));
    const QString intPart = dot < 0 ? core : core.left(dot);
    const QString decPart = dot < 0 ? QString() : core.mid(dot + 1);
    const int minInt = int(intPart.count(QLatin1Char('0')));
    const int minDec = int(decPart.count(QLatin1Char('0')));
    const int maxDec = minDec + int(decPart.count(QLatin1Char('#')));

    const double a = std::fabs(value);
    QString num = QString::number(a, 'f', maxDec);
    QString ip = num, dp;
    if (const qsizetype p = num.indexOf(QLatin1Char('.')); p >= 0) {
        ip = num.left(p);
        dp = num.mid(p + 1);
    }
    while (dp.size() > minDec && dp.endsWith(QLatin1Char('0')))
        dp.chop(1);
    if (ip == QLatin1String("0") && minInt == 0)
        ip.clear();
    while (ip.size() < minInt)
        ip.prepend(QLatin1Char('0'));
    if (grouping)
        for (qsizetype i = ip.size() - 3; i > 0; i -= 3)
            ip.insert(i, QLatin1Char(','));
    QString out = ip;
    if (!dp.isEmpty())
        out += QLatin1Char('.') + dp;
    const bool negative = value < 0 && (a > 0) && !signInSection
                          && (out.contains(QRegularExpression(QStringLiteral("[1-9]"))));
    return prefix + (negative ? QStringLiteral("-") : QString()) + out + suffix;
}

TCurrencyEdit::TCurrencyEdit(QWidget *parent, const QString &name) : TCustomEdit(parent, name)
{
    setMaxLength(21);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[-+]?[0-9,]*\\.?[0-9]*")), this));
    showValue();
}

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
