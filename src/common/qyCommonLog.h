#pragma once
// The logging category of the common suite library ("qy.common"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyCommon)
