#pragma once
// The host's line about the last finished action. It collects what the host can observe of
// the module at work, the service calls the installed transport answers and the report files
// the runtime writes, and when the action is over turns them into one line (ActionSummary),
// kept until a later action says something. An action is over when the program's own event
// loop is about to wait for the person again; the loops of dialogs and message boxes shown
// in the middle of an action (a question during an import, a file dialog) do not end it.
// Installs itself as the runtime's report observer for its lifetime.
#include "ActionSummary.h"
#include "ReportNotice.h"
#include <QObject>
#include <QString>

class ActionStatus : public QObject
{
    Q_OBJECT
public:
    explicit ActionStatus(QObject *parent = nullptr);
    ~ActionStatus() override;

    // The observer of the transport (ObservedTransport).
    void callFinished(const ServiceRequest &request, const ServiceReply &reply);
    void reportWritten(const ReportWritten &written);
    // Ends the action under way; its line replaces the last one when it says something.
    // The idle hook calls it (in the outermost event loop only).
    void finishAction();

    QString line() const { return m_line; }

signals:
    void lineChanged(const QString &line);

private:
    ActionSummary m_summary;
    QString m_line;
    ReportWrittenFunc m_previousObserver;
};
