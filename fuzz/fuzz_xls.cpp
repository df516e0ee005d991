// A whole .xls file in: the OLE2 container through libgsf, then the BIFF8 records.
#include "XlsFile.h"

#include <cstdint>
#include <cstdlib>
#include <glib.h>

namespace {
void quiet(const gchar *, GLogLevelFlags, const gchar *, gpointer) {}
GLogWriterOutput quietWriter(GLogLevelFlags, const GLogField *, gsize, gpointer) { return G_LOG_WRITER_HANDLED; }
} // namespace

// libgsf warns through GLib about every malformed container, millions of lines an hour; the
// sanitizers and the checks below are what count here.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    g_log_set_default_handler(quiet, nullptr);
    g_log_set_writer_func(quietWriter, nullptr, nullptr);
    return 0;
}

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
