/*
 * Checks the service layer at its boundary: the exact request text on the way out, and the
 * results, record sets and messages made from the reply on the way back. Requests and failures are
 * table driven, with a data row carrying a closure that makes one service call while the shared
 * test body inspects the recording transport and the scripted message box. Further tests cover the
 * batch calls, which split or repeat requests and stop at the first failure, and the handling of
 * unreadable or empty answers. Replies queued with enqueue are used up in order, and the default
 * reply serves calls for which nothing is queued.
 */
#include "qyARCLS_Service.h"
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include "ScriptedMsgBox.h"
#include <QXmlStreamReader>
#include <QtTest>
#include <functional>

using namespace ArclsService;
using Invoke = std::function<void()>;
// Makes the closure type usable as a Qt Test column, since column values travel inside QVariant.
// It must stand at global scope.
Q_DECLARE_METATYPE(Invoke)

namespace {
// Smallest useful answer: one column and one row. The type matters where a test wants a number to
// arrive as a number.
RecordSet::Ptr oneRow(const QString &field, const QVariant &value, FieldType type = FieldType::String)
{
    RecordSet::Ptr rs = RecordSet::create({FieldDef(field, type)});
    rs->appendRow({value});
    return rs;
}

// Has a column but no rows, which stands for a readable answer with no records, as opposed to an
// unreadable one.
RecordSet::Ptr emptySet(const QString &field)
{
    return RecordSet::create({FieldDef(field, FieldType::String)});
}

// Both ends are included. With from greater than to the list is empty, which the row for zero
// records uses through ids(1, 0).
QVariantList ids(int from, int to)
{
    QVariantList out;
    for (int i = from; i <= to; ++i)
        out << i;
    return out;
}

// Builds the expected id text on its own, without the service layer's idLists(), so a mistake
// there cannot cancel itself out.
QString joined(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QString::number(i);
    return out.join(u',');
}

// atEnd() also becomes true on a parse error, so the loop ends for broken input and the error
// shows up in hasError() afterwards.
bool wellFormed(const QString &xml)
{
    QXmlStreamReader r(xml);
    while (!r.atEnd())
        r.readNext();
    return !r.hasError();
}
}

// Qt Test pairs a test with the function of the same name plus _data and runs it once per row,
// with init() and cleanup() around each run.
class TestServiceOps : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void parameters_data();
    void parameters();
    void failures_data();
    void failures();
    void generationInCallsOfHundred_data();
    void generationInCallsOfHundred();
    void generationStopsAtFirstFailure();
    void undoOneRecord();
    void sdateOfThirdNovember2011();
    void deleteThreeRecords();
    void addReturnsNewId();
    void priceItemWithAmpersand();
    void priceItemTrimmed();
    void listReadsTextOrInterface();
    void listUnreadableAnswerIsAFailure();
    void accountParameter();
    void marketValue_data();
    void marketValue();
    void checkDiff_data();
    void checkDiff();
    void securityInfo();
    void importFlagMustBeOneOrTwo();

private:
    // Valid between init() and cleanup() and null otherwise. It comes from install() and is given
    // back through uninstall(), not deleted here.
    RecordingTransport *m_t = nullptr;
    std::unique_ptr<ScriptedMsgBox> m_boxes;
};

// Fresh recorders per row keep the call count at zero on entry, which the checks for exactly one
// call rely on.
void TestServiceOps::init()
{
    m_t = RecordingTransport::install();
    m_boxes = std::make_unique<ScriptedMsgBox>();
}

// Undoes init() in reverse order.
void TestServiceOps::cleanup()
{
    m_boxes.reset();
    RecordingTransport::uninstall();
    m_t = nullptr;
}

// Each row holds a call, the operation it must reach, the eight-bit flag and the full request
// text. The comparison is character by character, so doubled blanks and the case of tag and
// attribute names count.
void TestServiceOps::parameters_data()
{
    QTest::addColumn<Invoke>("invoke");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<bool>("eightBit");
    QTest::addColumn<QString>("parameter");

    // The list call takes a finished request, so the same string serves as input and as
    // expectation: it must pass through untouched.
    const QString listParam = QStringLiteral(
        "<param FundID=\"12,21\" RQ=\"2011-11-03\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>");
    QTest::newRow("ARCLS_List") << Invoke([listParam] { RecordSet::Ptr rs; ARCLS_List(listParam, rs); })
                                << "ARCLS_List" << false << listParam;
    QTest::newRow("ARCLS_Item view, verifying") << Invoke([] { RecordSet::Ptr rs; ARCLS_Item(5, true, ItemAction::View, rs); })
                                     << "ARCLS_Item" << false << "<Params ItemID=\"5\" Verify=\"1\" Action=\"View\"/>";
    QTest::newRow("ARCLS_Item edit, verifying") << Invoke([] { RecordSet::Ptr rs; ARCLS_Item(6, true, ItemAction::Edit, rs); })
                                     << "ARCLS_Item" << false << "<Params ItemID=\"6\" Verify=\"1\" Action=\"Edit\"/>";
    // Edit is passed in but must not appear: the Action attribute is sent just when verifying.
    QTest::newRow("ARCLS_Item without verification") << Invoke([] { RecordSet::Ptr rs; ARCLS_Item(7, false, ItemAction::Edit, rs); })
                                          << "ARCLS_Item" << false << "<Params ItemID=\"7\" Verify=\"0\"/>";
    // Filled by position. The distinct values make swapped fields visible: 7 is the old class, 6
    // the new one, and 2 is ZCLB.
    const RecordParam rec{0, true, QStringLiteral("12"), QStringLiteral("3001"), QStringLiteral("2"),
                          QStringLiteral("7"), QStringLiteral("6")};
    QTest::newRow("ARCLS_Add") << Invoke([rec] { ARCLS_Add(rec); }) << "ARCLS_Add" << false
                               << "<param ItemID=\"0\" Verify=\"1\" FundID=\"12\" ZQNM=\"3001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>";
    // A copy with a new id and verify switched off, so the edit request differs from the add
    // request in ItemID and Verify alone.
    RecordParam edit = rec;
    edit.itemId = 44;
    edit.verify = false;
    QTest::newRow("ARCLS_Edit") << Invoke([edit] { ARCLS_Edit(edit); }) << "ARCLS_Edit" << false
                                << "<param ItemID=\"44\" Verify=\"0\" FundID=\"12\" ZQNM=\"3001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>";
    QTest::newRow("ARCLS_Del") << Invoke([] { ARCLS_Del({9}, true); }) << "ARCLS_Del" << false
                               << "<Params Verify=\"1\" ItemID=\"9\"/>";
    QTest::newRow("ARCLS_Check from the list") << Invoke([] { ARCLS_Check({9}); }) << "ARCLS_Check" << false
                                               << "<Params ItemID=\"9\"/>";
    // Reaches the same operation as the list variant above, but sends two more attributes, xgbz
    // and an empty Date.
    QTest::newRow("ARCLS_Check from the dialog") << Invoke([] { ARCLS_CheckItem(9); }) << "ARCLS_Check" << false
                                                 << "<Params ItemID=\"9\" xgbz=\"0\" Date=\"\"/>";
    QTest::newRow("ARCLS_UnCheck") << Invoke([] { ARCLS_UnCheck({9}); }) << "ARCLS_UnCheck" << false
                                   << "<Params ItemID=\"9\"/>";
    QTest::newRow("ARCLS_create") << Invoke([] { ARCLS_create("12,21", "2011-11-03", true, "2", "600000"); })
                                  << "ARCLS_create" << true
                                  << "<Param ztbh=\"12,21\" rq=\"2011-11-03\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"600000\"/>";
    // The date goes out as a count of days from 30 December 1899, which makes 3 November 2011 day
    // 40850. The 15:00 is dropped, and the blanks after "<param" belong to the expected text.
    QTest::newRow("CreateData_ARCLS") << Invoke([] { CreateData_ARCLS({3, 4}, QDateTime(QDate(2011, 11, 3), QTime(15, 0))); })
                                      << "CreateData_ARCLS" << true << "<param   idstr=\"3,4\" sdate=\"40850\"/>";
    QTest::newRow("UndoData_ARCLS") << Invoke([] { UndoData_ARCLS({3, 4}); }) << "UndoData_ARCLS" << true
                                    << "<param   idstr=\"3,4\" />";
    const QString item = QStringLiteral("<Item HQRQ=\"20111103\"/>");
    // The Excel and DBF requests differ by a single blank inside the opening tag, and the source
    // decides which one is sent.
    QTest::newRow("CheckDiff, Excel line") << Invoke([item] { ARCLS_HandworkValuate_CheckDiff(item, PriceSource::Excel); })
                                          << "ARCLS_HandworkValuate_CheckDiff" << false << "<Param>" + item + "</Param>";
    QTest::newRow("CheckDiff, DBF line") << Invoke([item] { ARCLS_HandworkValuate_CheckDiff(item, PriceSource::Dbf); })
                                        << "ARCLS_HandworkValuate_CheckDiff" << false << "<Param >" + item + "</Param>";
    // The item text is inserted as it stands, here two elements in a row. Escaping it again would
    // turn the tags into plain text.
    QTest::newRow("Import_Check") << Invoke([item] { ARCLS_HandworkValuate_Import_Check(item + item, true); })
                                  << "ARCLS_HandworkValuate_Import_Check" << false
                                  << "<Param NeedCheck=\"1\" >" + item + item + "</Param>";
    QTest::newRow("Import_Check2") << Invoke([item] { ARCLS_HandworkValuate_Import_Check2(item, false); })
                                   << "ARCLS_HandworkValuate_Import_Check2" << false
                                   << "<Param NeedCheck=\"0\" >" + item + "</Param>";
    // The third argument goes out as iFlag: 1 in the overwrite row, 2 in the keep row.
    QTest::newRow("Import overwrite") << Invoke([item] { ARCLS_HandworkValuate_Import(item, true, 1); })
                                      << "ARCLS_HandworkValuate_Import" << false
                                      << "<Param NeedCheck=\"1\" iFlag=\"1\" >" + item + "</Param>";
    QTest::newRow("Import keep") << Invoke([item] { ARCLS_HandworkValuate_Import(item, false, 2); })
                                 << "ARCLS_HandworkValuate_Import" << false
                                 << "<Param NeedCheck=\"0\" iFlag=\"2\" >" + item + "</Param>";
    QTest::newRow("MarketValue") << Invoke([] { PXMNT_HandworkValuate_MarketValue("12", "000001"); })
                                 << "PXMNT_HandworkValuate_MarketValue" << false << "<Param ZTBH=\"12\" ZQDM=\"000001\"/>";
    // The key is given in lower case and must be sent in upper case.
    QTest::newRow("Get_Account_SysParam") << Invoke([] { QString v; Get_Account_SysParam(0, "fhsz_arclssz", "3", v); })
                                          << "Get_Account_SysParam" << true
                                          << "<Param FundID=\"0\" Param=\"FHSZ_ARCLSSZ\" Default=\"3\" Desc=\"\"/>";
    QTest::newRow("Stock_List") << Invoke([] { RecordSet::Ptr rs; Stock_List("2", "1", rs); }) << "Stock_List" << true
                                << "<param ZQLB=\"2\" SCLB=\"1\"/>";
    QTest::newRow("Stock_CflzqInfo_Item") << Invoke([] { QString j; Stock_CflzqInfo_Item("2", "3001", j); })
                                          << "Stock_CflzqInfo_Item" << true << "<param ZCLB=\"2\"  ZQNM=\"3001\"/>";
    QTest::newRow("GetXmtzYwdm_List") << Invoke([] { RecordSet::Ptr rs; GetXmtzYwdm_List("2", "12,21", rs); })
                                      << "GetXmtzYwdm_List" << true << "<Param lb=\"2\" ztbh=\"12,21\"/>";
    // Quotes, angle brackets and ampersands in a value must not break the attribute they are
    // placed in.
    QTest::newRow("template values escaped") << Invoke([] { RecordSet::Ptr rs; Stock_List("2\"", "<&>", rs); })
                                             << "Stock_List" << true << "<param ZQLB=\"2&quot;\" SCLB=\"&lt;&amp;&gt;\"/>";
}

// Nothing is queued, so the default reply answers, and it must not lead to a message box.
void TestServiceOps::parameters()
{
    QFETCH(Invoke, invoke);
    QFETCH(QString, operation);
    QFETCH(bool, eightBit);
    QFETCH(QString, parameter);
    invoke();
    // Checked before at(0), which must not be used on an empty list.
    QCOMPARE(m_t->calls().size(), 1);
    QCOMPARE(m_t->calls().at(0).operation, operation);
    QCOMPARE(m_t->calls().at(0).eightBit, eightBit);
    QCOMPARE(m_t->calls().at(0).parameter, parameter);
    // Guards the table itself: an expected text with a typing error that is no longer XML fails
    // here.
    QVERIFY(wellFormed(parameter));
    QCOMPARE(m_boxes->count(), 0);
}

// Most calls stay quiet when a failure brings no text, and show a box when it does. Rows marked
// "always" show one even with an empty text, and rows marked "silent" show none in spite of a
// text.
void TestServiceOps::failures_data()
{
    QTest::addColumn<Invoke>("invoke");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<int>("boxes");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<MsgBoxFlags>("flags");

    // A failing QVERIFY inside a closure returns from the closure alone. The failure is recorded,
    // but the checks in failures() still run, so later messages may be follow-up errors.
    const Invoke list([] { RecordSet::Ptr rs; QVERIFY(ARCLS_List("<param/>", rs) < 0); QVERIFY(!rs); });
    QTest::newRow("list, text") << list << "连接中断" << 1 << "获取数据错误" << MsgBoxFlags(MsgBoxFlag::IconError);
    QTest::newRow("list, no text: always") << list << "" << 1 << "获取数据错误" << MsgBoxFlags(MsgBoxFlag::IconError);
    const Invoke item([] { RecordSet::Ptr rs; QVERIFY(ARCLS_Item(1, false, ItemAction::View, rs) < 0); });
    QTest::newRow("item, text") << item << "记录不存在" << 1 << "获取记录错误" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("item, no text") << item << "" << 0 << "" << MsgBoxFlags();
    // The -1 of the reply must come back unchanged.
    const Invoke add([] { QCOMPARE(ARCLS_Add(RecordParam{}), -1); });
    QTest::newRow("add, text") << add << "没有权限" << 1 << "新建数据" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("add, no text") << add << "" << 0 << "" << MsgBoxFlags();
    const Invoke edit([] { QCOMPARE(ARCLS_Edit(RecordParam{}), -1); });
    QTest::newRow("edit, text") << edit << "已生成" << 1 << "修改数据" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("edit, no text") << edit << "" << 0 << "" << MsgBoxFlags();
    QTest::newRow("delete, text") << Invoke([] { QVERIFY(ARCLS_Del({1}, false).failed); }) << "x" << 1 << "删除数据" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("verify, text") << Invoke([] { QVERIFY(ARCLS_Check({1}).failed); }) << "x" << 1 << "修改复核" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("verify one, text") << Invoke([] { QVERIFY(ARCLS_CheckItem(1) < 0); }) << "x" << 1 << "修改复核" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("unverify, text") << Invoke([] { QVERIFY(ARCLS_UnCheck({1}).failed); }) << "x" << 1 << "取消复核" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("create, text") << Invoke([] { QVERIFY(ARCLS_create("1", "", false, "0", "") < 0); }) << "无数据" << 1
                                  << "生成资产重分类初始数据" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    // One id gives one request, which keeps the check for a single call in failures() valid for
    // the batch functions too.
    const Invoke gen([] { QVERIFY(CreateData_ARCLS({1}, QDateTime(QDate(2011, 11, 3), QTime())).failed); });
    QTest::newRow("generate, text") << gen << "未复核" << 1 << "提示" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("generate, no text: always") << gen << "" << 1 << "提示" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("undo, no text: always") << Invoke([] { QVERIFY(UndoData_ARCLS({1}).failed); }) << "" << 1 << "提示" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("import check, text") << Invoke([] { QVERIFY(ARCLS_HandworkValuate_Import_Check("", true) < 0); }) << "x" << 1
                                        << "判断行情数据是否已存在" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    // Takes the same arguments as Import_Check above but leaves reporting to its caller: the
    // result is negative and no box appears.
    QTest::newRow("import check2, text: silent") << Invoke([] { QVERIFY(ARCLS_HandworkValuate_Import_Check2("", true) < 0); })
                                                 << "x" << 0 << "" << MsgBoxFlags();
    QTest::newRow("import, text") << Invoke([] { QVERIFY(ARCLS_HandworkValuate_Import("", true, 2) < 0); }) << "x" << 1
                                  << "导入行情数据" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    // Gives a plain yes or no, so a failure looks the same to the caller as a missing record.
    QTest::newRow("market value, text: silent") << Invoke([] { QVERIFY(!PXMNT_HandworkValuate_MarketValue("1", "2")); })
                                                << "x" << 0 << "" << MsgBoxFlags();
    // The failure is reported, yet the output still holds the default.
    QTest::newRow("parameter, text") << Invoke([] { QString v; QVERIFY(Get_Account_SysParam(0, "K", "3", v) < 0); QCOMPARE(v, QStringLiteral("3")); })
                                     << "参数表不存在" << 1 << "获取参数" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    QTest::newRow("stock list, text") << Invoke([] { RecordSet::Ptr rs; QVERIFY(Stock_List("2", "1", rs) < 0); }) << "x" << 1
                                      << "获取证券列表" << MsgBoxFlags(MsgBoxFlag::IconWarning);
    // There is no default here, so the output is emptied on failure. The box uses the error icon,
    // where most other calls use the warning icon.
    QTest::newRow("security info, text") << Invoke([] { QString j = "old"; QVERIFY(Stock_CflzqInfo_Item("2", "1", j) < 0); QCOMPARE(j, QString()); })
                                         << "x" << 1 << "获取证券信息" << MsgBoxFlags(MsgBoxFlag::IconError);
    QTest::newRow("counterparties, text") << Invoke([] { RecordSet::Ptr rs; QVERIFY(GetXmtzYwdm_List("2", "1", rs) < 0); }) << "x" << 1
                                          << "获取交易对手" << MsgBoxFlags(MsgBoxFlag::IconWarning);
}

// One body for all rows. Text, caption and icon are compared just when a box is expected, because
// there is no first entry to read otherwise.
void TestServiceOps::failures()
{
    QFETCH(Invoke, invoke);
    QFETCH(QString, errorText);
    QFETCH(int, boxes);
    QFETCH(QString, caption);
    QFETCH(MsgBoxFlags, flags);
    // Set as the default reply, not queued, so a repeated attempt would fail as well and show up
    // in the call count.
    m_t->setDefaultReply(ServiceReply{-1, errorText, QVariant()});
    invoke();
    QCOMPARE(m_t->calls().size(), 1);
    QCOMPARE(m_boxes->count(), boxes);
    if (boxes) {
        QCOMPARE(m_boxes->calls().at(0).text, errorText);
        QCOMPARE(m_boxes->calls().at(0).caption, caption);
        QCOMPARE(m_boxes->calls().at(0).flags, flags);
    }
}

// Requests hold at most 100 ids and the last one takes the rest: 230 ids give 100, 100 and 30.
void TestServiceOps::generationInCallsOfHundred_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("lists");
    QTest::newRow("230") << 230 << QStringList{joined(1, 100), joined(101, 200), joined(201, 230)};
    QTest::newRow("250") << 250 << QStringList{joined(1, 100), joined(101, 200), joined(201, 250)};
    // An exact multiple must not produce a third request with an empty id list.
    QTest::newRow("200") << 200 << QStringList{joined(1, 100), joined(101, 200)};
    QTest::newRow("100") << 100 << QStringList{joined(1, 100)};
    QTest::newRow("1") << 1 << QStringList{QStringLiteral("1")};
    // No ids means no request at all, and the outcome counts as not failed.
    QTest::newRow("none") << 0 << QStringList{};
}

void TestServiceOps::generationInCallsOfHundred()
{
    QFETCH(int, count);
    QFETCH(QStringList, lists);
    const BatchOutcome o = CreateData_ARCLS(ids(1, count), QDateTime(QDate(2011, 11, 3), QTime(0, 0)));
    QCOMPARE(o.failed, false);
    // Counts requests, not records: 250 ids succeed as 3.
    QCOMPARE(o.succeeded, int(lists.size()));
    QStringList expected;
    for (const QString &l : lists)
        expected << QStringLiteral("<param   idstr=\"%1\" sdate=\"40850\"/>").arg(l);
    QCOMPARE(m_t->parameters(), expected);
    for (const ServiceRequest &r : m_t->calls()) {
        QCOMPARE(r.operation, QStringLiteral("CreateData_ARCLS"));
        QVERIFY(r.eightBit);
    }
    // Checks the splitting function directly, so a fault there can be told from a fault in the
    // request text.
    QCOMPARE(idLists(ids(1, count)), lists);
}

// Of three requests for 250 ids, the first succeeds and the second fails, so the third must not be
// sent. One success is reported, meaning ids 1 to 100 were processed before the stop.
void TestServiceOps::generationStopsAtFirstFailure()
{
    m_t->enqueue(1);
    m_t->enqueue(-1, QStringLiteral("第101条记录未复核"));
    const BatchOutcome o = CreateData_ARCLS(ids(1, 250), QDateTime(QDate(2011, 11, 3), QTime()));
    QCOMPARE(o.succeeded, 1);
    QCOMPARE(o.failed, true);
    QCOMPARE(m_t->calls().size(), 2);
    QCOMPARE(m_boxes->count(), 1);
    QCOMPARE(m_boxes->calls().at(0).text, QStringLiteral("第101条记录未复核"));
    QCOMPARE(m_boxes->calls().at(0).caption, QStringLiteral("提示"));
}

// A 64-bit id must be written as plain digits.
void TestServiceOps::undoOneRecord()
{
    const BatchOutcome o = UndoData_ARCLS({qlonglong(812)});
    QCOMPARE(o.succeeded, 1);
    QCOMPARE(m_t->parameters(), QStringList{QStringLiteral("<param   idstr=\"812\" />")});
}

// One second before midnight still counts as day 40850, so the time is cut off and not rounded up.
// 30 December 1899 is day 0 of the count.
void TestServiceOps::sdateOfThirdNovember2011()
{
    CreateData_ARCLS({1}, QDateTime(QDate(2011, 11, 3), QTime(23, 59, 59)));
    CreateData_ARCLS({1}, QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    QCOMPARE(m_t->parameters(), (QStringList{QStringLiteral("<param   idstr=\"1\" sdate=\"40850\"/>"),
                                             QStringLiteral("<param   idstr=\"1\" sdate=\"0\"/>")}));
}

// Unlike generation, deleting sends one request per record, so here the success count equals the
// number of records.
void TestServiceOps::deleteThreeRecords()
{
    const BatchOutcome o = ARCLS_Del({11, 12, 13}, true);
    QCOMPARE(o.succeeded, 3);
    QCOMPARE(m_t->operations(), (QStringList{"ARCLS_Del", "ARCLS_Del", "ARCLS_Del"}));
    QCOMPARE(m_t->parameters(), (QStringList{"<Params Verify=\"1\" ItemID=\"11\"/>", "<Params Verify=\"1\" ItemID=\"12\"/>",
                                             "<Params Verify=\"1\" ItemID=\"13\"/>"}));
    // Empties the transport so that the final count covers the second batch alone. Of three
    // records, the second gets -2, which ends the batch after two calls.
    m_t->clear();
    m_t->enqueue(1);
    m_t->enqueue(-2, QStringLiteral("已复核"));
    const BatchOutcome stopped = ARCLS_UnCheck({1, 2, 3});
    QCOMPARE(stopped.succeeded, 1);
    QVERIFY(stopped.failed);
    QCOMPARE(m_t->calls().size(), 2);
}

// A positive result is the id of the new record and must be passed on as it is, not reduced to a
// success flag.
void TestServiceOps::addReturnsNewId()
{
    m_t->enqueue(57);
    QCOMPARE(ARCLS_Add(RecordParam{}), 57);
}

// Fixes the attribute order and the escaping of a price line. The market name holds an ampersand,
// angle brackets and quotes at once.
void TestServiceOps::priceItemWithAmpersand()
{
    PriceItem i;
    i.HQRQ = "20111103";
    i.ZQDM = "510050";
    i.SPJ = "2.5";
    i.PJJ = "2.5";
    i.JSJ = "0";
    i.SCMC = QStringLiteral("上海&深圳<A>\"B\"");
    i.ZQLBMC = QStringLiteral("基金");
    i.FundID = "12";
    i.SZ = "0";
    i.Hqjsfs = "0";
    const QString item = FormatPriceItem(i);
    QCOMPARE(item, QStringLiteral("<Item HQRQ=\"20111103\" ZQDM=\"510050\" SPJ=\"2.5\" PJJ=\"2.5\" JSJ=\"0\" "
                                  "SCMC=\"上海&amp;深圳&lt;A&gt;&quot;B&quot;\" ZQLBMC=\"基金\" FundID=\"12\" SZ=\"0\" Hqjsfs=\"0\"/>"));
    QVERIFY(wellFormed(item));
    // Reading the line back must return the original name. Text escaped twice would still be well
    // formed but would fail here.
    QXmlStreamReader r(item);
    r.readNextStartElement();
    QCOMPARE(r.attributes().value(QStringLiteral("SCMC")).toString(), QStringLiteral("上海&深圳<A>\"B\""));
}

// Blanks around a value are removed before it is written, both for plain codes and for Chinese
// text.
void TestServiceOps::priceItemTrimmed()
{
    PriceItem i;
    i.ZQDM = "  600000 ";
    i.SCMC = QStringLiteral(" 上海 ");
    const QString item = FormatPriceItem(i);
    QVERIFY(item.contains(QStringLiteral("ZQDM=\"600000\"")));
    QVERIFY(item.contains(QStringLiteral("SCMC=\"上海\"")));
}

// The answer may arrive as rowset text, as a record set object or empty. The replies are used in
// the order they are queued.
void TestServiceOps::listReadsTextOrInterface()
{
    RecordSet::Ptr rs = oneRow("L_ID", 5, FieldType::Integer);
    m_t->enqueue(1, QString(), writeRowsetXml(*rs));
    m_t->enqueue(1, QString(), QVariant::fromValue(rs));
    m_t->enqueue(0, QString(), QString());
    RecordSet::Ptr out;
    QCOMPARE(ARCLS_List("<param/>", out), 1);
    QVERIFY(out);
    // The number must survive the trip through XML as an integer, not come back as text.
    QCOMPARE(out->value(0, 0), QVariant(5));
    QCOMPARE(ARCLS_List("<param/>", out), 1);
    // Compares addresses: a record set received as an object is handed on itself, not copied.
    QCOMPARE(out.get(), rs.get());
    QCOMPARE(ARCLS_List("<param/>", out), 0);   // an empty answer: no records, no message
    QVERIFY(!out);
    QCOMPARE(m_boxes->count(), 0);
}

// The reply reports success but its data is cut-off XML. The result must turn into -1, with an
// error box whose text the service layer supplies, since the reply has none.
void TestServiceOps::listUnreadableAnswerIsAFailure()
{
    m_t->enqueue(1, QString(), QStringLiteral("<xml><s:Schema"));
    RecordSet::Ptr out;
    QCOMPARE(ARCLS_List("<param/>", out), -1);
    QVERIFY(!out);
    QCOMPARE(m_boxes->count(), 1);
    QCOMPARE(m_boxes->calls().at(0).caption, QStringLiteral("获取数据错误"));
    QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconError);
    QVERIFY(!m_boxes->calls().at(0).text.isEmpty());
}

// Three reads share one variable: no row gives the default, a text row gives its value, and an
// integer row gives its digits.
void TestServiceOps::accountParameter()
{
    QString v = "stale";
    m_t->enqueue(1, QString(), writeRowsetXml(*emptySet("VC_VALUE")));
    QCOMPARE(Get_Account_SysParam(0, "FHSZ_ARCLSSZ", "3", v), 1);
    QCOMPARE(v, QStringLiteral("3"));   // unknown key: the default
    m_t->enqueue(1, QString(), QVariant::fromValue(oneRow("VC_VALUE", "1")));
    QCOMPARE(Get_Account_SysParam(0, "FHSZ_ARCLSSZ", "3", v), 1);
    QCOMPARE(v, QStringLiteral("1"));
    // The column has another name and a numeric type here, so the reader must not insist on
    // VC_VALUE or on text.
    m_t->enqueue(1, QString(), QVariant::fromValue(oneRow("L_VALUE", 2, FieldType::Integer)));
    Get_Account_SysParam(0, "FHSZ_ARCLSSZ", "3", v);
    QCOMPARE(v, QStringLiteral("2"));
    QCOMPARE(m_boxes->count(), 0);
}

// True needs a positive result together with a readable set that has a row. A result of 0 gives
// false even though a record is attached.
void TestServiceOps::marketValue_data()
{
    QTest::addColumn<int>("result");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<bool>("has");
    QTest::newRow("record") << 1 << QVariant::fromValue(oneRow("SZ", "100")) << true;
    QTest::newRow("record as text") << 1 << QVariant(writeRowsetXml(*oneRow("SZ", "100"))) << true;
    QTest::newRow("no record") << 1 << QVariant::fromValue(emptySet("SZ")) << false;
    QTest::newRow("result 0") << 0 << QVariant::fromValue(oneRow("SZ", "100")) << false;
    QTest::newRow("failure") << -1 << QVariant() << false;
    QTest::newRow("unreadable") << 1 << QVariant(QStringLiteral("<xml")) << false;
}

// The replies carry an error text, including the failing one, and still no box may appear.
void TestServiceOps::marketValue()
{
    QFETCH(int, result);
    QFETCH(QVariant, data);
    QFETCH(bool, has);
    m_t->enqueue(result, QStringLiteral("e"), data);
    QCOMPARE(PXMNT_HandworkValuate_MarketValue("12", "000001"), has);
    QCOMPARE(m_boxes->count(), 0);
}

// The enumerations are stored as int so that no further metatype has to be declared; checkDiff()
// casts the source back.
void TestServiceOps::checkDiff_data()
{
    QTest::addColumn<int>("source");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("errorText");
    QTest::addColumn<QVariant>("data");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("caption");
    // A list of blanks counts as empty after trimming, so the line is accepted just as with no
    // rows.
    QTest::newRow("fine") << int(PriceSource::Excel) << 1 << "" << QVariant::fromValue(oneRow("ZQDMLIST", "  "))
                          << int(CheckDiffResult::Accepted) << "" << "";
    QTest::newRow("no records") << int(PriceSource::Excel) << 1 << "" << QVariant::fromValue(emptySet("ZQDMLIST"))
                                << int(CheckDiffResult::Accepted) << "" << "";
    // The field name is in lower case here and must be found all the same. The list comes back
    // without its outer blanks.
    QTest::newRow("unknown security") << int(PriceSource::Dbf) << 1 << "" << QVariant::fromValue(oneRow("zqdmlist", " 600000 "))
                                      << int(CheckDiffResult::UnknownSecurity) << "600000" << "";
    // Without an error text a failed check does not hold up the import; the two rows below show
    // that a text stops it.
    QTest::newRow("failure without text accepts") << int(PriceSource::Excel) << -1 << "" << QVariant()
                                                  << int(CheckDiffResult::Accepted) << "" << "";
    // Excel and DBF stop in the same way but show different captions.
    QTest::newRow("failure with text, Excel") << int(PriceSource::Excel) << -1 << "x" << QVariant()
                                              << int(CheckDiffResult::Stop) << "" << "校验导入行情数据";
    QTest::newRow("failure with text, DBF") << int(PriceSource::Dbf) << -1 << "x" << QVariant()
                                            << int(CheckDiffResult::Stop) << "" << "导入行情数据";
}

void TestServiceOps::checkDiff()
{
    QFETCH(int, source);
    QFETCH(int, result);
    QFETCH(QString, errorText);
    QFETCH(QVariant, data);
    QFETCH(int, verdict);
    QFETCH(QString, list);
    QFETCH(QString, caption);
    m_t->enqueue(result, errorText, data);
    const CheckDiffResult r = ARCLS_HandworkValuate_CheckDiff("<Item/>", PriceSource(source));
    QCOMPARE(int(r.verdict), verdict);
    QCOMPARE(r.zqdmList, list);
    // The caption column doubles as the box count: an empty caption means that no box is expected.
    QCOMPARE(m_boxes->count(), caption.isEmpty() ? 0 : 1);
    if (!caption.isEmpty())
        QCOMPARE(m_boxes->calls().at(0).caption, caption);
}

// The text is taken from the first row of the answer, whose single field here is zqjc.
void TestServiceOps::securityInfo()
{
    m_t->enqueue(1, QString(), QVariant::fromValue(oneRow("zqjc", QStringLiteral("11国债01"))));
    QString j;
    QCOMPARE(Stock_CflzqInfo_Item("2", "3001", j), 1);
    QCOMPARE(j, QStringLiteral("11国债01"));
}

// An unsupported flag such as 3 must be refused by an exception before anything is sent, hence the
// check for zero calls.
void TestServiceOps::importFlagMustBeOneOrTwo()
{
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ARCLS_HandworkValuate_Import("", true, 3));
    QCOMPARE(m_t->calls().size(), 0);
}

// No widgets are created in these tests and message boxes are recorded, so an application object
// without a GUI is enough.
QTEST_GUILESS_MAIN(TestServiceOps)
#include "tst_serviceops.moc"
