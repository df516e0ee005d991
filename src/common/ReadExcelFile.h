#pragma once
// The "ReadExcelFile" export of libqyCommon (see qyCommonApi.h for its contract), and the
// conversion of a worksheet table into a record set of text columns that it uses.
#include "qycommon_export.h"
#include "Biff8Reader.h"
#include "RecordSet.h"

// Column names from the first row (headings) or F1, F2, ... (no headings); empty and repeated
// headings become F<column number>. Empty cells are null. Refuses, with an error text, a
// table so sparse that its full grid would cost far more memory than its cells.
QYCOMMON_EXPORT bool tableToRecordSet(const Biff8Reader::Table &table, bool headings, RecordSet::Ptr &rs,
                                      QString &error);

extern "C" QYCOMMON_EXPORT int ReadExcelFile(const QString *query, const QString *fileName, unsigned char flag,
                                             RecordSet::Ptr *recordSet, QString *errorText);
