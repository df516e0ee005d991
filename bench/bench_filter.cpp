// Filtering 100,000 records with three conditions (a text contains, a number greater than, a
// lookup column's texts containing "复核"): the condition set that the find action applies
// (its pass and the deletion of the failing records), the whole find action through the
// dialog on a list frame, and the floor: a plain loop doing the same comparisons in the same
// run, without deleting anything.
#include "Base_ListFrame.h"
#include "BaseListFrame_Select.h"
#include "TFilterConditionSet.h"
#include "TADODataSet.h"
#include "TQyEdit.h"
#include "TqyComboBoxValue.h"
#include "TCurrencyEdit.h"
#include "qyModal.h"

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QDialog>
#include <QSet>
#include <QToolButton>

namespace {

constexpr int Records = 100000;
const QStringList StateCodes{"0", "1", "2", "3", "4", "5"};
const QStringList StateTexts{"未复核", "复核", "新增", "修改", "删除", "作废"};

// L_ID, ZQDM, ZQJC, state, N_SL: every name contains "债券", about 93% of the amounts are
// above 100, a third of the states are 0 or 1; about 31% of the records pass.
RecordSet::Ptr makeRecords()
{
    static std::vector<QVariantList> rows;
    if (rows.empty())
        for (int i = 1; i <= Records; ++i)
            rows.push_back({i, QStringLiteral("Z%1").arg(i, 6, 10, QLatin1Char('0')), QStringLiteral(" 债券%1").arg(i % 977),
                            i % 6, (i % 1000) * 1.5});
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("state", FieldType::Integer),
                                 FieldDef("N_SL", FieldType::Float)});
    for (const QVariantList &r : rows)
        rs->appendRow(r);
    return rs;
}

TFilterConditionSet threeConditions()
{
    TFilterConditionSet set;
    set.addCondition(2, QStringLiteral("4"), QStringLiteral("债券"), false);
    set.addCondition(4, QStringLiteral("6"), QStringLiteral("100"), false);
    set.addLookupCondition(3, QStringLiteral("4"), QStringLiteral("复核"), StateCodes, StateTexts);
    return set;
}

void BM_FilterFloor(benchmark::State &state)
{
    auto rs = makeRecords();
    TADODataSet ds;
    ds.setRecordset(rs);
    const QString text = QStringLiteral("债券");
    const double number = 100;
    const QSet<QString> codes{QStringLiteral("0"), QStringLiteral("1")};
    for (auto _ : state) {
        std::vector<int> failing;
        const RecordSet &r = *rs;
        for (int pos = ds.RecordCount() - 1; pos >= 0; --pos) {
            const int row = ds.rowIdAt(pos);
            const QString f1 = valueToText(r.value(row, 2)).trimmed();
            if (!f1.contains(text)) {
                failing.push_back(row);
                continue;
            }
            bool ok = false;
            const double n = valueToText(r.value(row, 4)).trimmed().toDouble(&ok);
            if (!ok || !(n > number)) {
                failing.push_back(row);
                continue;
            }
            if (!codes.contains(valueToText(r.value(row, 3))))
                failing.push_back(row);
        }
        benchmark::DoNotOptimize(failing.data());
        state.counters["removed"] = double(failing.size());
    }
}
BENCHMARK(BM_FilterFloor)->Unit(benchmark::kMillisecond);

void BM_FilterConditionSet(benchmark::State &state)
{
    const TFilterConditionSet set = threeConditions();
    for (auto _ : state) {
        state.PauseTiming();
        TADODataSet ds;
        ds.setRecordset(makeRecords());
        state.ResumeTiming();
        const int removed = set.apply(ds);
        state.counters["removed"] = removed;
        state.PauseTiming();
        ds.Close();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FilterConditionSet)->Unit(benchmark::kMillisecond);

// The test pass alone (no deletion), to tell it from the deletion.
void BM_FilterConditionSetPass(benchmark::State &state)
{
    const TFilterConditionSet set = threeConditions();
    TADODataSet ds;
    ds.setRecordset(makeRecords());
    for (auto _ : state) {
        const std::vector<int> failing = set.failingRows(ds);
        benchmark::DoNotOptimize(failing.data());
    }
}
BENCHMARK(BM_FilterConditionSetPass)->Unit(benchmark::kMillisecond);

// The find action on a shown list frame: the dialog built and filled, the conditions applied
// to the bound data set, the grid reset once.
void BM_FindAction(benchmark::State &state)
{
    QWidget form;
    form.resize(900, 600);
    auto *frame = new TBaseListFrame(&form, QStringLiteral("List"));
    frame->setGeometry(0, 0, 900, 600);
    RecordSet::Ptr records;
    frame->OnRefresh = [&](TADODataSet *&ds) {
        if (!ds)
            ds = new TADODataSet(&form);
        ds->setRecordset(records);
    };
    for (const char *f : {"L_ID", "ZQDM", "ZQJC", "state", "N_SL"})
        frame->FindColumn(QString::fromLatin1(f), true);
    TColumnEh *st = frame->FindColumn(QStringLiteral("state"), false);
    st->setKeyList(StateCodes);
    st->setPickList(StateTexts);
    frame->setLookField(QStringLiteral("L_ID"));
    form.show();
    const ModalHandler previous = setModalHandler([](QDialog *d) {
        auto *s = qobject_cast<TSelectForm *>(d);
        s->zd[0]->SetValue(QStringLiteral("ZQJC"));
        s->tj[0]->SetValue(QStringLiteral("4"));
        s->Edit[0]->setText(QStringLiteral("债券"));
        s->ToolButton1Click(s->ToolButton1);
        s->zd[1]->SetValue(QStringLiteral("N_SL"));
        s->tj[1]->SetValue(QStringLiteral("6"));
        s->cEdit[1]->setValue(100);
        s->ToolButton1Click(s->ToolButton1);
        s->zd[2]->SetValue(QStringLiteral("state"));
        s->tj[2]->SetValue(QStringLiteral("4"));
        s->Edit[2]->setText(QStringLiteral("复核"));
        return int(ModalResult::mrOk);
    });
    for (auto _ : state) {
        state.PauseTiming();
        records = makeRecords();
        frame->RefreshList();
        QApplication::processEvents();
        state.ResumeTiming();
        frame->acFindExecute(frame->acFind);
        QApplication::processEvents();
        state.counters["kept"] = frame->dsData->DataSet()->RecordCount();
    }
    setModalHandler(previous);
}
BENCHMARK(BM_FindAction)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
