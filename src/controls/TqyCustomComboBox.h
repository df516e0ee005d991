#pragma once
// The suite's combo-box base: a value text read and written through GetValue/SetValue (the
// current text here; derived boxes map it to codes or ids), a read-only mode that keeps the
// normal look but refuses every change by mouse, wheel or keyboard (Ctrl+C still copies), and
// OnChange raised for the user's changes.
// The click that opens the list only opens it: its release changes nothing, wherever it lands
// and however long the button was held; the next click picks. The closed box shows its text in
// the normal text colour, cut with "…" when it does not fit (the tool tip then shows it whole);
// the open list is at least as wide as its widest entry.
#include "qylib_export.h"
#include "QyControlProps.h"
#include "TAction.h"
#include <QComboBox>

class QYLIB_EXPORT TqyCustomComboBox : public QComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ GetValue WRITE SetValue)
    Q_PROPERTY(QString Text READ Text WRITE setText)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
    Q_PROPERTY(bool ReadOnly READ ReadOnly WRITE setReadOnly)
    Q_PROPERTY(int DropDownCount READ maxVisibleItems WRITE setMaxVisibleItems)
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
    enum TComboBoxStyle { csDropDown, csDropDownList };

    explicit TqyCustomComboBox(QWidget *parent = nullptr, const QString &name = QString());

    virtual QString GetValue() const;
    virtual void SetValue(const QString &value);
    QString Value() const { return GetValue(); }

    QString Text() const { return currentText(); }
    void setText(const QString &t);
    int ItemIndex() const { return currentIndex(); }
    void setItemIndex(int i) { setCurrentIndex(i); }
    TComboBoxStyle Style() const { return isEditable() ? csDropDown : csDropDownList; }
    void setStyle(TComboBoxStyle s);
    bool ReadOnly() const { return m_readOnly; }
    void setReadOnly(bool on);

    TNotifyEvent OnChange;

    // The text the closed box shows: the current entry's here; derived boxes may show more.
    virtual QString shownText() const;
    // Whether shownText is cut to fit the closed box.
    bool shownTextElided() const;

public:
    void showPopup() override;
    void hidePopup() override;

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *e) override;
    // True for the release of the click that opened the list (the caller drops it).
    bool isOpeningRelease(QObject *watched, QEvent *event);
    void mousePressEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void wheelEvent(QWheelEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    void fireChange();

private:
    QString fittedText(const QString &text) const;
    void widenPopup();

    bool m_readOnly = false;
    bool m_openingClick = false;
};
