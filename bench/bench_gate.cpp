// The module window's update round at idle: the nine update handlers of the record list's
// actions (six of them through the record action gate, each with a clone of the record set
// and one locate per selected id), with 100,000 records behind the list and 1,000 or 10,000
// of them selected. Each case is named by the number selected. The floor, in the same run, is
// a plain loop doing the gate's unavoidable work six times: one index look-up per selected id
// and the four fields read.
#include "AppServerEngine.h"
#include "Base_ListFrame.h"
#include "EmbeddedTransport.h"
#include "ServerAdmin.h"
#include "ServiceTransport.h"
#include "TADODataSet.h"
#include "TqyComboBook.h"
#include "qyARCLS_Container.h"
#include "qyMsgBox.h"
#include "qyvaLib.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

namespace {

constexpr int Records = 100000;

RecordSet::Ptr makeRecords()
{
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("L_ZTBH", FieldType::Integer),
                                 FieldDef("ZQDM", FieldType::String), FieldDef("L_CFLZT", FieldType::Integer),
                                 FieldDef("state", FieldType::Integer), FieldDef("VC_LLR", FieldType::String)});
    for (int i = 1; i <= Records; ++i)
        rs->appendRow({i, 1 + i % 2, QStringLiteral("B%1").arg(i, 6, 10, QLatin1Char('0')), 1 + (i % 7 == 0),
                       i % 6, QString::number(1 + i % 3)});
    return rs;
}

struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<TFrmARCLS> window;
    TBaseListFrame *frame = nullptr;
    RecordSet::Ptr records;

    Fixture()
    {
        const QString path = dir.filePath(QStringLiteral("gate.db"));
        {
            AppServerEngine engine;
            QString error;
            if (!engine.open(path, &error))
                throw std::runtime_error(error.toStdString());
            createDemoInstallation(engine, QStringLiteral("bench-pw"));
        }
        QString error;
        auto t = EmbeddedTransport::connect(path, QStringLiteral("maker"), QStringLiteral("bench-pw"), &error);
        if (!t)
            throw std::runtime_error(error.toStdString());
        setCurrentUserID(t->operatorId());
        setServiceTransport(std::move(t));
        window.reset(qobject_cast<TFrmARCLS *>(ARCLS(nullptr, 0, nullptr)));
        window->show();
        QApplication::processEvents();
        frame = window->CurrentFrame();
        if (!frame)
            throw std::runtime_error("no list");
        window->cbZtbh->SetValue(QStringLiteral("1,2"));
        records = makeRecords();
        frame->dsData->DataSet()->setRecordset(records);
    }
    // Every (Records / n)-th record selected.
    void select(int n)
    {
        TNodeIdList *sel = frame->SelectedIDs();
        sel->Clear();
        const int step = Records / n;
        for (int id = step; id <= Records; id += step)
            sel->Add(id);
    }
};

std::unique_ptr<Fixture> fixtureCache;

Fixture &fixture()
{
    if (!fixtureCache)
        fixtureCache = std::make_unique<Fixture>();
    return *fixtureCache;
}

void BM_UpdateRound(benchmark::State &state)
{
    Fixture &f = fixture();
    f.select(int(state.range(0)));
    for (auto _ : state)
        f.window->UpdateListActions();
    state.counters["enabled_del"] = f.frame->acDel->isEnabled();
}
BENCHMARK(BM_UpdateRound)->Name("BM_UpdateRound/selected")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_Floor(benchmark::State &state)
{
    Fixture &f = fixture();
    f.select(int(state.range(0)));
    const RecordSet::Ptr rs = f.records;
    const QVector<int> key{rs->fieldIndex(u"L_ID")};
    const int cols[4] = {rs->fieldIndex(u"L_ZTBH"), rs->fieldIndex(u"L_CFLZT"), rs->fieldIndex(u"state"),
                         rs->fieldIndex(u"VC_LLR")};
    const QVariantList ids = f.frame->SelectedIDs()->items();
    for (auto _ : state) {
        qint64 sum = 0;
        for (int round = 0; round < 6; ++round)
            for (const QVariant &id : ids) {
                const std::vector<int> &rows = rs->findRows(key, QVariantList{id}, false);
                if (rows.empty())
                    continue;
                for (int c : cols)
                    sum += rs->value(rows.front(), c).toInt();
            }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_Floor)->Name("BM_Floor/selected")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    setMsgBoxHandler([](const QString &, const QString &, MsgBoxFlags) { return 1; });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fixtureCache.reset();
    setServiceTransport(nullptr);
    return 0;
}
