/*
 * Checks small helpers for choosing, splitting, parsing, comparing and sorting values, along with
 * the TVariantList container. Parsing and comparison are driven by tables, where each _data slot
 * feeds the slot of the same name row by row. The list and sort tests build their data in place
 * and look at resulting positions, since callers depend on indexes and on the order of equal
 * items.
 */
#include "qyUtils.h"
#include <QtTest>
#include <limits>
#include <stdexcept>

class TestQyUtils : public QObject
{
    Q_OBJECT
private slots:
    void iif();
    void strToArray_data();
    void strToArray();
    void numeric_data();
    void numeric();
    void integers_data();
    void integers();
    void variantEquals_data();
    void variantEquals();
    void listAddGetDelete();
    void listIndexOfByValue();
    void listOutOfRangeThrows();
    void sortIsStable();
    void sortStrings();
};

void TestQyUtils::iif()
{
    // Both branches may differ in type because the result is a QVariant that keeps the type of the
    // chosen one.
    QCOMPARE(IIF(true, 1, QStringLiteral("b")), QVariant(1));
    QCOMPARE(IIF(false, 1, QStringLiteral("b")), QVariant(QStringLiteral("b")));
    QVERIFY(IIF(false, 1, QVariant()).isNull());
}

void TestQyUtils::strToArray_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("sep");
    QTest::addColumn<QStringList>("pieces");
    QTest::newRow("ids") << "12,21,3" << "," << QStringList{"12", "21", "3"};
    QTest::newRow("empty pieces kept") << "a,,b," << "," << QStringList{"a", "", "b", ""};
    // Empty text gives no pieces at all, whereas QString::split() would give one empty piece.
    QTest::newRow("empty text") << "" << "," << QStringList{};
    QTest::newRow("no separator inside") << "abc" << ";" << QStringList{"abc"};
    QTest::newRow("long separator") << "a;;b;;c" << ";;" << QStringList{"a", "b", "c"};
    // An empty separator leaves the text whole; QString::split() would cut it between the
    // characters.
    QTest::newRow("empty separator") << "a,b" << "" << QStringList{"a,b"};
    QTest::newRow("chinese") << "上海|深圳" << "|" << QStringList{"上海", "深圳"};
}

void TestQyUtils::strToArray()
{
    QFETCH(QString, text);
    QFETCH(QString, sep);
    QFETCH(QStringList, pieces);
    QCOMPARE(StrToArray(text, sep), pieces);
}

void TestQyUtils::numeric_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("numeric");
    QTest::newRow("integer") << "123" << true;
    QTest::newRow("negative decimal") << "-12.50" << true;
    QTest::newRow("plus sign") << "+7" << true;
    QTest::newRow("leading point") << ".5" << true;
    // Digits on one side of the point are enough; the point alone, further down, is refused.
    QTest::newRow("trailing point") << "5." << true;
    QTest::newRow("exponent") << "1.5e-3" << true;
    QTest::newRow("blanks around") << "  42 " << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("point alone") << "." << false;
    QTest::newRow("sign alone") << "-" << false;
    QTest::newRow("two points") << "1.2.3" << false;
    QTest::newRow("trailing letters") << "12abc" << false;
    QTest::newRow("exponent without digits") << "1e" << false;
    // Hex, inf and nan are forms that C's strtod() accepts, so handing the text straight to such a
    // parser would break these three rows.
    QTest::newRow("hex") << "0x1A" << false;
    QTest::newRow("inf") << "inf" << false;
    QTest::newRow("nan") << "nan" << false;
    QTest::newRow("comma decimal") << "1,5" << false;
    QTest::newRow("inner blank") << "1 2" << false;
    // These characters count as digits in Unicode, so a test with QChar::isDigit() would let them
    // through; only ASCII digits qualify.
    QTest::newRow("full-width digits") << "１２" << false;
}

void TestQyUtils::numeric()
{
    QFETCH(QString, text);
    QFETCH(bool, numeric);
    QCOMPARE(isNumeric(text), numeric);
}

void TestQyUtils::integers_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("value");
    QTest::newRow("plain") << "40850" << true << qint64(40850);
    QTest::newRow("blanks around") << " \t-12 " << true << qint64(-12);
    QTest::newRow("plus") << "+7" << true << qint64(7);
    // Skipping the plus and passing the rest to a signed conversion would wrongly read -7.
    QTest::newRow("plus minus") << "+-7" << false << qint64(0);
    QTest::newRow("sign alone") << "+" << false << qint64(0);
    QTest::newRow("trailing letters") << "12abc" << false << qint64(0);
    QTest::newRow("blank inside") << "1 2" << false << qint64(0);
    QTest::newRow("exponent") << "1e3" << false << qint64(0);
    QTest::newRow("fraction") << "1.0" << false << qint64(0);
    QTest::newRow("empty") << "" << false << qint64(0);
    QTest::newRow("full-width digit") << "\uFF11" << false << qint64(0);
    QTest::newRow("int limit") << "2147483647" << true << qint64(2147483647);
    // Valid as 64 bits but one past the int range, so the int overload has to refuse what the
    // qint64 overload accepts.
    QTest::newRow("past int") << "2147483648" << true << qint64(2147483648LL);
    // The magnitude is one more than the largest positive qint64, so reading the digits as a
    // positive number and negating afterwards would overflow.
    QTest::newRow("64-bit limit") << "-9223372036854775808" << true << std::numeric_limits<qint64>::min();
    QTest::newRow("past 64 bits") << "9223372036854775808" << false << qint64(0);
}

void TestQyUtils::integers()
{
    QFETCH(QString, text);
    QFETCH(bool, ok);
    QFETCH(qint64, value);
    qint64 n = 0;
    // The value is compared only on success. The zeros in the failing rows are fillers and say
    // nothing about what n holds after a failure.
    QCOMPARE(parseInteger(text, n), ok);
    if (ok)
        QCOMPARE(n, value);
    // The 8-bit form agrees; the int form also keeps to the int range.
    qint64 n8 = 0;
    // The std::string temporary lives until the end of the whole expression, so the view stays
    // valid during the call. In this form the full-width digit arrives as several UTF-8 bytes.
    QCOMPARE(parseInteger(std::string_view(text.toStdString()), n8), ok);
    int i = 0;
    // For 2147483648 ok is true but fitsInt is false; for 2147483647 both are true.
    const bool fitsInt = ok && value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max();
    QCOMPARE(parseInteger(text, i), fitsInt);
    if (fitsInt)
        QCOMPARE(i, int(value));
}

void TestQyUtils::variantEquals_data()
{
    QTest::addColumn<QVariant>("a");
    QTest::addColumn<QVariant>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("null null") << QVariant() << QVariant() << true;
    QTest::newRow("null zero") << QVariant() << QVariant(0) << false;
    QTest::newRow("int longlong") << QVariant(57) << QVariant(qlonglong(57)) << true;
    QTest::newRow("int double") << QVariant(57) << QVariant(57.0) << true;
    QTest::newRow("int other") << QVariant(57) << QVariant(58) << false;
    QTest::newRow("text number") << QVariant(QStringLiteral("57")) << QVariant(57) << false;
    QTest::newRow("texts") << QVariant(QStringLiteral("A")) << QVariant(QStringLiteral("A")) << true;
    QTest::newRow("texts case") << QVariant(QStringLiteral("A")) << QVariant(QStringLiteral("a")) << false;
    // Elements are compared by the same rules as single values, so an int 1 matches a 64-bit 1
    // inside a list too.
    QTest::newRow("lists") << QVariant(QVariantList{1, QStringLiteral("x")})
                           << QVariant(QVariantList{qlonglong(1), QStringLiteral("x")}) << true;
    QTest::newRow("lists differ") << QVariant(QVariantList{1, QStringLiteral("x")})
                                  << QVariant(QVariantList{1, QStringLiteral("y")}) << false;
    QTest::newRow("lists length") << QVariant(QVariantList{1}) << QVariant(QVariantList{1, 2}) << false;
    // A list with one item is not unwrapped to match the bare value.
    QTest::newRow("list scalar") << QVariant(QVariantList{1}) << QVariant(1) << false;
    QTest::newRow("nested") << QVariant(QVariantList{QVariantList{1, 2}, QVariant()})
                            << QVariant(QVariantList{QVariantList{1, 2}, QVariant()}) << true;
    // Both have the same 64 bits set, so casting one side to the type of the other would make them
    // look equal.
    QTest::newRow("negative unsigned") << QVariant(-1) << QVariant(quint64(ULLONG_MAX)) << false;
}

void TestQyUtils::variantEquals()
{
    QFETCH(QVariant, a);
    QFETCH(QVariant, b);
    QFETCH(bool, equal);
    QCOMPARE(qyVariantEquals(a, b), equal);
    // Swapping the arguments proves the comparison symmetric, so a table row is needed for one
    // order only.
    QCOMPARE(qyVariantEquals(b, a), equal);
}

void TestQyUtils::listAddGetDelete()
{
    TVariantList l;
    QCOMPARE(l.Count(), 0);
    QCOMPARE(l.Add(5), 0);
    QCOMPARE(l.Add(QStringLiteral("x")), 1);
    // A null is stored as an item of its own and counts towards the size.
    QCOMPARE(l.Add(QVariant()), 2);
    QCOMPARE(l.Count(), 3);
    QCOMPARE(l.Get(1), QVariant(QStringLiteral("x")));
    // Later items move down by one, so x goes from index 1 to 0 and indexes taken earlier no
    // longer fit.
    l.Delete(0);
    QCOMPARE(l.Count(), 2);
    QCOMPARE(l.Get(0), QVariant(QStringLiteral("x")));
    l.Clear();
    QCOMPARE(l.Count(), 0);
}

void TestQyUtils::listIndexOfByValue()
{
    TVariantList l;
    l.Add(qlonglong(10));
    l.Add(QVariantList{1, QStringLiteral("A")});
    l.Add(QVariant());
    // The search goes by value, not by type: an int 10 finds the stored 64-bit 10.
    QCOMPARE(l.IndexOf(10), 0);
    QCOMPARE(l.IndexOf(QVariantList{1, QStringLiteral("A")}), 1);
    QCOMPARE(l.IndexOf(QVariantList{1, QStringLiteral("B")}), -1);
    QCOMPARE(l.IndexOf(QVariant()), 2);
    QCOMPARE(l.IndexOf(11), -1);
    // Returns the index the item had before it was removed.
    QCOMPARE(l.Remove(10), 0);
    QCOMPARE(l.IndexOf(10), -1);
    QCOMPARE(l.Count(), 2);
}

void TestQyUtils::listOutOfRangeThrows()
{
    TVariantList l;
    l.Add(1);
    // With one item, 1 is the first index past the end.
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.Get(1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.Get(-1));
    QVERIFY_THROWS_EXCEPTION(std::out_of_range, l.Delete(3));
    // A refused deletion leaves the list as it was.
    QCOMPARE(l.Count(), 1);
}

void TestQyUtils::sortIsStable()
{
    // Sort pairs by their first element only; equal keys keep their order.
    QVariantList l{QVariantList{2, "a"}, QVariantList{1, "b"}, QVariantList{2, "c"}, QVariantList{1, "d"}};
    // The comparator returns negative, zero or positive, not a less-than bool. Subtraction is
    // enough for keys of 1 and 2; keys far apart in the int range would overflow it.
    doListSort(l, [](const QVariant &a, const QVariant &b) {
        return a.toList().at(0).toInt() - b.toList().at(0).toInt();
    });
    QStringList order;
    for (const QVariant &v : l)
        order << v.toList().at(1).toString();
    // Key 1 belongs to b and d, key 2 to a and c; within each key the original order stays.
    QCOMPARE(order, (QStringList{"b", "d", "a", "c"}));

    TVariantList tl(QVariantList{3, 1, 2});
    doListSort(tl, [](const QVariant &a, const QVariant &b) { return b.toInt() - a.toInt(); });
    QCOMPARE(tl.items(), (QVariantList{3, 2, 1}));
}

void TestQyUtils::sortStrings()
{
    QStringList l{"b", "C", "a"};
    // Ignoring case matters here: by character code the capital C would come before a and b.
    doListSort(l, [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive); });
    QCOMPARE(l, (QStringList{"a", "b", "C"}));
}

QTEST_GUILESS_MAIN(TestQyUtils)
#include "tst_qyutils.moc"
