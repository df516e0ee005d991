#pragma once
// The logging category of the skin library ("qy.skin"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQySkin)
