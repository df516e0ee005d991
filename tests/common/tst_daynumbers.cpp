// One table of day numbers through every library that reads or writes them: the day-number
// module and qyDate, a record set's date fields, both date pickers, the Excel reader and the
// DBF reader. The expected date-times are written out here, not computed.
#include "BiffBuilder.h"
#include "Biff8Reader.h"
#include "DayNumber.h"
#include "RecordSet.h"
#include "TADODataSet.h"
#include "TDateTimePicker.h"
#include "TQyDBF.h"
#include "TqyfDateTimePicker.h"
#include "qyDate.h"

#include <QtEndian>
#include <QtTest>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace {

QByteArray le32(qint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    return QByteArray(b, 4);
}

// A Visual FoxPro table of one record: a date-time field T (Julian day, milliseconds) and a
// date field D (yyyyMMdd).
QByteArray foxProTable(qint32 julianDay, qint32 ms, const QByteArray &dateText)
{
    const int headerLen = 32 + 2 * 32 + 1 + 263;
    QByteArray h(32, '\0');
    h[0] = char(0x30);
    h[4] = 1;
    qToLittleEndian(quint16(headerLen), h.data() + 8);
    qToLittleEndian(quint16(1 + 8 + 8), h.data() + 10);
    auto field = [](char name, char type, int offset) {
        QByteArray d(32, '\0');
        d[0] = name;
        d[11] = type;
        qToLittleEndian(quint32(offset), d.data() + 12);
        d[16] = 8;
        return d;
    };
    h += field('T', 'T', 1) + field('D', 'D', 9) + '\x0D' + QByteArray(263, '\0');
    return h + ' ' + le32(julianDay) + le32(ms) + dateText.leftJustified(8, ' ', true) + '\x1A';
}

QString dateTimeText(const QDateTime &dt)
{
    return dt.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

} // namespace

class TestDayNumbers : public QObject
{
    Q_OBJECT
private slots:
    void crossLibraries_data();
    void crossLibraries();
};

void TestDayNumbers::crossLibraries_data()
{
    QTest::addColumn<double>("value");
    // Invalid: the value is refused.
    QTest::addColumn<QDateTime>("expected");
    // For a refused value that names a day outside the range: that day (for the DBF tables).
    QTest::addColumn<QDate>("outside");

    const double inf = std::numeric_limits<double>::infinity();
    QTest::newRow("-1.25") << -1.25 << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << QDate();
    QTest::newRow("-0.5") << -0.5 << QDateTime(QDate(1899, 12, 30), QTime(12, 0)) << QDate();
    QTest::newRow("0") << 0.0 << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << QDate();
    QTest::newRow("0.75") << 0.75 << QDateTime(QDate(1899, 12, 30), QTime(18, 0)) << QDate();
    QTest::newRow("last moment") << 2958465.999988 << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 58, 963)) << QDate();
    QTest::newRow("first day") << -657434.0 << QDateTime(QDate(100, 1, 1), QTime(0, 0)) << QDate();
    QTest::newRow("NaN") << qQNaN() << QDateTime() << QDate();
    QTest::newRow("infinity") << inf << QDateTime() << QDate();
    QTest::newRow("minus infinity") << -inf << QDateTime() << QDate();
    QTest::newRow("year 10000") << 2958466.0 << QDateTime() << QDate(10000, 1, 1);
    QTest::newRow("year 99") << -657435.0 << QDateTime() << QDate(99, 12, 31);
    QTest::newRow("far out") << 1e12 << QDateTime() << QDate();
}

void TestDayNumbers::crossLibraries()
{
    QFETCH(double, value);
    QFETCH(QDateTime, expected);
    QFETCH(QDate, outside);
    const bool valid = expected.isValid();

    // The module itself, and back.
    const std::optional<QDateTime> dt = DayNumber::toDateTime(value);
    QCOMPARE(dt.has_value(), valid);
    if (valid) {
        QCOMPARE(*dt, expected);
        const std::optional<double> back = DayNumber::fromDateTime(expected);
        QVERIFY(back);
        QCOMPARE(DayNumber::toDateTime(*back).value_or(QDateTime()), expected);
        QCOMPARE(DayNumber::fromDate(expected.date()).value_or(-1), qint64(std::trunc(*back)));
    }
    if (outside.isValid()) {
        QVERIFY(!DayNumber::fromDate(outside));
        QVERIFY(!DayNumber::fromDateTime(QDateTime(outside, QTime(12, 0))));
    }

    // qyDate: the same, invalid when refused.
    QCOMPARE(dayValueToDateTime(value), expected);
    if (valid)
        QCOMPARE(dayValueToDateTime(dateTimeToDayValue(expected)), expected);

    // A record set's date-time field set from the number; a float field read as a date.
    auto rs = RecordSet::create({FieldDef(QStringLiteral("D"), FieldType::DateTime),
                                 FieldDef(QStringLiteral("F"), FieldType::Float)});
    const int row = rs->appendRow();
    if (valid) {
        rs->setValue(row, 0, value);
        QCOMPARE(rs->value(row, 0).toDateTime(), expected);
        rs->setValue(row, 1, value);
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.First();
        QCOMPARE(ds.FieldByName(u"F")->AsDateTime(), expected);
        QCOMPARE(dayValueToDateTime(ds.FieldByName(u"D")->AsFloat()), expected);
    } else {
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rs->setValue(row, 0, value));
        QVERIFY(rs->value(row, 0).isNull());
    }

    // The plain picker (showing the time too): a refused value leaves its date alone.
    const QDateTime before(QDate(2011, 11, 3), QTime(9, 30));
    TDateTimePicker picker;
    picker.setKind(dtkTime);
    picker.setDateTime(before);
    picker.setDayValue(value);
    QCOMPARE(picker.DateTime(), valid ? expected : before);
    if (valid)
        QCOMPARE(dayValueToDateTime(picker.DayValue()), expected);

    // The suite's picker: a day number sets it; a refused one leaves it without a date.
    TqyfDateTimePicker qyf;
    qyf.setKind(dtkTime);
    qyf.setValue(before);
    qyf.setValue(value);
    QCOMPARE(qyf.Value().toDateTime(), expected);
    QCOMPARE(qyf.IsNull(), !valid);
    // Showing dates only, the day of the value.
    TqyfDateTimePicker dateOnly;
    dateOnly.setValue(value);
    QCOMPARE(dateOnly.Date(), expected.date());

    // The Excel reader: a number with a date-and-time format. Workbook serials are never
    // negative, so those and the refused values come as numbers; times are to the second.
    using namespace biff;
    const QByteArray globals = format(164, QStringLiteral("yyyy-mm-dd hh:mm:ss")) + xf(164);
    Biff8Reader::Table table;
    QString error;
    QVERIFY2(Biff8Reader::read(workbook(globals, {{QStringLiteral("Sheet1"), number(0, 0, value, 16)}}),
                               ExcelArea(), table, error), qPrintable(error));
    const QString cell = table.rows.value(0).value(0);
    if (valid && value >= 0)
        QCOMPARE(cell, dateTimeText(expected.addMSecs(500)));
    else
        QCOMPARE(cell, Biff8Reader::numberText(value));

    // The DBF reader: a FoxPro date-time (to the second) and a dBASE date of that moment;
    // a day outside the range is refused (date-time empty, the date text as it stands).
    const QDateTime stored = valid ? expected : QDateTime(outside, QTime(0, 0));
    if (stored.date().isValid()) {
        // A year past 9999 has no dBASE date text: the date field is left blank then.
        QByteArray dateText = stored.date().toString(QStringLiteral("yyyyMMdd")).toLatin1();
        if (dateText.size() != 8)
            dateText.clear();
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(foxProTable(qint32(stored.date().toJulianDay()),
                                          stored.time().msecsSinceStartOfDay(), dateText)), 2);
        QCOMPARE(dbf.FieldByName(QStringLiteral("T")), valid ? dateTimeText(expected) : QString());
        QCOMPARE(dbf.FieldByName(QStringLiteral("D")),
                 valid ? expected.date().toString(QStringLiteral("yyyy-MM-dd")) : QString::fromLatin1(dateText));
    }
}

QTEST_MAIN(TestDayNumbers)
#include "tst_daynumbers.moc"
