#pragma once
// The worksheet area a workbook query names: "select * from [Sheet$A1:IU65535]".
// Only "select * from [...]" is understood; the sheet name may be empty (the first worksheet)
// and the range may be left out (the whole sheet) or be a single cell.
#include "qycommon_export.h"
#include <QString>

struct QYCOMMON_EXPORT ExcelArea
{
    QString sheet;          // empty: the first worksheet
    int firstRow = 0;       // 0-based, inclusive
    int firstCol = 0;
    int lastRow = 65535;
    int lastCol = 255;

    // Parses the query; false with a Chinese error text when it is not of the form above.
    static bool fromQuery(const QString &query, ExcelArea &area, QString &error);
    // Parses a cell reference such as "IU65535" into 0-based row and column.
    static bool parseCell(QStringView ref, int &row, int &col);
};
