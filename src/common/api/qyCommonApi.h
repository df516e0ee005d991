#pragma once
// Function types of the libqyCommon exports, for callers that load the library by name
// (dlopen/dlsym) and must not link it. Types only: nothing here needs libqyCommon.
#include "RecordSet.h"
#include <QString>
#include <QStringList>

// Reads the worksheet area named by a query such as "select * from [$A1:IU65535]" of an
// Excel 97-2003 workbook into a record set of text columns. flag 0: the area's first row
// holds the column names; flag non-zero: every row is data and the columns are F1, F2, ...
// Returns non-zero on success; on failure 0 with errorText set.
using ReadExcelFileFunc = int (*)(const QString *query, const QString *fileName, unsigned char flag,
                                  RecordSet::Ptr *recordSet, QString *errorText);

// Fills codes and texts from the named suite dictionary (name in GBK bytes); returns the count.
using FillDictionaryToItemsFunc = int (*)(const char *name, QStringList *codes, QStringList *texts);

// The business date as a day number (days since 30 December 1899, fraction = time of day).
using GetDatabaseDateFunc = double (*)();
