// The line about a finished action, from the calls the host's transport saw and the files the
// runtime wrote: one table of what actions send and answer, and the line each gives; then the
// status object ending an action only when the program's own loop waits, not a dialog's.
#include "ActionStatus.h"
#include "ActionSummary.h"
#include "ObservedTransport.h"
#include "RecordingTransport.h"
#include <QEventLoop>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

namespace {

// One thing the host saw: a call ("op" with its parameter and answer) or a written file
// ("file", the path as parameter, the records as result).
struct Seen
{
    QString op;
    QString param;
    // Negative for a refused call; otherwise the operation's own number, such as 57 records listed
    // or 1 for an audit log that verifies.
    int result = 0;
    // May be empty even when the result is negative; the line then gives no reason.
    QString error;
};
using SeenList = QList<Seen>;

// 28 June 2024 and the days before it, as day numbers.
constexpr int Day0628 = 45471;

// The answer is fixed at 57 records, a number that must not turn up in the line of another action;
// only the date in RQ can matter to it. The date comes with dashes or as 20240628.
Seen list(const QString &rq) { return {"ARCLS_List", QStringLiteral(R"(<param FundID="1,2" RQ="%1" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)").arg(rq), 57, {}}; }
// The date travels as a day number here, not as text: 45471 has to come out as 2024-06-28 in the
// line.
Seen generate(const QString &ids, int day, int result = 0, const QString &error = {})
{
    return {"CreateData_ARCLS", QStringLiteral(R"(<param   idstr="%1" sdate="%2"/>)").arg(ids).arg(day), result, error};
}
// The call carries no date, which is why the roll-back's line has to take one from a listing.
Seen rollBack(const QString &ids, int result = 0, const QString &error = {})
{
    return {"UndoData_ARCLS", QStringLiteral(R"(<param   idstr="%1" />)").arg(ids), result, error};
}
// Makes one item per day given, all for the same security; a day named twice gives two items.
QString items(const QStringList &days)
{
    QString out;
    for (const QString &d : days)
        out += QStringLiteral(R"(<Item HQRQ="%1" ZQDM="019547" SPJ="101.5" PJJ="" JSJ="" SCMC="上海" ZQLBMC="债券" FundID="1" SZ="" Hqjsfs="0"/>)").arg(d);
    return out;
}
Seen checkDiff(int result = 0, const QString &error = {})
{
    return {"ARCLS_HandworkValuate_CheckDiff", "<Param>" + items({"2024-06-28"}) + "</Param>", result, error};
}
// The result is the number of prices that differ from the stored ones. Whether the import went on
// shows only in an upload that follows or doesn't.
Seen importCheck(int differing) { return {"ARCLS_HandworkValuate_Import_Check", R"(<Param NeedCheck="1" >)" + items({"2024-06-28"}) + "</Param>", differing, {}}; }
Seen upload(const QStringList &days, int result = 0, const QString &error = {})
{
    return {"ARCLS_HandworkValuate_Import", R"(<Param NeedCheck="1" iFlag="2" >)" + items(days) + "</Param>", result, error};
}
Seen file(const QString &path, int records) { return {"file", path, records, {}}; }

// Both ends are included: ids(201, 250) gives 50 numbers.
QString ids(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out.join(u',');
}

// Replays the entries in their order, which the summary depends on: a roll-back's date comes from
// a later listing. Only CreateData_ARCLS calls have the request's last member set.
void feed(ActionSummary &s, const SeenList &seen)
{
    for (const Seen &x : seen) {
        if (x.op == QLatin1String("file"))
            s.addReport(x.param, x.result);
        else
            s.addCall(ServiceRequest{x.op, x.param, x.op == QLatin1String("CreateData_ARCLS")},
                      ServiceReply{x.result, x.error, QVariant()});
    }
}

// Stands in for the program's own loop: no other loop runs around it in these tests, so one
// started by a handler inside it is nested, as a dialog's is.
void waitInLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace

// Lets the list be a column of the test table. The macro specialises a Qt template, so it has to
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(SeenList)

class TestActionSummary : public QObject
{
    Q_OBJECT
private slots:
    void lines_data()
    {
        QTest::addColumn<SeenList>("seen");
        QTest::addColumn<QString>("line");
        // The calls add up to one action: 100 + 100 + 50 = 250, without the reload's 57.
        QTest::newRow("generation in three calls, then the reload")
            << SeenList{generate(ids(1, 100), Day0628, 100), generate(ids(101, 200), Day0628, 100),
                        generate(ids(201, 250), Day0628, 50), list("2024-06-28")}
            << "生成重分类完成：250 条记录，日期 2024-06-28";
        // The refused call adds nothing to the 100 already generated. The date is the generation's
        // own, day 45470 or 2024-06-27, not the reload's 28 June.
        QTest::newRow("generation stopped by the second call")
            << SeenList{generate(ids(1, 100), Day0628 - 1, 100), generate(ids(101, 150), Day0628 - 1, -1, "价格已过期"),
                        list("2024-06-28")}
            << "生成重分类中止：已生成 100 条记录，日期 2024-06-27；价格已过期";
        QTest::newRow("generation refused without a text")
            << SeenList{generate("7", Day0628, -1), list("2024-06-28")}
            << "生成重分类中止：已生成 0 条记录，日期 2024-06-28";
        // Of the two listings the one after the roll-back counts, hence 28 and not 27 June.
        QTest::newRow("roll-back with the reload's date")
            << SeenList{list("2024-06-27"), rollBack("3,4", 2), list("2024-06-28")}
            << "回退完成：2 条记录，列表日期 2024-06-28";
        QTest::newRow("roll-back refused")
            << SeenList{rollBack("3", -1, "记录未生成重分类"), list("20240628")}
            << "回退中止：已回退 0 条记录，列表日期 2024-06-28；记录未生成重分类";
        QTest::newRow("initial records")
            << SeenList{{"ARCLS_create", R"(<Param ztbh="1,2" rq="2024-06-28" Verify="1" ZCLB="0" ZQDM=""/>)", 12, {}},
                        list("2024-06-28")}
            << "生成资产重分类数据完成：新增 12 条记录，日期 2024-06-28";
        QTest::newRow("initial records refused")
            << SeenList{{"ARCLS_create", R"(<Param ztbh="1" rq="2024-06-28" Verify="1" ZCLB="0" ZQDM=""/>)", -1, "没有权限"}}
            << "生成资产重分类数据失败，日期 2024-06-28；没有权限";
        QTest::newRow("import of one file")
            << SeenList{checkDiff(), checkDiff(), checkDiff(), importCheck(0),
                        upload({"2024-06-28", "2024-06-28", "2024-06-28"}, 3), list("2024-06-28")}
            << "导入行情完成：上传 3 条行情，日期 2024-06-28";
        // Each upload counts as a file: 2 + 3 = 5 prices. The dates run from the earliest to the
        // latest over both, with 20240627 and 2024-06-27 taken as the same day.
        QTest::newRow("batch import of two files over two days")
            << SeenList{importCheck(0), upload({"2024-06-28", "2024-06-27"}, 2), list("2024-06-28"), importCheck(1),
                        upload({"20240627", "2024-06-27", "2024-06-28"}, 3), list("2024-06-28")}
            << "导入行情完成：上传 5 条行情，日期 2024-06-27 至 2024-06-28，2 个文件";
        // A result of -1 without a text doesn't stop the import; with one it does, as in the next
        // row.
        QTest::newRow("an item the check lets pass without a text")
            << SeenList{checkDiff(-1), importCheck(0), upload({"2024-06-28"}, 1)}
            << "导入行情完成：上传 1 条行情，日期 2024-06-28";
        QTest::newRow("import stopped by the check")
            << SeenList{checkDiff(-1, "证券代码不存在：UNKNOWN1")}
            << "导入行情未完成：没有导入行情；证券代码不存在：UNKNOWN1";
        // Three prices differ and no upload follows, so the line reports no import and has no
        // reason to add.
        QTest::newRow("import cancelled at the question")
            << SeenList{importCheck(3)}
            << "导入行情未完成：没有导入行情";
        QTest::newRow("second file refused")
            << SeenList{upload({"2024-06-28"}, 1), upload({"2024-06-28"}, -1, "市值计价的证券不能按价格导入")}
            << "导入行情中止：已上传 1 条行情，日期 2024-06-28；市值计价的证券不能按价格导入";
        QTest::newRow("export")
            << SeenList{file("/tmp/资产重分类.xlsx", 57)}
            << "导出完成：57 条记录，文件 /tmp/资产重分类.xlsx";
        // The parts keep the order of the events and are joined by a full-width semicolon.
        QTest::newRow("two things in one action, in order")
            << SeenList{file("/tmp/a.xlsx", 2), rollBack("1", 1), list("2024-06-28")}
            << "导出完成：2 条记录，文件 /tmp/a.xlsx；回退完成：1 条记录，列表日期 2024-06-28";
        QTest::newRow("audit log verifies") << SeenList{{"ARCLS_AuditVerify", "<Params/>", 1, {}}} << "审计日志校验通过";
        QTest::newRow("audit log broken") << SeenList{{"ARCLS_AuditVerify", "<Params/>", 0, {}}} << "审计日志校验未通过";
        QTest::newRow("audit check refused")
            << SeenList{{"ARCLS_AuditVerify", "<Params/>", -1, "没有校验审计日志的权限"}} << "审计日志校验未执行；没有校验审计日志的权限";
        // A failed listing is silent too, although it brings an error text.
        QTest::newRow("loads and look-ups say nothing")
            << SeenList{list("2024-06-28"), {"Stock_List", R"(<param ZQLB="2"/>)", 0, {}},
                        {"ARCLS_Del", R"(<Params ItemID="3"/>)", 0, {}}, {"ARCLS_List", "<param/>", -1, "获取数据错误"},
                        {"ARCLS_History", R"(<Params ItemID="3"/>)", 4, {}}}
            << QString();
        QTest::newRow("nothing") << SeenList{} << QString();
    }
    void lines()
    {
        QFETCH(SeenList, seen);
        QFETCH(QString, line);
        ActionSummary summary;
        feed(summary, seen);
        QCOMPARE(summary.line(), line);
        // isEmpty has to agree with the line, so calls that say nothing leave the summary empty.
        QCOMPARE(summary.isEmpty(), line.isEmpty());
        summary.clear();
        QVERIFY(summary.isEmpty());
        QCOMPARE(summary.line(), QString());
    }

    // The transport answers as it would without the host looking; the host sees each answer.
    void observedTransportPassesCallsThrough()
    {
        auto inner = std::make_unique<RecordingTransport>();
        // The raw pointer is taken before the transport moves into its wrapper, and is good as
        // long as the wrapper lives.
        RecordingTransport *recording = inner.get();
        recording->setDefaultReply(ServiceReply{7, QStringLiteral("text"), QStringLiteral("<xml/>")});
        QList<QPair<QString, int>> seen;
        ObservedTransport t(std::move(inner), [&seen](const ServiceRequest &r, const ServiceReply &a) {
            seen << qMakePair(r.operation, a.result);
        });
        const ServiceReply reply = t.call(ServiceRequest{QStringLiteral("ARCLS_List"), QStringLiteral("<param/>"), false});
        QCOMPARE(reply.result, 7);
        QCOMPARE(reply.errorText, QStringLiteral("text"));
        QCOMPARE(reply.data.toString(), QStringLiteral("<xml/>"));
        QCOMPARE(recording->calls().size(), 1);
        QCOMPARE(recording->calls()[0].parameter, QStringLiteral("<param/>"));
        QCOMPARE(seen, (QList<QPair<QString, int>>{{QStringLiteral("ARCLS_List"), 7}}));
    }

    // An action ends when the program's own loop waits; a dialog's loop inside it does not end
    // it, and a quiet action keeps the last line.
    void actionEndsInTheOutermostLoop()
    {
        ActionStatus status;
        QSignalSpy changed(&status, &ActionStatus::lineChanged);
        const auto seeAll = [&status](const SeenList &seen) {
            for (const Seen &x : seen)
                status.callFinished(ServiceRequest{x.op, x.param, false}, ServiceReply{x.result, x.error, QVariant()});
        };
        // The starting text differs from the expected empty line, so the test also fails if the
        // handler below never runs.
        QString insideDialog = QStringLiteral("not run");
        QTimer::singleShot(0, [&] {
            // The action: a call, then a question with a loop of its own that waits.
            seeAll({rollBack("3", 1)});
            QEventLoop dialog;
            // The dialog's loop waits 30 ms of the outer loop's 80, which leaves the outer one
            // time to wait by itself and end the action.
            QTimer::singleShot(30, &dialog, &QEventLoop::quit);
            dialog.exec();
            insideDialog = status.line();
            seeAll({list("2024-06-28")});
        });
        waitInLoop(80);
        QCOMPARE(insideDialog, QString());
        QCOMPARE(status.line(), QStringLiteral("回退完成：1 条记录，列表日期 2024-06-28"));
        // The roll-back and its reload, parted by the dialog, gave one change of the line, not
        // two.
        QCOMPARE(changed.count(), 1);

        // A reload alone says nothing: the line stays.
        seeAll({list("2024-06-29")});
        waitInLoop(20);
        QCOMPARE(status.line(), QStringLiteral("回退完成：1 条记录，列表日期 2024-06-28"));
        QCOMPARE(changed.count(), 1);

        // The runtime's report notice reaches it while it lives.
        NotifyReportWritten({nullptr, QStringLiteral("/tmp/x.xlsx"), QString(), 4});
        // Ends the action directly, without a loop having to wait.
        status.finishAction();
        QCOMPARE(status.line(), QStringLiteral("导出完成：4 条记录，文件 /tmp/x.xlsx"));
        QCOMPARE(changed.count(), 2);
    }

    void reportObserverEndsWithTheStatus()
    {
        int others = 0;
        // Setting an observer returns the one before it, which is kept to be put back at the end.
        const ReportWrittenFunc before = setReportWrittenFunc([&others](const ReportWritten &) { ++others; });
        {
            ActionStatus status;
            NotifyReportWritten({nullptr, QStringLiteral("/tmp/x.xlsx"), QString(), 1});
            // While the status lives, it takes the notices alone and doesn't pass them on to the
            // earlier observer.
            QCOMPARE(others, 0);
        }
        NotifyReportWritten({nullptr, QStringLiteral("/tmp/x.xlsx"), QString(), 1});
        QCOMPARE(others, 1);
        // The lambda refers to a local counter, so it must not stay installed after this function
        // returns.
        setReportWrittenFunc(before);
    }
};

// Loops and timers need an application object, but no widget is used, so the one without a GUI
// will do.
QTEST_GUILESS_MAIN(TestActionSummary)
#include "tst_actionsummary.moc"
