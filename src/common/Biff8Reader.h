#pragma once
// Reads one worksheet area of an Excel 97-2003 (BIFF8) workbook stream into texts.
//
// Understood: BOF/EOF (embedded substreams skipped), FILEPASS (refused), CODEPAGE, DATEMODE,
// FORMAT, XF, SST with CONTINUE, BOUNDSHEET, LABELSST, LABEL, RSTRING, NUMBER, RK, MULRK,
// FORMULA (its cached result; string results from the STRING record after it), BOOLERR,
// BLANK/MULBLANK. Numbers come in their shortest exact decimal form, numbers with a date
// format as yyyy-MM-dd, yyyy-MM-dd hh:mm:ss or hh:mm:ss, booleans TRUE/FALSE, errors as
// Excel shows them (#DIV/0! ...). Not supported: BIFF2-BIFF5, encrypted workbooks,
// number formatting other than dates (1.5 with format 0.00 comes as "1.5").
#include "qycommon_export.h"
#include "ExcelArea.h"
#include <QByteArrayView>
#include <QString>
#include <QStringList>
#include <QVector>

class QYCOMMON_EXPORT Biff8Reader
{
public:
    struct Table
    {
        // Columns from the area's first column to its last used one.
        int columnCount = 0;
        // Rows from the area's first row to its last used one; each row is cut after its
        // last non-empty cell, so a sparse sheet stays small.
        QVector<QStringList> rows;
        // Non-empty cells in the area.
        qsizetype cellCount = 0;
    };

    // Reads the area of the workbook stream (the "Workbook" stream of the .xls container).
    // On failure returns false and a Chinese error text; never throws for bad input.
    static bool read(QByteArrayView workbook, const ExcelArea &area, Table &table, QString &error);

    // What a number format shows: a plain number, a date, a time of day, or both.
    enum class FormatKind { Number, Date, Time, DateTime };
    static FormatKind formatKind(QStringView format);
    // Shortest decimal text that reads back as v ("0.1", "600000", "-12.5").
    static QString numberText(double v);
};
