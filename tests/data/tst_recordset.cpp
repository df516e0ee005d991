/*
 * Runs RecordSet through Qt Test: cells go in through appendRow, setValue or a RowWriter and are
 * read back through value(), the typed getters, compareCells, findRows and, for dates, a round
 * trip through rowset XML. Each test builds its own record set, so no state passes from one to
 * another. Rows are addressed by the id that appendRow or commit returns, counting up from 0, and
 * many expectations rest on those literal ids. Some tests search before they change rows, because
 * only an index that already exists can show whether the change kept it up to date.
 */
#include <QtTest>
#include "DayNumber.h"
#include "RecordSet.h"
#include "RowsetXml.h"
#include "TADODataSet.h"

#include <limits>

// The typed column storage: what goes in comes out the same through value() and through the
// typed getters, nulls stay apart from zero and empty, and rows written straight into the
// storage behave like appended ones.
namespace {
// One field of each type under test. The tests address these columns by literal position (0 for
// SmallInt up to 9 for Boolean), so a new type belongs at the end; inserting one earlier shifts
// every number used below.
QVector<FieldDef> everyType()
{
    // The closing 4 of the BCD field is its scale: a value given with fewer decimals is brought to
    // four, so 1.5 reads back as 1.5000.
    return {{"si", FieldType::SmallInt},   {"i", FieldType::Integer},    {"bi", FieldType::BigInt},
            {"f", FieldType::Float},       {"n", FieldType::BCD, 0, 18, 4}, {"d", FieldType::Date},
            {"t", FieldType::Time},        {"dt", FieldType::DateTime},  {"s", FieldType::String},
            {"b", FieldType::Boolean}};
}
} // namespace

// Qt Test runs each private slot as a test, and a slot named like another plus _data supplies that
// test's rows.
class TestRecordSet : public QObject
{
    Q_OBJECT
private slots:
    void typedGettersAgreeWithValue_data()
    {
        QTest::addColumn<int>("col");
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<QVariant>("expected");
        // Small integers are expected back as int variants, since the test compares the meta type
        // as well as the value.
        QTest::newRow("smallint min") << 0 << QVariant(-32768) << QVariant(-32768);
        QTest::newRow("smallint max text") << 0 << QVariant("32767") << QVariant(32767);
        QTest::newRow("int min") << 1 << QVariant(std::numeric_limits<int>::min()) << QVariant(std::numeric_limits<int>::min());
        QTest::newRow("bigint max") << 2 << QVariant(std::numeric_limits<qlonglong>::max())
                                    << QVariant(std::numeric_limits<qlonglong>::max());
        QTest::newRow("bigint min") << 2 << QVariant(std::numeric_limits<qlonglong>::min())
                                    << QVariant(std::numeric_limits<qlonglong>::min());
        QTest::newRow("float tiny") << 3 << QVariant(5e-324) << QVariant(5e-324);
        QTest::newRow("float max") << 3 << QVariant(-1.7976931348623157e308) << QVariant(-1.7976931348623157e308);
        // Decimal takes the unscaled number and the scale: -12.5 at scale 4 is -125000.
        QTest::newRow("bcd rescaled") << 4 << QVariant("-12.5") << QVariant::fromValue(Decimal(-125000, 4));
        QTest::newRow("date text") << 5 << QVariant("2024-06-28") << QVariant(QDate(2024, 6, 28));
        QTest::newRow("date first") << 5 << QVariant(QDate(100, 1, 1)) << QVariant(QDate(100, 1, 1));
        // Day zero is 30 December 1899, so this date has day number -1 and covers the negative
        // side.
        QTest::newRow("date before day 0") << 5 << QVariant("1899-12-29") << QVariant(QDate(1899, 12, 29));
        QTest::newRow("time ms") << 6 << QVariant("23:59:59.999") << QVariant(QTime(23, 59, 59, 999));
        // The date and time parts may be joined by a T, as here, or by a space, as in the next
        // row.
        QTest::newRow("datetime ms") << 7 << QVariant("2024-06-28T09:30:15.123")
                                     << QVariant(QDateTime(QDate(2024, 6, 28), QTime(9, 30, 15, 123), Qt::UTC));
        QTest::newRow("datetime last") << 7 << QVariant("9999-12-31 23:59:59.999")
                                       << QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
        QTest::newRow("datetime from date") << 7 << QVariant(QDate(2011, 11, 3))
                                            << QVariant(QDateTime(QDate(2011, 11, 3), QTime(0, 0), Qt::UTC));
        QTest::newRow("text chinese") << 8 << QVariant("稳健债券基金") << QVariant("稳健债券基金");
        // An empty text must come back as a value; the test's null check would fail if it were
        // stored as null.
        QTest::newRow("text empty") << 8 << QVariant("") << QVariant("");
        QTest::newRow("bool text") << 9 << QVariant("yes") << QVariant(true);
        QTest::newRow("bool false") << 9 << QVariant(false) << QVariant(false);
    }
    // Puts one value into an otherwise null row, then reads it both as a variant and through the
    // getter for the column's type. Checking every column's null flag also shows that the write
    // did not spill into a neighbour.
    void typedGettersAgreeWithValue()
    {
        QFETCH(int, col);
        QFETCH(QVariant, in);
        QFETCH(QVariant, expected);
        auto rs = RecordSet::create(everyType());
        QVariantList row(rs->fieldCount());
        row[col] = in;
        const int r = rs->appendRow(row);
        const QVariant v = rs->value(r, col);
        // The type is compared separately because the text comparison that follows cannot tell an
        // int from a bigint with the same digits.
        QCOMPARE(v.metaType(), expected.metaType());
        QCOMPARE(valueToText(v), valueToText(expected));
        QVERIFY(!rs->isNull(r, col));
        for (int c = 0; c < rs->fieldCount(); ++c)
            QCOMPARE(rs->isNull(r, c), c != col);
        switch (rs->field(col).type) {
        case FieldType::SmallInt:
        case FieldType::Integer:
        case FieldType::BigInt: QCOMPARE(rs->intValue(r, col), expected.toLongLong()); break;
        case FieldType::Float: QCOMPARE(rs->doubleValue(r, col), expected.toDouble()); break;
        case FieldType::BCD: QCOMPARE(rs->decimalValue(r, col).toString(), expected.value<Decimal>().toString()); break;
        case FieldType::Date:
            // A plain date has no time part, so its day number is whole; the cast makes both sides
            // double for QCOMPARE.
            QCOMPARE(rs->dayNumber(r, col), double(*DayNumber::fromDate(expected.toDate())));
            QCOMPARE(v.toDate(), expected.toDate());
            break;
        case FieldType::Time: QCOMPARE(rs->msecsValue(r, col), qint64(expected.toTime().msecsSinceStartOfDay())); break;
        case FieldType::DateTime: {
            const QDateTime e = expected.toDateTime();
            // Date, time and time spec are checked one by one, since comparing two QDateTime
            // values compares moments and would not show a wrong spec.
            QCOMPARE(v.toDateTime().date(), e.date());
            QCOMPARE(v.toDateTime().time(), e.time());
            QCOMPARE(v.toDateTime().timeSpec(), Qt::UTC);
            QCOMPARE(rs->dayNumber(r, col), *DayNumber::fromDateTime(QDateTime(e.date(), e.time(), Qt::UTC)));
            break;
        }
        case FieldType::String: QCOMPARE(rs->textValue(r, col).toString(), expected.toString()); break;
        case FieldType::Boolean: QCOMPARE(rs->boolValue(r, col), expected.toBool()); break;
        }
    }

    // Negative day numbers carry their time as a fraction going the other way (-1.25 is
    // 29 December 1899 06:00, after -1.0): the stored values still order by time.
    void dateTimesOrderAcrossDayZero()
    {
        auto rs = RecordSet::create({{"dt", FieldType::DateTime}});
        const int a = rs->appendRow({QDateTime(QDate(1899, 12, 29), QTime(0, 0))});
        const int b = rs->appendRow({QDateTime(QDate(1899, 12, 29), QTime(6, 0))});
        const int c = rs->appendRow({QDateTime(QDate(1899, 12, 30), QTime(12, 0))});
        // A row shorter than the field list is filled up with nulls, so an empty list gives an
        // all-null row.
        const int n = rs->appendRow({});
        QCOMPARE(rs->dayNumber(a, 0), -1.0);
        QCOMPARE(rs->dayNumber(b, 0), -1.25);
        QCOMPARE(rs->dayNumber(c, 0), 0.5);
        // Comparing the raw day numbers would put -1.25 before -1.0 and give 1 here; midnight has
        // to come before 06:00 of the same day.
        QCOMPARE(rs->compareCells(a, b, 0), -1);
        QCOMPARE(rs->compareCells(c, b, 0), 1);
        // Null sorts before any value, even one with a negative day number, and equals another
        // null.
        QCOMPARE(rs->compareCells(n, a, 0), -1);
        QCOMPARE(rs->compareCells(n, n, 0), 0);
        QCOMPARE(compareValues(rs->value(a, 0), rs->value(b, 0)), -1);
        // A local date-time and the stored UTC one with the same fields are the same value.
        QCOMPARE(compareValues(rs->value(b, 0), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::LocalTime)), 0);
    }

    // Equal texts share one copy, and a change or a null does not disturb the other cells.
    void textsInternedPerColumn()
    {
        auto rs = RecordSet::create({{"s", FieldType::String}, {"t", FieldType::String}});
        for (int i = 0; i < 1000; ++i)
            rs->appendRow({i % 2 ? "固定收益专户" : "稳健债券基金", QString::number(i)});
        // These compare the addresses of the characters, not the texts: rows 0 and 998 are both
        // even and hold the same text, so they must point at the same storage.
        QCOMPARE(rs->textValue(0, 0).utf16(), rs->textValue(998, 0).utf16());
        QVERIFY(rs->textValue(0, 0).utf16() != rs->textValue(1, 0).utf16());
        // The three edits hit cells whose text is shared with hundreds of others; changing the
        // shared copy in place would alter row 8 as well.
        rs->setValue(2, 0, "改");
        rs->setValue(4, 0, QVariant());
        rs->setValue(6, 0, "");
        QCOMPARE(rs->value(2, 0).toString(), QStringLiteral("改"));
        QVERIFY(rs->isNull(4, 0));
        QVERIFY(!rs->value(4, 0).isValid());
        QVERIFY(!rs->isNull(6, 0));
        QCOMPARE(rs->value(6, 0), QVariant(QString()));
        QCOMPARE(rs->value(8, 0).toString(), QStringLiteral("稳健债券基金"));
        QCOMPARE(rs->value(999, 1).toString(), QStringLiteral("999"));
        // 500 even rows started with this text, and rows 2, 4 and 6 have since lost it, which
        // leaves 497.
        QCOMPARE(rs->findRows({0}, {"稳健债券基金"}, false).size(), size_t(497));
        QCOMPARE(rs->compareCells(0, 1, 0), compareValues(rs->value(0, 0), rs->value(1, 0)));
        QCOMPARE(rs->compareCells(0, 1, 0), 1);
    }

    // A RowWriter destroyed without commit leaves no row, while commit has to do what appendRow
    // does: return the new id, emit rowAppended and enter the row in an index that already exists.
    void rowWriterCommitsOrLeavesNothing()
    {
        auto rs = RecordSet::create(everyType());
        rs->appendRow({1});
        QCOMPARE(rs->findRows({1}, {7}, false).size(), size_t(0));   // builds the index
        {
            RecordSet::RowWriter w(*rs);
            w.setInt(1, 7);
            w.setText(8, u"丢弃");
        }
        // The dropped writer used up no id, so the next commit gets 1.
        QCOMPARE(rs->rowCapacity(), 1);
        QCOMPARE(rs->liveCount(), 1);
        int appended = -1;
        QObject::connect(rs->notifier(), &RecordSetNotifier::rowAppended, [&](int id) { appended = id; });
        RecordSet::RowWriter w(*rs);
        w.setInt(0, -32768);
        w.setInt(1, 7);
        w.setInt(2, std::numeric_limits<qint64>::min());
        w.setDouble(3, 2.5);
        w.setDecimal(4, Decimal(15000, 4));
        // Dates are written as milliseconds from day zero, 86400000 to a day, so this is day
        // 45000.
        w.setMsecs(5, 45000LL * 86400000);
        // Milliseconds run straight through day zero, unlike day numbers: this is -64800000, or
        // -0.75 of a day, and reads back below as day number -1.25.
        w.setMsecs(7, -86400000LL + 21600000);   // 29 December 1899 06:00
        w.setText(8, u"留下");
        w.setBool(9, true);
        const int r = w.commit();
        QCOMPARE(r, 1);
        QCOMPARE(appended, 1);
        QCOMPARE(rs->liveCount(), 2);
        QCOMPARE(rs->findRows({1}, {7}, false), std::vector<int>{1});
        QCOMPARE(rs->value(r, 0), QVariant(-32768));
        QCOMPARE(rs->value(r, 2), QVariant(std::numeric_limits<qlonglong>::min()));
        QCOMPARE(rs->value(r, 4).value<Decimal>().toString(), QStringLiteral("1.5000"));
        QCOMPARE(rs->value(r, 5), QVariant(DayNumber::epoch().addDays(45000)));
        // Column 6 was never set on the writer, so it is committed as null.
        QVERIFY(rs->isNull(r, 6));
        QCOMPARE(rs->dayNumber(r, 7), -1.25);
        QCOMPARE(rs->value(r, 8).toString(), QStringLiteral("留下"));
        QCOMPARE(rs->value(r, 9), QVariant(true));
    }

    // Rows reserved ahead are null in every column until written, whichever way they are
    // appended, and a writer dropped on a reserved row leaves it as if never reserved.
    void reservedRowsStayNullUntilWritten()
    {
        auto rs = RecordSet::create(everyType());
        rs->appendRow({1, 2});
        rs->reserve(4);
        // rowCapacity counts the row ids handed out, not the space reserved, so reserving does not
        // change it.
        QCOMPARE(rs->rowCapacity(), 1);
        QCOMPARE(rs->value(0, 1), QVariant(2));
        {
            RecordSet::RowWriter dropped(*rs);
            // Every column gets a value before the writer is dropped, so anything left behind
            // would show up as a non-null cell in the next row, which sets column 1 alone.
            for (int col : {0, 1, 2})
                dropped.setInt(col, 9);
            dropped.setDouble(3, 9.5);
            dropped.setDecimal(4, Decimal(90000, 4));
            dropped.setMsecs(5, 86400000);
            dropped.setMsecs(6, 1000);
            dropped.setMsecs(7, 86400000);
            dropped.setText(8, u"丢弃");
            dropped.setBool(9, true);
        }
        QCOMPARE(rs->rowCapacity(), 1);
        RecordSet::RowWriter writer(*rs);
        writer.setInt(1, 5);
        QCOMPARE(writer.commit(), 1);
        QCOMPARE(rs->appendRow({7}), 2);
        rs->reserve(6);
        RecordSet::RowWriter later(*rs);
        later.setText(8, u"后");
        QCOMPARE(later.commit(), 3);
        QCOMPARE(rs->rowCapacity(), 4);
        QCOMPARE(rs->liveCount(), 4);
        // The columns each row was given, indexed by row id. The loop starts at row 1, so the
        // entry for row 0 just keeps the positions aligned.
        const std::vector<std::vector<int>> written{{0, 1}, {1}, {0}, {8}};
        for (int row = 1; row < 4; ++row)
            for (int col = 0; col < rs->fieldCount(); ++col) {
                const bool set = std::count(written[size_t(row)].begin(), written[size_t(row)].end(), col) > 0;
                QVERIFY2(rs->isNull(row, col) != set, qPrintable(QStringLiteral("row %1 field %2").arg(row).arg(col)));
            }
        QCOMPARE(rs->value(1, 1), QVariant(5));
        QCOMPARE(rs->value(2, 0), QVariant(7));
        QCOMPARE(rs->value(3, 8).toString(), QStringLiteral("后"));
    }

    // setLastText gives the text the column took last, by a writer, appendRow or setValue.
    void lastTextIsTheOneGivenLast()
    {
        auto rs = RecordSet::create(everyType());
        // Commits a row with only the text column set and returns its id. A null QString asks for
        // setLastText; an empty but non-null one would still go to setText.
        const auto write = [&](const QString &text) {
            RecordSet::RowWriter writer(*rs);
            if (text.isNull())
                writer.setLastText(8);
            else
                writer.setText(8, text);
            return writer.commit();
        };
        write(QStringLiteral("甲"));
        QCOMPARE(rs->value(write(QString()), 8).toString(), QStringLiteral("甲"));
        write(QStringLiteral("乙"));
        QCOMPARE(rs->value(write(QString()), 8).toString(), QStringLiteral("乙"));
        // Changing an old row counts too: what matters is when the text was given, not which row
        // is newest.
        rs->setValue(0, 8, QStringLiteral("丙"));
        QCOMPARE(rs->value(write(QString()), 8).toString(), QStringLiteral("丙"));
        // 甲 is already known to the column from the first row. Tracking the newest distinct text
        // instead of the last one given would yield 丙 in the next row.
        rs->appendRow({QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                       QVariant(), QStringLiteral("甲")});
        QCOMPARE(rs->value(write(QString()), 8).toString(), QStringLiteral("甲"));
        // Rows written with setLastText keep the text they took then; later texts do not change
        // them.
        QCOMPARE(rs->value(1, 8).toString(), QStringLiteral("甲"));
        QCOMPARE(rs->value(0, 8).toString(), QStringLiteral("丙"));
    }

    // Dates enter only in the years the rowset format writes and reads back (1 to 9999): by
    // appendRow, setValue and a data set's field alike. What enters comes back from the text.
    void datesTheRowsetReadsBack_data()
    {
        QTest::addColumn<int>("col");   // 0 Date, 1 DateTime
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("taken");
        QTest::newRow("first day") << 0 << QVariant(QDate(1, 1, 1)) << true;
        QTest::newRow("last day") << 0 << QVariant(QDate(9999, 12, 31)) << true;
        QTest::newRow("first moment") << 1 << QVariant(QDateTime(QDate(1, 1, 1), QTime(0, 0), Qt::UTC)) << true;
        QTest::newRow("last moment") << 1 << QVariant(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC))
                                     << true;
        QTest::newRow("year 10000") << 0 << QVariant(QDate(10000, 1, 1)) << false;
        // QDate has no year 0, so this is the day just before 1 January of year 1.
        QTest::newRow("year -1") << 0 << QVariant(QDate(-1, 12, 31)) << false;
        QTest::newRow("date-time in year 10000") << 1 << QVariant(QDateTime(QDate(10000, 1, 1), QTime(0, 0), Qt::UTC))
                                                 << false;
        // One hour before year 1 in local time. Converting to UTC in a zone behind it could move
        // the value into year 1, so it has to be refused by its own date fields.
        QTest::newRow("local date-time in year -1") << 1 << QVariant(QDateTime(QDate(-1, 12, 31), QTime(23, 0)))
                                                    << false;
        // Here and in the next row the value is of the other type than the column, so the year
        // limit must hold across the conversion too.
        QTest::newRow("date of year 10000 into a date-time") << 1 << QVariant(QDate(10000, 1, 1)) << false;
        QTest::newRow("date-time of year -1 into a date") << 0 << QVariant(QDateTime(QDate(-1, 1, 1), QTime(0, 0), Qt::UTC))
                                                          << false;
    }
    void datesTheRowsetReadsBack()
    {
        QFETCH(int, col);
        QFETCH(QVariant, value);
        QFETCH(bool, taken);
        const QVector<FieldDef> fields{{"d", FieldType::Date}, {"dt", FieldType::DateTime}};
        const QDate day(2024, 6, 28);
        const QVariantList before{day, QDateTime(day, QTime(9, 30), Qt::UTC)};

        auto rs = RecordSet::create(fields);
        rs->appendRow(before);
        QVariantList row{QVariant(), QVariant()};
        row[col] = value;
        if (taken) {
            rs->appendRow(row);
        } else {
            // The same value is tried through all three ways in, each of which must throw; the
            // checks after the branch then confirm that no row was added and row 0 is unchanged.
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rs->appendRow(row));
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, rs->setValue(0, col, value));
            TADODataSet ds;
            ds.setRecordset(rs);
            QVERIFY_THROWS_EXCEPTION(std::invalid_argument, ds.FieldByName(fields[col].name)->setValue(value));
        }
        QCOMPARE(rs->liveCount(), taken ? 2 : 1);
        QCOMPARE(rs->value(0, col), before[col]);   // a refused value changes nothing

        RecordSet::Ptr back;
        QString error;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back, &error), 1);
        QCOMPARE(error, QString());
        QCOMPARE(back->liveCount(), rs->liveCount());
        // Nothing was deleted, so the ids run without gaps and match on both sides. Null cells are
        // compared as well, since two nulls compare equal.
        for (int r = 0; r < rs->rowCapacity(); ++r)
            for (int c = 0; c < 2; ++c)
                QCOMPARE(compareValues(back->value(r, c), rs->value(r, c)), 0);
        if (taken)
            QCOMPARE(valueToText(back->value(1, col)), valueToText(value));
    }

    // Deleting many rows at once also drops them from a whole-number index.
    void deleteRowsLeavesNoDeletedRowInIndexes()
    {
        auto rs = RecordSet::create({{"i", FieldType::Integer}, {"s", FieldType::String}});
        // Even rows are null; odd rows 1, 3, 5, 7 and 9 get 1, 0, 2, 1 and 0. The value 0 keeps
        // null and zero apart in the index.
        for (int i = 0; i < 10; ++i)
            rs->appendRow({i % 2 ? QVariant(i % 3) : QVariant(), "x"});
        // These three searches come before the deletion so that both columns are already indexed
        // when the rows go.
        QCOMPARE(rs->findRows({0}, {1}, false), (std::vector<int>{1, 7}));
        QCOMPARE(rs->findRows({0}, {QVariant()}, false).size(), size_t(5));
        QCOMPARE(rs->findRows({1}, {"x"}, false).size(), size_t(10));
        // Takes out one row holding 1 (row 1) and two null rows (0 and 2), so both the value
        // entries and the null entries must shrink.
        rs->deleteRows({0, 1, 2});
        QCOMPARE(rs->findRows({0}, {1}, false), std::vector<int>{7});
        QCOMPARE(rs->findRows({0}, {QVariant()}, false), (std::vector<int>{4, 6, 8}));
        QCOMPARE(rs->findRows({1}, {"x"}, false).size(), size_t(7));
    }
};

// The guiless main creates a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestRecordSet)
#include "tst_recordset.moc"
