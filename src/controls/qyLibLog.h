#pragma once
// The logging category of controls and utilities ("qy.lib"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyLib)
