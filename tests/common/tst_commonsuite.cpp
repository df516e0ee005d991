/*
 * Tests the exported dictionary and business date functions without a server. Each test queues a
 * reply in the recording transport, calls the function, then checks the result, the request that
 * was sent and the message boxes that were shown. The scripted boxes stand in for real ones, so a
 * failure message can be counted and read.
 */
#include "qyCommonApi.h"
#include "BussinessMethod.h"
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "qyDate.h"
#include <QTest>
#include <cmath>
#include <memory>

extern "C" {
// Declared by hand with C linkage, which carries no parameter types: a signature that differs from
// the definition would still link.
int FillDictionaryToItems(const char *name, QStringList *codes, QStringList *texts);
double GetDatabaseDate();
}

namespace {
// The third row has a null text, which must arrive as an empty string so that both lists stay the
// same length.
RecordSet::Ptr dictionaryRows()
{
    auto rs = RecordSet::create({FieldDef("CODE", FieldType::String), FieldDef("TEXT", FieldType::String)});
    rs->appendRow({"1", "管理员"});
    rs->appendRow({"2", "复核员"});
    rs->appendRow({"3", QVariant()});
    return rs;
}
}

class TestCommonSuite : public QObject
{
    Q_OBJECT
    RecordingTransport *m_transport = nullptr;
    std::unique_ptr<ScriptedMsgBox> m_boxes;

private slots:
    // Qt Test runs init() and cleanup() around each data row, so queued replies and recorded calls
    // do not pass from one row to the next.
    void init()
    {
        m_transport = RecordingTransport::install();
        m_boxes = std::make_unique<ScriptedMsgBox>();
    }
    void cleanup()
    {
        m_boxes.reset();
        RecordingTransport::uninstall();
    }

    // The same rows as XML text and as a record set; both forms must fill the lists alike.
    void dictionaryFillsBothLists_data()
    {
        QTest::addColumn<QVariant>("data");
        QTest::newRow("rowset text") << QVariant(writeRowsetXml(*dictionaryRows()));
        QTest::newRow("record set") << QVariant::fromValue(dictionaryRows());
    }
    void dictionaryFillsBothLists()
    {
        QFETCH(QVariant, data);
        m_transport->enqueueFor(SuiteOps::Dictionary, 3, QString(), data);
        // Old entries of unequal number show that the lists are replaced, not appended to.
        QStringList codes{"old"}, texts{"old", "older"};
        // The name goes in as GBK bytes and is expected in the request as Unicode text.
        const QByteArray name = toGbk("用户列表");
        QCOMPARE(FillDictionaryToItems(name.constData(), &codes, &texts), 3);
        QCOMPARE(codes, (QStringList{"1", "2", "3"}));
        QCOMPARE(texts, (QStringList{"管理员", "复核员", ""}));
        QCOMPARE(m_transport->operations(), QStringList{SuiteOps::Dictionary});
        QCOMPARE(m_transport->parameters(), QStringList{"<Param Name=\"用户列表\"/>"});
    }

    void dictionaryNameIsEscaped()
    {
        // The queued result is 0 although three rows come along; the three codes expected below
        // show that the rows count, not the result.
        m_transport->enqueueFor(SuiteOps::Dictionary, 0, QString(), QVariant::fromValue(dictionaryRows()));
        QStringList codes;
        // Unescaped, this name would close the Param element and open a second one. The null list
        // shows that texts may be left out.
        FillDictionaryToItems("a\"/><x y=\"", &codes, nullptr);
        QCOMPARE(m_transport->parameters(), QStringList{"<Param Name=\"a&quot;/&gt;&lt;x y=&quot;\"/>"});
        QCOMPARE(codes.size(), 3);
    }

    void dictionaryRefusals_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<bool>("nullName");
        QTest::addColumn<int>("calls");
        // A null name needs its own flag, because constData() of an empty QByteArray is not a null
        // pointer.
        QTest::newRow("null name") << QByteArray() << true << 0;
        // 0x81 opens a two-byte GBK character, but 0x20 cannot be its second byte.
        QTest::newRow("bytes that are not GBK") << QByteArray("\x81\x20", 2) << false << 0;
    }
    void dictionaryRefusals()
    {
        QFETCH(QByteArray, name);
        QFETCH(bool, nullName);
        QFETCH(int, calls);
        QStringList codes{"x"}, texts{"y"};
        // A refused name still empties both lists, and no call reaches the transport.
        QCOMPARE(FillDictionaryToItems(nullName ? nullptr : name.constData(), &codes, &texts), 0);
        QVERIFY(codes.isEmpty());
        QVERIFY(texts.isEmpty());
        QCOMPARE(int(m_transport->calls().size()), calls);
    }

    void dictionaryFailureIsShown()
    {
        // A negative result empties the list and shows the server's text in one warning box.
        m_transport->enqueueFor(SuiteOps::Dictionary, -1, "无权访问", QVariant());
        QStringList codes{"x"};
        QCOMPARE(FillDictionaryToItems("x", &codes, nullptr), 0);
        QVERIFY(codes.isEmpty());
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).text, QString("无权访问"));
        QCOMPARE(m_boxes->calls().at(0).flags, MsgBoxFlag::IconWarning);
    }

    // A positive result with a row is not enough: without the expected fields the function returns
    // 0 and empties the list.
    void dictionaryWithoutItsFields()
    {
        auto rs = RecordSet::create({FieldDef("NAME", FieldType::String)});
        rs->appendRow({"a"});
        m_transport->enqueueFor(SuiteOps::Dictionary, 1, QString(), QVariant::fromValue(rs));
        QStringList codes{"x"};
        QCOMPARE(FillDictionaryToItems("x", &codes, nullptr), 0);
        QVERIFY(codes.isEmpty());
    }

    void businessDateFromServer_data()
    {
        QTest::addColumn<QDateTime>("stored");
        QTest::newRow("afternoon") << QDateTime(QDate(2024, 3, 10), QTime(15, 0));
        // A date this old must come back as stored and not be taken for a missing one.
        QTest::newRow("midnight") << QDateTime(QDate(1899, 12, 30), QTime(0, 0));
    }
    void businessDateFromServer()
    {
        QFETCH(QDateTime, stored);
        auto rs = RecordSet::create({FieldDef("D_DATE", FieldType::DateTime)});
        rs->appendRow({stored});
        m_transport->enqueueFor(SuiteOps::BusinessDate, 1, QString(), writeRowsetXml(*rs));
        QCOMPARE(GetDatabaseDate(), dateTimeToDayValue(stored));
        QCOMPARE(m_transport->parameters(), QStringList{"<Param/>"});
    }

    void businessDateFallsBackToClock_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QVariant>("data");
        auto empty = RecordSet::create({FieldDef("D_DATE", FieldType::DateTime)});
        auto nullDate = RecordSet::create({FieldDef("D_DATE", FieldType::DateTime)});
        nullDate->appendRow({QVariant()});
        auto wrong = RecordSet::create({FieldDef("X", FieldType::String)});
        wrong->appendRow({"1"});
        // Only this row fails by its result; the others report 1 and must fall back because of
        // their data.
        QTest::newRow("failed call") << -1 << QVariant();
        QTest::newRow("no row") << 1 << QVariant::fromValue(empty);
        QTest::newRow("null date") << 1 << QVariant::fromValue(nullDate);
        QTest::newRow("no date field") << 1 << QVariant::fromValue(wrong);
        QTest::newRow("malformed text") << 1 << QVariant(QString("<xml"));
    }
    void businessDateFallsBackToClock()
    {
        QFETCH(int, result);
        QFETCH(QVariant, data);
        m_transport->enqueueFor(SuiteOps::BusinessDate, result, "down", data);
        // The clock is read on both sides of the call, so the fallback value must lie between the
        // two readings. The margin of 1e-6 day is about 0.09 seconds.
        const double before = dateTimeToDayValue(QDateTime::currentDateTime());
        const double value = GetDatabaseDate();
        const double after = dateTimeToDayValue(QDateTime::currentDateTime());
        QVERIFY(value >= before - 1e-6);
        QVERIFY(value <= after + 1e-6);
        // Unlike the dictionary, the date falls back silently, even when the failed call brings a
        // text.
        QCOMPARE(m_boxes->count(), 0);
    }
};

// The moc output is included after the class because Q_OBJECT stands in a .cpp file; without it
// the meta-object code would be missing at link time.
QTEST_MAIN(TestCommonSuite)
#include "tst_commonsuite.moc"
