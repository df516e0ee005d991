#pragma once
#include "qylib_export.h"
#include <QString>

// Formats a number with a format of the "#,##0.00;-#,##0.00;zero" kind: sections for
// positive, negative and zero values; "0" a digit always shown, "#" one shown when needed,
// "," grouping by thousands, "." the decimal point; other characters are copied.
QYLIB_EXPORT QString qyFormatFloat(const QString &format, double value);
