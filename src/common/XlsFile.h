#pragma once
// An Excel 97-2003 .xls file: an OLE2 compound file whose "Workbook" stream holds BIFF8
// records. The container is read with libgsf, the records with Biff8Reader.
#include "qycommon_export.h"
#include "Biff8Reader.h"
#include <QByteArray>
#include <QString>

class QYCOMMON_EXPORT XlsFile
{
public:
    // The BIFF8 workbook stream of a compound file held in memory. Refuses, with a Chinese
    // error text, what is not such a file: a zip-based .xlsx, an Excel 5.0/95 workbook, an
    // encrypted workbook, a truncated container.
    static bool workbookStream(QByteArrayView file, QByteArray &stream, QString &error);

    // Reads a file from disk (a relative name is taken from the current folder) and the
    // area of its worksheet. Files larger than maxFileSize are refused.
    static bool readSheet(const QString &fileName, const ExcelArea &area, Biff8Reader::Table &table,
                          QString &error);

    static constexpr qint64 maxFileSize = qint64(512) * 1024 * 1024;
};
