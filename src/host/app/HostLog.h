#pragma once
// The host program's logging category ("qy.host").
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHost)
