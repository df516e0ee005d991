// A DBF table in, optionally followed by its memo file: "\nQYMEMO" then 'D' (.dbt) or 'F'
// (.fpt) then the memo file's bytes. Open it, read every field of every record.
#include "TQyDBF.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>

namespace {

// Memo problems are logged; the text is built, then dropped.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    TQyDBF dbf;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype mark = input.indexOf("\nQYMEMO");
    QByteArray table = input;
    QByteArray memo;
    TQyDBF::MemoFormat format = TQyDBF::MemoFormat::None;
    if (mark >= 0 && mark + 8 <= input.size()) {
        table = input.left(mark);
        format = input[mark + 7] == 'F' ? TQyDBF::MemoFormat::Fpt : TQyDBF::MemoFormat::Dbt;
        memo = input.mid(mark + 8);
    }
    const int fields = dbf.OpenData(table, QString(), memo, format);
    if (fields < 0) {
        if (dbf.ErrorText().isEmpty() || dbf.Active())
            std::abort();
        return 0;
    }
    if (fields == 0 || qint64(dbf.RecordCount()) > qint64(table.size()))
        std::abort();
    for (dbf.First(); !dbf.Eof(); dbf.Next()) {
        for (int i = 0; i < fields; ++i) {
            const QString text = dbf.FieldText(i);
            // A memo's text comes from the memo file, no more characters than its bytes.
            if (dbf.FieldType(i) == 'M' && text.size() > memo.size())
                std::abort();
        }
    }
    return 0;
}
