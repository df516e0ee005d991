/*
 * Holds the one definition behind the category declared in the header.
 */
#include "qyDataLog.h"

Q_LOGGING_CATEGORY(lcQyData, "qy.data")
