#pragma once
// A window message as an event: a message number with its two parameters, sent to a widget
// (SendMessage) and answered through Result. Host and module share this library, so both
// see the one registered event type.
#include "qylib_export.h"
#include <QEvent>

class QObject;

class QYLIB_EXPORT TMessageEvent : public QEvent
{
public:
    TMessageEvent(quint32 msg, qint64 wParam, qint64 lParam);
    static QEvent::Type eventType();

    quint32 Msg;
    qint64 WParam;
    qint64 LParam;
    qint64 Result = 0;
};

// Delivers the message synchronously and returns its Result (0 for a null target or when
// nobody answered).
QYLIB_EXPORT qint64 SendMessage(QObject *target, quint32 msg, qint64 wParam, qint64 lParam);
