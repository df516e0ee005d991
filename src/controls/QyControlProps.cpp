/*
 * Implements the tab stop and colour accessors that QY_CONTROL_ACCESSORS forwards to, working on
 * plain QWidget focus policies and palettes.
 */
#include "QyControlProps.h"

#include <QPalette>

void qySetTabStop(QWidget *w, bool on)
{
    if (!w)
        return;
    // StrongFocus takes both Tab and click. Switching off leaves a NoFocus widget alone, since
    // ClickFocus would make it focusable.
    if (on)
        w->setFocusPolicy(Qt::StrongFocus);
    else if (w->focusPolicy() != Qt::NoFocus)
        w->setFocusPolicy(Qt::ClickFocus);
    // Composite controls pass it to the part that takes the focus.
    if (QWidget *proxy = w->focusProxy())
        qySetTabStop(proxy, on);
}

bool qyTabStop(const QWidget *w)
{
    if (!w)
        return false;
    if (const QWidget *proxy = w->focusProxy())
        return qyTabStop(proxy);
    return (w->focusPolicy() & Qt::TabFocus) != 0;
}

void qySetColor(QWidget *w, const QColor &c)
{
    if (!w)
        return;
    // Remembered so that qyColor can tell a colour set here from one that comes from the palette.
    w->setProperty("qyColor", c);
    QPalette p = w->palette();
    if (c.isValid()) {
        p.setColor(QPalette::Base, c);
        p.setColor(QPalette::Button, c);
    } else {
        // An invalid colour takes both roles back from the parent, or from the default palette for
        // a top-level widget.
        const QPalette def = w->parentWidget() ? w->parentWidget()->palette() : QPalette();
        p.setColor(QPalette::Base, def.color(QPalette::Base));
        p.setColor(QPalette::Button, def.color(QPalette::Button));
    }
    w->setPalette(p);
    for (QWidget *child : w->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly))
        child->setPalette(p);
}

QColor qyColor(const QWidget *w)
{
    if (!w)
        return {};
    const QVariant v = w->property("qyColor");
    if (v.isValid() && v.value<QColor>().isValid())
        return v.value<QColor>();
    return w->palette().color(QPalette::Base);
}
