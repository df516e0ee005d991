/*
 * Defines the category behind lcHost, once for the whole program.
 */
#include "HostLog.h"

Q_LOGGING_CATEGORY(lcHost, "qy.host")
