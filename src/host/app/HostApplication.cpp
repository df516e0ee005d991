/*
 * Catches an exception that a handler throws during event delivery, logs it and shows it in a
 * message box.
 */
#include "HostApplication.h"
#include "HostLog.h"
#include "qyMsgBox.h"
#include <exception>

HostApplication::HostApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qCWarning(lcHost) << "unhandled:" << e.what();
        qyMsgBox(QString::fromUtf8(e.what()), QStringLiteral("错误"), MsgBoxFlag::IconError);
    } catch (...) {
        qCWarning(lcHost) << "unhandled exception";
        qyMsgBox(QStringLiteral("发生未知错误。"), QStringLiteral("错误"), MsgBoxFlag::IconError);
    }
    // Reached only after an exception, so the event counts as not handled.
    return false;
}
