// "CreateData_ARCLS_Preview" of 10,000 records (bonds over two books, by price and by market
// value, SQLite file) on the server engine, beside its floor: what the generation of the same
// records computes before it writes (its reads of the records, holdings and quotations, its
// checks and its plan per record, through the engine's own functions). For reference, the
// plan's arithmetic alone over inputs prepared once, and the generation itself.
#include "AppServerEngine.h"
#include "GenerationPlan_p.h"
#include "PostingPlan.h"
#include "ServerAdmin.h"
#include "ServerDb.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

constexpr int Records = 10000;
const QDate PostingDate(2024, 6, 28);

struct Fixture
{
    QTemporaryDir dir;
    QString path;
    int maker = 0;
    QString param;
    QList<int> ids;
    std::vector<PostingPlan::Generation> plans;   // what generate computes from, per record

    Fixture()
    {
        path = dir.filePath(QStringLiteral("preview.db"));
        ServerDb db;
        QString error;
        if (!db.open(path, &error))
            throw std::runtime_error(error.toStdString());
        ServerAdmin admin(db);
        db.begin();
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), QStringLiteral("bench-pw"));
        for (int b : {1, 2})
            admin.grantBook(maker, b, 1 | 2);
        admin.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("3"));
        for (int i = 0; i < Records; ++i) {
            const int zqnm = 100000 + i, book = 1 + i % 2;
            const bool byValue = i % 5 == 0;
            const QString category = byValue ? QStringLiteral("11") : QStringLiteral("2");
            const QString code = QString::number(zqnm);
            admin.addSecurity(zqnm, code, QString(), QStringLiteral("国债%1").arg(i), category, 1 + i % 3);
            PostingPlan::Holding h{Decimal::fromInt(1000 + i), Decimal(10000000 + 37 * i, 2), Decimal(i % 7 == 0 ? 0 : 2500 - i, 2),
                                   Decimal(i % 3 == 0 ? 0 : 12000, 2), byValue ? ValuationBasis::MarketValue : ValuationBasis::Prices};
            admin.addHolding(book, category, zqnm, h.quantity, h.cost, h.interestAdjustment, h.allowance, QStringLiteral("7"), byValue);
            PostingPlan::Quote q{code, QStringLiteral("国债%1").arg(i), true, PostingDate.addDays(-(i % 4)),
                                 Decimal(990000 + 13 * i, 4), Decimal(10000000 + 41 * i, 2)};
            admin.addPrice(q.date, code, book, q.price, q.price, Decimal(), QStringLiteral("上海"), QStringLiteral("债券"),
                           q.marketValue, byValue ? 1 : 0);
            const int id = db.insertReturningId(QStringLiteral(
                "INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
                " VALUES (?, ?, ?, '7', '6', 1, 1, ?, ?, '2024-06-28T09:00:00')"), {book, category, zqnm, maker, maker});
            ids << id;
            plans.push_back({id, h, q, PostingDate, QDate(2099, 1, 1), 10});
        }
        db.commit();
        db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        QStringList idTexts;
        for (int id : ids)
            idTexts << QString::number(id);
        param = QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(idTexts.join(QLatin1Char(',')))
                    .arg(QDate(1899, 12, 30).daysTo(PostingDate));
    }
};

Fixture &fixture()
{
    static std::unique_ptr<Fixture> f;
    if (!f)
        f = std::make_unique<Fixture>();
    return *f;
}

// Seconds per iteration of the floor, for the preview's ratio to it in the same run.
double g_floorSeconds = 0;

double secondsPerIteration(const std::chrono::steady_clock::time_point &since, benchmark::IterationCount n)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count() / double(n);
}

// The floor: generate's computation without its writes. The same read-only transaction and
// set-based reads, the checks and the plan of every record; no answer built, no audit rows.
void BM_GenerateComputation(benchmark::State &state)
{
    Fixture &f = fixture();
    AppServerEngine engine;
    QString error;
    if (!engine.open(f.path, &error, false))
        throw std::runtime_error(error.toStdString());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const int planned = planGeneration(engine, f.maker, f.ids, PostingDate, &error);
        if (planned != Records)
            state.SkipWithError(error.isEmpty() ? "records refused" : error.toUtf8().constData());
        benchmark::DoNotOptimize(planned);
    }
    g_floorSeconds = secondsPerIteration(start, state.iterations());
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_GenerateComputation)->Unit(benchmark::kMillisecond)->Iterations(10);

// For reference: the plan's arithmetic and lines alone, nothing read, nothing answered.
void BM_PlanLoop(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        qsizetype lines = 0;
        for (const PostingPlan::Generation &g : f.plans) {
            const PostingPlan::Posting p = PostingPlan::generate(g);
            lines += p.lines.size();
        }
        if (lines < Records)
            state.SkipWithError("a plan was refused");
        benchmark::DoNotOptimize(lines);
    }
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_PlanLoop)->Unit(benchmark::kMillisecond)->Iterations(20);

// The whole call: parameter, read-only transaction, rights, the batch's reads, the checks and
// the plan per record, the record set answered.
void BM_Preview(benchmark::State &state)
{
    Fixture &f = fixture();
    AppServerEngine engine;
    QString error;
    if (!engine.open(f.path, &error, false))
        throw std::runtime_error(error.toStdString());
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const ServerReply r = engine.call(f.maker, QStringLiteral("CreateData_ARCLS_Preview"), f.param);
        if (r.result != Records)
            state.SkipWithError(r.errorText.isEmpty() ? "records refused" : r.errorText.toUtf8().constData());
        benchmark::DoNotOptimize(r.data.get());
    }
    // The goal: within twice the floor.
    if (g_floorSeconds > 0)
        state.counters["vs_floor"] = secondsPerIteration(start, state.iterations()) / g_floorSeconds;
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_Preview)->Unit(benchmark::kMillisecond)->Iterations(10);

// For comparison, the generation it previews: the same reads and plans, then the entries, lines,
// holdings, records and audit rows written. Each iteration on a fresh copy of the database.
void BM_Generate(benchmark::State &state)
{
    Fixture &f = fixture();
    int copies = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString copy = f.dir.filePath(QStringLiteral("generate-%1.db").arg(++copies));
        if (!QFile::copy(f.path, copy))
            throw std::runtime_error("cannot copy the database");
        auto engine = std::make_unique<AppServerEngine>();
        QString error;
        if (!engine->open(copy, &error, false))
            throw std::runtime_error(error.toStdString());
        state.ResumeTiming();
        const ServerReply r = engine->call(f.maker, QStringLiteral("CreateData_ARCLS"), f.param);
        if (r.result != Records)
            state.SkipWithError(r.errorText.isEmpty() ? "records refused" : r.errorText.toUtf8().constData());
        state.PauseTiming();
        engine.reset();
        QFile::remove(copy);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * Records);
}
BENCHMARK(BM_Generate)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
