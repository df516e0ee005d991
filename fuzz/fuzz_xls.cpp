// A whole .xls file in: the OLE2 container through libgsf, then the BIFF8 records.
#include "XlsFile.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    QByteArray stream;
    QString error;
    const QByteArrayView file(reinterpret_cast<const char *>(data), qsizetype(size));
    if (!XlsFile::workbookStream(file, stream, error)) {
        if (error.isEmpty())
            std::abort();
        return 0;
    }
    if (stream.size() > file.size())
        std::abort();
    Biff8Reader::Table table;
    Biff8Reader::read(stream, ExcelArea(), table, error);
    return 0;
}
