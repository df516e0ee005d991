#pragma once
// The host's application object: what reaches the event loop as an exception is shown to the
// person and the program goes on (the user interface's own handler).
#include <QApplication>

class HostApplication : public QApplication
{
    Q_OBJECT
public:
    HostApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
