/*
 * Keeps the one observer in a function-local static that installing swaps and notifying calls.
 */
#include "ReportNotice.h"

namespace {
ReportWrittenFunc &observerSlot()
{
    static ReportWrittenFunc f;
    return f;
}
}

ReportWrittenFunc setReportWrittenFunc(ReportWrittenFunc observer)
{
    ReportWrittenFunc old = std::move(observerSlot());
    // Needed even for an empty observer: a moved-from function's state is unspecified.
    observerSlot() = std::move(observer);
    return old;
}

void NotifyReportWritten(const ReportWritten &written)
{
    // A copy: the observer may replace itself.
    const ReportWrittenFunc f = observerSlot();
    if (f)
        f(written);
}
