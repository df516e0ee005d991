/*
 * Defines the category object behind the runtime's log messages.
 */
#include "qyvaLibLog.h"

Q_LOGGING_CATEGORY(lcQyvaLib, "qy.valib")
