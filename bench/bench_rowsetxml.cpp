// The rowset XML reader and writer on a reclassification list of 1,000 to 100,000 records
// (the fourteen fields "ARCLS_List" answers: whole numbers, a date, codes and Chinese names),
// each beside its floor in the same run: pugixml parsing the same text and walking every
// attribute of every row, and pugixml building the same document from ready texts and saving
// it. The reader also reads a list of records not yet dated or checked, and one whose values
// are mostly not set. The memory benchmarks report what the record set holds and the peak of
// reading it.
//
// The allocator keeps what is freed (main): otherwise whether an iteration pays the kernel's
// page faults for its memory again depends on what ran before it, and the same floor measured
// 0.18 or 0.45 ms at 1,000 records from one order of benchmarks to another.
#include "RowsetXml.h"

#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <malloc.h>

#include <QDate>
#include <QFile>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

QVector<FieldDef> listFields()
{
    return {
        {"L_ID", FieldType::Integer},      {"L_ZTBH", FieldType::Integer},    {"D_DATE", FieldType::Date},
        {"L_ZCLB", FieldType::String, 8},  {"L_SCLB", FieldType::Integer},    {"ZQDM", FieldType::String, 32},
        {"ZQJC", FieldType::String, 200},  {"L_ZQNM", FieldType::Integer},    {"VC_OLD_FL", FieldType::String, 4},
        {"VC_NEW_FL", FieldType::String, 4}, {"L_CFLZT", FieldType::Integer}, {"state", FieldType::Integer},
        {"VC_LLR", FieldType::String, 16}, {"VC_FHR", FieldType::String, 16},
    };
}

// A third of the records generated and verified, the rest with no date and no checker.
RecordSet::Ptr listRecords(int n)
{
    auto rs = RecordSet::create(listFields());
    const int securities = n / 2;   // each in both books
    for (int b : {1, 2})
        for (int i = 0; i < securities; ++i) {
            const bool done = i % 3 == 0;
            rs->appendRow({b * securities + i, b, done ? QVariant(QDate(2024, 6, 28)) : QVariant(), "2", 1 + i % 2,
                           QString::number(100000 + i), QStringLiteral("国债%1").arg(i), 100000 + i, "7", "6",
                           done ? 2 : 1, done ? 1 : 0, QStringLiteral("录入员"),
                           done ? QVariant(QStringLiteral("复核员")) : QVariant()});
        }
    return rs;
}

// Records not yet generated or checked: no date (absent), and no checker, the attribute
// absent in half of them and an empty text in the other half.
RecordSet::Ptr pendingRecords(int n)
{
    auto rs = RecordSet::create(listFields());
    const int securities = n / 2;
    for (int b : {1, 2})
        for (int i = 0; i < securities; ++i)
            rs->appendRow({b * securities + i, b, QVariant(), "2", 1 + i % 2, QString::number(100000 + i),
                           QStringLiteral("国债%1").arg(i), 100000 + i, "7", "6", 1, 0, QStringLiteral("录入员"),
                           i % 2 ? QVariant(QString("")) : QVariant()});
    return rs;
}

// Most values not set: records just made, each with its id, book, code, states and maker; in
// three of four no date, category, market, name, security number, classifications or
// checker (absent attributes), in the fourth empty texts where those are texts.
RecordSet::Ptr sparseRecords(int n)
{
    auto rs = RecordSet::create(listFields());
    const int securities = n / 2;
    for (int b : {1, 2})
        for (int i = 0; i < securities; ++i) {
            QVariantList v{b * securities + i, b, QVariant(), QVariant(), QVariant(), QString::number(100000 + i),
                           QVariant(), QVariant(), QVariant(), QVariant(), 1, 0, QStringLiteral("录入员"), QVariant()};
            if (i % 4 == 0) {
                v[3] = "2";
                v[4] = 1 + i % 2;
                v[6] = QStringLiteral("国债%1").arg(i);
                v[7] = 100000 + i;
                v[8] = v[9] = v[13] = QString("");
            }
            rs->appendRow(v);
        }
    return rs;
}

enum class Shape { List, Pending, Sparse };

RecordSet::Ptr records(int n, Shape shape)
{
    switch (shape) {
    case Shape::List: return listRecords(n);
    case Shape::Pending: return pendingRecords(n);
    case Shape::Sparse: return sparseRecords(n);
    }
    return nullptr;
}

const QByteArray &listText(int n, Shape shape)
{
    static std::map<std::pair<int, Shape>, QByteArray> all;
    QByteArray &t = all[{n, shape}];
    if (t.isEmpty())
        t = writeRowsetXmlUtf8(*records(n, shape));
    return t;
}

void args(benchmark::internal::Benchmark *b)
{
    for (int n : {1000, 10000, 100000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

constexpr unsigned kParseOptions = pugi::parse_default & ~pugi::parse_wconv_attribute;

void BM_FloorPugiParseWalk(benchmark::State &state, Shape shape)
{
    const QByteArray &text = listText(int(state.range(0)), shape);
    for (auto _ : state) {
        pugi::xml_document doc;
        if (!doc.load_buffer(text.constData(), size_t(text.size()), kParseOptions, pugi::encoding_utf8))
            state.SkipWithError("parse");
        std::size_t sum = 0;
        long rows = 0;
        for (pugi::xml_node row : doc.document_element().child("rs:data").children()) {
            for (pugi::xml_attribute a : row.attributes())
                sum += std::size_t(a.name()[0]) + std::size_t(a.value()[0]);
            ++rows;
        }
        if (rows != state.range(0))
            state.SkipWithError("wrong row count");
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}


void BM_ReadRowsetUtf8(benchmark::State &state, Shape shape)
{
    const QByteArray &text = listText(int(state.range(0)), shape);
    for (auto _ : state) {
        RecordSet::Ptr rs;
        if (readRowsetXml(QByteArrayView(text), rs) != 1 || rs->liveCount() != state.range(0))
            state.SkipWithError("read");
        benchmark::DoNotOptimize(rs.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Floor and reader alternate at each shape, so both see the same text.
BENCHMARK_CAPTURE(BM_FloorPugiParseWalk, list, Shape::List)->Apply(args);
BENCHMARK_CAPTURE(BM_ReadRowsetUtf8, list, Shape::List)->Apply(args);
BENCHMARK_CAPTURE(BM_FloorPugiParseWalk, pending, Shape::Pending)->Apply(args);
BENCHMARK_CAPTURE(BM_ReadRowsetUtf8, pending, Shape::Pending)->Apply(args);
BENCHMARK_CAPTURE(BM_FloorPugiParseWalk, sparse, Shape::Sparse)->Apply(args);
BENCHMARK_CAPTURE(BM_ReadRowsetUtf8, sparse, Shape::Sparse)->Apply(args);

// The text entry: the caller holds UTF-16, which is turned into UTF-8 first.
void BM_ReadRowsetText(benchmark::State &state)
{
    const QString text = QString::fromUtf8(listText(int(state.range(0)), Shape::List));
    for (auto _ : state) {
        RecordSet::Ptr rs;
        if (readRowsetXml(text, rs) != 1 || rs->liveCount() != state.range(0))
            state.SkipWithError("read");
        benchmark::DoNotOptimize(rs.get());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadRowsetText)->Apply(args);

struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

// The same document built by pugixml from texts made beforehand (UTF-8, one per cell that
// is not null), then saved as one string without indentation.
void BM_FloorPugiBuildSave(benchmark::State &state)
{
    const int n = int(state.range(0));
    RecordSet::Ptr rs = listRecords(n);
    std::vector<std::string> names;
    for (const FieldDef &f : rs->fields())
        names.push_back(f.name.toStdString());
    std::vector<std::vector<std::pair<int, std::string>>> cells(size_t(rs->rowCapacity()));
    for (int r = 0; r < rs->rowCapacity(); ++r)
        for (int c = 0; c < rs->fieldCount(); ++c)
            if (!rs->isNull(r, c)) {
                QVariant v = rs->value(r, c);
                cells[size_t(r)].emplace_back(c, (rs->field(c).type == FieldType::Date ? v.toDate().toString(Qt::ISODate)
                                                                                      : v.toString())
                                                     .toStdString());
            }
    for (auto _ : state) {
        pugi::xml_document doc;
        pugi::xml_node root = doc.append_child("xml");
        root.append_attribute("xmlns:s") = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
        root.append_attribute("xmlns:z") = "#RowsetSchema";
        pugi::xml_node data = root.append_child("rs:data");
        for (const auto &row : cells) {
            pugi::xml_node z = data.append_child("z:row");
            for (const auto &[c, text] : row)
                z.append_attribute(names[size_t(c)].c_str()).set_value(text.c_str());
        }
        StringWriter w;
        w.out.reserve(size_t(n) * 200);
        doc.save(w, "", pugi::format_raw, pugi::encoding_utf8);
        benchmark::DoNotOptimize(w.out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_FloorPugiBuildSave)->Apply(args);

void BM_WriteRowsetUtf8(benchmark::State &state)
{
    RecordSet::Ptr rs = listRecords(int(state.range(0)));
    for (auto _ : state) {
        const QByteArray out = writeRowsetXmlUtf8(*rs);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteRowsetUtf8)->Apply(args);

// ---- memory -------------------------------------------------------------------------------

// Bytes the allocator has handed out and not had back, mapped chunks included.
double heldBytes()
{
    const struct mallinfo2 mi = mallinfo2();
    return double(mi.uordblks + mi.hblkhd);
}

// Resident set now and its high-water mark since the last reset, in bytes.
double statusBytes(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray k(key);
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toDouble() * 1024;
    return 0;
}

void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// What a read record set holds per record, and the peak of reading it above the process
// before the read (the text itself is held throughout and not counted).
void BM_MemoryReadRowset(benchmark::State &state)
{
    const QByteArray &text = listText(int(state.range(0)), Shape::List);
    double held = 0, peak = 0;
    for (auto _ : state) {
        malloc_trim(0);
        const double before = heldBytes();
        resetPeak();
        const double rssBefore = statusBytes("VmRSS:");
        RecordSet::Ptr rs;
        if (readRowsetXml(QByteArrayView(text), rs) != 1)
            state.SkipWithError("read");
        held = heldBytes() - before;
        peak = statusBytes("VmHWM:") - rssBefore;
        benchmark::DoNotOptimize(rs.get());
    }
    state.counters["held MB"] = held / 1e6;
    state.counters["held B/record"] = held / double(state.range(0));
    state.counters["peak MB"] = peak / 1e6;
}
BENCHMARK(BM_MemoryReadRowset)->Apply(args)->Iterations(1);

} // namespace

int main(int argc, char **argv)
{
    // Freed memory stays with the process (see the top): every iteration reuses what the one
    // before it freed, floor and reader alike. The memory benchmarks trim before measuring.
    mallopt(M_MMAP_THRESHOLD, 1 << 30);
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
