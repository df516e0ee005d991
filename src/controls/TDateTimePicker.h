#pragma once
// Plain calendar controls. TCommonCalendar is the base of the date picker and the month
// calendar (the base dialog recognises both by it). TDateTimePicker: a date (or time) edit
// with a drop-down calendar and an optional tick box (ShowCheckbox, Checked); Format is its
// display format, "" the default, "'" shows nothing. TMonthCalendar: a month page.
#include "qylib_export.h"
#include "QyControlProps.h"
#include "QyDateBox.h"
#include "TAction.h"
#include <QDateTime>
#include <QWidget>

class QCalendarWidget;

class QYLIB_EXPORT TCommonCalendar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QDate Date READ Date WRITE setDate)
    Q_PROPERTY(QDateTime DateTime READ DateTime WRITE setDateTime)
    Q_PROPERTY(double DayValue READ DayValue WRITE setDayValue)
    Q_PROPERTY(bool Enabled READ qyEnabled WRITE setQyEnabled)
    Q_PROPERTY(bool TabStop READ TabStop WRITE setTabStop)
    Q_PROPERTY(QColor Color READ Color WRITE setColor)
    Q_PROPERTY(QString Hint READ Hint WRITE setHint)
    Q_PROPERTY(int Left READ Left WRITE setLeft)
    Q_PROPERTY(int Top READ Top WRITE setTop)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    QY_CONTROL_ACCESSORS
public:
    explicit TCommonCalendar(QWidget *parent = nullptr, const QString &name = QString());
    // The date as a day number (DayNumber.h); a value it refuses leaves the date as it is.
    double DayValue() const;
    void setDayValue(double value);
    QDate Date() const { return DateTime().date(); }
    void setDate(const QDate &d) { setDateTime(QDateTime(d, QTime(0, 0))); }
    virtual QDateTime DateTime() const = 0;
    virtual void setDateTime(const QDateTime &dt) = 0;
    // Raised when the user changes the date (or the tick box).
    TNotifyEvent OnChange;
protected:
    void fireChange();
};

class QYLIB_EXPORT TDateTimePicker : public TCommonCalendar
{
    Q_OBJECT
    Q_PROPERTY(bool ShowCheckbox READ ShowCheckbox WRITE setShowCheckbox)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(QString Format READ Format WRITE setFormat)
    Q_PROPERTY(QString Text READ Text)
    Q_PROPERTY(int Kind READ kindInt WRITE setKindInt)
public:
    explicit TDateTimePicker(QWidget *parent = nullptr, const QString &name = QString());
    QDateTime DateTime() const override;
    void setDateTime(const QDateTime &dt) override;
    bool ShowCheckbox() const { return m_box->showCheckbox(); }
    void setShowCheckbox(bool on) { m_box->setShowCheckbox(on); }
    bool Checked() const { return m_box->checked(); }
    void setChecked(bool on) { m_box->setChecked(on); }
    QString Format() const { return m_box->format(); }
    void setFormat(const QString &f) { m_box->setFormat(f); }
    TDateTimeKind Kind() const { return m_box->kind(); }
    void setKind(TDateTimeKind k) { m_box->setKind(k); }
    QString Text() const { return m_box->shownText(); }
    QyDateBox *box() const { return m_box; }
private:
    int kindInt() const { return Kind(); }
    void setKindInt(int k) { setKind(TDateTimeKind(k)); }
    QyDateBox *m_box;
};

class QYLIB_EXPORT TMonthCalendar : public TCommonCalendar
{
    Q_OBJECT
public:
    explicit TMonthCalendar(QWidget *parent = nullptr, const QString &name = QString());
    QDateTime DateTime() const override;
    void setDateTime(const QDateTime &dt) override;
    QCalendarWidget *calendar() const { return m_cal; }
private:
    QCalendarWidget *m_cal;
    bool m_setting = false;
};
