#pragma once
// The logging category of the in-process transport ("qy.embeddedtransport"); the library's messages go there.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcQyEmbeddedTransport)
