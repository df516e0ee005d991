#pragma once
// The suite's calendar controls, whose value may be null. TqyfCommonCalendar is their base:
// Value is a QDateTime or a null QVariant; SetDate/SetDateTime set a date (and tick the box).
// TqyfDateTimePicker: a date (or time) edit with a drop-down calendar and an optional tick
// box; its value is null while the box is unticked (or after a null value was set, when it
// has no box: then it shows nothing). Format: display format, "" the default, "'" nothing.
// TqyfMonthCalendar: a month page with the same value.
#include "qylib_export.h"
#include "QyControlProps.h"
#include "QyDateBox.h"
#include "TAction.h"
#include <QDateTime>
#include <QVariant>
#include <QWidget>

class QCalendarWidget;

class QYLIB_EXPORT TqyfCommonCalendar : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(QVariant Value READ Value WRITE setValue)
    Q_PROPERTY(QDate Date READ Date WRITE SetDate)
    Q_PROPERTY(QDateTime DateTime READ DateTime WRITE SetDateTime)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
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
    explicit TqyfCommonCalendar(QWidget *parent = nullptr, const QString &name = QString());
    // Null, or the date-time shown.
    virtual QVariant Value() const = 0;
    // Null clears; a date, date-time or day text sets.
    virtual void setValue(const QVariant &v) = 0;
    bool IsNull() const { return Value().isNull(); }
    QDate Date() const { return Value().toDateTime().date(); }
    QDateTime DateTime() const { return Value().toDateTime(); }
    void SetDate(const QDate &d);
    void SetDateTime(const QDateTime &dt);
    virtual bool ReadOnly() const { return m_readOnly; }
    virtual void setReadOnly(bool on) { m_readOnly = on; }
    TNotifyEvent OnChange;
protected:
    void fireChange();
    static QDateTime toDateTime(const QVariant &v);
    bool m_readOnly = false;
};

class QYLIB_EXPORT TqyfDateTimePicker : public TqyfCommonCalendar
{
    Q_OBJECT
    Q_PROPERTY(bool ShowCheckbox READ ShowCheckbox WRITE setShowCheckbox)
    Q_PROPERTY(bool Checked READ Checked WRITE setChecked)
    Q_PROPERTY(QString Format READ Format WRITE setFormat)
    Q_PROPERTY(QString Text READ Text)
    Q_PROPERTY(int Kind READ kindInt WRITE setKindInt)
public:
    explicit TqyfDateTimePicker(QWidget *parent = nullptr, const QString &name = QString());
    QVariant Value() const override;
    void setValue(const QVariant &v) override;
    void setReadOnly(bool on) override;
    bool ShowCheckbox() const { return m_box->showCheckbox(); }
    void setShowCheckbox(bool on);
    bool Checked() const { return m_box->checked() && !m_null; }
    void setChecked(bool on);
    QString Format() const { return m_box->format(); }
    void setFormat(const QString &f) { m_box->setFormat(f); }
    TDateTimeKind Kind() const { return m_box->kind(); }
    void setKind(TDateTimeKind k) { m_box->setKind(k); }
    QString Text() const;
    QyDateBox *box() const { return m_box; }
private:
    int kindInt() const { return Kind(); }
    void setKindInt(int k) { setKind(TDateTimeKind(k)); }
    QyDateBox *m_box;
    bool m_null = false;
};

class QYLIB_EXPORT TqyfMonthCalendar : public TqyfCommonCalendar
{
    Q_OBJECT
public:
    explicit TqyfMonthCalendar(QWidget *parent = nullptr, const QString &name = QString());
    QVariant Value() const override;
    void setValue(const QVariant &v) override;
    void setReadOnly(bool on) override;
    QCalendarWidget *calendar() const { return m_cal; }
private:
    QCalendarWidget *m_cal;
    bool m_null = false;
    bool m_setting = false;
};
