#include "AppServerEngine.h"
#include "AppServerEngine_p.h"
#include "DayNumber.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include <QStringList>
#include <cstdint>

// The demo installation: something a new operator can learn on. Two books hold about a
// hundred bonds at amortised cost over the three markets, plus a few counterparty items.
// Its business date (stored as the server's) is the last working day on or before the day the
// demo is made, and prices exist on it and the working days before it, so a reclassification
// can be generated on the business date. The first book already shows a working day: records
// made by the maker, part of them verified by the checker, a few generated.
// Everything is computed, never random, so every demo database holds the same figures.

namespace {

struct DemoSecurity
{
    const char *code;
    const char *name;
    int market;   // 1 Shanghai, 2 Shenzhen, 3 interbank
};

// Treasuries, policy-bank, local-government, corporate and bank bonds in each market's code form.
const DemoSecurity Securities[] = {
    // Shanghai
    {"019547", "16国债19", 1}, {"010107", "21国债(7)", 1}, {"019640", "20国债10", 1},
    {"019658", "21国债10", 1}, {"019666", "21国债18", 1}, {"019679", "22国债14", 1},
    {"019688", "22国债23", 1}, {"019702", "23国债09", 1}, {"019711", "23国债18", 1},
    {"155416", "19中铁01", 1}, {"163215", "20宝钢01", 1}, {"163342", "20国网01", 1},
    {"175021", "20招商G1", 1}, {"175412", "20中核02", 1}, {"188004", "21华润01", 1},
    {"188235", "21三峡G1", 1}, {"185123", "21电投01", 1}, {"138652", "22中交01", 1},
    {"137845", "22长电01", 1}, {"240105", "23国君01", 1}, {"240333", "23兴业G1", 1},
    // Shenzhen
    {"101516", "国债1516", 2}, {"149567", "21平安01", 2}, {"101908", "国债1908", 2},
    {"102005", "国债2005", 2}, {"102113", "国债2113", 2}, {"102214", "国债2214", 2},
    {"149013", "20深投01", 2}, {"149158", "20招港01", 2}, {"149288", "20华侨城", 2},
    {"149402", "21万科02", 2}, {"149611", "21美的01", 2}, {"148012", "22深铁01", 2},
    {"148155", "22粤电01", 2}, {"148377", "23盐田01", 2}, {"112876", "19格力01", 2},
    {"133052", "21海控01", 2},
    // Interbank
    {"200205", "20国开05", 3}, {"2128012", "21工商银行二级01", 3}, {"210203", "21国开03", 3},
    {"220210", "22国开10", 3}, {"230205", "23国开05", 3}, {"200302", "20进出02", 3},
    {"210306", "21进出06", 3}, {"220402", "22农发02", 3}, {"230408", "23农发08", 3},
    {"200016", "20附息国债16", 3}, {"220003", "22附息国债03", 3}, {"102001234", "20中石油MTN001", 3},
    {"102100876", "21国电投MTN003", 3}, {"102280541", "22中铁股MTN002", 3}, {"012282345", "22南航SCP004", 3},
    {"1928025", "19中国银行二级01", 3}, {"2028038", "20建设银行二级02", 3}, {"2228011", "22农业银行永续债01", 3},
    {"1920087", "19上海债08", 3}, {"2105432", "21江苏债12", 3},
};

// The long-standing treasuries and policy-bank bonds carry their six-character exchange code
// in "vc_isin", the text the security lists show before the name (padded to 8 characters, so
// the name stands apart); the others have none recorded and the lists show "vc_zqdm".
bool hasListedCode(const char *code)
{
    static const char *const known[] = {"019547", "010107", "101516", "200205"};
    for (const char *k : known)
        if (qstrcmp(k, code) == 0)
            return true;
    return false;
}

struct DemoCounterparty
{
    int id;
    int book;
    const char *code;
    const char *name;
};

const DemoCounterparty Counterparties[] = {
    {9001, 1, "HG001", "国泰证券逆回购"},
    {9002, 2, "HG002", "华信银行逆回购"},
    {9003, 1, "XT001", "长城信托计划一期"},
    {9004, 2, "ZG002", "民安资管计划二号"},
};

// A fixed sequence of figures, the same on every run.
class Figures
{
public:
    explicit Figures(std::uint32_t seed) : m_state(seed) {}
    // 0 .. n-1
    int next(int n)
    {
        m_state = m_state * 1103515245u + 12345u;
        return int((m_state >> 8) % std::uint32_t(n));
    }
private:
    std::uint32_t m_state;
};

bool isWorkingDay(const QDate &d) { return d.dayOfWeek() <= 5; }

// A demo made at the weekend works on the Friday before: nothing is posted on a closed day.
QDate lastWorkingDay(QDate d)
{
    while (!isWorkingDay(d))
        d = d.addDays(-1);
    return d;
}

// `count` working days (Monday to Friday) ending on the business date, newest first.
QList<QDate> priceDates(const QDate &businessDate, int count)
{
    QList<QDate> dates;
    for (QDate d = lastWorkingDay(businessDate); dates.size() < count; d = d.addDays(-1))
        if (isWorkingDay(d))
            dates.append(d);
    return dates;
}

Decimal cents(std::int64_t units) { return Decimal(units, 2); }
Decimal priceOf(std::int64_t units) { return Decimal(units, 4); }

struct DemoOperators
{
    int maker = 0;
    int checker = 0;
};

const QString &bondCategory()
{
    static const QString c = QStringLiteral("2");
    return c;
}

const QString &counterpartyCategory()
{
    static const QString c = QStringLiteral("3");
    return c;
}

DemoOperators createReferenceData(ServerDb &db, const QString &password, const QDate &businessDate)
{
    ServerAdmin admin(db);
    DemoOperators ops;
    ServerDb::Transaction tx(db);
    if (!admin.isEmpty())
        throw DbError("the database already holds data; the demo needs an empty one");
    admin.addBook(1, QStringLiteral("稳健债券基金"), 1);
    admin.addBook(2, QStringLiteral("固定收益专户"), 1);
    ops.maker = admin.addOperator(QStringLiteral("maker"), QStringLiteral("录入员"), password);
    ops.checker = admin.addOperator(QStringLiteral("checker"), QStringLiteral("复核员"), password);
    const int viewer = admin.addOperator(QStringLiteral("viewer"), QStringLiteral("查询员"), password);
    for (int book : {1, 2}) {
        admin.grantBook(ops.maker, book, 1 | 2);
        admin.grantBook(ops.checker, book, 4 | 8);
        admin.grantBook(viewer, book, 0);
    }
    admin.grantForm(ops.maker, QStringLiteral("ARCLS"), 1 | 2);
    admin.grantForm(ops.checker, QStringLiteral("ARCLS"), 4 | 8);
    admin.grantForm(viewer, QStringLiteral("ARCLS"), 0);
    // The check of the audit log from the desk ("ARCLS_AuditVerify") is the checker's.
    admin.grantForm(ops.checker, QStringLiteral("ARCLS_AUDIT"), 1);
    admin.setAccountParam(0, QStringLiteral("FHSZ_ARCLSSZ"), QStringLiteral("1"));
    // The demo's day stays its business date, so its prices stay current however much
    // later a person comes back to it.
    admin.setSetting(Setting::BusinessDate, businessDate.toString(QStringLiteral("yyyy-MM-dd")));

    const QString markets[4] = {QString(), QStringLiteral("上海"), QStringLiteral("深圳"), QStringLiteral("国内银行间")};
    const QList<QDate> dates = priceDates(businessDate, 5);
    Figures f(20240628u);
    int zqnm = 1000;
    int index = 0;
    for (const DemoSecurity &s : Securities) {
        ++zqnm;
        const QString code = QString::fromLatin1(s.code);
        admin.addSecurity(zqnm, code, hasListedCode(s.code) ? code : QString(), QString::fromUtf8(s.name),
                          bondCategory(), s.market, s.market == 3 ? QStringLiteral("银行间") : QString());

        // Bought near par: a clean price between 98.5000 and 101.4999.
        const std::int64_t boughtAt = 985000 + f.next(30000);
        // Every bond is in the first book; the second holds most of them too.
        for (int book : {1, 2}) {
            if (book == 2 && index % 9 == 4)
                continue;
            const std::int64_t quantity = (5 + f.next(46)) * 10000;          // 50,000 .. 500,000
            const std::int64_t cost = quantity * boughtAt / 100;                // in cents
            const std::int64_t adjustment = (f.next(2001) - 1000) * cost / 200000; // within 0.5 %
            const std::int64_t allowance = (5 + f.next(26)) * cost / 10000;      // 0.05 .. 0.30 %
            admin.addHolding(book, bondCategory(), zqnm, Decimal::fromInt(quantity), cents(cost),
                             cents(adjustment), cents(allowance));
        }
        // Quotations for both books on each date, drifting a little from day to day.
        std::int64_t close = boughtAt - 15000 + f.next(30000);
        for (int i = int(dates.size()) - 1; i >= 0; --i) {
            close += f.next(1001) - 500;
            const std::int64_t average = close + f.next(201) - 100;
            for (int book : {1, 2})
                admin.addPrice(dates[i], code, book, priceOf(close), priceOf(average), Decimal(0, 4),
                               markets[s.market], QStringLiteral("债券"), Decimal(0, 2), 0);
        }
        ++index;
    }

    // Counterparty items are valued by market value.
    for (const DemoCounterparty &c : Counterparties) {
        const QString code = QString::fromLatin1(c.code);
        admin.addCounterparty(c.id, counterpartyCategory(), c.book, code, QString::fromUtf8(c.name));
        const std::int64_t cost = (20 + f.next(81)) * 10000000;                // 2 .. 10 million yuan
        admin.addHolding(c.book, counterpartyCategory(), c.id, Decimal::fromInt(1), cents(cost),
                         cents(0), cents(cost / 1000), QStringLiteral("7"), true);
        std::int64_t value = cost + (f.next(2001) - 1000) * cost / 100000;
        for (int i = int(dates.size()) - 1; i >= 0; --i) {
            value += (f.next(201) - 100) * cost / 1000000;
            admin.addPrice(dates[i], code, c.book, priceOf(0), priceOf(0), Decimal(0, 4), QString(),
                           QStringLiteral("交易对手"), cents(value), 1);
        }
    }
    tx.commit();
    return ops;
}

// Runs one operation of the workday; a refusal means the demo would not be what it claims.
ServerReply demoCall(AppServerEngine &engine, int op, const QString &operation, const QString &param)
{
    ServerReply r = engine.call(op, operation, param);
    if (r.result < 0)
        throw DbError(QStringLiteral("demo %1: %2").arg(operation, r.errorText).toStdString());
    return r;
}

// The first book's working day, made through the service operations as the operators would.
void createWorkday(AppServerEngine &engine, const DemoOperators &ops, const QDate &businessDate)
{
    const QString rq = businessDate.toString(QStringLiteral("yyyy-MM-dd"));
    demoCall(engine, ops.maker, QStringLiteral("ARCLS_create"),
             QStringLiteral("<Param ztbh=\"1\" rq=\"%1\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>").arg(rq));
    const ServerReply list = demoCall(engine, ops.maker, QStringLiteral("ARCLS_List"),
        QStringLiteral("<param FundID=\"1\" RQ=\"%1\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>").arg(rq));
    QList<int> ids;
    const int idColumn = list.data ? list.data->fieldIndex(QStringLiteral("L_ID")) : -1;
    if (idColumn < 0)
        throw DbError("demo ARCLS_List: no record ids");
    for (int row = 0; row < list.data->rowCapacity(); ++row)
        if (!list.data->isDeleted(row))
            ids << list.data->value(row, idColumn).toInt();

    // The checker has been through the first two thirds; the rest wait for him.
    const int verified = int(ids.size()) * 2 / 3;
    for (int i = 0; i < verified; ++i)
        demoCall(engine, ops.checker, QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(ids[i]));

    // The maker already generated the reclassification of the first few, on the working day
    // before the business date.
    QStringList generated;
    for (int i = 0; i < qMin(6, verified); ++i)
        generated << QString::number(ids[i]);
    if (!generated.isEmpty()) {
        const QDate posted = priceDates(businessDate, 2).value(1);
        const qint64 sdate = DayNumber::fromDate(posted).value_or(0);
        demoCall(engine, ops.maker, QStringLiteral("CreateData_ARCLS"),
                 QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(generated.join(QLatin1Char(',')), QString::number(sdate)));
    }
}

} // namespace

void createDemoData(ServerDb &db, const QString &password, const QDate &today)
{
    createReferenceData(db, password, lastWorkingDay(today.isValid() ? today : QDate::currentDate()));
}

void createDemoInstallation(AppServerEngine &engine, const QString &password, const QDate &today)
{
    const QDate business = lastWorkingDay(today.isValid() ? today : engine.now().date());
    const DemoOperators ops = createReferenceData(engineDatabase(engine), password, business);
    createWorkday(engine, ops, business);
}
