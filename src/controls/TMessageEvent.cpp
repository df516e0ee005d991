/*
 * Carries a numbered message to an object as a Qt event and brings its answer back.
 */
#include "TMessageEvent.h"
#include <QCoreApplication>

TMessageEvent::TMessageEvent(quint32 msg, qint64 wParam, qint64 lParam)
    : QEvent(eventType()), Msg(msg), WParam(wParam), LParam(lParam)
{
}

QEvent::Type TMessageEvent::eventType()
{
    static const QEvent::Type type = QEvent::Type(QEvent::registerEventType());
    return type;
}

qint64 SendMessage(QObject *target, quint32 msg, qint64 wParam, qint64 lParam)
{
    if (!target)
        return 0;
    TMessageEvent e(msg, wParam, lParam);
    // sendEvent returns after handling, so the event can live on the stack.
    QCoreApplication::sendEvent(target, &e);
    return e.Result;
}
