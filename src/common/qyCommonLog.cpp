/*
 * Defines the logging category that the header declares, once for the library.
 */
#include "qyCommonLog.h"

Q_LOGGING_CATEGORY(lcQyCommon, "qy.common")
