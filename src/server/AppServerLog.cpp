/*
 * Defines the category object behind the server engine's log messages.
 */
#include "AppServerLog.h"

Q_LOGGING_CATEGORY(lcQyAppServer, "qy.appserver")
