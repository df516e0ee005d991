#include <QtTest>
#include "FilterExpression.h"
#include <stdexcept>

namespace {
RecordSet::Ptr amounts()
{
    auto rs = RecordSet::create({{"L_ID", FieldType::Integer}, {"AMT", FieldType::BCD, 0, 18, 2}});
    rs->appendRow({1, "9999999999999999.99"});
    rs->appendRow({2, "0.00"});
    rs->appendRow({3, "-12.50"});
    return rs;
}

QList<int> matching(const QString &filter, const RecordSet &rs)
{
    const auto f = FilterExpression::parse(filter, rs);
    QList<int> out;
    for (int r = 0; r < rs.rowCapacity(); ++r)
        if (f->matches(rs, r))
            out << rs.value(r, 0).toInt();
    return out;
}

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
        QCOMPARE(matching("L_ID = 1 or (" + chain(5000, qPrintable(op)) + ")", *rs), QList<int>{1} + expected);
    }

    void overlongChainIsRefused_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::newRow("100000 or terms") << chain(100000, " or ");
        QTest::newRow("100000 and terms") << chain(100000, " and ");
        QTest::newRow("10001 terms") << chain(10001, " or ");
    }
    void overlongChainIsRefused()
    {
        QFETCH(QString, filter);
        const auto rs = amounts();
        try {
            FilterExpression::parse(filter, *rs);
            QFAIL("an over-long filter was accepted");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromStdString(e.what()), QStringLiteral("筛选条件过长：最多 10000 个比较"));
        }
    }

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

QTEST_GUILESS_MAIN(TestFilterExpression)
#include "tst_filterexpression.moc"
