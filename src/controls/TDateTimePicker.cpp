/*
 * Two families of calendar controls wrap a QyDateBox or a QCalendarWidget as their single child
 * and pass focus on to it. The plain family exchanges a QDateTime, or a day number converted
 * through DayNumber, and has no null state. The Tqyf family exchanges a QVariant: setValue sends
 * the input through toDateTime, and whatever comes out invalid sets m_null, which Value() reports
 * as a null variant. On the month pages m_setting is raised around selections made from code, so
 * that OnChange follows only the user's own.
 */
#include "TDateTimePicker.h"
#include "TqyfDateTimePicker.h"
#include "DayNumber.h"

#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QHBoxLayout>

namespace {
QHBoxLayout *fillLayout(QWidget *w)
{
    auto *lay = new QHBoxLayout(w);
    lay->setContentsMargins(0, 0, 0, 0);
    return lay;
}
} // namespace

// ---------------------------------------------------------------- plain

TCommonCalendar::TCommonCalendar(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
}

double TCommonCalendar::DayValue() const
{
    // A date that has no day number reads as 0.
    return DayNumber::fromDateTime(DateTime()).value_or(0);
}

void TCommonCalendar::setDayValue(double value)
{
    if (const std::optional<QDateTime> dt = DayNumber::toDateTime(value))
        setDateTime(*dt);
}

void TCommonCalendar::fireChange()
{
    if (OnChange)
        OnChange(this);
}

TDateTimePicker::TDateTimePicker(QWidget *parent, const QString &name) : TCommonCalendar(parent, name)
{
    m_box = new QyDateBox(this);
    fillLayout(this)->addWidget(m_box);
    setFocusProxy(m_box);
    connect(m_box, &QyDateBox::changed, this, [this] { fireChange(); });
}

QDateTime TDateTimePicker::DateTime() const
{
    return m_box->dateTime();
}

void TDateTimePicker::setDateTime(const QDateTime &dt)
{
    m_box->setDateTime(dt);
}

TMonthCalendar::TMonthCalendar(QWidget *parent, const QString &name) : TCommonCalendar(parent, name)
{
    m_cal = new QCalendarWidget(this);
    fillLayout(this)->addWidget(m_cal);
    setFocusProxy(m_cal);
    connect(m_cal, &QCalendarWidget::selectionChanged, this, [this] {
        // QCalendarWidget also emits selectionChanged for setSelectedDate, so without this test
        // setDateTime would raise OnChange.
        if (!m_setting)
            fireChange();
    });
}

QDateTime TMonthCalendar::DateTime() const
{
    // A month page holds no time of day, so a time passed to setDateTime comes back as midnight.
    return QDateTime(m_cal->selectedDate(), QTime(0, 0));
}

void TMonthCalendar::setDateTime(const QDateTime &dt)
{
    if (!dt.isValid())
        return;
    m_setting = true;
    m_cal->setSelectedDate(dt.date());
    m_setting = false;
}

// ---------------------------------------------------------------- the suite's own

TqyfCommonCalendar::TqyfCommonCalendar(QWidget *parent, const QString &name) : QWidget(parent)
{
    setObjectName(name);
}

void TqyfCommonCalendar::fireChange()
{
    if (OnChange)
        OnChange(this);
}

QDateTime TqyfCommonCalendar::toDateTime(const QVariant &v)
{
    // The invalid QDateTime returned here is what setValue takes as null.
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.typeId()) {
    case QMetaType::QDate:
        return QDateTime(v.toDate(), QTime(0, 0));
    case QMetaType::QDateTime:
        return v.toDateTime();
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        // Each format must match the whole trimmed text, so the order decides nothing but the
        // number of tries: "2024-03-05" fails the first, matches the second and becomes midnight
        // of that day.
        for (const char *f : {"yyyy-MM-dd hh:mm:ss", "yyyy-MM-dd", "yyyyMMdd"}) {
            const QDateTime dt = QDateTime::fromString(s, QLatin1String(f));
            if (dt.isValid())
                return dt;
        }
        return {};
    }
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
        // Numbers are day numbers. One that DayNumber refuses ends up as null here, whereas
        // setDayValue of the plain controls keeps the old date.
        return DayNumber::toDateTime(v.toDouble()).value_or(QDateTime());
    default:
        return v.toDateTime();
    }
}

void TqyfCommonCalendar::SetDate(const QDate &d)
{
    // An invalid date is passed on as a null variant and so clears the control.
    setValue(d.isValid() ? QVariant(QDateTime(d, QTime(0, 0))) : QVariant());
}

void TqyfCommonCalendar::SetDateTime(const QDateTime &dt)
{
    setValue(dt.isValid() ? QVariant(dt) : QVariant());
}

TqyfDateTimePicker::TqyfDateTimePicker(QWidget *parent, const QString &name) : TqyfCommonCalendar(parent, name)
{
    m_box = new QyDateBox(this);
    fillLayout(this)->addWidget(m_box);
    setFocusProxy(m_box);
    connect(m_box, &QyDateBox::changed, this, [this] {
        // A user edit gives the control a value again.
        if (m_null && m_box->checked()) {
            m_null = false;
            m_box->setBlank(false);
        }
        // Fired after the null state is lifted, so a handler that reads Value() gets the edited
        // date.
        fireChange();
    });
}

QVariant TqyfDateTimePicker::Value() const
{
    // An unticked box reads as null even when m_null is false; the date stays in the box.
    if (m_null || !m_box->checked())
        return QVariant();
    return m_box->dateTime();
}

void TqyfDateTimePicker::setValue(const QVariant &v)
{
    const QDateTime dt = toDateTime(v);
    if (!dt.isValid()) {
        m_null = true;
        // Null is shown by the tick box when there is one, otherwise by blanking the text.
        if (m_box->showCheckbox())
            m_box->setChecked(false);
        else
            m_box->setBlank(true);
        return;
    }
    m_null = false;
    m_box->setBlank(false);
    m_box->setDateTime(dt);
    m_box->setChecked(true);
}

void TqyfDateTimePicker::setReadOnly(bool on)
{
    TqyfCommonCalendar::setReadOnly(on);
    m_box->setReadOnly(on);
}

void TqyfDateTimePicker::setShowCheckbox(bool on)
{
    m_box->setShowCheckbox(on);
    // A null shown as blank text so far is now shown as an unticked box.
    if (on && m_null) {
        m_box->setBlank(false);
        m_box->setChecked(false);
    }
}

void TqyfDateTimePicker::setChecked(bool on)
{
    m_box->setChecked(on);
    // Ticking ends the null state, and Value() then returns the date the box still holds.
    if (on && m_null) {
        m_null = false;
        m_box->setBlank(false);
    }
}

QString TqyfDateTimePicker::Text() const
{
    // Only a null without a tick box reads as empty text; with one, the box's own text is
    // returned.
    return m_null && !m_box->showCheckbox() ? QString() : m_box->shownText();
}

TqyfMonthCalendar::TqyfMonthCalendar(QWidget *parent, const QString &name) : TqyfCommonCalendar(parent, name)
{
    m_cal = new QCalendarWidget(this);
    fillLayout(this)->addWidget(m_cal);
    setFocusProxy(m_cal);
    connect(m_cal, &QCalendarWidget::selectionChanged, this, [this] {
        if (m_setting)
            return;
        m_null = false;
        fireChange();
    });
}

QVariant TqyfMonthCalendar::Value() const
{
    if (m_null)
        return QVariant();
    return QDateTime(m_cal->selectedDate(), QTime(0, 0));
}

void TqyfMonthCalendar::setValue(const QVariant &v)
{
    const QDateTime dt = toDateTime(v);
    m_null = !dt.isValid();
    // The page keeps its last selected day; m_null alone makes Value() null.
    if (m_null)
        return;
    m_setting = true;
    m_cal->setSelectedDate(dt.date());
    m_setting = false;
}

void TqyfMonthCalendar::setReadOnly(bool on)
{
    TqyfCommonCalendar::setReadOnly(on);
    // QCalendarWidget has no read-only mode, so it is disabled, which also stops the user from
    // paging through the months.
    m_cal->setEnabled(!on);
}
