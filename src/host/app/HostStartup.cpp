/*
 * Runs the modal dialogs around a log-in and turns their results into plain return values.
 * prepareDatabase() either opens an existing installation or loops over the first-start dialog
 * until a demo is made or the person declines. logIn() and askPasswordAgain() share LoginDialog
 * and differ in the check they give it: the session's own log-in, or the caller's password test.
 */
#include "HostStartup.h"
#include "FirstStartDialog.h"
#include "HostConfig.h"
#include "HostSession.h"
#include "LoginDialog.h"
#include "WaitForm.h"
#include "qyModal.h"
#include "qyMsgBox.h"
#include <QApplication>

namespace HostStartup {

Outcome prepareDatabase(HostSession &session, const QString &database, QWidget *parent, QString *demoOperator)
{
    QString error;
    // Two results come back: false with a text means the question could not be answered, so that
    // case is handled before false is taken as "already set up".
    const bool setUp = session.needsSetUp(database, &error);
    if (!setUp && !error.isEmpty()) {
        qyMsgBox(QStringLiteral("无法打开数据库 %1：\n%2").arg(database, error), QStringLiteral("打开数据库"),
                 MsgBoxFlag::IconError);
        return Outcome::Failed;
    }
    if (!setUp)
        return session.open(database, &error) ? Outcome::Ready : Outcome::Failed;

    FirstStartDialog dialog(database, parent);
    for (;;) {
        if (ShowModal(&dialog) != QDialog::Accepted)
            return Outcome::Declined;
        bool created = false;
        {
            // The inner block ends the guard's life before the message box below can open.
            WaitFormGuard wait(QStringLiteral("正在创建演示数据库，请稍候..."));
            created = session.createDemo(database, dialog.password(), &error);
        }
        if (created) {
            // Written only when the demo was created; on the other paths the caller's string keeps
            // its value.
            if (demoOperator)
                *demoOperator = QStringLiteral("maker");
            return Outcome::Ready;
        }
        qyMsgBox(QStringLiteral("创建演示数据库失败：\n%1").arg(error), QStringLiteral("创建演示数据库"),
                 MsgBoxFlag::IconError);
        dialog.showProblem(error);
    }
}

bool logIn(HostSession &session, const QString &suggestedLogin, QWidget *parent)
{
    LoginDialog dialog(session.place(), suggestedLogin,
                       [&session](const QString &login, const QString &password, QString *error) {
                           return session.logIn(login, password, error);
                       },
                       parent);
    if (ShowModal(&dialog) != QDialog::Accepted || !session.loggedIn())
        return false;
    // Remembers the name held by the session, and only after success, so a cancelled or refused
    // try leaves the last operator unchanged.
    HostConfig::setLastOperator(session.operatorLogin());
    return true;
}

bool askPasswordAgain(const QString &place, const QString &login, const QString &reason,
                      const std::function<bool(const QString &, QString *)> &tryPassword)
{
    // The typed name is ignored because fixLogin() makes it read-only. Capturing tryPassword by
    // reference is enough, as the dialog ends within this call.
    LoginDialog dialog(place, login,
                       [&tryPassword](const QString &, const QString &password, QString *error) {
                           return tryPassword(password, error);
                       },
                       QApplication::activeWindow());
    dialog.fixLogin(QStringLiteral("%1（操作员 %2）").arg(reason, login));
    return ShowModal(&dialog) == QDialog::Accepted;
}

}
