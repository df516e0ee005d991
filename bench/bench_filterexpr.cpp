// A data-set filter of three conditions (a LIKE pattern on a text field, a whole-number
// equality, a date range) over 1,000 to 100,000 records: FilterExpression::matches on every
// row, against the floor in the same run, a plain loop reading the same cells through the
// record set's typed getters and doing the same comparisons in the same order (text contains
// ignoring case, integer equality, the date's milliseconds from day 0 within the range). BM_DataSetFilter adds parsing and the data set's view rebuild.
#include "FilterExpression.h"
#include "TADODataSet.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDate>
#include <map>

namespace {

const QString Filter = QStringLiteral(
    "ZQJC like '%qy%' and L_STATE = 2 and D_DATE >= #2025-01-01# and D_DATE < #2026-01-01#");

// Each condition passes about half of what reaches it: half the names are "QY<n> 企业债" (the
// pattern matches them ignoring case), half the states are 2, the dates spread over two years
// (every 50th missing) of which the range takes one; about 12% of the records pass.
RecordSet::Ptr records(int count)
{
    static std::map<int, RecordSet::Ptr> made;
    RecordSet::Ptr &rs = made[count];
    if (rs)
        return rs;
    rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQJC", FieldType::String, 40),
                            FieldDef("L_STATE", FieldType::Integer), FieldDef("D_DATE", FieldType::Date),
                            FieldDef("N_JE", FieldType::BCD, 0, 18, 2)});
    const QDate start(2024, 9, 1);
    for (int i = 1; i <= count; ++i) {
        const QString name = i % 2 == 0 ? QStringLiteral("QY%1 企业债").arg(i % 1000) : QStringLiteral("GZ%1 国债").arg(i % 1000);
        rs->appendRow({i, name, 1 + (i / 2) % 2, i % 50 == 0 ? QVariant() : QVariant(start.addDays((i * 7) % 730)),
                       QVariant::fromValue(Decimal(qint64(i) * 137, 2))});
    }
    return rs;
}

void BM_Floor(benchmark::State &state)
{
    const RecordSet &rs = *records(int(state.range(0)));
    const QString needle = QStringLiteral("qy");
    const qint64 epoch = QDate(1899, 12, 30).toJulianDay(), msPerDay = 86400000;
    const qint64 from = (QDate(2025, 1, 1).toJulianDay() - epoch) * msPerDay;
    const qint64 to = (QDate(2026, 1, 1).toJulianDay() - epoch) * msPerDay;
    int kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (int r = 0, n = rs.rowCapacity(); r < n; ++r) {
            if (rs.isNull(r, 1) || !rs.textValue(r, 1).contains(needle, Qt::CaseInsensitive))
                continue;
            if (rs.isNull(r, 2) || rs.intValue(r, 2) != 2)
                continue;
            if (rs.isNull(r, 3))
                continue;
            const qint64 ms = rs.msecsValue(r, 3);
            if (ms < from || ms >= to)
                continue;
            ++kept;
        }
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = kept;
}
BENCHMARK(BM_Floor)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FilterMatches(benchmark::State &state)
{
    const RecordSet &rs = *records(int(state.range(0)));
    const auto f = FilterExpression::parse(Filter, rs);
    int kept = 0;
    for (auto _ : state) {
        kept = 0;
        for (int r = 0, n = rs.rowCapacity(); r < n; ++r)
            kept += f->matches(rs, r);
        benchmark::DoNotOptimize(kept);
    }
    state.counters["kept"] = kept;
}
BENCHMARK(BM_FilterMatches)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The rows kept from all the ids at once, each comparison one loop over the rows still in
// question: what a data set's view rebuild uses.
void BM_FilterRows(benchmark::State &state)
{
    const RecordSet &rs = *records(int(state.range(0)));
    const auto f = FilterExpression::parse(Filter, rs);
    std::vector<int> rows;
    for (auto _ : state) {
        rows.resize(size_t(rs.rowCapacity()));
        for (int r = 0; r < rs.rowCapacity(); ++r)
            rows[size_t(r)] = r;
        f->filterRows(rs, rows);
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["kept"] = double(rows.size());
}
BENCHMARK(BM_FilterRows)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Setting the filter on an open data set: parse, then the view rebuilt over every row.
void BM_DataSetFilter(benchmark::State &state)
{
    TADODataSet ds;
    ds.setRecordset(records(int(state.range(0))));
    for (auto _ : state) {
        ds.setFilter(Filter);
        state.PauseTiming();
        state.counters["kept"] = ds.RecordCount();
        ds.setFilter(QString());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_DataSetFilter)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
