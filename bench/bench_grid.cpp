// The grid's model reads cells on demand and keeps its own row count, so the work for the
// rows on screen does not depend on how many records the data set holds.
#include "TADODataSet.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "TDBGridEhModel.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

struct Fixture
{
    std::unique_ptr<TDBGridEh> grid;
    std::unique_ptr<TADODataSet> ds;
    std::unique_ptr<TDataSource> src;
};

// Widgets must go before the application object does.
std::map<int, Fixture> cache;

Fixture &fixture(int rows)
{
    auto it = cache.find(rows);
    if (it != cache.end())
        return it->second;
    Fixture &f = cache[rows];
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("state", FieldType::Integer),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("D_DATE", FieldType::Date)});
    for (int i = 0; i < rows; ++i)
        rs->appendRow({i + 1, i % 6, QStringLiteral("债券%1").arg(i), QDate(2011, 1, 1).addDays(i % 365)});
    f.ds = std::make_unique<TADODataSet>();
    f.ds->setRecordset(rs);
    f.src = std::make_unique<TDataSource>();
    f.src->setDataSet(f.ds.get());
    f.grid = std::make_unique<TDBGridEh>();
    f.grid->resize(800, 600);
    f.grid->setDataSource(f.src.get());
    for (const char *name : {"L_ID", "state", "ZQJC", "D_DATE"})
        f.grid->AddColumn(QString::fromLatin1(name));
    TColumnEh *st = f.grid->Columns(1);
    st->setKeyList({"0", "1", "2", "3", "4", "5"});
    st->setPickList({"未复核", "复核", "新增", "修改", "删除", "作废"});
    return f;
}

// One screen of cells (30 rows x 4 columns) read through the model, in the middle of the set.
void BM_ModelDataScreen(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    TDBGridEhModel *m = f.grid->gridModel();
    const int top = m->rowCount() / 2;
    for (auto _ : state) {
        for (int r = top; r < top + 30; ++r)
            for (int c = 0; c < 4; ++c)
                benchmark::DoNotOptimize(m->data(m->index(r, c), Qt::DisplayRole));
    }
    state.SetLabel(std::to_string(m->rowCount()) + " rows");
}
BENCHMARK(BM_ModelDataScreen)->Arg(1000)->Arg(10000)->Arg(100000);

void BM_ModelRowCount(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    TDBGridEhModel *m = f.grid->gridModel();
    for (auto _ : state)
        benchmark::DoNotOptimize(m->rowCount());
}
BENCHMARK(BM_ModelRowCount)->Arg(1000)->Arg(10000)->Arg(100000);

// Moving the cursor: the grid selects the row and scrolls to it.
void BM_CursorMove(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    const int n = f.ds->RecordCount();
    int i = 0;
    for (auto _ : state) {
        f.ds->setRecNo(1 + (i * 7919) % n);
        ++i;
    }
}
BENCHMARK(BM_CursorMove)->Arg(1000)->Arg(10000)->Arg(100000);

// Painting the visible part of the grid.
void BM_PaintScreen(benchmark::State &state)
{
    Fixture &f = fixture(int(state.range(0)));
    f.ds->setRecNo(f.ds->RecordCount() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.grid->grab());
}
BENCHMARK(BM_PaintScreen)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    cache.clear();
    return 0;
}
