// A DBF table in: open it, read every field of every record.
#include "TQyDBF.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TQyDBF dbf;
    // The cast drops no bytes and the array is a deep copy, so OpenData() does not depend on the
    // fuzzer's buffer.
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const int fields = dbf.OpenData(bytes);
    if (fields < 0) {
        if (dbf.ErrorText().isEmpty() || dbf.Active())
            std::abort();
        return 0;
    }
    // A record takes at least one byte, so more records than input bytes would be a miscount.
    if (fields == 0 || qint64(dbf.RecordCount()) > qint64(size))
        std::abort();
    for (dbf.First(); !dbf.Eof(); dbf.Next())
        for (int i = 0; i < fields; ++i)
            dbf.FieldText(i);
    return 0;
}
