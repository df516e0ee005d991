// BIFF8 workbook stream in, worksheet texts out: whatever the bytes, no crash, no leak,
// and no more rows than the area allows.
#include "Biff8Reader.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Biff8Reader::Table table;
    QString error;
    ExcelArea area;
    if (Biff8Reader::read(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), area, table, error)) {
        if (table.rows.size() > 65536 || table.columnCount > 256)
            std::abort();
        for (const QStringList &row : table.rows)
            if (row.size() > table.columnCount)
                std::abort();
    } else if (error.isEmpty()) {
        std::abort();
    }
    return 0;
}
