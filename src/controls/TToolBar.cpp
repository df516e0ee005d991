/*
 * Builds a row of tool buttons that mirror actions. Binding an action copies its state to the
 * button at once and again on each actionChanged; a click goes back to the action, or to OnClick
 * when none is bound. The bar holds the image list, button size and caption mode, which the
 * buttons read from it, so a change on the bar is pushed to the buttons already there.
 */
#include "TToolBar.h"
#include "TImageList.h"

#include <QHBoxLayout>
#include <QPainter>

TToolButton::TToolButton(TToolBar *bar, const QString &name, TToolButtonStyle style)
    : QToolButton(bar), m_bar(bar), m_style(style)
{
    setObjectName(name);
    setAutoRaise(true);
    // Without focus, a click leaves the keyboard in the control being edited.
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(bar && bar->ShowCaptions() ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    if (bar && bar->Images())
        setIconSize(QSize(bar->Images()->Width(), bar->Images()->Height()));
    if (style == tbsSeparator)
        setEnabled(false);
    connect(this, &QToolButton::clicked, this, &TToolButton::clicked_);
}

void TToolButton::setAction(TAction *a)
{
    // The old connection goes first, or the button would still follow the previous action.
    if (m_action)
        disconnect(m_conn);
    m_action = a;
    if (a) {
        m_conn = connect(a, &TAction::actionChanged, this, &TToolButton::syncFromAction);
        syncFromAction();
    }
}

void TToolButton::syncFromAction()
{
    if (!m_action)
        return;
    setText(m_action->Caption());
    setToolTip(m_action->toolTip());
    setImageIndex(m_action->ImageIndex());
    setEnabled(m_action->isEnabled());
    setVisibleSetting(m_action->isVisible());
}

void TToolButton::setImageIndex(int i)
{
    // The index is kept even without images, so setImages() can apply it later.
    m_imageIndex = i;
    if (m_bar && m_bar->Images())
        setIcon(m_bar->Images()->Icon(i));
}

void TToolButton::setVisibleSetting(bool v)
{
    // Stored apart because isVisible() is also false while a parent is hidden.
    m_visibleSetting = v;
    setVisible(v);
}

void TToolButton::clicked_()
{
    if (m_style == tbsSeparator)
        return;
    if (m_action)
        m_action->Execute();
    else if (OnClick)
        OnClick(this);
}

QSize TToolButton::sizeHint() const
{
    // With the default button size a separator asks for 8 by 54.
    if (m_style == tbsSeparator)
        return QSize(8, m_bar ? m_bar->ButtonSize().height() : 22);
    if (m_bar && m_bar->ShowCaptions())
        return m_bar->ButtonSize();
    return QToolButton::sizeHint();
}

void TToolButton::paintEvent(QPaintEvent *e)
{
    if (m_style != tbsSeparator) {
        QToolButton::paintEvent(e);
        return;
    }
    QPainter p(this);
    // In a width of 8 the two lines fall at x 4 and 5, side by side.
    const int x = width() / 2;
    p.setPen(palette().color(QPalette::Mid));
    p.drawLine(x, 4, x, height() - 4);
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(x + 1, 4, x + 1, height() - 4);
}

TToolBar::TToolBar(QWidget *parent, const QString &name) : QFrame(parent)
{
    setObjectName(name);
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(2, 1, 2, 1);
    m_layout->setSpacing(0);
    m_layout->addStretch(1);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TToolBar::setImages(TImageList *images)
{
    m_images = images;
    for (TToolButton *b : std::as_const(m_buttons)) {
        if (images)
            b->setIconSize(QSize(images->Width(), images->Height()));
        b->setImageIndex(b->ImageIndex());
    }
}

void TToolBar::setButtonSize(int width, int height)
{
    m_buttonSize = QSize(width, height);
    // Makes the layout ask sizeHint() again, which reads the new size.
    for (TToolButton *b : std::as_const(m_buttons))
        b->updateGeometry();
}

void TToolBar::setShowCaptions(bool on)
{
    m_showCaptions = on;
    for (TToolButton *b : std::as_const(m_buttons))
        b->setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
}

TToolButton *TToolBar::AddButton(const QString &name, const QString &caption, int imageIndex)
{
    auto *b = new TToolButton(this, name);
    b->setCaption(caption);
    b->setImageIndex(imageIndex);
    // The stretch stays last and keeps the buttons to the left: with one button present count() is
    // 2, so the next goes in at 1.
    m_layout->insertWidget(m_layout->count() - 1, b);
    m_buttons.append(b);
    return b;
}

TToolButton *TToolBar::AddSeparator(const QString &name)
{
    auto *b = new TToolButton(this, name, tbsSeparator);
    m_layout->insertWidget(m_layout->count() - 1, b);
    m_buttons.append(b);
    return b;
}

TToolButton *TToolBar::FindButton(const QString &name) const
{
    // Names are compared by case; the first match wins, separators included.
    for (TToolButton *b : m_buttons)
        if (b->objectName() == name)
            return b;
    return nullptr;
}
