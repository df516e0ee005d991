/*
 * Wraps a date/time edit and an optional tick box in one widget that reports user changes through
 * changed(). Values set from code go through the same Qt signals, so the setters raise m_setting
 * around them and the connected lambdas stay silent. Format, kind and blank state all end in
 * applyFormat, which works out the display format and text colours afresh from these three fields.
 */
#include "QyDateBox.h"
#include "DayNumber.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QLineEdit>

class QyDateEdit : public QDateTimeEdit
{
public:
    using QDateTimeEdit::QDateTimeEdit;
    // lineEdit() is protected in Qt; applyFormat needs it to colour the text.
    QLineEdit *edit() const { return lineEdit(); }
};

QyDateBox::QyDateBox(QWidget *parent) : QWidget(parent)
{
    auto *lay = new QHBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(2);
    m_edit = new QyDateEdit(this);
    m_edit->setCalendarPopup(true);
    // The dates a day number can hold, not the edit's own default from 1752.
    m_edit->setDateTimeRange(QDateTime(*DayNumber::toDate(DayNumber::kFirstDay), QTime(0, 0)),
                             QDateTime(*DayNumber::toDate(DayNumber::kLastDay), QTime(23, 59, 59, 999)));
    // Set before the signal is connected, so construction does not emit changed().
    m_edit->setDate(QDate::currentDate());
    lay->addWidget(m_edit, 1);
    setFocusProxy(m_edit);
    applyFormat();
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_setting)
            emit changed();
    });
}

QDateTimeEdit *QyDateBox::editor() const
{
    return m_edit;
}

QDateTime QyDateBox::dateTime() const
{
    // The edit may still hold a time of day that the date format hides; a date value is returned
    // as midnight.
    if (m_kind == dtkDate)
        return QDateTime(m_edit->date(), QTime(0, 0));
    return m_edit->dateTime();
}

void QyDateBox::setDateTime(const QDateTime &dt)
{
    // An invalid value is ignored and the previous date stays.
    if (!dt.isValid())
        return;
    m_setting = true;
    m_edit->setDateTime(dt);
    m_setting = false;
}

void QyDateBox::setShowCheckbox(bool on)
{
    if (on == showCheckbox())
        return;
    if (on) {
        m_check = new QCheckBox(this);
        m_check->setChecked(true);
        // Keeps the tick box out of the tab order; focus goes to the edit, which is the focus
        // proxy.
        m_check->setFocusPolicy(Qt::NoFocus);
        static_cast<QHBoxLayout *>(layout())->insertWidget(0, m_check);
        connect(m_check, &QCheckBox::toggled, this, [this](bool c) {
            m_edit->setEnabled(c && isEnabled());
            if (!m_setting)
                emit changed();
        });
        m_check->setEnabled(!m_readOnly);
    } else {
        delete m_check;
        m_check = nullptr;
        m_edit->setEnabled(true);
    }
}

bool QyDateBox::checked() const
{
    return m_check ? m_check->isChecked() : true;
}

void QyDateBox::setChecked(bool on)
{
    // Without a tick box there is nothing to store, and checked() keeps answering true.
    if (!m_check)
        return;
    m_setting = true;
    m_check->setChecked(on);
    m_setting = false;
    m_edit->setEnabled(on);
}

void QyDateBox::setFormat(const QString &f)
{
    m_format = f;
    applyFormat();
}

void QyDateBox::setKind(TDateTimeKind k)
{
    m_kind = k;
    applyFormat();
}

void QyDateBox::setReadOnly(bool on)
{
    m_readOnly = on;
    m_edit->setReadOnly(on);
    m_edit->setCalendarPopup(!on);
    if (m_check)
        m_check->setEnabled(!on);
}

void QyDateBox::setBlank(bool on)
{
    m_blank = on;
    applyFormat();
}

void QyDateBox::applyFormat()
{
    const bool blank = m_blank || m_format == QLatin1String("'");
    QString fmt = m_format;
    if (fmt.isEmpty() || fmt == QLatin1String("'"))
        fmt = m_kind == dtkDate ? QStringLiteral("yyyy-MM-dd") : QStringLiteral("HH:mm:ss");
    // Changing the format can make the edit signal a change of value, which must not pass for user
    // input.
    m_setting = true;
    m_edit->setDisplayFormat(fmt);
    m_setting = false;
    // Qt refuses a format without fields, so "nothing" is drawn as invisible text.
    QPalette p = m_edit->edit()->palette();
    QColor text = palette().color(QPalette::Text);
    if (blank)
        text.setAlpha(0);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::HighlightedText, blank ? text : palette().color(QPalette::HighlightedText));
    // The selection colours turn transparent too, otherwise selecting the hidden text would reveal
    // it.
    p.setColor(QPalette::Highlight, blank ? QColor(0, 0, 0, 0) : palette().color(QPalette::Highlight));
    m_edit->edit()->setPalette(p);
}

QString QyDateBox::shownText() const
{
    // The edit still holds its text while blank, so the condition of applyFormat is repeated here.
    if (m_blank || m_format == QLatin1String("'"))
        return QString();
    return m_edit->text();
}
