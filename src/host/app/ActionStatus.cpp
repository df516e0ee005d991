/*
 * Gathers service calls and written reports into one summary and, when the outermost event loop is
 * about to block, turns it into the line and signals it; the report observer found at construction
 * is put back on destruction.
 */
#include "ActionStatus.h"
#include <QAbstractEventDispatcher>
#include <QThread>

ActionStatus::ActionStatus(QObject *parent) : QObject(parent)
{
    m_previousObserver = setReportWrittenFunc([this](const ReportWritten &w) { reportWritten(w); });
    if (QAbstractEventDispatcher *d = QAbstractEventDispatcher::instance())
        connect(d, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // A dialog's loop runs inside the action that showed it.
            if (QThread::currentThread()->loopLevel() <= 1)
                finishAction();
        });
}

ActionStatus::~ActionStatus()
{
    setReportWrittenFunc(std::move(m_previousObserver));
}

void ActionStatus::callFinished(const ServiceRequest &request, const ServiceReply &reply)
{
    m_summary.addCall(request, reply);
}

void ActionStatus::reportWritten(const ReportWritten &written)
{
    m_summary.addReport(written.path, written.records);
}

void ActionStatus::finishAction()
{
    // A list load leaves its date in the summary without making it non-empty, so this clear keeps
    // that date out of the next action's line.
    if (m_summary.isEmpty()) {
        m_summary.clear();
        return;
    }
    const QString line = m_summary.line();
    m_summary.clear();
    m_line = line;
    emit lineChanged(m_line);
}
