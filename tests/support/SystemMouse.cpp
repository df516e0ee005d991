#include "SystemMouse.h"
#include <QTest>
#include <QWidget>
#include <QWindow>

namespace {
QWindow *windowOf(QWidget *w, QPoint &pos)
{
    QWidget *top = w->window();
    pos = w->mapTo(top, pos);
    QWindow *win = top->windowHandle();
    if (!win)
        qFatal("SystemMouse: %s has no window", qPrintable(top->objectName()));
    return win;
}
} // namespace

namespace SystemMouse {

void press(QWidget *w, QPoint pos)
{
    QWindow *win = windowOf(w, pos);
    QTest::mousePress(win, Qt::LeftButton, {}, pos);
}

void release(QWidget *w, QPoint pos)
{
    QWindow *win = windowOf(w, pos);
    QTest::mouseRelease(win, Qt::LeftButton, {}, pos);
}

void move(QWidget *w, QPoint pos)
{
    QWindow *win = windowOf(w, pos);
    QTest::mouseMove(win, pos);
}

void click(QWidget *w, QPoint pos)
{
    press(w, pos);
    release(w, pos);
}

} // namespace SystemMouse
