/*
 * Checks that a record set written as rowset XML reads back with the same fields and values, and
 * that bad input is refused. Two helpers build record sets and a third reports the first cell in
 * which two sets differ; the tests write, read and compare with them, or feed hand-written XML to
 * the reader. The reader has a QString entry and a UTF-8 bytes entry, and many tests run the same
 * text through both and expect one answer. Its result is 1 for a record set, 0 for blank text and
 * -1 for refused text. Each test makes its own sets and shares no state, so the order they run in
 * does not matter.
 */
#include <QtTest>
#include "RowsetXml.h"

#include <cmath>
#include <limits>

namespace {
// The record set tests/data/data/rowset-every-type.xml was written from: the largest and
// smallest value of each type, a row of nulls, Chinese text, empty texts, milliseconds.
RecordSet::Ptr extremes()
{
    // Field order, names and sizes are tied to the stored file, since a test compares the written
    // text with it byte for byte. Tests also address columns by number, such as 7 for T_TIME, 8
    // for D_TS and 12 for the last one. N_ANY has neither precision nor scale, so its cells keep
    // the digits they were given.
    auto rs = RecordSet::create({{"L_SMALL", FieldType::SmallInt}, {"L_ID", FieldType::Integer},
                                 {"L_BIG", FieldType::BigInt}, {"F_RATE", FieldType::Float},
                                 {"N_JE", FieldType::BCD, 0, 18, 4}, {"N_ANY", FieldType::BCD},
                                 {"D_DATE", FieldType::Date}, {"T_TIME", FieldType::Time},
                                 {"D_TS", FieldType::DateTime}, {"VC_NAME", FieldType::String, 200},
                                 {"B_FLAG", FieldType::Boolean}, {"金额(元)", FieldType::BCD, 0, 18, 2},
                                 {"证券简称", FieldType::String, 40}});
    using L = std::numeric_limits<qlonglong>;
    using I = std::numeric_limits<int>;
    // The text holds what an attribute value has to escape: markup characters, both quotes, and a
    // newline, tab and carriage return, which an XML parser would otherwise normalise to blanks.
    // The last cell uses full-width digits, which have to stay as they are.
    rs->appendRow({32767, I::max(), L::max(), std::numeric_limits<double>::max(), "99999999999999.9999",
                   "999999999999999999", QDate(9999, 12, 31), QTime(23, 59, 59, 999),
                   QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
                   QStringLiteral("稳健债券基金 & <\"引号\"> 'x'\n第二行\t制表\r回车"), true, "9999999999999999.99",
                   QStringLiteral("国债２４０１")});
    // QString("") is empty but not null, so these cells test that an empty text stays distinct
    // from the null cells of the next row.
    rs->appendRow({-32768, I::min(), L::min(), -std::numeric_limits<double>::max(), "-99999999999999.9999",
                   "-0.000000000000000001", QDate(100, 1, 1), QTime(0, 0, 0), QDateTime(QDate(100, 1, 1), QTime(0, 0)),
                   QString(""), false, "-9999999999999999.99", QString("")});
    rs->appendRow({});
    // Values next to zero, where a sign or a small fraction is easily lost. The date-time is half
    // a second past six in the morning on the day before day 0, so its day number is negative
    // while its clock time still runs forward. The emoji needs a surrogate pair in UTF-16 and four
    // bytes in UTF-8.
    rs->appendRow({0, 0, 0, std::numeric_limits<double>::denorm_min(), "0.0001", "-12.5", QDate(1899, 12, 30),
                   QTime(9, 30, 15, 7), QDateTime(QDate(1899, 12, 29), QTime(6, 0, 0, 500)), QString(""), QVariant(),
                   "0", QStringLiteral("😀 emoji and 中文")});
    // Nulls are mixed with values within one row here, and the blanks around the text have to
    // survive.
    rs->appendRow({-1, 1, -1, -1.5e-7, QVariant(), "1.5", QDate(2024, 2, 29), QVariant(),
                   QDateTime(QDate(2024, 6, 28), QTime(9, 0)), QStringLiteral("  spaced  "), true, QVariant(),
                   QVariant()});
    return rs;
}

// Same fields and, cell by cell, the same value of the same type (a decimal with its scale,
// a double to the bit).
QString differences(const RecordSet &a, const RecordSet &b)
{
    // The shape is compared first, so that the column and row numbers of a can be used on b below.
    // Live rows are counted here but the loop runs over row capacity, so the helper expects sets
    // without deleted rows.
    if (a.fieldCount() != b.fieldCount() || a.liveCount() != b.liveCount())
        return QStringLiteral("shape %1x%2 vs %3x%4").arg(a.fieldCount()).arg(a.liveCount()).arg(b.fieldCount()).arg(b.liveCount());
    for (int c = 0; c < a.fieldCount(); ++c) {
        const FieldDef &f = a.field(c), &g = b.field(c);
        // The message gives the two names, so a difference in type or scale alone shows the same
        // name twice.
        if (f.name != g.name || f.type != g.type || f.scale != g.scale)
            return QStringLiteral("field %1: %2 vs %3").arg(c).arg(f.name, g.name);
        for (int r = 0; r < a.rowCapacity(); ++r) {
            const QVariant x = a.value(r, c), y = b.value(r, c);
            // Nullness and the stored type are checked next to the value, so a null does not pass
            // for an empty text, nor a date for a date-time at midnight.
            bool same = x.isNull() == y.isNull() && x.metaType() == y.metaType() && compareValues(x, y) == 0;
            // Equal decimals may differ in scale, as 1.5 and 1.5000 do. Their text shows the
            // scale, so comparing it catches a scale lost on the way.
            if (same && f.type == FieldType::BCD && !x.isNull())
                same = x.value<Decimal>().toString() == y.value<Decimal>().toString();
            // Minus zero equals zero in a floating-point comparison, so the sign bit is compared
            // separately.
            if (same && f.type == FieldType::Float && !x.isNull())
                same = std::signbit(x.toDouble()) == std::signbit(y.toDouble());
            if (!same)
                return QStringLiteral("row %1 field %2: %3 vs %4").arg(r).arg(f.name, valueToText(x), valueToText(y));
        }
    }
    // An empty string means no difference. Callers compare the result with QString(), so a failing
    // test prints the text of the first difference.
    return {};
}
RecordSet::Ptr everyType()
{
    // Column numbers are used by the round-trip test: 2 is L_BIG, 4 is N_JE with scale 4, and 8 is
    // VC_NAME. The last name contains a blank, which an XML attribute name cannot, so the field
    // name has to travel some other way.
    auto rs = RecordSet::create({{"L_SMALL", FieldType::SmallInt}, {"L_ID", FieldType::Integer},
                                 {"L_BIG", FieldType::BigInt}, {"F_RATE", FieldType::Float},
                                 {"N_JE", FieldType::BCD, 0, 18, 4}, {"D_DATE", FieldType::Date},
                                 {"T_TIME", FieldType::Time}, {"D_TS", FieldType::DateTime},
                                 {"VC_NAME", FieldType::String, 100}, {"B_FLAG", FieldType::Boolean},
                                 {"带空格 的名字", FieldType::String}});
    // 9007199254740993 is 2^53 + 1, the first whole number a double cannot hold. Read through a
    // double it would come back as 9007199254740992.
    rs->appendRow({-32768, 2147483647, qlonglong(9007199254740993LL), 0.1, "12345678901234.5678",
                   QDate(2011, 11, 3), QTime(23, 59, 58), QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9)),
                   QStringLiteral("浦发 & <\"债券\"> 'x'\n第二行\t制表"), true, "v"});
    rs->appendRow({});   // all null
    // In -0.0001 the whole part is zero, so the sign would be lost if it were taken from the whole
    // part alone. The empty text in column 8 is what the round-trip test later checks for not
    // being null.
    rs->appendRow({0, 0, 0, -1.5e-7, "-0.0001", QDate(1899, 12, 30), QTime(0, 0), QDateTime(QDate(2000, 1, 1), QTime(0, 0, 0, 123)),
                   QString(""), false, QVariant()});
    return rs;
}
} // namespace

// QtTest runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it fills the table for the slot of the same name, which then runs once per table row and picks
// up its columns with QFETCH by name and type.
class TestRowsetXml : public QObject
{
    Q_OBJECT
private slots:
    void roundTripEveryType()
    {
        auto rs = everyType();
        // The doomed row is appended last, so the three rows before it keep their numbers and can
        // be compared by the same index after reading.
        rs->deleteRow(rs->appendRow({1}));   // deleted rows are not written
        const QString xml = writeRowsetXml(*rs);
        RecordSet::Ptr back;
        QString err;
        // The result is compared before the pointer is touched, because a refused text leaves back
        // null.
        QCOMPARE(readRowsetXml(xml, back, &err), 1);
        QVERIFY2(back, qPrintable(err));
        QCOMPARE(back->fieldCount(), rs->fieldCount());
        QCOMPARE(back->liveCount(), 3);
        for (int c = 0; c < rs->fieldCount(); ++c) {
            QCOMPARE(back->field(c).name, rs->field(c).name);
            QCOMPARE(int(back->field(c).type), int(rs->field(c).type));
        }
        // The scale has to come back with the schema, not merely be visible in the values.
        QCOMPARE(back->field(4).scale, 4);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < rs->fieldCount(); ++c) {
                const QVariant &a = rs->value(r, c), &b = back->value(r, c);
                // compareValues is paired with a null check, so the test does not depend on how a
                // comparison ranks a null against an empty text.
                QVERIFY2(compareValues(a, b) == 0 && a.isNull() == b.isNull(),
                         qPrintable(QStringLiteral("row %1 col %2: %3 vs %4").arg(r).arg(c).arg(valueToText(a), valueToText(b))));
            }
        // The empty string is a value, not a null.
        QVERIFY(!back->value(2, 8).isNull());
        // These two repeat cells already compared above, this time against literals, so a fault
        // shared by the stored value and compareValues would still show.
        QCOMPARE(back->value(0, 4).value<Decimal>().toString(), QStringLiteral("12345678901234.5678"));
        QCOMPARE(back->value(0, 2).toLongLong(), 9007199254740993LL);
    }

    // The text the writer wrote before the reader and writer were rewritten reads back to the
    // record set it came from, through both entries; what the writer writes now is the same
    // text and reads back the same.
    void earlierTextReadsBackIdentically()
    {
        // QFINDTESTDATA gives an empty path when the file is not found, and the open below then
        // fails the test.
        QFile f(QFINDTESTDATA("data/rowset-every-type.xml"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The file is opened without the Text flag, so line endings are not translated and the
        // bytes can be compared exactly further down.
        const QByteArray before = f.readAll();
        const RecordSet::Ptr expected = extremes();
        RecordSet::Ptr fromBytes, fromText, again;
        QString err;
        QCOMPARE(readRowsetXml(QByteArrayView(before), fromBytes, &err), 1);
        QCOMPARE(differences(*expected, *fromBytes), QString());
        QCOMPARE(readRowsetXml(QString::fromUtf8(before), fromText, &err), 1);
        QCOMPARE(differences(*expected, *fromText), QString());
        // Writing starts from the set that was read, not from the expected one, so it also shows
        // that reading lost nothing the writer needs.
        const QByteArray now = writeRowsetXmlUtf8(*fromBytes);
        QCOMPARE(readRowsetXml(QByteArrayView(now), again, &err), 1);
        QCOMPARE(differences(*expected, *again), QString());
        // Changing the writer's layout, quoting or attribute order breaks this comparison even
        // when the new text would read back correctly.
        QCOMPARE(now, before);
        QCOMPARE(writeRowsetXml(*expected), QString::fromUtf8(before));
        QCOMPARE(fromBytes->value(0, 12).toString(), QStringLiteral("国债２４０１"));
        QCOMPARE(fromBytes->value(3, 7).toTime(), QTime(9, 30, 15, 7));
        // The day before day 0 is -1. Six hours are 0.25 of a day and 500 ms are 0.5/86400, and
        // below zero the time is counted away from zero, so both are subtracted: -1.25 -
        // 0.5/86400. QCOMPARE compares doubles with a small relative tolerance.
        QCOMPARE(fromBytes->dayNumber(3, 8), -1.25 - 0.5 / 86400);
    }

    // Bytes that are not UTF-8 read as their decoded text does: bad bytes are U+FFFD, also a
    // sequence cut off by the end of a value, so a number with one after it is refused.
    void badUtf8ReadsAsItsText_data()
    {
        // The table gives the declared field type, the raw attribute bytes, the reader's result
        // and the expected text. The text stays empty for refused rows, where it is not looked at.
        QTest::addColumn<QByteArray>("type");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("text");
        // The byte ED opens a three-byte sequence, but the closing quote follows it. A reader that
        // skipped the incomplete sequence would take "1." as a number.
        QTest::newRow("decimal, cut-off sequence") << QByteArray("number") << QByteArray("1.\xed") << -1 << QString();
        // E4 B8 are two of the three bytes of a Chinese character, so the value decodes to 12
        // followed by replacement characters.
        QTest::newRow("integer, cut-off sequence") << QByteArray("int") << QByteArray("12\xe4\xb8") << -1 << QString();
        QTest::newRow("date, stray byte") << QByteArray("date") << QByteArray("2024-06-28\x80") << -1 << QString();
        // Two bytes of an unfinished sequence give two U+FFFD here, one for each byte.
        QTest::newRow("text, cut-off sequence") << QByteArray("string") << QByteArray("ab\xe4\xb8") << 1
                                                << QStringLiteral("ab\uFFFD\uFFFD");
        // FF and FE cannot occur in UTF-8 and become one U+FFFD each, after which the three good
        // bytes decode as usual.
        QTest::newRow("text, stray bytes") << QByteArray("string") << QByteArray("\xff\xfe\xe5\x80\xba") << 1
                                           << QStringLiteral("\uFFFD\uFFFD债");
    }
    void badUtf8ReadsAsItsText()
    {
        QFETCH(QByteArray, type);
        QFETCH(QByteArray, value);
        QFETCH(int, result);
        QFETCH(QString, text);
        // The text is put together as bytes, because a QString could not carry the broken
        // sequences to the reader.
        const QByteArray xml = "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
                               " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
                               "<s:ElementType name='row' content='eltOnly'><s:AttributeType name='F'><s:datatype dt:type='"
                               + type + "'/></s:AttributeType></s:ElementType></s:Schema><rs:data><z:row F='" + value
                               + "'/></rs:data></xml>";
        RecordSet::Ptr fromBytes, fromText;
        QCOMPARE(readRowsetXml(QByteArrayView(xml), fromBytes), result);
        // The whole text is decoded first here, so the reader meets U+FFFD where the bytes entry
        // meets the bad bytes themselves.
        QCOMPARE(readRowsetXml(QString::fromUtf8(xml), fromText), result);
        if (result == 1) {
            QCOMPARE(fromBytes->value(0, 0).toString(), text);
            QCOMPARE(fromText->value(0, 0).toString(), text);
        }
    }

    void timeKeepsMilliseconds()
    {
        auto rs = RecordSet::create({{"T", FieldType::Time}});
        // One value has a fraction and the next has none, so both written forms of a time are read
        // back.
        rs->appendRow({QTime(0, 0, 0, 500)});
        rs->appendRow({QTime(23, 59, 59)});
        RecordSet::Ptr back;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back), 1);
        QCOMPARE(back->value(0, 0).toTime(), QTime(0, 0, 0, 500));
        QCOMPARE(back->value(1, 0).toTime(), QTime(23, 59, 59));
    }

    // Before day 0 a stored time counts back from 30 December 1899: the day is still the
    // calendar day and the time runs forward from its midnight, in the record set and the text.
    void datesBeforeDayZero_data()
    {
        // The times are given in UTC, which has no daylight-saving gaps, so each of these clock
        // times exists.
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("written");
        // The stored number is -1.25: day -1, with a quarter of a day counted further from zero.
        QTest::newRow("day before, morning") << QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)
                                             << "1899-12-29T06:00:00";
        // One millisecond before day 0 is stored close to -2, not close to 0: day -1 less almost a
        // whole day of clock time. The next millisecond is 0, so the stored number jumps there
        // although time runs on evenly.
        QTest::newRow("last millisecond before day 0") << QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999), Qt::UTC)
                                                       << "1899-12-29T23:59:59.999";
        // A midnight is still written with its full time part.
        QTest::newRow("midnight, century before") << QDateTime(QDate(1800, 1, 1), QTime(0, 0), Qt::UTC)
                                                  << "1800-01-01T00:00:00";
        QTest::newRow("day 0") << QDateTime(QDate(1899, 12, 30), QTime(0, 0, 0, 1), Qt::UTC) << "1899-12-30T00:00:00.001";
    }
    void datesBeforeDayZero()
    {
        QFETCH(QDateTime, value);
        QFETCH(QString, written);
        auto rs = RecordSet::create({{"DT", FieldType::DateTime}, {"D", FieldType::Date}});
        // The same date-time goes into both fields, and the Date field has to keep just its day.
        rs->appendRow({value, value});
        QCOMPARE(rs->value(0, 0).toDateTime(), value);
        // Rounding down would give the wrong day below zero: -1.25 would become -2, which is 28
        // December, while the value lies on 29 December.
        QCOMPARE(rs->value(0, 1).toDate(), value.date());
        const QString xml = writeRowsetXml(*rs);
        // The closing quote is part of the searched text, so a value without milliseconds must not
        // be written with a fraction.
        QVERIFY2(xml.contains(QStringLiteral("DT=\"%1\"").arg(written)), qPrintable(xml));
        QVERIFY2(xml.contains(QStringLiteral("D=\"%1\"").arg(value.date().toString(Qt::ISODate))), qPrintable(xml));
        RecordSet::Ptr back;
        QCOMPARE(readRowsetXml(xml, back), 1);
        QCOMPARE(back->value(0, 0).toDateTime(), value);
        QCOMPARE(back->value(0, 1).toDate(), value.date());
    }

    void decimalWithoutScaleKeepsFraction()
    {
        // Neither scale nor precision: the value keeps the digits it has.
        auto rs = RecordSet::create({{"F", FieldType::BCD}});
        rs->appendRow({"1.5"});
        // This value has 18 fraction digits and a zero whole part, so both its sign and its last
        // digit are at risk.
        rs->appendRow({"-0.000000000000000001"});
        RecordSet::Ptr back;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back), 1);
        QCOMPARE(back->value(0, 0).value<Decimal>().toString(), QStringLiteral("1.5"));
        QCOMPARE(back->value(1, 0).value<Decimal>().toString(), QStringLiteral("-0.000000000000000001"));
        // The field has to come back without a precision or scale too, rather than with one
        // derived from its values.
        QCOMPARE(back->field(0).precision, 0);
        QCOMPARE(back->field(0).scale, 0);
    }

    void attributeNamesAreDistinct_data()
    {
        // An XML attribute name cannot hold a blank or begin with a digit, and an element cannot
        // carry the same attribute twice. For such fields the writer needs a substitute name that
        // does not collide with any other attribute, including those of fields further on.
        QTest::addColumn<QStringList>("names");
        QTest::newRow("generated name clashes with a field") << QStringList{"a b", "c0"};
        QTest::newRow("generated name clashes with a later field") << QStringList{"c1", "a b", "c1_1", "x y"};
        QTest::newRow("same name twice") << QStringList{"X", "X"};
        QTest::newRow("same name three times, not XML names") << QStringList{"1", "1", "1", "c1"};
    }
    void attributeNamesAreDistinct()
    {
        QFETCH(QStringList, names);
        QVector<FieldDef> defs;
        QVariantList values;
        // Each field gets a different value, its index plus 10, so a value read under the wrong
        // attribute shows up. For the two fields named X these are 10 and 11.
        for (int i = 0; i < names.size(); ++i) {
            defs << FieldDef(names[i], FieldType::Integer);
            values << i + 10;
        }
        auto rs = RecordSet::create(defs);
        rs->appendRow(values);
        RecordSet::Ptr back;
        QString err;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back, &err), 1);
        QVERIFY2(back, qPrintable(err));
        QCOMPARE(back->fieldCount(), names.size());
        for (int i = 0; i < names.size(); ++i) {
            // The field's own name has to come back, not the substitute used as the attribute
            // name.
            QCOMPARE(back->field(i).name, names[i]);
            QCOMPARE(back->value(0, i).toInt(), i + 10);
        }
    }

    void leadingByteOrderMarkIsKept()
    {
        // Qt's UTF-8 decoder drops a byte-order mark at the start of its input, so a reader that
        // decodes names and values one at a time has to take care to keep this one.
        const QString bom(QChar(0xFEFF));
        auto rs = RecordSet::create({{bom + "名称", FieldType::String}});
        rs->appendRow({bom + "x"});
        RecordSet::Ptr back;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back), 1);
        QCOMPARE(back->field(0).name, bom + "名称");
        QCOMPARE(back->value(0, 0).toString(), bom + "x");
    }

    // Text off a wire may carry broken UTF-8; the bytes entry decodes each value as
    // QString::fromUtf8 decodes the whole text, so both entries read the same values.
    void brokenUtf8ReadsAsTheTextEntryDoes()
    {
        auto rs = RecordSet::create({{"A", FieldType::String}, {"B", FieldType::String}});
        rs->appendRow({QStringLiteral("PA"), QStringLiteral("PB")});
        rs->appendRow({QStringLiteral("PC"), QStringLiteral("PD")});
        QByteArray bytes = writeRowsetXmlUtf8(*rs);
        // In order: a whole character followed by two of three bytes, a stray byte between
        // letters, two of four bytes, and a well-formed text as a control.
        const QByteArray broken[4] = {QByteArray("\xe5\x9b\xbd\xe5\x9b"), QByteArray("x\xffy"),
                                      QByteArray("\xf0\x9f"), QByteArray("ok")};
        const char *placeholders[4] = {"PA", "PB", "PC", "PD"};
        // The record set is written with placeholders that are then replaced in the bytes, since a
        // QString cannot hold broken UTF-8. The quotes are part of the pattern, so just whole
        // attribute values match, whichever quote the writer uses.
        for (int i = 0; i < 4; ++i)
            bytes.replace(QByteArray("'") + placeholders[i] + "'", "'" + broken[i] + "'")
                 .replace(QByteArray("\"") + placeholders[i] + "\"", "\"" + broken[i] + "\"");
        RecordSet::Ptr fromBytes, fromText;
        QString err;
        QCOMPARE(readRowsetXml(QByteArrayView(bytes), fromBytes, &err), 1);
        QCOMPARE(readRowsetXml(QString::fromUtf8(bytes), fromText, &err), 1);
        QCOMPARE(differences(*fromBytes, *fromText), QString());
        // Placeholder i belongs to row i / 2 and column i % 2, so number 2, "PC", is row 1, column
        // 0.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(fromBytes->value(i / 2, i % 2).toString(), QString::fromUtf8(broken[i]));
    }

    // Names that differ only in broken bytes are one name once decoded: both entries give
    // the same answer.
    void brokenUtf8InNamesReadsAsTheTextEntryDoes()
    {
        auto rs = RecordSet::create({{"A", FieldType::String}});
        rs->appendRow({QStringLiteral("x")});
        QByteArray bytes = writeRowsetXmlUtf8(*rs);
        // Without this check a change in how the writer spells these tags would make the
        // replacements do nothing, and the test would pass without testing anything.
        QVERIFY(bytes.contains("<rs:data>") && bytes.contains("</rs:data>"));
        // As bytes the opening and closing tag now have different names. Decoded, ED and A7 each
        // become U+FFFD, so the names are the same.
        bytes.replace("<rs:data>", "<r\xed:data>").replace("</rs:data>", "</r\xa7:data>");
        RecordSet::Ptr fromBytes, fromText;
        QString bytesErr, textErr;
        // The text entry's answer is the reference. The test does not fix whether such a text is
        // accepted, just that both entries agree on the result and the message.
        const int r = readRowsetXml(QString::fromUtf8(bytes), fromText, &textErr);
        QCOMPARE(readRowsetXml(QByteArrayView(bytes), fromBytes, &bytesErr), r);
        QCOMPARE(bytesErr, textErr);
        if (r == 1)
            QCOMPARE(differences(*fromBytes, *fromText), QString());
    }

    void controlCharactersAreDropped()
    {
        auto rs = RecordSet::create({{"S", FieldType::String}});
        // The literal is split because a hex escape takes in every hex digit that follows: "\x01b"
        // would be a single character. XML 1.0 does not allow these control characters, even as
        // references.
        rs->appendRow({QStringLiteral("a\x01" "b\x1f" "c")});
        RecordSet::Ptr back;
        QCOMPARE(readRowsetXml(writeRowsetXml(*rs), back), 1);
        QCOMPARE(back->value(0, 0).toString(), QStringLiteral("abc"));
    }

    void readsForeignPrefixes()
    {
        // Prefixes are whatever the namespaces are bound to.
        const QString xml = QStringLiteral(
            "<xml xmlns:a='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:b='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:c='urn:schemas-microsoft-com:rowset' xmlns:r='#RowsetSchema'>"
            "<a:Schema id='RowsetSchema'><a:ElementType name='row' content='eltOnly'>"
            "<a:AttributeType name='l_id' c:number='1'><a:datatype b:type='i4'/></a:AttributeType>"
            "<a:AttributeType name='je' c:number='2'><a:datatype b:type='number' c:dbtype='currency'/></a:AttributeType>"
            "</a:ElementType></a:Schema><c:data><r:row l_id='7' je='1.5'/><r:row/></c:data></xml>");
        RecordSet::Ptr rs;
        QCOMPARE(readRowsetXml(xml, rs), 1);
        QCOMPARE(rs->liveCount(), 2);
        QCOMPARE(rs->value(0, 0).toInt(), 7);
        // The schema gives no scale here; dbtype 'currency' makes it four decimals, so 1.5 reads
        // as 1.5000.
        QCOMPARE(rs->value(0, 1).value<Decimal>().toString(), QStringLiteral("1.5000"));
        // An attribute missing from a row means null.
        QVERIFY(rs->value(1, 0).isNull());
        // Field lookup ignores case: the field is declared as l_id and found as L_ID.
        QCOMPARE(rs->fieldIndex(u"L_ID"), 0);
    }

    void dateWithTimeIsRead()
    {
        const QString xml = QStringLiteral(
            "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
            "<s:ElementType name='row' content='eltOnly'><s:AttributeType name='D'><s:datatype dt:type='date'/>"
            "</s:AttributeType></s:ElementType></s:Schema><rs:data><z:row D='2011-11-03T00:00:00'/></rs:data></xml>");
        RecordSet::Ptr rs;
        QCOMPARE(readRowsetXml(xml, rs), 1);
        // Comparing as QVariant also checks that the value is a QDate and not a date-time at
        // midnight.
        QCOMPARE(rs->value(0, 0), QVariant(QDate(2011, 11, 3)));
    }

    // Rows whose attributes come and go, in field order or not, read by name: names that are
    // the start of another (L_ID, L_IDX), names past sixteen bytes, the shape changing from row
    // to row and back, a text repeated, changed and repeated again, the last row at the end of
    // the text.
    void rowsOfChangingShape_data()
    {
        // Each string in rows is the attribute text of one row, and the string at the same place
        // in expected is what that row must read as.
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QStringList>("expected");   // per row: field=value, absent fields left out
        const QStringList all{"L_ID='1' L_IDX='2' ZQDM='a' VC_NAME_OF_THE_OPERATOR='甲' S='x'"};
        QTest::newRow("every field") << all << QStringList{"L_ID=1 L_IDX=2 ZQDM=a VC_NAME_OF_THE_OPERATOR=甲 S=x"};
        // A value must not leak from one row into the next: the second row has no L_ID, so it has
        // to read as null there although the rows around it have one.
        QTest::newRow("gaps that move")
            << QStringList{"L_ID='1' ZQDM='a' S='x'", "L_IDX='2' VC_NAME_OF_THE_OPERATOR='甲'", "L_ID='3' ZQDM='a' S='x'",
                           "L_ID='4' L_IDX='5' S='y'", "L_ID='6' ZQDM='b' S='y'"}
            << QStringList{"L_ID=1 ZQDM=a S=x", "L_IDX=2 VC_NAME_OF_THE_OPERATOR=甲", "L_ID=3 ZQDM=a S=x",
                           "L_ID=4 L_IDX=5 S=y", "L_ID=6 ZQDM=b S=y"};
        // The expected cells are in field order whatever the order of the attributes, because the
        // test walks the columns.
        QTest::newRow("out of order")
            << QStringList{"S='x' L_ID='1'", "VC_NAME_OF_THE_OPERATOR='甲' L_IDX='2' L_ID='3'", "S='x' L_ID='4'"}
            << QStringList{"L_ID=1 S=x", "L_ID=3 L_IDX=2 VC_NAME_OF_THE_OPERATOR=甲", "L_ID=4 S=x"};
        // An empty text shows as "S=", while a row without the attribute shows nothing for S. The
        // row with just ZQDM stands between two equal texts, so its S must be null and the text
        // after it must still be read.
        QTest::newRow("repeated, changed, repeated")
            << QStringList{"S='债券'", "S='债券'", "S='债'", "S='债券'", "S=''", "S=''", "S='债券'", "ZQDM='a'", "S='债券'"}
            << QStringList{"S=债券", "S=债券", "S=债", "S=债券", "S=", "S=", "S=债券", "ZQDM=a", "S=债券"};
        QTest::newRow("no attributes") << QStringList{"", "L_ID='1'", ""} << QStringList{"", "L_ID=1", ""};
    }
    void rowsOfChangingShape()
    {
        QFETCH(QStringList, rows);
        QFETCH(QStringList, expected);
        QString xml = QStringLiteral(
            "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
            "<s:ElementType name='row' content='eltOnly'>");
        // This order has to match the cell order in the expected strings. Names starting with L_
        // are declared as int and the others as string.
        const QStringList names{"L_ID", "L_IDX", "ZQDM", "VC_NAME_OF_THE_OPERATOR", "S"};
        for (const QString &name : names)
            xml += "<s:AttributeType name='" + name + "'><s:datatype dt:type='"
                   + (name.startsWith(u"L_") ? QStringLiteral("int") : QStringLiteral("string")) + "'/></s:AttributeType>";
        xml += "</s:ElementType></s:Schema><rs:data>";
        for (const QString &row : rows)
            xml += "<z:row " + row + "/>";
        // The last row ends the text, so its names lie within a word of the end.
        QString lastAtEnd = xml + "</rs:data></xml>";
        // This takes off exactly the closing tags added above, so the text ends with the "/>" of
        // the last row.
        lastAtEnd.chop(QStringLiteral("</rs:data></xml>").size());
        for (const QString &text : {xml + "</rs:data></xml>", lastAtEnd}) {
            for (bool bytes : {true, false}) {
                RecordSet::Ptr rs;
                QString err;
                // The bytes from toUtf8 are a temporary that lives until the end of this
                // statement. The record set is used after they are gone, so its texts must not
                // point into the input.
                const int r = bytes ? readRowsetXml(QByteArrayView(text.toUtf8()), rs, &err) : readRowsetXml(text, rs, &err);
                if (text == lastAtEnd) {
                    QCOMPARE(r, -1);   // unclosed: refused, but read to its end first
                    continue;
                }
                QVERIFY2(r == 1, qPrintable(err));
                QCOMPARE(rs->liveCount(), int(expected.size()));
                for (int row = 0; row < rs->rowCapacity(); ++row) {
                    QStringList cells;
                    // Null cells are left out, while empty texts are kept as "name=".
                    for (int col = 0; col < rs->fieldCount(); ++col)
                        if (!rs->isNull(row, col))
                            cells << rs->field(col).name + u'=' + rs->value(row, col).toString();
                    QCOMPARE(cells.join(u' '), expected[row]);
                }
            }
        }
    }

    // Whole numbers as the writer writes them and as others may: blanks, a plus sign, leading
    // zeros, all the digits a 64-bit number takes; refused past the field's range.
    void wholeNumbers_data()
    {
        // For refused texts the value column is a filler and is not compared.
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("taken");
        QTest::addColumn<qlonglong>("value");
        QTest::newRow("zero") << "int" << "0" << true << 0LL;
        QTest::newRow("minus zero") << "int" << "-0" << true << 0LL;
        QTest::newRow("leading zeros") << "int" << "007" << true << 7LL;
        QTest::newRow("plus sign") << "int" << "+5" << true << 5LL;
        QTest::newRow("blanks around") << "int" << " 5 " << true << 5LL;
        QTest::newRow("int, largest") << "int" << "2147483647" << true << 2147483647LL;
        // One below the smallest 32-bit number, -2147483648.
        QTest::newRow("int, below the smallest") << "int" << "-2147483649" << false << 0LL;
        QTest::newRow("i2, past the largest") << "i2" << "32768" << false << 0LL;
        QTest::newRow("i2, smallest") << "i2" << "-32768" << true << -32768LL;
        QTest::newRow("i8, 18 digits") << "i8" << "-123456789012345678" << true << -123456789012345678LL;
        QTest::newRow("i8, 19 digits") << "i8" << "1234567890123456789" << true << 1234567890123456789LL;
        // Three zeros and 19 digits make 22 characters, so length alone cannot decide whether a
        // number fits.
        QTest::newRow("i8, zeros before 19 digits") << "i8" << "0009223372036854775807" << true << 9223372036854775807LL;
        // The magnitude is one more than the largest positive 64-bit number, so it cannot be read
        // as a positive number and negated afterwards. It is taken from numeric_limits because C++
        // has no negative literals, and the digits alone do not fit a long long.
        QTest::newRow("i8, smallest") << "i8" << "-9223372036854775808" << true << qlonglong(std::numeric_limits<qint64>::min());
        QTest::newRow("i8, past the largest") << "i8" << "9223372036854775808" << false << 0LL;
        QTest::newRow("sign alone") << "int" << "-" << false << 0LL;
        QTest::newRow("two signs") << "int" << "+-1" << false << 0LL;
        QTest::newRow("sign after") << "int" << "1-" << false << 0LL;
        // An empty attribute is a value for a text field but is refused for a number; a null is
        // written by leaving the attribute out.
        QTest::newRow("empty") << "int" << "" << false << 0LL;
        // Unicode counts this character as a digit, but just the ASCII digits are accepted.
        QTest::newRow("Arabic-Indic digit") << "int" << QString(QChar(0x0663)) << false << 0LL;
    }
    void wholeNumbers()
    {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(bool, taken);
        QFETCH(qlonglong, value);
        // The first row holds a plain 1, so a refusal comes from the tested text in the second
        // row, and an accepted value is read from row 1.
        const QString xml = QStringLiteral(
            "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
            "<s:ElementType name='row' content='eltOnly'><s:AttributeType name='N'><s:datatype dt:type='")
                            + type + "'/></s:AttributeType></s:ElementType></s:Schema><rs:data><z:row N='1'/><z:row N='"
                            + text + "'/></rs:data></xml>";
        for (bool bytes : {true, false}) {
            RecordSet::Ptr rs;
            const int r = bytes ? readRowsetXml(QByteArrayView(xml.toUtf8()), rs) : readRowsetXml(xml, rs);
            QCOMPARE(r, taken ? 1 : -1);
            if (taken)
                QCOMPARE(rs->intValue(1, 0), value);
        }
    }

    // Texts read as QString::fromUtf8 reads their bytes: well-formed ones as they are (a
    // byte-order mark and noncharacters kept), what a character reference makes that is not
    // UTF-8 (a lone surrogate) as the decoder marks it.
    void textsAsTheirBytes_data()
    {
        // The attribute column goes into the XML as it stands, so references and entities in it
        // are resolved by the reader.
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ASCII") << "code 600036" << "code 600036";
        QTest::newRow("Chinese") << "国债２４０１" << "国债２４０１";
        QTest::newRow("two-byte") << "été" << "été";
        QTest::newRow("outside the basic plane") << "😀 and 中文" << "😀 and 中文";
        QTest::newRow("byte-order mark first") << QString(QChar(0xFEFF)) + "x" << QString(QChar(0xFEFF)) + "x";
        QTest::newRow("noncharacter") << QString(QChar(0xFFFF)) << QString(QChar(0xFFFF));
        QTest::newRow("last code point") << "&#x10FFFF;" << QString::fromUcs4(U"\U0010FFFF");
        // D800 is half of a surrogate pair and not a character of its own. ED A0 80 is how it
        // would look as UTF-8, and the expected text is whatever fromUtf8 makes of those bytes.
        // The literal is split so that the b is not taken into the hex escape.
        QTest::newRow("lone surrogate by reference") << "a&#xD800;b" << QString::fromUtf8("a\xED\xA0\x80" "b");
        QTest::newRow("entities") << "&lt;&amp;&gt;" << "<&>";
    }
    void textsAsTheirBytes()
    {
        QFETCH(QString, attribute);
        QFETCH(QString, expected);
        // The same value is written in two rows, so a text that repeats the one before it is
        // checked as well.
        const QString xml = QStringLiteral(
            "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
            "<s:ElementType name='row' content='eltOnly'><s:AttributeType name='S'><s:datatype dt:type='string'/>"
            "</s:AttributeType></s:ElementType></s:Schema><rs:data><z:row S='")
                            + attribute + "'/><z:row S='" + attribute + "'/></rs:data></xml>";
        for (bool bytes : {true, false}) {
            RecordSet::Ptr rs;
            QString err;
            const int r = bytes ? readRowsetXml(QByteArrayView(xml.toUtf8()), rs, &err) : readRowsetXml(xml, rs, &err);
            QVERIFY2(r == 1, qPrintable(err));
            QCOMPARE(rs->value(0, 0).toString(), expected);
            QCOMPARE(rs->value(1, 0).toString(), expected);
        }
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("result");
        // A text that reads correctly as a whole, so the truncated rows fail because of the cut
        // and nothing else.
        const QString good = writeRowsetXml(*everyType());
        // The head leaves the schema and the row's element type open; each table row adds its own
        // fields and closes them.
        const QString head = QStringLiteral(
            "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'"
            " xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
            "<s:ElementType name='row' content='eltOnly'>");
        // Makes a complete document with one field F of the given type and one row, so the value
        // or the type is the single thing that can be wrong.
        auto one = [&](const QString &type, const QString &value) {
            return head + "<s:AttributeType name='F'><s:datatype dt:type='" + type + "'/></s:AttributeType>"
                   + "</s:ElementType></s:Schema><rs:data><z:row F='" + value + "'/></rs:data></xml>";
        };
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("blanks") << " \r\n\t " << 0;
        // Blank means blank in Unicode, not just the XML whitespace characters, so this gives 0
        // and not -1.
        QTest::newRow("ideographic space") << QString(QChar(0x3000)) << 0;
        QTest::newRow("bad time") << one("time", "24:00:00") << -1;
        QTest::newRow("time without leading zero") << one("time", "9:00:00") << -1;
        // A fraction of a second has three digits, as the writer writes it.
        QTest::newRow("time with two fraction digits") << one("time", "09:00:00.50") << -1;
        QTest::newRow("datetime with a blank") << one("dateTime", "2024-06-28 09:00:00") << -1;
        QTest::newRow("decimal with a blank inside") << one("number", "1 5") << -1;
        QTest::newRow("not xml") << "hello" << -1;
        QTest::newRow("truncated") << good.left(good.size() / 2) << -1;
        QTest::newRow("truncated in schema") << good.left(300) << -1;
        QTest::newRow("wrong root") << "<rowset/>" << -1;
        QTest::newRow("no schema") << "<xml><rs:data/></xml>" << -1;
        QTest::newRow("no data") << head + "<s:AttributeType name='F'><s:datatype dt:type='int'/></s:AttributeType></s:ElementType></s:Schema></xml>" << -1;
        QTest::newRow("no fields") << head + "</s:ElementType></s:Schema><rs:data/></xml>" << -1;
        QTest::newRow("unknown type") << one("blob", "1") << -1;
        QTest::newRow("missing datatype") << head + "<s:AttributeType name='F'/></s:ElementType></s:Schema><rs:data/></xml>" << -1;
        QTest::newRow("bad int") << one("int", "12abc") << -1;
        // One past the largest 32-bit number, 2147483647.
        QTest::newRow("int overflow") << one("int", "2147483648") << -1;
        QTest::newRow("bad float") << one("float", "1.2.3") << -1;
        QTest::newRow("bad decimal") << one("number", "1e5") << -1;
        QTest::newRow("bad date") << one("date", "2011-02-30") << -1;
        // A date field drops a time that follows the day, but the time still has to be well
        // formed.
        QTest::newRow("date with junk after T") << one("date", "2011-11-03Tjunk") << -1;
        QTest::newRow("date with a bad time") << one("date", "2011-11-03T25:61:00") << -1;
        QTest::newRow("bad datetime") << one("dateTime", "yesterday") << -1;
        QTest::newRow("bad boolean") << one("boolean", "maybe") << -1;
        // G is not in the schema; the row is refused rather than read without it.
        QTest::newRow("undeclared attribute") << head + "<s:AttributeType name='F'><s:datatype dt:type='int'/></s:AttributeType></s:ElementType></s:Schema><rs:data><z:row G='1'/></rs:data></xml>" << -1;
        // This row element lacks the z prefix, so it is not in the namespace of the rows.
        QTest::newRow("foreign element in data") << head + "<s:AttributeType name='F'><s:datatype dt:type='int'/></s:AttributeType></s:ElementType></s:Schema><rs:data><row F='1'/></rs:data></xml>" << -1;
        // More fraction digits than a decimal holds: refused, not rounded through an overflowing power of ten.
        QTest::newRow("decimal with 131 fraction digits") << head + "<s:AttributeType name='F'><s:datatype dt:type='number' rs:scale='2'/></s:AttributeType>"
                                                              "</s:ElementType></s:Schema><rs:data><z:row F='0." + QString(130, u'0') + "1'/></rs:data></xml>" << -1;
        // Fits 18 digits as written, but not once widened to the field's five decimals.
        QTest::newRow("decimal too long at the field's scale") << head + "<s:AttributeType name='F'><s:datatype dt:type='number' rs:scale='5'/></s:AttributeType>"
                                                                   "</s:ElementType></s:Schema><rs:data><z:row F='12345678901234.5678'/></rs:data></xml>" << -1;
        // Here the attribute name itself is declared twice, so a row could not tell the two fields
        // apart. Two fields may still share a name when their attributes differ.
        QTest::newRow("duplicate field") << head + "<s:AttributeType name='F'><s:datatype dt:type='int'/></s:AttributeType><s:AttributeType name='F'><s:datatype dt:type='int'/></s:AttributeType></s:ElementType></s:Schema><rs:data/></xml>" << -1;
    }
    void malformed()
    {
        QFETCH(QString, xml);
        QFETCH(int, result);
        // The pointer starts out set, so finding it null afterwards shows that the reader clears
        // it on failure instead of leaving the caller's old set in place.
        RecordSet::Ptr rs = RecordSet::create({});
        QString err;
        QCOMPARE(readRowsetXml(xml, rs, &err), result);
        QVERIFY(!rs);
        // Blank text, with result 0, has to give a message too.
        QVERIFY(!err.isEmpty());
        // The UTF-8 entry refuses the same way.
        RecordSet::Ptr fromBytes = RecordSet::create({});
        QString bytesErr;
        QCOMPARE(readRowsetXml(QByteArrayView(xml.toUtf8()), fromBytes, &bytesErr), result);
        QVERIFY(!fromBytes);
        // Both entries must give the same message, so an error does not depend on the form in
        // which the text arrived.
        QCOMPARE(bytesErr, err);
    }
};

// This main creates a QCoreApplication, so the tests run without a display. The moc file is
// included below because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestRowsetXml)
#include "tst_rowsetxml.moc"
