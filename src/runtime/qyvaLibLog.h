#pragma once
// The logging category of the application runtime ("qy.valib"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyvaLib)
