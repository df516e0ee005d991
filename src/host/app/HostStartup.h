#pragma once
// The steps of a start before the main window: the first-start dialog for a database yet to
// be made, then the log-in dialog. Both dialogs go through ShowModal and report through
// qyMsgBox, so automation can answer them.
#include <QString>
#include <functional>

class HostSession;
class QWidget;

namespace HostStartup {

enum class Outcome { Ready, Declined, Failed };

// Makes sure the database holds an installation: when it is yet to be made, offers the demo
// (again after a failure to create it). Declined when the person quits.
Outcome prepareDatabase(HostSession &session, const QString &database, QWidget *parent = nullptr,
                        QString *demoOperator = nullptr);

// The log-in dialog until the server accepts an operator (true) or the person cancels.
bool logIn(HostSession &session, const QString &suggestedLogin, QWidget *parent = nullptr);

// The log-in dialog again for the operator at work, whose session the server ended: each
// password goes to tryPassword until it is accepted (true) or the person cancels (false).
bool askPasswordAgain(const QString &place, const QString &login, const QString &reason,
                      const std::function<bool(const QString &password, QString *error)> &tryPassword);

}
