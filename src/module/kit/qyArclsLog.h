#pragma once
// The logging category of the module ("qy.arcls"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyArcls)
