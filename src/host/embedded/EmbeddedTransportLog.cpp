/*
 * Defines the logging category that the header declares, exactly once.
 */
#include "EmbeddedTransportLog.h"

Q_LOGGING_CATEGORY(lcQyEmbeddedTransport, "qy.embeddedtransport")
