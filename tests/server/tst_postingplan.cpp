// The reclassification's posting plan without a database: the lines posted to the cent, the
// fair value rounded once, gains, losses and no difference, the refusals, and a roll-back
// that reverses every line exactly.
#include "PostingPlan.h"
#include "ServerTexts.h"
#include <QtTest>

namespace {

// A malformed literal ends the whole run through qFatal instead of failing one row. The literals
// stand in the data functions and helpers, where there is no result yet to compare.
Decimal dec(const char *t)
{
    const auto d = Decimal::parse(t);
    if (!d)
        qFatal("not a decimal: %s", t);
    return *d;
}

// "code debit credit" per line, as the journal shows them.
QStringList texts(const QList<PostingPlan::Line> &lines)
{
    // Name and memo are left out of the text, so posting() compares those separately. The order of
    // the list is kept, so a comparison of two such lists checks the order of the lines too.
    QStringList out;
    for (const PostingPlan::Line &l : lines)
        out << QStringLiteral("%1 %2 %3").arg(l.code, l.debit.toString(), l.credit.toString());
    return out;
}

// The usual posting date. It lies before the business date of 2024-07-01 that generation() sets,
// so a row using it is not refused for its date.
const QDate Day(2024, 6, 28);

struct Case
{
    PostingPlan::Holding holding;
    PostingPlan::Quote quote;
};

PostingPlan::Holding byPrices(const char *qty, const char *cost, const char *adjustment, const char *allowance)
{
    return {dec(qty), dec(cost), dec(adjustment), dec(allowance), ValuationBasis::Prices};
}

// Quantity is fixed at 1 and the interest adjustment at 0.00, so the amortised cost is the cost
// less the allowance: 5000000.00 with an allowance of 5000.00 gives 4995000.00.
PostingPlan::Holding byValue(const char *cost, const char *allowance = "0.00")
{
    return {dec("1"), dec(cost), dec("0.00"), dec(allowance), ValuationBasis::MarketValue};
}

// Carries a price and a market value side by side, and the holding's basis decides which one
// counts. Rows that give a plausible figure for the other basis thereby check that it is ignored.
// The true is the priced flag, which one refusal row clears.
PostingPlan::Quote quote(const char *price, const char *marketValue = "0", QDate on = Day)
{
    return {QStringLiteral("019547"), QStringLiteral("16国债19"), true, on, dec(price), dec(marketValue)};
}

} // namespace

// Test data columns carry their values through Qt's meta-type system, which has to know these
// types. The macro specialises a Qt template, so it must stand at global scope, outside the
// anonymous namespace above.
Q_DECLARE_METATYPE(PostingPlan::Holding)
Q_DECLARE_METATYPE(PostingPlan::Quote)
Q_DECLARE_METATYPE(PostingPlan::Refusal)

class tst_PostingPlan : public QObject
{
    Q_OBJECT

    PostingPlan::Generation generation(const PostingPlan::Holding &h, const PostingPlan::Quote &q, QDate date = Day)
    {
        // The fixed values are the record's id 7, the business date 2024-07-01 and the greatest
        // age of a quotation, 10 days. The boundary rows below, at 10 and 11 days and at July 1
        // and 2, depend on them.
        return {7, h, q, date, QDate(2024, 7, 1), 10};
    }

private slots:
    // Expected figures follow from amortised = cost + adjustment - allowance and gain = fair -
    // amortised. The fair value and the allowance are debited, the cost credited, the adjustment
    // posted opposite to its sign, and the gain credited or a loss debited to 6101; a zero amount
    // gets no line. In the first row the debits 100235.00 + 1200.00 + 250.40 equal the credits
    // 100500.00 + 1185.40, both 101685.40.
    void posting_data()
    {
        QTest::addColumn<PostingPlan::Holding>("holding");
        QTest::addColumn<PostingPlan::Quote>("quote");
        QTest::addColumn<QString>("amortised");
        QTest::addColumn<QString>("fair");
        QTest::addColumn<QString>("gain");
        QTest::addColumn<QStringList>("lines");
        // Amortised cost 100500.00 - 250.40 - 1200.00 = 99049.60; 1000 at 100.2350.
        QTest::newRow("gain, interest adjustment below zero, allowance released")
            << byPrices("1000", "100500.00", "-250.40", "1200.00") << quote("100.2350") << "99049.60" << "100235.00"
            << "1185.40"
            << QStringList{"1101.01 100235.00 0.00", "1502 1200.00 0.00", "1501.01 0.00 100500.00",
                           "1501.02 250.40 0.00", "6101 0.00 1185.40"};
        // A positive adjustment is credited here, unlike the row above. 500 x 99.50 = 49750.00
        // against 50300.00 + 120.75 = 50420.75 leaves a loss of 670.75 on the debit side.
        QTest::newRow("loss") << byPrices("500", "50300.00", "120.75", "0.00") << quote("99.50") << "50420.75"
                              << "49750.00" << "-670.75"
                              << QStringList{"1101.01 49750.00 0.00", "1501.01 0.00 50300.00", "1501.02 0.00 120.75",
                                             "6101 670.75 0.00"};
        // 200 x 100.10 = 20020.00 equals 20000.00 + 50.00 - 30.00. The posting still balances
        // without 6101, at 20050.00 on each side.
        QTest::newRow("no difference: no line in profit or loss")
            << byPrices("200", "20000.00", "50.00", "30.00") << quote("100.10") << "20020.00" << "20020.00" << "0.00"
            << QStringList{"1101.01 20020.00 0.00", "1502 30.00 0.00", "1501.01 0.00 20000.00", "1501.02 0.00 50.00"};
        // 3 x 99.995 = 299.985: rounded once, half away from zero.
        QTest::newRow("price times quantity rounded up at the half cent")
            << byPrices("3", "300.00", "0.00", "0.00") << quote("99.995") << "300.00" << "299.99" << "-0.01"
            << QStringList{"1101.01 299.99 0.00", "1501.01 0.00 300.00", "6101 0.01 0.00"};
        // 7 x 14.284999 = 99.994993: below the half cent, rounded down (a price rounded to the
        // cent first, 14.28, would give 99.96).
        QTest::newRow("price times quantity rounded down, never the price first")
            << byPrices("7", "100.00", "0.00", "0.00") << quote("14.284999") << "100.00" << "99.99" << "-0.01"
            << QStringList{"1101.01 99.99 0.00", "1501.01 0.00 100.00", "6101 0.01 0.00"};
        // 0.5 x 0.01 = 0.005 becomes 0.01. With no cost there is no line on 1501.01, and the whole
        // fair value is gain.
        QTest::newRow("a fraction of a unit") << byPrices("0.5", "0.00", "0.00", "0.00") << quote("0.01") << "0.00"
                                              << "0.01" << "0.01"
                                              << QStringList{"1101.01 0.01 0.00", "6101 0.00 0.01"};
        // The zero price is no ground for refusal here, because the check for zero looks at the
        // figure the basis uses.
        QTest::newRow("by market value") << byValue("10000.00") << quote("0", "10234.56") << "10000.00" << "10234.56"
                                         << "234.56"
                                         << QStringList{"1101.01 10234.56 0.00", "1501.01 0.00 10000.00", "6101 0.00 234.56"};
        // Rounding 4999999.995 carries through every digit to 5000000.00, so the gain against
        // 4995000.00 is 5000.00.
        QTest::newRow("market value rounded to the cent, half away from zero")
            << byValue("5000000.00", "5000.00") << quote("0", "4999999.995") << "4995000.00" << "5000000.00" << "5000.00"
            << QStringList{"1101.01 5000000.00 0.00", "1502 5000.00 0.00", "1501.01 0.00 5000000.00", "6101 0.00 5000.00"};
        QTest::newRow("by market value, the price ignored") << byValue("100.00") << quote("200", "99.00") << "100.00"
                                                            << "99.00" << "-1.00"
                                                            << QStringList{"1101.01 99.00 0.00", "1501.01 0.00 100.00",
                                                                           "6101 1.00 0.00"};
        // Ten days back is exactly the limit and is accepted; the refusal rows take the eleventh
        // day.
        QTest::newRow("quotation of the oldest allowed day")
            << byPrices("10", "1000.00", "0.00", "0.00") << quote("100.00", "0", Day.addDays(-10)) << "1000.00" << "1000.00"
            << "0.00" << QStringList{"1101.01 1000.00 0.00", "1501.01 0.00 1000.00"};
    }
    void posting()
    {
        QFETCH(PostingPlan::Holding, holding);
        QFETCH(PostingPlan::Quote, quote);
        QFETCH(QString, amortised);
        QFETCH(QString, fair);
        QFETCH(QString, gain);
        QFETCH(QStringList, lines);
        const PostingPlan::Posting p = PostingPlan::generate(generation(holding, quote));
        // The text is compared before the code, so a row that is refused by mistake prints its
        // reason when it fails.
        QCOMPARE(p.refusalText, QString());
        QCOMPARE(p.refusal, PostingPlan::Refusal::None);
        QCOMPARE(p.amortised.toString(), amortised);
        QCOMPARE(p.fair.toString(), fair);
        QCOMPARE(p.gain.toString(), gain);
        QCOMPARE(texts(p.lines), lines);
        // Every line in money, the posting balanced.
        Decimal debit(0, 2), credit(0, 2);
        for (const PostingPlan::Line &l : p.lines) {
            QCOMPARE(l.debit.scale(), 2);
            QCOMPARE(l.credit.scale(), 2);
            // Exactly one side may be non-zero. This rejects a line with both sides filled and
            // also a line of nothing, which the plan has to leave out.
            QVERIFY(l.debit.isZero() != l.credit.isZero());
            QCOMPARE(l.memo, QStringLiteral("资产重分类 019547 16国债19"));
            debit = debit + l.debit;
            credit = credit + l.credit;
        }
        QCOMPARE(debit.toString(), credit.toString());
        // The price kept with the posting is the figure as quoted, not rounded: 14.284999 stays so
        // although the fair value it gives is 99.99.
        QCOMPARE(p.price.toString(), (holding.basis == ValuationBasis::MarketValue ? quote.marketValue : quote.price).toString());
        // The holding moves to fair value, nothing left of the amortised cost.
        QCOMPARE(p.after.cost.toString(), fair);
        QCOMPARE(p.after.interestAdjustment.toString(), QStringLiteral("0.00"));
        QCOMPARE(p.after.allowance.toString(), QStringLiteral("0.00"));
        QCOMPARE(p.after.quantity.toString(), holding.quantity.toString());

        // Rolling back reverses every line: same account, the sides swapped, numbered after
        // the entry's lines, each naming the line it reverses; the account balances are zero.
        QList<PostingPlan::PostedLine> posted;
        // Row ids from 100 and line numbers from 1 are kept apart on purpose of the checks below:
        // a reversal names the id of the line it reverses but continues the line numbers.
        for (qsizetype i = 0; i < p.lines.size(); ++i)
            posted.append({int(100 + i), int(i + 1), p.lines.at(i)});
        // The holding passed is the one the posting left behind, with the fair value as its
        // expected cost. A roll-back is refused for any other cost, adjustment or allowance tried
        // in reversal_data().
        const PostingPlan::Reversal r = PostingPlan::reverse({7, p.after, Day, p.fair, posted, QDate(2024, 7, 1)});
        QCOMPARE(r.refusalText, QString());
        QCOMPARE(r.date, QDate(2024, 7, 1));
        QCOMPARE(r.lines.size(), p.lines.size());
        QHash<QString, Decimal> balance;
        for (qsizetype i = 0; i < r.lines.size(); ++i) {
            const PostingPlan::ReversingLine &l = r.lines.at(i);
            QCOMPARE(l.number, int(p.lines.size() + i + 1));
            QCOMPARE(l.reverses, int(100 + i));
            QCOMPARE(l.line.code, p.lines.at(i).code);
            QCOMPARE(l.line.name, p.lines.at(i).name);
            QCOMPARE(l.line.debit.toString(), p.lines.at(i).credit.toString());
            QCOMPARE(l.line.credit.toString(), p.lines.at(i).debit.toString());
            QCOMPARE(l.line.memo, QStringLiteral("冲销 资产重分类 019547 16国债19"));
        }
        // Debit less credit is summed per account over the posting and then over its reversal. In
        // the first row 1501.02 goes to 250.40 and back to zero.
        for (const PostingPlan::Line &l : p.lines)
            balance[l.code] = balance.value(l.code) + l.debit - l.credit;
        for (const PostingPlan::ReversingLine &l : r.lines)
            balance[l.line.code] = balance.value(l.line.code) + l.line.debit - l.line.credit;
        for (auto it = balance.cbegin(); it != balance.cend(); ++it)
            QVERIFY2(it.value().isZero(), qPrintable(it.key() + QLatin1Char(' ') + it.value().toString()));
    }

    void refusals_data()
    {
        QTest::addColumn<PostingPlan::Holding>("holding");
        QTest::addColumn<PostingPlan::Quote>("quote");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<PostingPlan::Refusal>("refusal");
        QTest::addColumn<QString>("text");
        const PostingPlan::Holding bond = byPrices("1000", "100500.00", "-250.40", "1200.00");
        PostingPlan::Quote none = quote("0");
        // The price is 0 as well, yet the expected refusal is NoPrice: a missing quotation is told
        // apart by this flag and judged before the price itself.
        none.priced = false;
        // The quotation is four days old on July 2, well within the limit, so the date alone is at
        // fault.
        QTest::newRow("a day after the business date") << bond << quote("100") << QDate(2024, 7, 2)
                                                       << PostingPlan::Refusal::FutureDate
                                                       << Texts::futurePosting(QDate(2024, 7, 2), QDate(2024, 7, 1));
        QTest::newRow("no price on or before the date") << bond << none << Day << PostingPlan::Refusal::NoPrice
                                                        << Texts::noPrice(QStringLiteral("019547"), Day);
        QTest::newRow("price a day too old") << bond << quote("100", "0", Day.addDays(-11)) << Day
                                             << PostingPlan::Refusal::StalePrice
                                             << Texts::stalePrice(QStringLiteral("019547"), Day, Day.addDays(-11), 10);
        QTest::newRow("zero price") << bond << quote("0.0000") << Day << PostingPlan::Refusal::ZeroPrice
                                    << Texts::zeroPrice(QStringLiteral("019547"), Day);
        QTest::newRow("negative price") << bond << quote("-1.00") << Day << PostingPlan::Refusal::ZeroPrice
                                        << Texts::zeroPrice(QStringLiteral("019547"), Day);
        // The price of 100 does not help a holding valued by market value; its own figure of 0.00
        // is what counts.
        QTest::newRow("by market value, none stored") << byValue("100.00") << quote("100", "0.00") << Day
                                                      << PostingPlan::Refusal::ZeroPrice
                                                      << Texts::zeroPrice(QStringLiteral("019547"), Day);
        // 900000000000 x 90000000000 is 8.1 x 10^22. The plan must answer with a refusal, since a
        // product that does not fit has no fair value to post.
        QTest::newRow("fair value out of range") << byPrices("900000000000", "1.00", "0.00", "0.00")
                                                 << quote("90000000000") << Day << PostingPlan::Refusal::Overflow
                                                 << Texts::overflow();
        // Cost and adjustment at scales whose sum does not fit.
        QTest::newRow("amortised cost out of range") << byPrices("1", "9000000000000000.00", "0.000000000000000001", "0.00")
                                                     << quote("1") << Day << PostingPlan::Refusal::Overflow << Texts::overflow();
    }
    void refusals()
    {
        QFETCH(PostingPlan::Holding, holding);
        QFETCH(PostingPlan::Quote, quote);
        QFETCH(QDate, date);
        QFETCH(PostingPlan::Refusal, refusal);
        QFETCH(QString, text);
        const PostingPlan::Posting p = PostingPlan::generate(generation(holding, quote, date));
        QCOMPARE(p.refusal, refusal);
        QCOMPARE(p.refusalText, text);
        QVERIFY(!p.ok());
        // A refusal must leave no partial lines behind that a caller could post.
        QVERIFY(p.lines.isEmpty());
    }

    // The date alone, as a batch checks it before reading its records.
    void dateAgainstTheBusinessDate()
    {
        QString text;
        // The business date itself is still allowed; the first date refused is the day after. On
        // success the text stays empty.
        QCOMPARE(PostingPlan::checkDate(QDate(2024, 7, 1), QDate(2024, 7, 1), &text), PostingPlan::Refusal::None);
        QCOMPARE(text, QString());
        QCOMPARE(PostingPlan::checkDate(QDate(2024, 7, 2), QDate(2024, 7, 1), &text), PostingPlan::Refusal::FutureDate);
        QCOMPARE(text, Texts::futurePosting(QDate(2024, 7, 2), QDate(2024, 7, 1)));
    }

    // A roll-back only of a holding as the posting left it; dated at the business date, or the
    // entry's own date when that is later.
    void reversal_data()
    {
        QTest::addColumn<PostingPlan::Holding>("now");
        QTest::addColumn<QDate>("business");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QDate>("date");
        // What the first row of posting_data() leaves: cost at the fair value of 100235.00,
        // adjustment and allowance at zero.
        const PostingPlan::Holding moved = byPrices("1000", "100235.00", "0.00", "0.00");
        QTest::newRow("as posted") << moved << QDate(2024, 7, 5) << false << QDate(2024, 7, 5);
        // Amounts are compared by value, so 100235.0000 and a plain 0 count as unchanged.
        QTest::newRow("as posted, same amount at another scale") << byPrices("1000", "100235.0000", "0", "0")
                                                                 << QDate(2024, 7, 5) << false << QDate(2024, 7, 5);
        // The reversal must not be dated before the entry it reverses, hence the entry's June 28
        // and not June 1.
        QTest::newRow("business date before the entry's") << moved << QDate(2024, 6, 1) << false << Day;
        QTest::newRow("cost changed by a cent") << byPrices("1000", "100235.01", "0.00", "0.00") << QDate(2024, 7, 5)
                                                << true << QDate();
        QTest::newRow("an interest adjustment since") << byPrices("1000", "100235.00", "0.01", "0.00") << QDate(2024, 7, 5)
                                                      << true << QDate();
        QTest::newRow("an allowance since") << byPrices("1000", "100235.00", "0.00", "-3.00") << QDate(2024, 7, 5)
                                            << true << QDate();
    }
    void reversal()
    {
        QFETCH(PostingPlan::Holding, now);
        QFETCH(QDate, business);
        QFETCH(bool, refused);
        QFETCH(QDate, date);
        // Line numbers 1 and 3 leave a gap. The reversal starts at 4, the highest plus one;
        // counting the lines would give 3, which is taken. The two lines do not balance either,
        // because reverse() mirrors what it is given line by line.
        const QList<PostingPlan::PostedLine> posted{
            {11, 1, {QStringLiteral("1101.01"), QStringLiteral("交易性金融资产-成本"), dec("100235.00"), dec("0.00"), QStringLiteral("m")}},
            {12, 3, {QStringLiteral("6101"), QStringLiteral("公允价值变动损益"), dec("0.00"), dec("1185.40"), QStringLiteral("m")}}};
        const PostingPlan::Reversal r = PostingPlan::reverse({42, now, Day, dec("100235.00"), posted, business});
        QCOMPARE(r.refusal, refused ? PostingPlan::Refusal::HoldingChanged : PostingPlan::Refusal::None);
        QCOMPARE(r.refusalText, refused ? Texts::holdingChanged(42) : QString());
        // A refused roll-back has no lines, and its date column holds an invalid date that is not
        // compared.
        if (refused) {
            QVERIFY(r.lines.isEmpty());
            return;
        }
        QCOMPARE(r.date, date);
        QStringList lines;
        for (const PostingPlan::ReversingLine &l : r.lines)
            lines << QStringLiteral("%1 %2 %3 %4 %5 %6").arg(l.number).arg(l.reverses)
                         .arg(l.line.code, l.line.debit.toString(), l.line.credit.toString(), l.line.memo);
        // Numbered after the entry's highest line, whatever gaps it has.
        QCOMPARE(lines, (QStringList{"4 11 1101.01 0.00 100235.00 冲销 m", "5 12 6101 1185.40 0.00 冲销 m"}));
    }
};

// Runs under a QCoreApplication, so no display is needed. The moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_PostingPlan)
#include "tst_postingplan.moc"
