/*
 * Wraps Qt's event delivery so that an exception thrown while an event is handled is logged, shown
 * in a message box and stopped there, with the event reported as not handled.
 */
#include "HostApplication.h"
#include "qyMsgBox.h"
#include <QLoggingCategory>
#include <exception>

Q_LOGGING_CATEGORY(lcHostApp, "qy.host")

HostApplication::HostApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool HostApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        qCWarning(lcHostApp) << "unhandled:" << e.what();
        qyMsgBox(QString::fromUtf8(e.what()), QStringLiteral("错误"), MsgBoxFlag::IconError);
    } catch (...) {
        qCWarning(lcHostApp) << "unhandled exception";
        qyMsgBox(QStringLiteral("发生未知错误。"), QStringLiteral("错误"), MsgBoxFlag::IconError);
    }
    return false;
}
