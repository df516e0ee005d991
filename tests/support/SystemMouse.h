#pragma once
// Mouse events as the window system brings them: to the top-level window under the widget,
// so Qt's own routing applies (an open popup takes the events, grabs hold). QTest's widget
// overloads hand the event to the widget itself and skip that routing.
#include <QPoint>

class QWidget;

namespace SystemMouse {
// pos is in w's coordinates.
void press(QWidget *w, QPoint pos);
void release(QWidget *w, QPoint pos);
void move(QWidget *w, QPoint pos);
void click(QWidget *w, QPoint pos);
}
