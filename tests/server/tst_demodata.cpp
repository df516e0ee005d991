// The demo installation as a new operator meets it: the day it works on, the prices of that day
// and the days before, the names and codes its lists show.
#include "AppServerEngine_p.h"
#include "DayNumber.h"
#include "ReclassRecord.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"

namespace {

const QString Password = QStringLiteral("demo-password");

QString iso(const QDate &d) { return d.toString(Qt::ISODate); }

} // namespace

class tst_DemoData : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    std::unique_ptr<AppServerEngine> demo;

    // A database of its own on the row's backend, empty.
    void openEmpty()
    {
        demo = std::make_unique<AppServerEngine>();
        QString error;
        QVERIFY2(demo->open(fx.emptyDatabase(), &error), qPrintable(error));
    }

    QString scalar(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q = engineDatabase(*demo).exec(sql, binds);
        if (!q.next())
            return QStringLiteral("<none>");
        return q.value(0).isNull() ? QString() : q.value(0).toString();
    }

    QStringList column(const QString &sql)
    {
        QStringList values;
        QSqlQuery q = engineDatabase(*demo).exec(sql);
        while (q.next())
            values << q.value(0).toString();
        return values;
    }

    int logIn(const QString &login)
    {
        const LoginResult r = demo->login(login, Password);
        return r.ok ? r.operatorId : -1;
    }

    // The prices: the same quotations on each expected date (its date and its text agree),
    // none on any other.
    void checkPrices(const QStringList &expected)
    {
        QCOMPARE(column(QStringLiteral("SELECT DISTINCT vc_hqrq FROM t_price ORDER BY vc_hqrq DESC")), expected);
        const int perDay = scalar(QStringLiteral("SELECT COUNT(*) FROM t_price")).toInt() / int(expected.size());
        QCOMPARE(perDay, 2 * 57 + 4);
        for (const QString &day : expected)
            QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t_price WHERE d_hqrq = ? AND vc_hqrq = ?"),
                            {ServerDb::fromDate(QDate::fromString(day, Qt::ISODate)), day}),
                     QString::number(perDay));
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup()
    {
        demo.reset();
        fx.finish();
    }

    void demoWorksOnTheLastWorkingDay_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QDate>("business");
        QTest::addColumn<QStringList>("prices");   // newest first
        const QStringList newYear{"2027-01-01", "2026-12-31", "2026-12-30", "2026-12-29", "2026-12-28"};
        QTest::newRow("Monday, over the weekend") << QDate(2027, 1, 4) << QDate(2027, 1, 4)
            << QStringList{"2027-01-04", "2027-01-01", "2026-12-31", "2026-12-30", "2026-12-29"};
        QTest::newRow("Friday, New Year's day") << QDate(2027, 1, 1) << QDate(2027, 1, 1) << newYear;
        QTest::newRow("Saturday") << QDate(2027, 1, 2) << QDate(2027, 1, 1) << newYear;
        QTest::newRow("Sunday") << QDate(2027, 1, 3) << QDate(2027, 1, 1) << newYear;
        QTest::newRow("Friday") << QDate(2027, 1, 8) << QDate(2027, 1, 8)
            << QStringList{"2027-01-08", "2027-01-07", "2027-01-06", "2027-01-05", "2027-01-04"};
    }

    void demoWorksOnTheLastWorkingDay()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, business);
        QFETCH(QStringList, prices);
        openEmpty();
        // Today comes from the server's clock, as for `init-demo` and the host's first start.
        demo->setClock([today] { return QDateTime(today, QTime(9, 30)); });
        createDemoInstallation(*demo, Password);

        QCOMPARE(readSetting(engineDatabase(*demo), Setting::BusinessDate), iso(business));
        const int maker = logIn(QStringLiteral("maker"));
        QVERIFY(maker > 0);
        ServerReply r = demo->call(maker, QStringLiteral("SYS_BusinessDate"), QStringLiteral("<Param/>"));
        QVERIFY2(r.result > 0, qPrintable(r.errorText));
        QCOMPARE(cell(r.data, 0, "D_DATE").toDateTime().date(), business);
        checkPrices(prices);

        // The records were made for the business date; the six generated were posted on the
        // working day before it.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE d_cjrq <> ? OR d_cjrq IS NULL"), {ServerDb::fromDate(business)}), QStringLiteral("0"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_date = ?"), {ServerDb::fromDate(QDate::fromString(prices.at(1), Qt::ISODate))}),
                 QStringLiteral("6"));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry")), QStringLiteral("6"));

        // The maker generates a verified record on the business date itself: its prices are there.
        r = demo->call(maker, QStringLiteral("ARCLS_List"),
                       QStringLiteral("<param FundID=\"1\" RQ=\"%1\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"1\" sSQL=\"\"/>").arg(iso(business)));
        QVERIFY2(r.result > 0, qPrintable(r.errorText));
        int next = -1;
        for (int row = 0; row < r.data->rowCapacity() && next < 0; ++row)
            if (!r.data->isDeleted(row) && cell(r.data, row, "state").toInt() == ArclsState::Verified)
                next = cell(r.data, row, "L_ID").toInt();
        QVERIFY(next > 0);
        r = demo->call(maker, QStringLiteral("CreateData_ARCLS"),
                       QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>").arg(next).arg(DayNumber::fromDate(business).value_or(0)));
        QVERIFY2(r.result > 0, qPrintable(r.errorText));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_date = ?"), {ServerDb::fromDate(business)}), QStringLiteral("1"));
    }

    // The reference data alone (the fuzzers' and benchmarks' demo) takes the same day.
    void referenceDataWorksOnTheLastWorkingDay_data() { demoWorksOnTheLastWorkingDay_data(); }
    void referenceDataWorksOnTheLastWorkingDay()
    {
        QFETCH(QDate, today);
        QFETCH(QDate, business);
        QFETCH(QStringList, prices);
        openEmpty();
        createDemoData(engineDatabase(*demo), Password, today);
        QCOMPARE(readSetting(engineDatabase(*demo), Setting::BusinessDate), iso(business));
        checkPrices(prices);
    }

    void namesAndCodesReadAsTheListsShowThem()
    {
        openEmpty();
        createDemoData(engineDatabase(*demo), Password, QDate(2027, 1, 4));
        // Short names in ordinary characters: ideographs, Latin letters, digits, parentheses.
        const QStringList names = column(QStringLiteral("SELECT vc_zqmc FROM t_security UNION ALL SELECT vc_kmxfbm FROM t_counterparty"));
        QCOMPARE(names.size(), 57 + 4);
        for (const QString &name : names) {
            for (const QChar c : name) {
                const bool ordinary = (c >= u'\u4e00' && c <= u'\u9fff') || (c.unicode() < 0x80 && (c.isLetterOrNumber() || c == u'(' || c == u')'));
                QVERIFY2(ordinary, qPrintable(QStringLiteral("%1 in %2").arg(QString::number(c.unicode(), 16), name)));
            }
        }
        QCOMPARE(scalar(QStringLiteral("SELECT vc_zqmc FROM t_security WHERE vc_zqdm = '010107'")), QStringLiteral("21国债(7)"));

        // The lists show "vc_isin" before the name when there is one: the six-character code,
        // which the padding to 8 keeps apart from the name.
        const int viewer = logIn(QStringLiteral("viewer"));
        const ServerReply r = demo->call(viewer, QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"2\" SCLB=\"0\"/>"));
        QCOMPARE(r.result, 57);
        QStringList withCode;
        for (int row = 0; row < r.data->rowCapacity(); ++row) {
            const QString isin = cell(r.data, row, "vc_isin").toString();
            if (isin.isEmpty())
                continue;
            QCOMPARE(isin, cell(r.data, row, "vc_zqdm").toString());
            QCOMPARE(isin.size(), 6);
            withCode << isin;
        }
        QCOMPARE(withCode, (QStringList{"010107", "019547", "101516", "200205"}));
    }
};

QTEST_GUILESS_MAIN(tst_DemoData)
#include "tst_demodata.moc"
