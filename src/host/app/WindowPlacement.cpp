/*
 * Works out where a window goes on its screen and then applies the result. Both ways in, a saved
 * geometry and a new window centred on another, end in fit(), which does its arithmetic on the
 * outer rectangle (client plus frame) and returns a client rectangle again. place() collects the
 * screen, the frame margins and the restored state from Qt and hands them over as plain
 * rectangles.
 */
#include "WindowPlacement.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {

QMargins assumedFrame()
{
    // A title bar and thin borders, as the usual window managers draw them.
    return QMargins(4, 30, 4, 4);
}

Place fit(const QRect &geometry, bool maximized, const QRect &available, const QMargins &frame)
{
    if (available.isEmpty())
        return {geometry, maximized};
    const QRect inner = available.marginsRemoved(frame);
    const QRect outer = geometry.marginsAdded(frame);
    if (geometry.isEmpty() || outer.width() > available.width() || outer.height() > available.height()) {
        // The normal geometry keeps what fits of the size, at the area's corner.
        QSize size = geometry.size().boundedTo(inner.size());
        // An empty geometry can leave a zero or negative size here; the whole inner area then
        // serves as the normal size.
        if (size.width() < 1 || size.height() < 1)
            size = inner.size();
        return {QRect(inner.topLeft(), size), true};
    }
    // QRect::right() is left + width - 1, hence the + 1: an area from 0 to 1919 and an outer width
    // of 800 let x reach 1120. The size test above keeps the upper bound from falling below the
    // lower one.
    const int x = qBound(available.left(), outer.left(), available.right() - outer.width() + 1);
    const int y = qBound(available.top(), outer.top(), available.bottom() - outer.height() + 1);
    return {outer.translated(x - outer.left(), y - outer.top()).marginsRemoved(frame), maximized};
}

Place placeNew(const QSize &size, const QRect &anchor, const QRect &available, const QMargins &frame)
{
    const QRect around = anchor.isValid() ? anchor : available;
    QRect outer(QPoint(0, 0), size.grownBy(frame));
    outer.moveCenter(around.center());
    return fit(outer.marginsRemoved(frame), false, available, frame);
}

namespace {
QScreen *screenOf(const QWidget *anchor)
{
    if (anchor && anchor->screen())
        return anchor->screen();
    return QGuiApplication::primaryScreen();
}

QMargins frameOf(const QWidget *anchor)
{
    if (!anchor || !anchor->isVisible())
        return assumedFrame();
    const QRect f = anchor->frameGeometry();
    const QRect g = anchor->geometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}
}

void place(QWidget *window, const QByteArray &saved, const QSize &designSize, const QWidget *anchor)
{
    QScreen *home = screenOf(anchor);
    const QMargins frame = frameOf(anchor);
    Place p;
    if (!saved.isEmpty() && window->restoreGeometry(saved)) {
        const bool maximized = window->windowState() & Qt::WindowMaximized;
        // restoreGeometry has already changed the window, so the result is read back from it;
        // geometry() of a maximised window would not be its normal one.
        const QRect g = maximized ? window->normalGeometry() : window->geometry();
        QScreen *screen = QGuiApplication::screenAt(g.center());
        if (!screen)
            screen = home;
        p = fit(g, maximized, screen ? screen->availableGeometry() : QRect(), frame);
    } else {
        const QRect available = home ? home->availableGeometry() : QRect();
        const QRect around = anchor && anchor->isVisible() ? anchor->frameGeometry() : available;
        p = placeNew(designSize, around, available, frame);
    }
    // Cleared first so that setGeometry sets the normal geometry; the maximised state goes on top
    // of it.
    window->setWindowState(window->windowState() & ~Qt::WindowMaximized);
    window->setGeometry(p.geometry);
    if (p.maximized)
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
}

}
