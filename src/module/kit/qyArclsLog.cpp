/*
 * Gives the category its single definition, which its users link against.
 */
#include "qyArclsLog.h"

Q_LOGGING_CATEGORY(lcQyArcls, "qy.arcls")
