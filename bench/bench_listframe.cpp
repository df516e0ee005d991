// The list frame at 10,000 and 100,000 records with a tenth of them selected: painting a
// screen, pruning after a reload, a shift-range over half the list, select-all, a title-click
// sort, and the reload over the in-process server against its floor (the bare ARCLS_List call
// and the record set taken from its answer, in the same run).
#include "Base_ListFrame.h"
#include "BussinessMethod.h"
#include "EmbeddedTransport.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServiceTransport.h"
#include "TADODataSet.h"
#include "qyARCLS_Service.h"
#include "qyMsgBox.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <map>
#include <memory>

namespace {

// Builds n rows with L_ID 1 to n in row order. 7919 is prime and shares no factor with 10,000 or
// 100,000, so ZQDM takes each value from 0 to n - 1 once, out of order: at n = 10,000 row 1 gets
// Z007919 and row 2 gets Z005838. The product i * 7919 fits a 32-bit int up to i = 271,181, so a
// larger size needs a wider type. ZQJC repeats every 977 rows.
RecordSet::Ptr makeRecords(int n)
{
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("state", FieldType::Integer),
                                 FieldDef("VC_LLR", FieldType::String), FieldDef("VC_FHR", FieldType::String)});
    for (int i = 1; i <= n; ++i)
        rs->appendRow({i, QStringLiteral("Z%1").arg((i * 7919) % n, 6, 10, QLatin1Char('0')),
                       QStringLiteral("债券%1").arg(i % 977), i % 6, QStringLiteral("1"), QStringLiteral("2")});
    return rs;
}

// One shown frame over in-memory records. OnRefresh keeps a pointer to this object, so it must
// stay at one address; frameCache therefore holds it through a unique_ptr.
struct FrameFixture
{
    QWidget form;
    TBaseListFrame *frame = nullptr;
    RecordSet::Ptr records;
    explicit FrameFixture(int n)
    {
        form.resize(900, 600);
        frame = new TBaseListFrame(&form, QStringLiteral("List"));
        frame->setGeometry(0, 0, 900, 600);
        records = makeRecords(n);
        // Creates the dataset on the first refresh, with the form as parent, and afterwards only
        // sets the record set on the one passed in. No server is involved.
        frame->OnRefresh = [this](TADODataSet *&ds) {
            if (!ds)
                ds = new TADODataSet(&form);
            ds->setRecordset(records);
        };
        // BM_TitleClickSort looks ZQDM up again among these columns, so it has to stay in the
        // list.
        for (const char *f : {"L_ID", "ZQDM", "ZQJC", "VC_LLR"})
            frame->FindColumn(QString::fromLatin1(f), true);
        frame->setLookField(QStringLiteral("L_ID"));
        frame->setbShowSerialNO(true);
        frame->setSortEnabled(true);
        frame->SetMultiSelect(true);
        frame->SetVerifyEnabled(true);
        frame->DBGridEh1->setSumListActive(true);
        frame->RefreshList();
        selectEveryTenth();
        form.show();
    }
    // Puts the selection back to ids 10, 20, 30 and so on, 1,000 of them at 10,000 records. It can
    // count ids directly because makeRecords numbers the rows from 1 without gaps. Benchmarks that
    // change the selection call it so that the next one starts from the same state.
    void selectEveryTenth()
    {
        TNodeIdList *sel = frame->SelectedIDs();
        sel->Clear();
        for (int id = 10; id <= records->rowCapacity(); id += 10)
            sel->Add(id);
    }
    TADODataSet *ds() const { return frame->dsData->DataSet(); }
};

// Frames by record count, kept between benchmarks so that building one is not repeated each time
// the library enters a function. Current record, sort order and selection carry over from one
// benchmark to the next. main clears the map itself, since a static would otherwise outlive the
// QApplication.
std::map<int, std::unique_ptr<FrameFixture>> frameCache;

FrameFixture &fixture(int n)
{
    auto &f = frameCache[n];
    if (!f)
        f = std::make_unique<FrameFixture>(n);
    return *f;
}

void BM_PaintScreen(benchmark::State &state)
{
    FrameFixture &f = fixture(int(state.range(0)));
    // Halfway down the list, so that the screen painted is not the first one.
    f.ds()->setRecNo(f.ds()->RecordCount() / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(f.frame->DBGridEh1->grab());
}
BENCHMARK(BM_PaintScreen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A reload hands back a new record set (its key index not built yet) and the selection is
// pruned against it.
void BM_PruneAfterReload(benchmark::State &state)
{
    FrameFixture &f = fixture(int(state.range(0)));
    // A dataset apart from the frame's own, so the fixture's records stay as they are and only its
    // selection is pruned.
    TADODataSet ds;
    for (auto _ : state) {
        // Building the records and refilling the selection happen with the clock stopped. The
        // refill gives each pass the same tenth to check, whatever the pass before removed.
        state.PauseTiming();
        ds.setRecordset(makeRecords(int(state.range(0))));
        f.selectEveryTenth();
        state.ResumeTiming();
        ListFrameRules::PruneSelection(*f.frame->SelectedIDs(), &ds, QStringLiteral("L_ID"), {QStringLiteral("L_ID")},
                                       [&f](const QVariant &id) { return f.frame->CanSelect(id); });
    }
    state.counters["selected"] = f.frame->SelectedIDs()->Count();
}
BENCHMARK(BM_PruneAfterReload)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_ShiftRangeHalf(benchmark::State &state)
{
    FrameFixture &f = fixture(int(state.range(0)));
    const int n = int(state.range(0));
    for (auto _ : state) {
        // The middle half by position: at 10,000 records 2,500 to 7,499. The selection is not
        // reset between passes, so later ones run over a range that is already selected.
        ListFrameRules::SelectRange(*f.frame->SelectedIDs(), *f.ds(), f.frame->KeyFields(), n / 4, n / 4 + n / 2 - 1,
                                    [&f](const QVariant &id) { return f.frame->CanSelect(id); });
    }
    state.counters["selected"] = f.frame->SelectedIDs()->Count();
    f.selectEveryTenth();
}
BENCHMARK(BM_ShiftRangeHalf)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_SelectAll(benchmark::State &state)
{
    FrameFixture &f = fixture(int(state.range(0)));
    TColumnEh *select = f.frame->FindColumn(QStringLiteral("_Select"), false);
    for (auto _ : state) {
        // Each click has to meet an empty selection, not the one left by the click before;
        // emptying it is not timed.
        state.PauseTiming();
        f.frame->SelectedIDs()->Clear();
        state.ResumeTiming();
        f.frame->GridTitleClick(select);
    }
    state.counters["selected"] = f.frame->SelectedIDs()->Count();
    f.selectEveryTenth();
}
BENCHMARK(BM_SelectAll)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_TitleClickSort(benchmark::State &state)
{
    FrameFixture &f = fixture(int(state.range(0)));
    TColumnEh *code = f.frame->FindColumn(QStringLiteral("ZQDM"), false);
    // A current record away from the top, a third of the way down, for the sort to deal with.
    f.ds()->setRecNo(f.ds()->RecordCount() / 3);
    // The records are not put back between clicks, so each sort starts from the order the last one
    // left.
    for (auto _ : state)
        f.frame->GridTitleBtnClick(code->Index(), code);
}
BENCHMARK(BM_TitleClickSort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// ---------------------------------------------------------------- over the in-process server

struct ServerFixture
{
    QTemporaryDir dir;
    QString param;
    explicit ServerFixture(int n)
    {
        const QString path = dir.filePath(QStringLiteral("bench.db"));
        QStringList books;
        {
            // The inner block ends this connection before the transport opens the same file.
            ServerDb db;
            QString error;
            if (!db.open(path, &error))
                throw std::runtime_error(error.toStdString());
            createDemoData(db, QStringLiteral("bench-pw"));
            QSqlQuery b = db.exec(QStringLiteral("SELECT l_ztbh FROM t_book ORDER BY l_ztbh"));
            while (b.next())
                books << b.value(0).toString();
            // One bond per record: a book holds a security in one record only.
            db.begin();
            // All inserts share one transaction, which avoids a commit per row. Record i goes to
            // book i % books.size(), so the demo data must hold at least one book. Security
            // numbers run from 900000, to 999999 at 100,000 records, with codes B000000 to
            // B099999.
            for (int i = 0; i < n; ++i) {
                db.exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_isin, vc_zqmc, vc_zclb, l_sclb,"
                                       " vc_scbm) VALUES (?, ?, NULL, ?, '2', ?, NULL)"),
                        {900000 + i, QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0')),
                         QStringLiteral("债券%1").arg(i), 1 + i % 3});
                db.exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt,"
                                       " l_state, l_llr, l_cjr, vc_cjsj) VALUES (?, '2', ?, '7', '6', 1, ?, 1, 1, ?)"),
                        {books.at(i % books.size()).toInt(), 900000 + i, i % 6, QStringLiteral("2026-12-01 09:00:00")});
            }
            db.commit();
        }
        QString error;
        auto t = EmbeddedTransport::connect(path, QStringLiteral("maker"), QStringLiteral("bench-pw"), &error);
        if (!t)
            throw std::runtime_error(error.toStdString());
        // The transport is global, not a member: both load methods go through whichever one was
        // set last.
        setServiceTransport(std::move(t));
        // FundID names all the books, because the records are spread over them and the benchmarks
        // expect all n back from one call.
        param = QStringLiteral("<param FundID=\"%1\" RQ=\"\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")
                    .arg(books.join(u','));
    }
    // The floor: the bare call, its answer's record set as the transport hands it over (a
    // record set in process, rowset XML over the network). Null when there is none.
    RecordSet::Ptr loadBare() const
    {
        QVariant data;
        QString error;
        RecordSet::Ptr rs;
        // The conversion runs only after a call that succeeded. A conversion result of 0 counts as
        // no record set too.
        if (BussinessMethod(QStringLiteral("ARCLS_List"), param, data, error) < 0 || DataToRecordSet(data, rs) <= 0)
            return nullptr;
        return rs;
    }
    // What the module's list does on a reload.
    RecordSet::Ptr loadAsModule() const
    {
        RecordSet::Ptr rs;
        if (ArclsService::ARCLS_List(param, rs) < 0)
            return nullptr;
        return rs;
    }
};

std::unique_ptr<ServerFixture> serverCache;
int serverRows = 0;

ServerFixture &server(int n)
{
    // Only one database is kept, as only one transport can be in force. Another size drops the old
    // fixture before building the new one. If that build throws, the cache is left empty and the
    // next call tries again.
    if (!serverCache || serverRows != n) {
        serverCache.reset();
        serverCache = std::make_unique<ServerFixture>(n);
        serverRows = n;
    }
    return *serverCache;
}

void BM_BareListCall(benchmark::State &state)
{
    ServerFixture &s = server(int(state.range(0)));
    int rows = 0;
    for (auto _ : state) {
        // Declared inside the loop, so releasing the record set is part of the measured time.
        const RecordSet::Ptr rs = s.loadBare();
        // A failed load counts as 0 rows and so is reported as a wrong row count.
        rows = rs ? rs->liveCount() : 0;
        if (rows != state.range(0))
            state.SkipWithError("wrong row count");
    }
    state.counters["rows"] = rows;
}

void BM_RefreshAndLocate(benchmark::State &state)
{
    ServerFixture &s = server(int(state.range(0)));
    QWidget form;
    auto *frame = new TBaseListFrame(&form, QStringLiteral("List"));
    // Captures locals by reference, which holds because the frame is a child of form and goes with
    // it when the function returns. If the first load fails, the new dataset stays without rows
    // and the check after RefreshList stops the benchmark.
    frame->OnRefresh = [&](TADODataSet *&ds) {
        if (!ds)
            ds = new TADODataSet(&form);
        if (RecordSet::Ptr rs = s.loadAsModule())
            ds->setRecordset(rs);
    };
    frame->setLookField(QStringLiteral("L_ID"));
    frame->setSortEnabled(true);
    frame->SetMultiSelect(true);
    frame->RefreshList();
    TADODataSet *ds = frame->dsData->DataSet();
    if (!ds || ds->RecordCount() != state.range(0)) {
        state.SkipWithError("the list did not load");
        return;
    }
    // Every tenth row by position, 0, 10, 20 and so on. The ids are read from the rows because
    // here the database assigned them.
    for (int p = 0; p < ds->RecordCount(); p += 10)
        frame->SelectedIDs()->Add(frame->NodeIdAt(p));
    ds->setRecNo(ds->RecordCount() / 2);
    // The key of the middle record, which each reload must make current again; a reload that lands
    // elsewhere fails the check in the loop.
    const QVariant current = frame->GetCurrentNodeID();
    for (auto _ : state) {
        frame->RefreshAndLocate(current);
        if (ds->RecordCount() != state.range(0) || frame->GetCurrentNodeID() != current)
            state.SkipWithError("reload lost the records or the current one");
    }
    state.counters["rows"] = ds->RecordCount();
    state.counters["selected"] = frame->SelectedIDs()->Count();
}

// Floor and product alternate at each size, so both see the same database and caches.
BENCHMARK(BM_BareListCall)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAndLocate)->Arg(10000)->Iterations(3)->Unit(benchmark::kMillisecond);
// The step to 100,000 makes server() build a new database, so benchmarks of one size belong next
// to each other. The fixed iteration count also spares the library's trial runs.
BENCHMARK(BM_BareListCall)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RefreshAndLocate)->Arg(100000)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    // Must be set before the QApplication is constructed, which picks the platform plugin. A value
    // already in the environment wins, for example to paint on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // No box may wait for a user (the user dictionary is read before the server is set up).
    setMsgBoxHandler([](const QString &, const QString &, MsgBoxFlags) { return 1; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Widgets go before the application object.
    frameCache.clear();
    serverCache.reset();
    // The fixture handed the transport over, so resetting serverCache does not release it; this
    // does, while the application object still exists.
    setServiceTransport(nullptr);
    return 0;
}
