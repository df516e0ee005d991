/*
 * Checks exact decimal numbers and the conversion of loose QVariant input to a field's type.
 * Decimal values go in as text, pass through arithmetic or rescaling, and are compared as text
 * again, so that the scale is checked along with the value. Failure takes two forms: parse and
 * multiplied return an empty optional, while the + operator throws.
 */
#include <QtTest>
#include "Decimal.h"
#include "RecordSet.h"

class TestDecimal : public QObject
{
    Q_OBJECT
private slots:
    // The scale is part of the result: -12.50 keeps its trailing zero, while blanks, a plus sign
    // and a missing leading zero are normalised.
    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("canonical");
        QTest::newRow("integer") << "42" << true << "42";
        QTest::newRow("negative fraction") << "-12.50" << true << "-12.50";
        QTest::newRow("leading point") << ".5" << true << "0.5";
        QTest::newRow("blanks") << "  7.25 " << true << "7.25";
        QTest::newRow("plus") << "+3" << true << "3";
        QTest::newRow("18 digits") << "123456789012345678" << true << "123456789012345678";
        // This number would still fit a signed 64-bit integer; it is the limit of 18 digits that
        // refuses it.
        QTest::newRow("19 digits overflow") << "1234567890123456789" << false << "";
        QTest::newRow("two points") << "1.2.3" << false << "";
        QTest::newRow("letters") << "12abc" << false << "";
        QTest::newRow("empty") << "" << false << "";
        QTest::newRow("sign only") << "-" << false << "";
        QTest::newRow("exponent") << "1e5" << false << "";
        QTest::newRow("18 fraction digits") << ".000000000000000001" << true << "0.000000000000000001";
        // Leading fraction zeros are not significant digits, but the scale must still fit.
        QTest::newRow("19 fraction digits") << ".0000000000000000001" << false << "";
        QTest::newRow("131 fraction digits") << "0." + QString(130, u'0') + "1" << false << "";
        QTest::newRow("filter literal scale") << ".00000000000000000100100" << false << "";
    }
    void parse()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, canonical);
        auto d = Decimal::parse(text);
        // The optional is checked before it is read, and the canonical text matters only for
        // accepted input.
        QCOMPARE(d.has_value(), ok);
        if (ok)
            QCOMPARE(d->toString(), canonical);
    }

    void arithmeticIsExact()
    {
        // 0.1 + 0.2 is exactly 0.3 here, unlike in binary floating point.
        const Decimal a = *Decimal::parse("0.1"), b = *Decimal::parse("0.2");
        QCOMPARE((a + b).toString(), QStringLiteral("0.3"));
        // Equality goes by value, so 0.3 equals 0.30 although their scales differ.
        QVERIFY((a + b) == *Decimal::parse("0.30"));
        QCOMPARE((*Decimal::parse("100.25") * *Decimal::parse("3")).toString(), QStringLiteral("300.75"));
        QCOMPARE((*Decimal::parse("1.005") - *Decimal::parse("2")).toString(), QStringLiteral("-0.995"));
        QVERIFY_THROWS_EXCEPTION(std::overflow_error, Decimal(INT64_MAX, 0) + Decimal(1, 0));
        // The exact product is 2000.2549999999999995: rounding it to 18 digits first and then
        // to cents would give 2000.26; rounding once gives 2000.25.
        const Decimal price = *Decimal::parse("19.8045049504950495");
        QCOMPARE(price.multiplied(Decimal::fromInt(101), 2)->toString(), QStringLiteral("2000.25"));
        // At scale 16 the product needs the integer 20002549999999999995, above the 64-bit limit
        // of about 9.22e18. The operator gives up one decimal, and the final 5 rounds up to
        // 2000.255000000000000.
        QCOMPARE((price * Decimal::fromInt(101)).toString(), QStringLiteral("2000.255000000000000"));
        QCOMPARE(price.multiplied(*Decimal::parse("-101"), 2)->toString(), QStringLiteral("-2000.25"));
        // The second argument fixes the scale of the result, so 1.25 is padded to four decimals.
        QCOMPARE(Decimal::parse("2.5")->multiplied(*Decimal::parse("0.5"), 4)->toString(), QStringLiteral("1.2500"));
        QVERIFY(!Decimal(INT64_MAX, 0).multiplied(Decimal::fromInt(10), 0).has_value());
        // The exact product is -0.0000000000000000005, one decimal more than the 18 allowed, and
        // the half rounds away from zero.
        QCOMPARE((*Decimal::parse("-0.000000000000000005") * *Decimal::parse("0.1")).toString(),
                 QStringLiteral("-0.000000000000000001"));
    }

    void rescaleRoundsHalfAwayFromZero()
    {
        QCOMPARE(Decimal::parse("2.345")->rescaled(2)->toString(), QStringLiteral("2.35"));
        QCOMPARE(Decimal::parse("-2.345")->rescaled(2)->toString(), QStringLiteral("-2.35"));
        QCOMPARE(Decimal::parse("2.344")->rescaled(2)->toString(), QStringLiteral("2.34"));
        QCOMPARE(Decimal::parse("5")->rescaled(3)->toString(), QStringLiteral("5.000"));
        // The double sum is slightly above 0.3; rounding to four decimals removes the binary
        // error.
        QCOMPARE(Decimal::fromDouble(0.1 + 0.2, 4)->toString(), QStringLiteral("0.3000"));
        // The short form drops trailing zeros, and the point too when nothing follows it: 0.00
        // becomes 0.
        QCOMPARE(Decimal::parse("-0.50")->toShortString(), QStringLiteral("-0.5"));
        QCOMPARE(Decimal(0, 2).toShortString(), QStringLiteral("0"));
    }

    // The field type is held as int in the table and cast back in the test. The expected text is
    // what valueToText gives for the converted value, and is not looked at when the conversion is
    // refused.
    void conversions_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QVariant>("in");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("text");
        const int I = int(FieldType::Integer), S = int(FieldType::SmallInt), B = int(FieldType::BCD),
                  D = int(FieldType::Date), DT = int(FieldType::DateTime), BO = int(FieldType::Boolean),
                  F = int(FieldType::Float);
        QTest::newRow("int from text") << I << QVariant("57") << true << "57";
        QTest::newRow("int from bad text") << I << QVariant("57x") << false << "";
        // Empty text is a successful conversion to null, unlike bad text, and a null prints as
        // empty.
        QTest::newRow("int from empty text is null") << I << QVariant("") << true << "";
        // A fraction is refused, not cut down to 1.
        QTest::newRow("int from fractional double") << I << QVariant(1.5) << false << "";
        // A SmallInt ends at 32767.
        QTest::newRow("small out of range") << S << QVariant(40000) << false << "";
        QTest::newRow("bcd from text keeps scale") << B << QVariant("10.5") << true << "10.5";
        QTest::newRow("date from compact text") << D << QVariant("20111103") << true << "2011-11-03";
        // Day numbers count from 1899-12-30 as day 0, which puts day 40850 at 2011-11-03.
        QTest::newRow("date from day number") << D << QVariant(40850.0) << true << "2011-11-03";
        QTest::newRow("date from nonsense") << D << QVariant("2011-13-40") << false << "";
        QTest::newRow("datetime from text") << DT << QVariant("2011-11-03 15:00:00") << true << "2011-11-03 15:00:00";
        QTest::newRow("bool from text") << BO << QVariant("True") << true << "True";
        // The double prints as the shortest text that still identifies it, not with all its binary
        // digits.
        QTest::newRow("float shortest") << F << QVariant("0.1") << true << "0.1";
    }
    void conversions()
    {
        QFETCH(int, type);
        QFETCH(QVariant, in);
        QFETCH(bool, ok);
        QFETCH(QString, text);
        QVariant out;
        QCOMPARE(convertToFieldType(in, FieldDef("f", FieldType(type)), out), ok);
        if (ok)
            QCOMPARE(valueToText(out), text);
    }
};

QTEST_GUILESS_MAIN(TestDecimal)
#include "tst_decimal.moc"
