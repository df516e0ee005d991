#pragma once
// The logging category of the application server engine ("qy.appserver"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyAppServer)
