/*
 * Checks filter texts parsed against a RecordSet's fields and then applied to its rows. Parsing
 * needs the record set to learn the field types, and refuses unusable literals and over-long or
 * over-deep filters with std::invalid_argument. The parsed filter is then run in two ways, row by
 * row with matches and over a list of row ids with filterRows, and both have to select the same
 * rows. Results are compared as L_ID values; in both sample sets L_ID is the row id plus 1.
 */
#include <QtTest>
#include "FilterExpression.h"
#include <stdexcept>

namespace {
// The first amount uses all 18 digits the field allows, 16 before the point and 2 after.
RecordSet::Ptr amounts()
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"AMT", FieldType::BCD, 0, 18, 2}});
    rs->appendRow({1, "9999999999999999.99"});
    rs->appendRow({2, "0.00"});
    rs->appendRow({3, "-12.50"});
    return rs;
}

// A field of every kind; row 2 is null but for its id, rows 5 and 6 have only names.
RecordSet::Ptr everyKind()
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"L_SMALL", FieldType::SmallInt},
                                 {"L_BIG", FieldType::BigInt}, {"F_RATE", FieldType::Float},
                                 {"N_JE", FieldType::BCD, 0, 18, 2}, {"N_RAW", FieldType::BCD},
                                 {"D_DATE", FieldType::Date}, {"D_TS", FieldType::DateTime},
                                 {"T_TIME", FieldType::Time}, {"VC_NAME", FieldType::String, 40},
                                 {"B_FLAG", FieldType::Boolean}});
    rs->appendRow({1, -32768, qlonglong(9223372036854775807LL), 0.1, "100.50", "1.5", QDate(2011, 11, 3),
                   QDateTime(QDate(2024, 2, 29), QTime(8, 5, 9)), QTime(23, 59, 58), QStringLiteral("浦发银行 Bank"), true});
    rs->appendRow({2});
    rs->appendRow({3, 0, qlonglong(-9223372036854775807LL - 1), -1.5, "-0.01", "2", QDate(1899, 12, 30),
                   QDateTime(QDate(2000, 1, 1), QTime(0, 0)), QTime(0, 0), QString(""), false});
    // Before day 0, and a raw decimal at another scale than row 1's equal value.
    rs->appendRow({4, 32767, 100, 1e300, "12.50", "1.50", QDate(1899, 12, 29),
                   QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999)), QTime(9, 0, 1), QStringLiteral("aXbXa"), true});
    rs->appendRow({5, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                   QStringLiteral("a")});
    rs->appendRow({6, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
                   QStringLiteral("O'Brien 50%")});
    return rs;
}

// Tests each row id from 0 upwards on its own, straight on the record set, with no view or cursor
// between.
QList<int> matching(const QString &filter, const RecordSet &rs)
{
    const auto f = FilterExpression::parse(filter, rs);
    QList<int> out;
    for (int r = 0; r < rs.rowCapacity(); ++r)
        if (f->matches(rs, r))
            out << rs.value(r, 0).toInt();
    return out;
}

// The same filter through filterRows, over every row id ascending or (taking the row-by-row
// path) descending; ids as above, in the order given.
QList<int> selected(const QString &filter, const RecordSet &rs, bool descending = false)
{
    const auto f = FilterExpression::parse(filter, rs);
    std::vector<int> rows;
    for (int r = 0; r < rs.rowCapacity(); ++r)
        rows.push_back(descending ? rs.rowCapacity() - 1 - r : r);
    // The list is narrowed in place: failing ids are removed and the rest keep their order, which
    // is why a descending list comes back descending.
    f->filterRows(rs, rows);
    QList<int> out;
    for (int r : rows)
        out << int(rs.intValue(r, 0));
    return out;
}

// Builds L_ID = 3, L_ID = 4 and so on, joined by op, which must bring its own blanks. Starting at
// 3 means that, of the ids 1 to 3 in amounts(), an or chain matches 3 alone, and an and chain of
// two or more terms matches nothing.
QString chain(int terms, const char *op)
{
    QStringList parts;
    for (int i = 0; i < terms; ++i)
        parts << QStringLiteral("L_ID = %1").arg(i + 3);
    return parts.join(QLatin1String(op));
}
} // namespace

class TestFilterExpression : public QObject
{
    Q_OBJECT
private slots:
    // A null fails equality and the order comparisons but passes <>, so ids 2, 5 and 6 turn up in
    // the unequal rows for the numeric and boolean fields.
    void typedComparisons_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QList<int>>("expected");
        // As doubles, this value and its near neighbours would be equal; the comparison has to
        // stay in 64-bit integers. The next row needs the same at the negative end, where the
        // stored value is lower by just 1.
        QTest::newRow("largest big integer") << "L_BIG = 9223372036854775807" << QList<int>{1};
        QTest::newRow("smallest big integer") << "L_BIG < -9223372036854775807" << QList<int>{3};
        QTest::newRow("small integer, nulls fail") << "L_SMALL >= 0" << QList<int>{3, 4};
        QTest::newRow("null differs from every value") << "L_SMALL <> 0" << QList<int>{1, 2, 4, 5, 6};
        QTest::newRow("float, large") << "F_RATE > 1e299" << QList<int>{4};
        QTest::newRow("float, negative") << "F_RATE <= -1.5" << QList<int>{3};
        QTest::newRow("decimal at the field's scale") << "N_JE = 100.5" << QList<int>{1};
        QTest::newRow("decimal finer than the field") << "N_JE = 100.501" << QList<int>{};
        QTest::newRow("decimal, quoted") << "N_JE < '0'" << QList<int>{3};
        // Rows 1 and 4 store 1.5 and 1.50, equal in value though their scales differ.
        QTest::newRow("decimals at other scales") << "N_RAW = 1.5" << QList<int>{1, 4};
        QTest::newRow("decimals at other scales, order") << "N_RAW > 1.49" << QList<int>{1, 3, 4};
        QTest::newRow("date before day 0") << "D_DATE < #1899-12-30#" << QList<int>{4};
        QTest::newRow("date range, quoted and with a time") << "D_DATE >= '2011-11-03' and D_DATE <= #2011-11-03 23:00#" << QList<int>{1};
        QTest::newRow("date with blanks") << "D_DATE = '  2011-11-03 '" << QList<int>{1};
        // February 30 is no date, so the field's text is compared with the literal's: 1899-12-30
        // and 1899-12-29 sort before 2011-02-30, and 2011-11-03 after it.
        QTest::newRow("no such day compares as text") << "D_DATE < #2011-02-30#" << QList<int>{3, 4};
        // Digits sort before letters, so each date that is not null passes.
        QTest::newRow("date with a text that is no date") << "D_DATE < 'abc'" << QList<int>{1, 3, 4};
        QTest::newRow("date-time to the second") << "D_TS > #2024-02-29 08:05:08#" << QList<int>{1};
        QTest::newRow("date-time before day 0") << "D_TS < #1899-12-30#" << QList<int>{4};
        QTest::newRow("date-time at midnight") << "D_TS = #2000-01-01#" << QList<int>{3};
        QTest::newRow("time") << "T_TIME > '23:59:57'" << QList<int>{1};
        QTest::newRow("time at midnight") << "T_TIME = '00:00:00'" << QList<int>{3};
        QTest::newRow("boolean text") << "B_FLAG = 'True'" << QList<int>{1, 4};
        QTest::newRow("boolean number") << "B_FLAG = 0" << QList<int>{3};
        QTest::newRow("boolean, nulls differ") << "B_FLAG <> 1" << QList<int>{2, 3, 5, 6};
        QTest::newRow("text equal ignores case") << "VC_NAME = '浦发银行 BANK'" << QList<int>{1};
        QTest::newRow("text order ignores case") << "VC_NAME < 'B'" << QList<int>{3, 4, 5};
        QTest::newRow("text unequal, empty") << "VC_NAME <> ''" << QList<int>{1, 2, 4, 5, 6};
        // The text a alone (id 5) fails: the start and end pieces may not share one character.
        // aXbXa has an a for each.
        QTest::newRow("like, ends overlap") << "VC_NAME like 'a%a'" << QList<int>{4};
        QTest::newRow("like, pieces in order") << "VC_NAME like '%b%x%'" << QList<int>{4};
        // In aXbXa no second b follows the second X, so the pieces cannot all be placed from left
        // to right.
        QTest::newRow("like, pieces out of order") << "VC_NAME like '%x%b%x%b%'" << QList<int>{};
        QTest::newRow("like, suffix") << "VC_NAME like '%bank'" << QList<int>{1};
        // The doubled quote stands for one quote. The percent signs are wildcards, and the last
        // two together may match the % that ends the stored text.
        QTest::newRow("like, quote and percent") << "VC_NAME like 'o''%50%%'" << QList<int>{6};
        QTest::newRow("like without percent is equality") << "VC_NAME like 'A'" << QList<int>{5};
        QTest::newRow("like empty") << "VC_NAME like ''" << QList<int>{3};
        // The first part takes id 2 as null and ids 3 and 6 as texts without an a; the second
        // takes the null numbers of 2, 5 and 6.
        QTest::newRow("not like takes nulls") << "VC_NAME not like '%a%' or L_SMALL not like '%'" << QList<int>{2, 3, 5, 6};
        QTest::newRow("like on a number's text") << "L_SMALL like '-%'" << QList<int>{1};
        QTest::newRow("like on a date's text") << "D_DATE like '2011-%'" << QList<int>{1};
        QTest::newRow("is null with not") << "N_JE is null and not (L_ID = 2)" << QList<int>{5, 6};
        // Grouped from the left instead, the filter would demand an empty name of id 1 too and
        // return 3 alone.
        QTest::newRow("and binds tighter than or") << "L_ID = 1 or L_SMALL = 0 and VC_NAME = ''" << QList<int>{1, 3};
    }
    void typedComparisons()
    {
        QFETCH(QString, filter);
        QFETCH(QList<int>, expected);
        const auto rs = everyKind();
        QCOMPARE(matching(filter, *rs), expected);
        // Ascending ids and, below, descending ids take different paths through filterRows; both
        // must agree with matches, apart from the order.
        QCOMPARE(selected(filter, *rs), expected);
        QList<int> reversed(expected.rbegin(), expected.rend());
        QCOMPARE(selected(filter, *rs, true), reversed);
    }

    void valuesAreReadWhenMatched()
    {
        // The filter keeps no copy of the rows: a changed or added row is matched as it is now.
        const auto rs = everyKind();
        const auto f = FilterExpression::parse("D_DATE >= #2011-11-01# and VC_NAME like '%bank%'", *rs);
        QVERIFY(f->matches(*rs, 0));
        // Column 6 is D_DATE, and the new day is the last one before the filter's lower bound.
        rs->setValue(0, 6, QDate(2011, 10, 31));
        QVERIFY(!f->matches(*rs, 0));
        const int row = rs->appendRow({7, QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), "2026-12-22",
                                       QVariant(), QVariant(), "BANKS"});
        QVERIFY(f->matches(*rs, row));
    }

    // A quoted literal against a numeric field is read as a number of that field's kind, so quotes
    // do not get round the limits. Refusal happens in parse, before a row is looked at.
    void numbersADecimalCannotHoldAreRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("quoted, 130 fraction digits") << "AMT<'." + QString(121, u'0') + "100100000'";
        QTest::newRow("unquoted, 23 fraction digits") << "AMT<.00000000000000000100100";
        QTest::newRow("19 significant digits") << "AMT>1234567890123456789";
        QTest::newRow("quoted integer too large") << "L_ID='99999999999'";
        QTest::newRow("quoted fraction for an integer") << "L_ID='1.5'";
    }
    void numbersADecimalCannotHoldAreRefused()
    {
        QFETCH(QString, filter);
        const auto rs = amounts();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FilterExpression::parse(filter, *rs));
    }

    void quotedNumbersStillCompare()
    {
        const auto rs = amounts();
        QCOMPARE(matching("AMT < '0'", *rs), QList<int>{3});
        // This is the finest scale a decimal accepts. Rounded to the field's two decimals it would
        // become 0.00 and let id 2 in as well.
        QCOMPARE(matching("AMT >= .000000000000000001", *rs), QList<int>{1});
        QCOMPARE(matching("L_ID = '2'", *rs), QList<int>{2});
    }

    void longChainsAreFlat_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("or") << " or " << QList<int>{3};
        QTest::newRow("and") << " and " << QList<int>{};
    }
    void longChainsAreFlat()
    {
        // The longest chain allowed evaluates without recursing once per term.
        QFETCH(QString, op);
        QFETCH(QList<int>, expected);
        const auto rs = amounts();
        QCOMPARE(matching(chain(10000, qPrintable(op)), *rs), expected);
        QCOMPARE(selected(chain(10000, qPrintable(op)), *rs), expected);
        // A chain in parentheses under another or has to give the same rows, with id 1 added by
        // the term in front.
        QCOMPARE(matching("L_ID = 1 or (" + chain(5000, qPrintable(op)) + ")", *rs), QList<int>{1} + expected);
    }

    void overlongChainIsRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("100000 or terms") << chain(100000, " or ");
        QTest::newRow("100000 and terms") << chain(100000, " and ");
        // One comparison over the limit of 10000, the closest length that must fail.
        QTest::newRow("10001 terms") << chain(10001, " or ");
    }
    void overlongChainIsRefused()
    {
        QFETCH(QString, filter);
        const auto rs = amounts();
        // The exception is caught by hand because its message is compared as well as its type; the
        // user is told the limit.
        try {
            FilterExpression::parse(filter, *rs);
            QFAIL("an over-long filter was accepted");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("筛选条件过长：最多 10000 个比较"));
        }
    }

    // Each text holds one comparison, so the limit on comparisons does not stop it. Depth needs
    // its own limit, for parentheses and for repeated not alike, or 100000 levels could exhaust
    // the stack of a recursive parser.
    void deepNestingIsRefused()
    {
        const auto rs = amounts();
        const QString deep = QString(100000, u'(') + "L_ID = 1" + QString(100000, u')');
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FilterExpression::parse(deep, *rs));
        QString nots;
        for (int i = 0; i < 100000; ++i)
            nots += QStringLiteral("not ");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, FilterExpression::parse(nots + "L_ID = 1", *rs));
    }
};

// As a GUI-less test, this needs no display to run.
QTEST_GUILESS_MAIN(TestFilterExpression)
#include "tst_filterexpression.moc"
