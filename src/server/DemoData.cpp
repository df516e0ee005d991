#include "ServerAdmin.h"
#include "ServerDb.h"

namespace {
Decimal dec(const char *text)
{
    return *Decimal::parse(QString::fromLatin1(text));
}
}

void createDemoData(ServerDb &db, const QString &password)
{
    ServerAdmin admin(db);
    db.begin();
    try {
        if (!admin.isEmpty())
            throw DbError("the database already holds data; the demo needs an empty one");
        admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
        admin.addBook(2, QStringLiteral("固定收益专户"), 1);
        const int maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), password);
        const int checker = admin.addOperator(QStringLiteral("checker"), QStringLiteral("复核员"), password);
        const int viewer = admin.addOperator(QStringLiteral("viewer"), QStringLiteral("查询员"), password);
        for (int book : {1, 2}) {
            admin.grantBook(maker, book, 1 | 2);
            admin.grantBook(checker, book, 4 | 8);
            admin.grantBook(viewer, book, 0);
        }
        admin.grantForm(maker, QStringLiteral("ARCLS"), 1 | 2);
        admin.grantForm(checker, QStringLiteral("ARCLS"), 4 | 8);
        admin.grantForm(viewer, QStringLiteral("ARCLS"), 0);
        admin.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));

        const QString bond = QStringLiteral("2");
        admin.addSecurity(1001, QStringLiteral("019547"), QStringLiteral("CND100043Q84"), QStringLiteral("16国债19"), bond, 1);
        admin.addSecurity(1002, QStringLiteral("010107"), QStringLiteral("CND10000AS51"), QStringLiteral("21国债⑺"), bond, 1);
        admin.addSecurity(2001, QStringLiteral("101516"), QStringLiteral("CND1000B0Z93"), QStringLiteral("国债1516"), bond, 2);
        admin.addSecurity(2002, QStringLiteral("149567"), QString(), QStringLiteral("21平安01"), bond, 2);
        admin.addSecurity(3001, QStringLiteral("200205"), QStringLiteral("CND10003K3J2"), QStringLiteral("20国开05"), bond, 3,
                          QStringLiteral("银行间"));
        admin.addSecurity(3002, QStringLiteral("2128012"), QString(), QStringLiteral("21工商银行二级01"), bond, 3);
        admin.addCounterparty(9001, QStringLiteral("3"), 1, QStringLiteral("HG001"), QStringLiteral("国泰证券逆回购"));
        admin.addCounterparty(9002, QStringLiteral("3"), 2, QStringLiteral("HG002"), QStringLiteral("华信银行逆回购"));

        struct H { int book; int zqnm; const char *qty, *cost, *adj, *allow; };
        const H holdings[] = {
            {1, 1001, "100000", "10012500.00", "-3250.40", "12000.00"},
            {1, 2001, "50000", "5003000.00", "1520.75", "5000.00"},
            {1, 3001, "200000", "20150000.00", "-18700.00", "30000.00"},
            {2, 1002, "80000", "8040000.00", "2300.00", "8000.00"},
            {2, 2002, "30000", "3010500.00", "0.00", "4500.00"},
            {2, 3002, "100000", "10080000.00", "-5600.00", "20000.00"},
        };
        for (const H &h : holdings)
            admin.addHolding(h.book, bond, h.zqnm, dec(h.qty), dec(h.cost), dec(h.adj), dec(h.allow));

        struct P { const char *code; int market; const char *prices[3]; };
        const P prices[] = {
            {"019547", 1, {"100.1200", "100.2350", "99.9800"}},
            {"010107", 1, {"100.5100", "100.4300", "100.6200"}},
            {"101516", 2, {"100.0500", "100.1100", "100.2000"}},
            {"149567", 2, {"100.3000", "100.2500", "100.1800"}},
            {"200205", 3, {"100.6800", "100.7400", "100.7100"}},
            {"2128012", 3, {"100.9000", "100.8600", "100.9500"}},
        };
        const QDate dates[3] = {QDate(2024, 3, 29), QDate(2024, 6, 28), QDate(2024, 9, 30)};
        const QString markets[4] = {QString(), QStringLiteral("上海"), QStringLiteral("深圳"), QStringLiteral("国内银行间")};
        for (const P &p : prices)
            for (int book : {1, 2})
                for (int i = 0; i < 3; ++i)
                    admin.addPrice(dates[i], QString::fromLatin1(p.code), book, dec(p.prices[i]), dec(p.prices[i]),
                                   dec("0"), markets[p.market], QStringLiteral("债券"), dec("0"), 0);
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}
