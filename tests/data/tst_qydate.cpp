/*
 * Checks conversions between dates, text and day numbers counted from 30 December 1899. The larger
 * cases are tables: each _data slot fills rows, and Qt Test runs the slot of the same name once
 * per row. Number rows are checked in both directions, so a new row has to be exactly reversible.
 */
#include "qyDate.h"
#include <QtTest>

class TestQyDate : public QObject
{
    Q_OBJECT
private slots:
    void dateToStr();
    void strToDateTime_data();
    void strToDateTime();
    void dayNumbers_data();
    void dayNumbers();
    void dayValues_data();
    void dayValues();
    void cancelMarkerIsStable();
};

void TestQyDate::dateToStr()
{
    QCOMPARE(qyDateToStr(QDate(2011, 11, 3)), QStringLiteral("2011-11-03"));
    QCOMPARE(qyDateToStr(QDateTime(QDate(2024, 2, 29), QTime(15, 0))), QStringLiteral("2024-02-29"));
    QCOMPARE(qyDateToStr(QDate()), QString());
}

void TestQyDate::strToDateTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    // Has to equal the fallback that strToDateTime() builds for itself; change both together.
    const QDateTime def(QDate(2000, 1, 1), QTime(12, 0));
    QTest::newRow("dashed") << "2011-11-03" << QDateTime(QDate(2011, 11, 3), QTime(0, 0));
    QTest::newRow("compact") << "19990101" << QDateTime(QDate(1999, 1, 1), QTime(0, 0));
    QTest::newRow("with time") << "2011-11-03 15:04:05" << QDateTime(QDate(2011, 11, 3), QTime(15, 4, 5));
    QTest::newRow("blanks around") << " 2011-11-03 " << QDateTime(QDate(2011, 11, 3), QTime(0, 0));
    QTest::newRow("empty") << "" << def;
    // A well-formed text with an impossible day gives the fallback; it does not roll over to 1 or
    // 2 March.
    QTest::newRow("no such day") << "2011-02-30" << def;
    QTest::newRow("no such compact day") << "20111301" << def;
    QTest::newRow("one-digit month") << "2011-1-03" << def;
    QTest::newRow("slashes") << "2011/11/03" << def;
    // An invalid or incomplete time rejects the whole text, so the valid date in front of it is
    // not kept.
    QTest::newRow("bad time") << "2011-11-03 25:00:00" << def;
    QTest::newRow("minutes only") << "2011-11-03 15:04" << def;
    QTest::newRow("trailing text") << "2011-11-03x" << def;
    QTest::newRow("seven digits") << "2011110" << def;
}

void TestQyDate::strToDateTime()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QCOMPARE(qyStrToDateTime(text, QDateTime(QDate(2000, 1, 1), QTime(12, 0))), expected);
}

void TestQyDate::dayNumbers_data()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<int>("day");
    QTest::newRow("day zero") << QDate(1899, 12, 30) << 0;
    QTest::newRow("day one") << QDate(1899, 12, 31) << 1;
    QTest::newRow("before") << QDate(1899, 12, 29) << -1;
    QTest::newRow("3 Nov 2011") << QDate(2011, 11, 3) << 40850;
    QTest::newRow("1 Jan 1999") << QDate(1999, 1, 1) << 36161;
    // 1 January 1900 is day 2, January adds 31 and February 28, which gives 61. There is no 29
    // February 1900 in this count.
    QTest::newRow("1 Mar 1900") << QDate(1900, 3, 1) << 61;
}

void TestQyDate::dayNumbers()
{
    QFETCH(QDate, date);
    QFETCH(int, day);
    QCOMPARE(dateToDayNumber(date), day);
    QCOMPARE(dayNumberToDate(day), date);
}

void TestQyDate::dayValues_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<double>("value");
    QTest::newRow("zero") << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << 0.0;
    QTest::newRow("noon") << QDateTime(QDate(2011, 11, 3), QTime(12, 0)) << 40850.5;
    // The whole part picks the day and the size of the fraction runs forward from its midnight: -1
    // is 29 December and .25 is 06:00. Subtracting a quarter day from day -1 would land on 28
    // December 18:00.
    QTest::newRow("six before zero") << QDateTime(QDate(1899, 12, 29), QTime(6, 0)) << -1.25;
    QTest::newRow("quarter past day zero") << QDateTime(QDate(1899, 12, 30), QTime(6, 0)) << 0.25;
}

void TestQyDate::dayValues()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(double, value);
    QCOMPARE(dateTimeToDayValue(dateTime), value);
    QCOMPARE(dayValueToDateTime(value), dateTime);
}

void TestQyDate::cancelMarkerIsStable()
{
    // The cancel marker is compared exactly between two readings.
    QCOMPARE(qyStrToDateTime(QStringLiteral("19990101")), qyStrToDateTime(QStringLiteral("19990101"), 0));
    QCOMPARE(qyStrToDateTime(QString()), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
    // This value is about 9 microseconds short of midnight, so it must round up into the next day.
    QCOMPARE(dayValueToDateTime(0.9999999999), QDateTime(QDate(1899, 12, 31), QTime(0, 0)));
    // Refused, not day 0 in disguise.
    QVERIFY(!dayValueToDateTime(qQNaN()).isValid());
}

QTEST_GUILESS_MAIN(TestQyDate)
#include "tst_qydate.moc"
