#pragma once
// A tool bar of buttons that show an action: caption, image (from the bar's image list),
// hint, enabled and visible state follow the action; a click executes it. A button can be
// bound to another action at any time. Separator buttons draw a thin rule.
#include "qylib_export.h"
#include "TAction.h"
#include <QFrame>
#include <QPointer>
#include <QToolButton>

class TImageList;
class TToolBar;
class QHBoxLayout;

enum TToolButtonStyle { tbsButton, tbsSeparator };

class QYLIB_EXPORT TToolButton : public QToolButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(int ImageIndex READ ImageIndex WRITE setImageIndex)
    Q_PROPERTY(bool Visible READ isVisibleSetting WRITE setVisibleSetting)
    Q_PROPERTY(bool Enabled READ isEnabled WRITE setEnabled)
public:
    explicit TToolButton(TToolBar *bar, const QString &name = QString(), TToolButtonStyle style = tbsButton);

    TToolButtonStyle Style() const { return m_style; }
    TAction *Action() const { return m_action; }
    // Binds the button to an action (null unbinds; the button keeps what it shows).
    void setAction(TAction *a);
    QString Caption() const { return text(); }
    void setCaption(const QString &c) { setText(c); }
    int ImageIndex() const { return m_imageIndex; }
    void setImageIndex(int i);
    // The visibility the button is set to (also while its bar is hidden).
    bool isVisibleSetting() const { return m_visibleSetting; }
    void setVisibleSetting(bool v);
    // A click runs this when the button has no action.
    TNotifyEvent OnClick;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *e) override;

private:
    void syncFromAction();
    void clicked_();
    TToolBar *m_bar;
    TToolButtonStyle m_style;
    QPointer<TAction> m_action;
    QMetaObject::Connection m_conn;
    int m_imageIndex = -1;
    bool m_visibleSetting = true;
};

class QYLIB_EXPORT TToolBar : public QFrame
{
    Q_OBJECT
public:
    explicit TToolBar(QWidget *parent = nullptr, const QString &name = QString());

    void setImages(TImageList *images);
    TImageList *Images() const { return m_images; }
    // Button size of ordinary buttons; captions shown under the images.
    void setButtonSize(int width, int height);
    QSize ButtonSize() const { return m_buttonSize; }
    void setShowCaptions(bool on);
    bool ShowCaptions() const { return m_showCaptions; }

    // Appends a button (or separator) and returns it.
    TToolButton *AddButton(const QString &name, const QString &caption = QString(), int imageIndex = -1);
    TToolButton *AddSeparator(const QString &name);
    int ButtonCount() const { return int(m_buttons.size()); }
    TToolButton *Buttons(int i) const { return m_buttons.value(i); }
    TToolButton *FindButton(const QString &name) const;

private:
    friend class TToolButton;
    QHBoxLayout *m_layout;
    QPointer<TImageList> m_images;
    QSize m_buttonSize{72, 54};
    bool m_showCaptions = true;
    QList<TToolButton *> m_buttons;
};
