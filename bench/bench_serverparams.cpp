// Reading a service parameter on the server: the pre-scan against the size limits and the
// parse into elements and attributes, for price-import parameters of 1,000 to 300,000
// attributes (items of ten attributes each). Floor: QXmlStreamReader reading the same text
// and touching every attribute, nothing kept. A parameter with one element of very many
// attributes is refused by the pre-scan alone.
#include "ServiceParams.h"

#include <QXmlStreamReader>

#include <benchmark/benchmark.h>

namespace {

QString priceParam(int attributes)
{
    const int items = std::max(1, attributes / 10);
    QString s = QStringLiteral("<Param NeedCheck=\"1\" iFlag=\"1\" >");
    s.reserve(items * 160);
    for (int i = 0; i < items; ++i)
        s += QStringLiteral("<Item HQRQ=\"2024-06-28\" ZQDM=\"%1\" SPJ=\"100.2350\" PJJ=\"100.2000\" JSJ=\"0\" SCMC=\"上海\""
                            " ZQLBMC=\"债券\" FundID=\"12\" SZ=\"0\" Hqjsfs=\"0\"/>")
                 .arg(600000 + i);
    s += QStringLiteral("</Param>");
    return s;
}

void args(benchmark::internal::Benchmark *b)
{
    for (int n : {1000, 10000, 40000, 100000, 300000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond);
}

void BM_FloorXmlStreamReader(benchmark::State &state)
{
    const QString text = priceParam(int(state.range(0)));
    for (auto _ : state) {
        QXmlStreamReader r(text);
        qsizetype n = 0;
        while (!r.atEnd())
            if (r.readNext() == QXmlStreamReader::StartElement)
                for (const QXmlStreamAttribute &a : r.attributes())
                    n += a.value().size();
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_FloorXmlStreamReader)->Apply(args);

void BM_ReadParameter(benchmark::State &state)
{
    const QString text = priceParam(int(state.range(0)));
    for (auto _ : state) {
        const ParamShape shape = scanParamShape(text);
        const ServiceParams p = ServiceParams::parse(text);
        benchmark::DoNotOptimize(shape.attributes + p.children.size());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadParameter)->Apply(args);

void BM_RefuseOneWideElement(benchmark::State &state)
{
    QString text = QStringLiteral("<Param NeedCheck=\"1\"");
    for (int i = 0; i < state.range(0); ++i)
        text += QStringLiteral(" a%1=\"%1\"").arg(i);
    text += QStringLiteral("/>");
    for (auto _ : state)
        benchmark::DoNotOptimize(scanParamShape(text).maxElementAttributes);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RefuseOneWideElement)->Apply(args);

} // namespace

BENCHMARK_MAIN();
