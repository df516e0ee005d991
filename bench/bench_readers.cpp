// Quotation-file readers on a 10,000-line file: the Excel workbook (written by xlwt, as a
// hand-made price file would be) and a DBF table with GBK text.
#include "Biff8Reader.h"
#include "ReadExcelFile.h"
#include "TQyDBF.h"
#include "XlsFile.h"

#include <QFile>
#include <QProcess>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <stdexcept>

namespace {

// Two generators write the same quotation rows, once as a workbook through a Python script and
// once as a DBF table built byte by byte. Each file is made on first use and kept for the rest of
// the process, so its cost stays outside the timed loops. The benchmarks then read the files
// repeatedly and check the row counts against this constant, so an incomplete read is reported as
// an error and not as a fast result.
constexpr int Lines = 10000;

QTemporaryDir &workDir()
{
    // A static local, so the directory outlasts every benchmark and is removed with its files at
    // program exit.
    static QTemporaryDir dir;
    return dir;
}

const QString &excelFile()
{
    // The initialiser runs once, on the first call. If it throws, the static stays unset and the
    // next call tries again.
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("quotes.xls"));
        // A single arg() call fills only the lowest-numbered marker, %1, so Python's own '%06d' is
        // left alone. A second arg() would replace part of it.
        const QString script = QStringLiteral(R"(
import sys, datetime, xlwt
wb = xlwt.Workbook(encoding='utf-8')
ws = wb.add_sheet('行情')
date = xlwt.easyxf(num_format_str='yyyy-mm-dd')
for c, h in enumerate(['日期', '证券代码', '收盘价', '均价', '市场', '证券类别', '账套', '市值', '结算价']):
    ws.write(0, c, h)
for i in range(1, %1 + 1):
    ws.write(i, 0, datetime.date(2024, 1, 5), date)
    ws.write(i, 1, '%06d' % (600000 + i))
    ws.write(i, 2, 10 + i / 1000.0)
    ws.write(i, 3, 10 + i / 997.0)
    ws.write(i, 4, ['上海', '深圳', '银行间'][i % 3])
    ws.write(i, 5, ['债券', '基金', '期权'][i % 3])
    ws.write(i, 6, 12)
    ws.write(i, 7, i * 100.5)
    ws.write(i, 8, 3.14 if i % 3 == 2 else '')
wb.save(sys.argv[1])
)").arg(Lines);
        QProcess p;
        // With -c, Python puts the first argument after the script in sys.argv[1], which is where
        // the script finds the output path.
        p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, file});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            throw std::runtime_error("xlwt could not write the benchmark workbook: " + p.readAllStandardError().toStdString());
        return file;
    }();
    return path;
}

QByteArray le16(quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); }
QByteArray le32(quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); }

const QString &dbfFile()
{
    static const QString path = [] {
        struct F { const char *name; char type; int len; };
        const F fields[] = {{"DATA_DATE", 'C', 8}, {"ZQDM", 'C', 10}, {"NET_VALUE", 'N', 12}, {"AVG_VALUE", 'N', 12},
                            {"SC", 'C', 20}, {"ZQPZ", 'C', 10}, {"ZTBH", 'C', 6}, {"SZ", 'N', 16}, {"JSJG", 'N', 12}};
        // Starts at 1 for the deletion flag in front of each record. The widths add up to 106, so
        // a record is 107 bytes.
        int recordLen = 1;
        for (const F &f : fields)
            recordLen += f.len;
        QByteArray h(32, '\0');
        h[0] = 0x03;
        h.replace(4, 4, le32(Lines));
        // Header length: 32 fixed bytes, 32 for each of the 9 fields and 1 terminator, 321 in all.
        // The 9 is written out, so it must change with the fields table.
        h.replace(8, 2, le16(quint16(32 + 32 * 9 + 1)));
        h.replace(10, 2, le16(quint16(recordLen)));
        for (const F &f : fields) {
            QByteArray d(32, '\0');
            // Replaces exactly as many bytes as the name has, so the descriptor stays 32 bytes
            // long and the rest of the name area stays zero.
            d.replace(0, int(qstrlen(f.name)), f.name);
            d[11] = f.type;
            d[16] = char(f.len);
            h += d;
        }
        h += '\x0D';
        QStringEncoder gbk("GBK");
        const QByteArray markets[] = {gbk.encode(QStringLiteral("上海")), gbk.encode(QStringLiteral("深圳")),
                                      gbk.encode(QStringLiteral("银行间"))};
        const QByteArray types[] = {gbk.encode(QStringLiteral("债券")), gbk.encode(QStringLiteral("基金")),
                                    gbk.encode(QStringLiteral("期权"))};
        for (int i = 1; i <= Lines; ++i) {
            // The leading space is the deletion flag of a live record; the date follows it
            // directly.
            QByteArray r = " 20240105";
            r += QByteArray::number(600000 + i).leftJustified(10, ' ');
            r += QByteArray::number(10 + i / 1000.0, 'f', 3).rightJustified(12, ' ');
            r += QByteArray::number(10 + i / 997.0, 'f', 3).rightJustified(12, ' ');
            // Padding is applied after encoding, so widths count GBK bytes, not characters: three
            // characters take 6 bytes and get 14 spaces. A value wider than its field would not be
            // cut and would shift all later fields.
            r += markets[i % 3].leftJustified(20, ' ');
            r += types[i % 3].leftJustified(10, ' ');
            r += QByteArray("12").leftJustified(6, ' ');
            r += QByteArray::number(i * 100.5, 'f', 2).rightJustified(16, ' ');
            // Only every third row has this price; the others hold 12 spaces, matching the empty
            // cells in the workbook.
            r += (i % 3 == 2 ? QByteArray("3.140") : QByteArray()).rightJustified(12, ' ');
            h += r;
        }
        h += '\x1A';
        const QString file = workDir().filePath(QStringLiteral("quotes.dbf"));
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly))
            throw std::runtime_error("cannot write the benchmark table");
        f.write(h);
        return file;
    }();
    return path;
}

void BM_ReadExcelFile(benchmark::State &state)
{
    const QString query = QStringLiteral("select * from [$A1:IU65535]");
    const QString file = excelFile();
    for (auto _ : state) {
        RecordSet::Ptr rs;
        QString error;
        // The failure test comes first, so rs is not used unless the read succeeded. The heading
        // row is not a record, hence Lines and not Lines + 1.
        if (!ReadExcelFile(&query, &file, 0, &rs, &error) || rs->liveCount() != Lines)
            state.SkipWithError("ReadExcelFile failed");
        benchmark::DoNotOptimize(rs);
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_ReadExcelFile)->Unit(benchmark::kMillisecond);

void BM_Biff8Records(benchmark::State &state)
{
    QFile f(excelFile());
    f.open(QIODevice::ReadOnly);
    QByteArray stream;
    QString error;
    // The stream is taken out of the workbook once, before the loop, so only the decoding of its
    // records is timed.
    XlsFile::workbookStream(f.readAll(), stream, error);
    for (auto _ : state) {
        Biff8Reader::Table table;
        // At this level the heading is still an ordinary row, so one more than Lines is expected.
        if (!Biff8Reader::read(stream, ExcelArea(), table, error) || table.rows.size() != Lines + 1)
            state.SkipWithError("Biff8Reader failed");
        benchmark::DoNotOptimize(table);
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_Biff8Records)->Unit(benchmark::kMillisecond);

void BM_DbfReadAllFields(benchmark::State &state)
{
    const QString file = dbfFile();
    const QStringList names{"data_date", "zqdm", "net_value", "avg_value", "sc", "zqpz", "ztbh", "sz", "jsjg"};
    for (auto _ : state) {
        TQyDBF dbf(file);
        // 9 is the number of fields dbfFile() writes. The table is opened anew in each iteration,
        // so opening is part of the time.
        if (dbf.Open() != 9)
            state.SkipWithError("TQyDBF failed");
        int lines = 0;
        for (dbf.First(); !dbf.Eof(); dbf.Next()) {
            for (const QString &n : names)
                benchmark::DoNotOptimize(dbf.FieldByName(n));
            ++lines;
        }
        if (lines != Lines)
            state.SkipWithError("wrong line count");
    }
    state.SetItemsProcessed(state.iterations() * Lines);
}
BENCHMARK(BM_DbfReadAllFields)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
