/*
 * Defines the category object that the header only declares.
 */
#include "qyLibLog.h"

Q_LOGGING_CATEGORY(lcQyLib, "qy.lib")
