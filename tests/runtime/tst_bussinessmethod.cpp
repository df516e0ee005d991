/*
 * Tests service calls made through BussinessMethod and the conversion of their results into record
 * sets. A call goes to the installed transport, here a recording one that hands out scripted
 * answers and keeps each request for inspection. The QString overload passes text on as it is,
 * while the QByteArray overload decodes GBK on the way in and encodes the error text on the way
 * out. The remaining tests feed DataToRecordSet and XmlToRecordSet with good, empty and damaged
 * input, and need no transport.
 */
#include "BussinessMethod.h"
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include <QtTest>
#include <stdexcept>

namespace {
// Stands for a connection that breaks during the call: it gives no reply at all, only an
// exception.
class ThrowingTransport : public IServiceTransport
{
public:
    ServiceReply call(const ServiceRequest &) override { throw std::runtime_error("socket closed"); }
};
}

class TestBussinessMethod : public QObject
{
    Q_OBJECT
private slots:
    // Runs after each test function and data row, so scripted answers and recorded calls don't
    // carry over. Pointers from install() are used only within the test that made them.
    void cleanup() { RecordingTransport::uninstall(); }
    void noTransportFails();
    void noTransportFailsEightBit();
    void wideCallPassesThrough();
    void eightBitDecodesAndEncodesGbk();
    void eightBitRefusesInvalidBytes();
    void gbkDecoding_data();
    void gbkDecoding();
    void eightBitEuroSignRoundTrip();
    void scriptedByOperationThenQueue();
    void throwingTransportIsAFailure();
    void recordSetData();
    void xmlToRecordSet_data();
    void xmlToRecordSet();
    void xmlToRecordSetGood();
};

void TestBussinessMethod::noTransportFails()
{
    // Starts with a value so that the last check proves a failed call clears the result instead of
    // leaving old data.
    QVariant data(5);
    QString err;
    QVERIFY(BussinessMethod(QStringLiteral("ARCLS_List"), QStringLiteral("<param/>"), data, err) < 0);
    QCOMPARE(err, QStringLiteral("未连接应用服务器，无法调用服务“ARCLS_List”"));
    QVERIFY(!data.isValid());
}

void TestBussinessMethod::noTransportFailsEightBit()
{
    QVariant data;
    // The argument types choose the overload: byte arrays take the eight-bit path, whose error
    // text comes back as GBK and has to be decoded before comparing.
    QByteArray err;
    QVERIFY(BussinessMethod(QByteArray("Stock_List"), QByteArray("<param/>"), data, err) < 0);
    QCOMPARE(fromGbk(err), QStringLiteral("未连接应用服务器，无法调用服务“Stock_List”"));
}

void TestBussinessMethod::wideCallPassesThrough()
{
    RecordingTransport *t = RecordingTransport::install();
    // The code 57 must come back unchanged, since positive return values carry meaning for the
    // caller and are not reduced to 1.
    t->enqueue(57, QString(), QStringLiteral("<xml/>"));
    QVariant data;
    // Old error text must be gone after a successful call.
    QString err = QStringLiteral("stale");
    QCOMPARE(BussinessMethod(QStringLiteral("ARCLS_Add"), QStringLiteral("<param ZQNM=\"上海\"/>"), data, err), 57);
    QCOMPARE(err, QString());
    QCOMPARE(data.toString(), QStringLiteral("<xml/>"));
    QCOMPARE(t->calls().size(), 1);
    QCOMPARE(t->calls().at(0).operation, QStringLiteral("ARCLS_Add"));
    QCOMPARE(t->calls().at(0).parameter, QStringLiteral("<param ZQNM=\"上海\"/>"));
    QCOMPARE(t->calls().at(0).eightBit, false);
}

void TestBussinessMethod::eightBitDecodesAndEncodesGbk()
{
    RecordingTransport *t = RecordingTransport::install();
    t->enqueue(-1, QStringLiteral("账套不存在"));
    QVariant data;
    QByteArray err;
    const QByteArray param = toGbk(QStringLiteral("<Param ztbh=\"1\" rq=\"深圳\"/>"));
    // The ASCII part is 23 bytes, so the whole is 27; in UTF-8 the same two characters would take
    // six bytes instead of four.
    QCOMPARE(param.size(), 23 + 4);   // two Chinese characters of two bytes each
    QCOMPARE(BussinessMethod(QByteArray("ARCLS_create"), param, data, err), -1);
    // The transport receives decoded text on both paths; only the eightBit flag tells which
    // overload was used.
    QCOMPARE(t->calls().at(0).parameter, QStringLiteral("<Param ztbh=\"1\" rq=\"深圳\"/>"));
    QCOMPARE(t->calls().at(0).eightBit, true);
    // Five characters, ten GBK bytes. Written out as bytes so that this check doesn't depend on
    // toGbk().
    QCOMPARE(err, QByteArray("\xd5\xcb\xcc\xd7\xb2\xbb\xb4\xe6\xd4\xda"));
}

void TestBussinessMethod::eightBitRefusesInvalidBytes()
{
    RecordingTransport *t = RecordingTransport::install();
    QVariant data;
    QByteArray err;
    // A lead byte without its trail byte.
    QVERIFY(BussinessMethod(QByteArray("Stock_List"), QByteArray("<param ZQLB=\"\xd5\"/>"), data, err) < 0);
    QVERIFY(!err.isEmpty());
    // Undecodable parameters are refused before the transport is reached, so the server never gets
    // damaged text.
    QCOMPARE(t->calls().size(), 0);
}

void TestBussinessMethod::gbkDecoding_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    QTest::newRow("ascii") << QByteArray("<param/>") << true << QStringLiteral("<param/>");
    QTest::newRow("two-byte characters") << QByteArray("\xc9\xee\xdb\xda") << true << QStringLiteral("深圳");
    // The literal is split because a hex escape takes every hex digit that follows: "\x80b" would
    // be read as one number.
    QTest::newRow("euro sign, one byte") << QByteArray("a\x80" "b") << true << QStringLiteral("a€b");
    // Decoding goes from left to right: 0x81 takes the first 0x80 as its trail byte, and the
    // second 0x80 then stands alone as the euro sign.
    QTest::newRow("0x80 as a trail byte") << QByteArray("\x81\x80\x80") << true << QStringLiteral("亐€");
    // U+0080 has a four-byte form of its own, so it is not confused with the euro sign's single
    // byte 0x80.
    QTest::newRow("four-byte sequence") << QByteArray("\x81\x30\x81\x30") << true << QStringLiteral("\u0080");
    QTest::newRow("lead byte cut off at the end") << QByteArray("a\xd5") << false << QString();
    // The quote, 0x22, can't be a trail byte. The pair must be rejected, not swallow the quote and
    // shift the end of the attribute.
    QTest::newRow("lead byte before a quote") << QByteArray("\xd5\"") << false << QString();
    QTest::newRow("0xFF") << QByteArray("a\xff") << false << QString();
}

void TestBussinessMethod::gbkDecoding()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    // Starts as the opposite of the expected result, so the test fails if fromGbk() never writes
    // the flag. The text is compared only when decoding should succeed.
    bool decoded = !ok;
    const QString s = fromGbk(bytes, &decoded);
    QCOMPARE(decoded, ok);
    if (ok)
        QCOMPARE(s, text);
}

// Takes the one-byte euro sign both ways: in the parameter it is decoded for the transport, and in
// the error text it is encoded for the caller.
void TestBussinessMethod::eightBitEuroSignRoundTrip()
{
    RecordingTransport *t = RecordingTransport::install();
    t->enqueue(-1, QStringLiteral("价格单位€"));
    QVariant data;
    QByteArray err;
    const QByteArray param = toGbk(QStringLiteral("<Param ZQDM=\"€1\"/>"));
    QCOMPARE(param, QByteArray("<Param ZQDM=\"\x80" "1\"/>"));
    QCOMPARE(BussinessMethod(QByteArray("Stock_List"), param, data, err), -1);
    QCOMPARE(t->calls().size(), 1);
    QCOMPARE(t->calls().at(0).parameter, QStringLiteral("<Param ZQDM=\"€1\"/>"));
    QCOMPARE(fromGbk(err), QStringLiteral("价格单位€"));
}

void TestBussinessMethod::scriptedByOperationThenQueue()
{
    RecordingTransport *t = RecordingTransport::install();
    t->enqueue(2);
    t->enqueue(3);
    // An answer for a named operation goes before the general queue and is used once. A takes 2,
    // the first B takes -5, the second B falls back to the queued 3, and C finds nothing left and
    // gets 1.
    t->enqueueFor(QStringLiteral("B"), -5, QStringLiteral("b failed"));
    QVariant d;
    QString e;
    QCOMPARE(BussinessMethod(QStringLiteral("A"), QString(), d, e), 2);
    QCOMPARE(BussinessMethod(QStringLiteral("B"), QString(), d, e), -5);
    QCOMPARE(e, QStringLiteral("b failed"));
    QCOMPARE(BussinessMethod(QStringLiteral("B"), QString(), d, e), 3);
    QCOMPARE(BussinessMethod(QStringLiteral("C"), QString(), d, e), 1);   // default answer
    QCOMPARE(t->operations(), (QStringList{"A", "B", "B", "C"}));
}

void TestBussinessMethod::throwingTransportIsAFailure()
{
    // The exception must not reach the caller; it becomes a negative code, with its message kept
    // in the error text.
    setServiceTransport(std::make_unique<ThrowingTransport>());
    QVariant d;
    QString e;
    QVERIFY(BussinessMethod(QStringLiteral("X"), QString(), d, e) < 0);
    QVERIFY2(e.contains(QStringLiteral("socket closed")), qPrintable(e));
}

// Return values: 1 for a record set, 0 for no data, -1 for data that can't be read. In the last
// two cases out must be null, even if it held a record set before.
void TestBussinessMethod::recordSetData()
{
    RecordSet::Ptr rs = RecordSet::create({FieldDef(QStringLiteral("L_ID"), FieldType::Integer)});
    rs->appendRow({7});
    RecordSet::Ptr out;
    QVERIFY(isRecordSetData(QVariant::fromValue(rs)));
    QCOMPARE(DataToRecordSet(QVariant::fromValue(rs), out), 1);
    // The same object comes back, not a copy, so a change made through one pointer is seen through
    // the other.
    QCOMPARE(out.get(), rs.get());
    QCOMPARE(DataToRecordSet(QVariant::fromValue(RecordSet::Ptr()), out), 0);
    QVERIFY(!out);
    QCOMPARE(DataToRecordSet(QVariant(), out), 0);
    QCOMPARE(DataToRecordSet(QVariant(writeRowsetXml(*rs)), out), 1);
    QVERIFY(out);
    QCOMPARE(out->value(0, 0), QVariant(7));
    // The UTF-8 bytes a network transport hands over.
    out.reset();
    QCOMPARE(DataToRecordSet(QVariant(writeRowsetXmlUtf8(*rs)), out), 1);
    QVERIFY(out);
    QCOMPARE(out->value(0, 0), QVariant(7));
    QString error;
    // Cutting nine bytes off the end leaves the document incomplete, which is an error with a
    // message, unlike the blank text below, which counts as no data.
    QCOMPARE(DataToRecordSet(QVariant(writeRowsetXmlUtf8(*rs).chopped(9)), out, &error), -1);
    QVERIFY(!out);
    QVERIFY(!error.isEmpty());
    QCOMPARE(DataToRecordSet(QVariant(QByteArray(" \n")), out), 0);
    QVERIFY(!out);
}

void TestBussinessMethod::xmlToRecordSet_data()
{
    QTest::addColumn<QString>("xml");
    RecordSet::Ptr rs = RecordSet::create({FieldDef(QStringLiteral("L_ID"), FieldType::Integer),
                                           FieldDef(QStringLiteral("ZQJC"), FieldType::String, 20)});
    rs->appendRow({1, QStringLiteral("国债")});
    const QString good = writeRowsetXml(*rs);
    QTest::newRow("empty") << QString();
    QTest::newRow("not xml") << QStringLiteral("hello");
    QTest::newRow("truncated") << good.left(good.size() / 2);
    QTest::newRow("truncated near end") << good.left(good.size() - 3);
    QTest::newRow("other document") << QStringLiteral("<Params a=\"1\"/>");
    // Ten NUL characters make a string that is not empty, so a plain emptiness test would not stop
    // it.
    QTest::newRow("nul bytes") << QString(QChar(0)).repeated(10);
}

void TestBussinessMethod::xmlToRecordSet()
{
    QFETCH(QString, xml);
    // Starts with a real record set, so the last check shows that a failure resets it. The result
    // may be 0 or negative, as the rows mix empty and damaged input.
    RecordSet::Ptr out = RecordSet::create({});
    QVERIFY(XmlToRecordSet(xml, out) <= 0);
    QVERIFY(!out);
}

void TestBussinessMethod::xmlToRecordSetGood()
{
    RecordSet::Ptr rs = RecordSet::create({FieldDef(QStringLiteral("L_ID"), FieldType::Integer),
                                           FieldDef(QStringLiteral("ZQJC"), FieldType::String, 20)});
    rs->appendRow({1, QStringLiteral("国债")});
    // The missing value must come back as null and not as an empty string, so the written XML has
    // to keep the two apart.
    rs->appendRow({2, QVariant()});
    RecordSet::Ptr out;
    QVERIFY(XmlToRecordSet(writeRowsetXml(*rs), out) > 0);
    QVERIFY(out);
    QCOMPARE(out->liveCount(), 2);
    QCOMPARE(out->value(0, 1), QVariant(QStringLiteral("国债")));
    QVERIFY(out->value(1, 1).isNull());
}

// Runs with a QCoreApplication only, so no display or platform plugin is needed.
QTEST_GUILESS_MAIN(TestBussinessMethod)
#include "tst_bussinessmethod.moc"
