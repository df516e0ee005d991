#pragma once
// The logging category of record sets and the rowset format ("qy.data"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyData)
