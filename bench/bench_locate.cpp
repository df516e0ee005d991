// Locate in a record set of N rows: served by the hash index, so the time per locate must not
// grow with N. The index is built on the first locate and kept; that build is measured apart.
#include <benchmark/benchmark.h>
#include "TADODataSet.h"

namespace {
RecordSet::Ptr makeRows(int n)
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"ZQDM", FieldType::String},
                                 {"L_ZTBH", FieldType::Integer}});
    for (int i = 0; i < n; ++i)
        rs->appendRow({i + 1, QString::number(600000 + i), i % 7});
    return rs;
}

void BM_LocateOneKey(benchmark::State &state)
{
    const int n = int(state.range(0));
    TADODataSet ds;
    ds.setRecordset(makeRows(n));
    ds.Locate("L_ID", 1);   // builds the index
    int k = 0;
    for (auto _ : state) {
        k = (k * 7919 + 13) % n;
        benchmark::DoNotOptimize(ds.Locate("L_ID", k + 1));
    }
}
BENCHMARK(BM_LocateOneKey)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_LocateTwoKeysCaseInsensitive(benchmark::State &state)
{
    const int n = int(state.range(0));
    TADODataSet ds;
    ds.setRecordset(makeRows(n));
    ds.setSort("ZQDM DESC");   // view order must not matter either
    ds.Locate("ZQDM;L_ID", QVariantList{"600000", 1}, loCaseInsensitive);
    int k = 0;
    for (auto _ : state) {
        k = (k * 7919 + 13) % n;
        benchmark::DoNotOptimize(ds.Locate("ZQDM;L_ID", QVariantList{QString::number(600000 + k), k + 1}, loCaseInsensitive));
    }
}
BENCHMARK(BM_LocateTwoKeysCaseInsensitive)->RangeMultiplier(10)->Range(1000, 1000000);

void BM_BuildIndex(benchmark::State &state)
{
    const int n = int(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        TADODataSet ds;
        ds.setRecordset(makeRows(n));
        state.ResumeTiming();
        benchmark::DoNotOptimize(ds.Locate("L_ID", 1));
    }
}
BENCHMARK(BM_BuildIndex)->Arg(100000)->Unit(benchmark::kMillisecond);
} // namespace

BENCHMARK_MAIN();
