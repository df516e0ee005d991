#pragma once
// Tells the host when a report action has written its file (an export has finished), so it
// can say where the file went. One observer for the process, set by the host; none by
// default. The observer runs on the caller's thread once the file is complete; it must not
// throw. Nothing is told for a file that could not be written.
#include "qyvalib_export.h"
#include <QString>
#include <functional>

class QObject;

struct ReportWritten
{
    QObject *action = nullptr;   // the report action that wrote it
    QString path;
    QString title;
    int records = 0;             // the records written (title and column rows not counted)
};

using ReportWrittenFunc = std::function<void(const ReportWritten &written)>;

// Installs the observer (empty removes it); returns the previous one.
QYVALIB_EXPORT ReportWrittenFunc setReportWrittenFunc(ReportWrittenFunc observer);
// Tells the observer, when there is one.
QYVALIB_EXPORT void NotifyReportWritten(const ReportWritten &written);
