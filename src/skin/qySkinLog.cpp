/*
 * Defines the category that the header declares, once for the library.
 */
#include "qySkinLog.h"

Q_LOGGING_CATEGORY(lcQySkin, "qy.skin")
