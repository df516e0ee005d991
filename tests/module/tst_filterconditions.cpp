/*
 * Pins down how a filter condition is decided, from a single comparison up to the removal of
 * records. The table-driven tests compare a value with a field, then turn a condition on displayed
 * texts into a list of codes, each ended by a semicolon. Another test looks for a whole code in
 * such a list. The last one joins these steps: conditions are gathered in a set, evaluated against
 * a data set and finally applied, which takes the failing records out.
 */
#include <QtTest>
#include "TFilterConditionSet.h"
#include "TADODataSet.h"

namespace {
// Codes and texts pair up by index, so both lists must keep the same length and order.
const QStringList StateCodes{"0", "1", "2", "3", "4", "5"};
const QStringList StateTexts{"未复核", "复核", "新增", "修改", "删除", "作废"};
}

class TestFilterConditions : public QObject
{
    Q_OBJECT
private slots:
    void matchCondition_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("isDate");
        QTest::addColumn<bool>("result");
        QTest::newRow("equal after trimming") << " 国债 " << "国债  " << "0" << false << true;
        QTest::newRow("equal is case-sensitive") << "abc" << "ABC" << "0" << false << false;
        QTest::newRow("not equal") << "abc" << "ABC" << "1" << false << true;
        QTest::newRow("begins with") << "60" << "600000" << "2" << false << true;
        // An empty value fails "begins with" and "contains", yet passes "ends with" and "not
        // contains".
        QTest::newRow("begins with empty") << "" << "600000" << "2" << false << false;
        QTest::newRow("ends with") << "000" << "600000" << "3" << false << true;
        QTest::newRow("ends with longer") << "x600000" << "600000" << "3" << false << false;
        QTest::newRow("ends with empty") << "" << "600000" << "3" << false << true;
        QTest::newRow("contains") << "复核" << "未复核" << "4" << false << true;
        QTest::newRow("contains empty") << "" << "未复核" << "4" << false << false;
        QTest::newRow("not contains") << "复核" << "新增" << "5" << false << true;
        QTest::newRow("not contains empty") << "" << "新增" << "5" << false << true;
        // As numbers 10 exceeds 9; compared as text, "10" would sort before "9" and the result
        // would flip.
        QTest::newRow("greater as numbers") << "9" << "10" << "6" << false << true;
        QTest::newRow("less as numbers") << "9" << "10" << "7" << false << false;
        QTest::newRow("greater, field not a number") << "9" << "abc" << "6" << false << false;
        QTest::newRow("greater, value not a number") << "" << "10" << "6" << false << false;
        // With the dashes dropped, 20241001 is greater than 20240930, so dates can be compared as
        // plain numbers.
        QTest::newRow("date greater as digits") << "2024-09-30" << "2024-10-01" << "6" << true << true;
        QTest::newRow("date less as digits") << "2024-09-30" << "2024-10-01" << "7" << true << false;
        QTest::newRow("date equal without dashes") << "2024-09-30" << "20240930" << "0" << true << true;
        // 99, an operator that is not a number and an unlisted one such as 8 all let the record
        // pass.
        QTest::newRow("no condition") << "x" << "y" << "99" << false << true;
        QTest::newRow("operator not a number") << "x" << "y" << "" << false << true;
        QTest::newRow("unknown operator") << "x" << "y" << "8" << false << true;
    }
    void matchCondition()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QFETCH(QString, op);
        QFETCH(bool, isDate);
        QFETCH(bool, result);
        QCOMPARE(MatchCondition(value, field, op, isDate), result);
    }

    void lookupCodes_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("codes");
        // Text 0 contains the value as its ending and text 1 equals it, hence two codes in lookup
        // order.
        QTest::newRow("contains 复核") << "4" << "复核" << "0;1;";
        QTest::newRow("equals 复核") << "0" << "复核" << "1;";
        QTest::newRow("not equal 复核") << "1" << "复核" << "0;2;3;4;5;";
        QTest::newRow("nothing matches") << "0" << "已完成" << "";
    }
    void lookupCodes()
    {
        QFETCH(QString, op);
        QFETCH(QString, value);
        QFETCH(QString, codes);
        QCOMPARE(MatchLookupCodes(StateCodes, StateTexts, op, value), codes);
    }

    void wholeCodes()
    {
        QVERIFY(CodeListed("11;1;", "1"));
        QVERIFY(CodeListed("11;1;", "11"));
        QVERIFY(!CodeListed("11;1;", "21"));
        QVERIFY(!CodeListed("11;1;", ""));
        // "A1;" does occur inside "BA1;", so a match must also start at a code boundary.
        QVERIFY(!CodeListed("BA1;", "A1"));
        QVERIFY(!CodeListed("", "1"));
    }

    void conditionSet()
    {
        auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("CODE", FieldType::Integer),
                                     FieldDef("ZQJC", FieldType::String), FieldDef("D_DATE", FieldType::DateTime)});
        rs->appendRow({1, 1, "国债", QDateTime(QDate(2024, 9, 30), QTime(0, 0))});
        rs->appendRow({2, 21, "国债", QDateTime(QDate(2024, 10, 8), QTime(0, 0))});
        rs->appendRow({3, 11, "国开债", QDateTime(QDate(2024, 10, 9), QTime(0, 0))});
        // Code 7 is absent from the lookup below and the date is null, so this row covers both
        // gaps.
        rs->appendRow({4, 7, "国债", QVariant()});
        TADODataSet ds;
        ds.setRecordset(rs);
        const QStringList codes{"11", "1", "21"};
        const QStringList texts{"甲乙", "甲", "乙"};

        // Codes 11 and then 1 collected: 1 and 11 pass, 21 fails.
        TFilterConditionSet lookup;
        lookup.addLookupCondition(1, "4", "甲", codes, texts);
        // Positions are zero-based: 3 holds code 7 and 1 holds code 21. Descending order means
        // removing one row does not shift those still to be removed.
        QCOMPARE(lookup.failingRows(ds), (std::vector<int>{3, 1}));   // last record first

        // The empty operator keeps every record, even one whose code the lookup lacks.
        TFilterConditionSet none;
        none.addLookupCondition(1, "99", "甲", codes, texts);
        none.addCondition(2, "99", "", false);
        QVERIFY(none.failingRows(ds).empty());

        // A date-time at midnight compares as its date.
        TFilterConditionSet dates;
        dates.addCondition(3, "6", "2024-10-01", true);
        // Row 0 is dated before the limit, and row 3 fails because a null date is not greater than
        // anything.
        QCOMPARE(dates.failingRows(ds), (std::vector<int>{3, 0}));
        TFilterConditionSet day;
        day.addCondition(3, "0", "2024-09-30", true);
        QCOMPARE(day.failingRows(ds), (std::vector<int>{3, 2, 1}));

        // Every condition must hold; the failing records leave the record set.
        TFilterConditionSet both;
        both.addCondition(2, "0", "国债", false);
        both.addLookupCondition(1, "4", "甲", codes, texts);
        // The name keeps rows 0, 1 and 3, the code keeps rows 0 and 2; only row 0 meets both, so
        // three are removed.
        QCOMPARE(both.apply(ds), 3);
        QCOMPARE(ds.RecordCount(), 1);
        ds.First();
        QCOMPARE(ds.FieldByName(u"L_ID")->AsInteger(), 1);
        QCOMPARE(rs->liveCount(), 1);

        TFilterConditionSet all;
        all.addCondition(2, "0", "没有", false);
        QCOMPARE(all.apply(ds), 1);
        QVERIFY(ds.IsEmpty());
    }
};

// No widgets are used, so a core application without a GUI is enough.
QTEST_GUILESS_MAIN(TestFilterConditions)
#include "tst_filterconditions.moc"
