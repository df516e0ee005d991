#pragma once
// A number edit: Value is shown through DisplayFormat (",0.00;-,0.00": thousands grouping,
// two decimals, a minus sign for negatives) while the control does not have the focus, and as
// a plain number while it is being edited. At most 21 characters.
#include "qylib_export.h"
#include "TQyEdit.h"
#include "qyFormatFloat.h"

class QYLIB_EXPORT TCurrencyEdit : public TCustomEdit
{
    Q_OBJECT
    Q_PROPERTY(double Value READ Value WRITE setValue)
    Q_PROPERTY(QString DisplayFormat READ DisplayFormat WRITE setDisplayFormat)
    Q_PROPERTY(int DecimalPlaces READ DecimalPlaces WRITE setDecimalPlaces)
public:
    explicit TCurrencyEdit(QWidget *parent = nullptr, const QString &name = QString());
    // While being edited, the number typed so far.
    double Value() const;
    void setValue(double v);
    QString DisplayFormat() const { return m_format; }
    void setDisplayFormat(const QString &f);
    int DecimalPlaces() const { return m_decimals; }
    void setDecimalPlaces(int d);
    // The value as the control shows it when not edited.
    QString DisplayText() const;
    void Clear() { setValue(0); }

protected:
    void focusInEvent(QFocusEvent *e) override;
    void focusOutEvent(QFocusEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    double parsedText() const;
    void commitText();
    void showValue();
    double m_value = 0;
    QString m_format = QStringLiteral(",0.00;-,0.00");
    int m_decimals = 2;
    bool m_editing = false;
};
