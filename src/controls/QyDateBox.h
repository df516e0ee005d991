#pragma once
// The editing part shared by the suite's date pickers: an optional tick box and a date/time
// edit with a drop-down calendar. A display format of a single apostrophe "'" shows nothing
// (the date stays and reappears with another format); an empty format is the default one.
#include "qylib_export.h"
#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QDateTimeEdit;
class QyDateEdit;

enum TDateTimeKind { dtkDate, dtkTime };

class QYLIB_EXPORT QyDateBox : public QWidget
{
    Q_OBJECT
public:
    explicit QyDateBox(QWidget *parent = nullptr);

    QDateTime dateTime() const;
    void setDateTime(const QDateTime &dt);
    bool showCheckbox() const { return m_check != nullptr; }
    void setShowCheckbox(bool on);
    bool checked() const;
    void setChecked(bool on);
    QString format() const { return m_format; }
    void setFormat(const QString &f);
    TDateTimeKind kind() const { return m_kind; }
    void setKind(TDateTimeKind k);
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool on);
    void setBlank(bool on);            // shows nothing, whatever the format
    // The text shown ("" while blank).
    QString shownText() const;
    QDateTimeEdit *editor() const;
    QCheckBox *checkBox() const { return m_check; }

signals:
    // The user changed the date or the tick box.
    void changed();

private:
    void applyFormat();
    QCheckBox *m_check = nullptr;
    QyDateEdit *m_edit;
    QString m_format;
    TDateTimeKind m_kind = dtkDate;
    bool m_readOnly = false;
    bool m_blank = false;
    bool m_setting = false;
};
