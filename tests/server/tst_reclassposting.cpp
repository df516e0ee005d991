// Generating the reclassification and rolling it back: the amounts posted, the holding's move,
// one transaction per call, and a roll-back that leaves the books exactly as before.
#include "ServerSettings.h"
#include "ServerTestDb.h"

namespace {
// Day numbers from 30 December 1899.
int dayNumber(const QDate &d)
{
    // The base date itself is day 0, so 31 December 1899 is 1 and an earlier date comes out
    // negative. sdate travels as this bare integer, so shifting the base by one day would shift
    // the generation date of each call built with createParam().
    return int(QDate(1899, 12, 30).daysTo(d));
}
// Builds the argument of CreateData_ARCLS. ids is one record id or several joined by commas and
// goes in unchanged; the date goes in as a day number, 2024-06-30 as 45473.
QString createParam(const QString &ids, const QDate &d)
{
    return QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(ids).arg(dayNumber(d));
}
// A roll-back is given record ids and no date: what has to be reversed comes from what the
// generation stored.
QString undoParam(const QString &ids)
{
    return QStringLiteral("<param   idstr=\"%1\" />").arg(ids);
}
Decimal dec(const QString &t)
{
    const auto d = Decimal::parse(t);
    return d ? *d : Decimal(-999999, 0);
}
}

// Each test adds records through the fixture, calls CreateData_ARCLS or UndoData_ARCLS as a chosen
// operator and then reads the tables directly. Where a call must change nothing, books() is taken
// before it and compared afterwards. That snapshot has to be taken after the test's own records
// are added, or those would show up as differences.
class tst_ReclassPosting : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // How many lines of the record's entries reverse a line of the same account with the
    // amounts on the other side.
    QString reversalLinks(int record)
    {
        // The join follows l_reverses from the reversing line to the line it reverses, and the
        // WHERE clause then demands the same entry, the same account and swapped amounts. A line
        // linked to the wrong partner drops out of the count, so comparing the count with the
        // number of original lines checks the links one by one.
        return fx.scalar(QStringLiteral(
            "SELECT COUNT(*) FROM t_arcls_posting r JOIN t_arcls_posting o ON o.l_id = r.l_reverses"
            " JOIN t_arcls_entry e ON e.l_id = o.l_entry WHERE e.l_arcls = ? AND r.l_entry = o.l_entry"
            " AND r.vc_kmdm = o.vc_kmdm AND r.d_debit = o.d_credit AND r.d_credit = o.d_debit"), {record});
    }

    QStringList postingLines(int record)
    {
        QStringList lines;
        // Lines are ordered by l_line alone, not by entry. With a single entry that puts the
        // original lines first and their reversals after them; once a record has two entries their
        // lines could interleave, so this is called before the second generation.
        QSqlQuery q = fx.db().exec(QStringLiteral(
            "SELECT p.vc_kmdm, p.d_debit, p.d_credit FROM t_arcls_posting p JOIN t_arcls_entry e ON e.l_id = p.l_entry"
            " WHERE e.l_arcls = ? ORDER BY p.l_line"), {record});
        while (q.next())
            lines << QStringLiteral("%1 %2 %3").arg(q.value(0).toString(), dec(q.value(1).toString()).toString(),
                                                   dec(q.value(2).toString()).toString());
        return lines;
    }

private slots:
    // Qt Test runs every test function once for each row of this global table, combined with the
    // function's own data rows. init() and cleanup() run around each of those combinations, so a
    // test may count rows in whole tables without allowing for those left by its neighbours.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // Pins the base date with a known pair, because createParam() depends on it. Were the base off
    // by a day, the posting tests would price on the wrong date and fail in a much less obvious
    // way.
    void dayNumbers()
    {
        QCOMPARE(dayNumber(QDate(2011, 11, 3)), 40850);
    }

    // A line reads account, debit, credit. The fair value is debited to 1101.01 and the old
    // balances are closed on the opposite side: the negative interest adjustment by a debit, a
    // positive one by a credit. The difference goes to 6101, a gain as credit and a loss as debit.
    // A zero balance gets no line, which is why the row counts differ.
    void posting_data()
    {
        QTest::addColumn<int>("zqnm");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("fair");
        // 1001: 1000 at cost 100500.00, interest adjustment -250.40, allowance 1200.00:
        // amortised cost 99049.60.
        QTest::newRow("price of the latest earlier date") << 1001 << "2" << QDate(2024, 6, 30)
            << QStringList{"1101.01 100235.00 0.00", "1502 1200.00 0.00", "1501.01 0.00 100500.00",
                           "1501.02 250.40 0.00", "6101 0.00 1185.40"} << "100235.00";
        // The quotation of the generation date itself counts: 1000 at 100.10 is 100100.00, and
        // less 99049.60 the gain is 1050.40. Debits 100100.00 + 1200.00 + 250.40 and credits
        // 100500.00 + 1050.40 both come to 101550.40.
        QTest::newRow("price of that very date") << 1001 << "2" << QDate(2024, 6, 27)
            << QStringList{"1101.01 100100.00 0.00", "1502 1200.00 0.00", "1501.01 0.00 100500.00",
                           "1501.02 250.40 0.00", "6101 0.00 1050.40"} << "100100.00";
        // 2001: 500 at 50300.00 + 120.75, price 99.50: a loss of 670.75.
        QTest::newRow("loss") << 2001 << "2" << QDate(2024, 6, 28)
            << QStringList{"1101.01 49750.00 0.00", "1501.01 0.00 50300.00", "1501.02 0.00 120.75",
                           "6101 670.75 0.00"} << "49750.00";
        // 4001: valued by the stored market value 10234.56.
        QTest::newRow("market value") << 4001 << "11" << QDate(2024, 7, 1)
            << QStringList{"1101.01 10234.56 0.00", "1501.01 0.00 10000.00", "6101 0.00 234.56"} << "10234.56";
    }
    void posting()
    {
        QFETCH(int, zqnm);
        QFETCH(QString, category);
        QFETCH(QDate, date);
        QFETCH(QStringList, lines);
        QFETCH(QString, fair);
        // The two numbers after the security are the status, 1 for not yet generated, and the
        // verification state, 1 for verified: the starting point from which a generation is
        // allowed.
        const int id = fx.addRecord(F::BookA, zqnm, 1, 1, F::Maker, category);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), date));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        QCOMPARE(postingLines(id), lines);
        // Debits equal credits.
        Decimal debit, credit;
        // The sums run over the expected lines, which have just been matched with the posted ones,
        // so they hold for both. They also catch a data row whose own figures do not balance.
        for (const QString &l : lines) {
            debit = debit + dec(l.section(QLatin1Char(' '), 1, 1));
            credit = credit + dec(l.section(QLatin1Char(' '), 2, 2));
        }
        QCOMPARE(debit.toString(), credit.toString());
        // The holding moves from classification 7 to 6 and takes the fair value as its new cost.
        // The record's status becomes 2, which the roll-back and the second generation below
        // depend on.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_fl FROM t_holding WHERE l_ztbh = 12 AND l_zqnm = ?"), {zqnm}), QStringLiteral("6"));
        QCOMPARE(dec(fx.scalar(QStringLiteral("SELECT d_cb FROM t_holding WHERE l_ztbh = 12 AND l_zqnm = ?"), {zqnm})).toString(), fair);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_cflzt FROM t_arcls WHERE l_id = ?"), {id}), QStringLiteral("2"));
        QSqlQuery q = fx.db().exec(QStringLiteral("SELECT d_date FROM t_arcls WHERE l_id = ?"), {id});
        QVERIFY(q.next());
        // The record keeps the generation date and not the date of the quotation used: in the
        // first row it stores 2024-06-30 although the price is from an earlier day.
        QCOMPARE(ServerDb::toDate(q.value(0)), date);
        // Lets go of the result set before the next call writes. On SQLite a SELECT still standing
        // on a row keeps its read lock, which can block a write from another connection.
        q = QSqlQuery();

        // Generated: no second generation, no edit.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), date)).errorText,
                 QStringLiteral("记录%1已生成重分类，不能重复生成").arg(id));

        const ServerReply u = fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), undoParam(QString::number(id)));
        QCOMPARE(u.errorText, QString());
        QCOMPARE(u.result, 1);
        // Everything but the journal as before the generation; the journal keeps the entry,
        // marked reversed, and gains the mirror image of each line.
        QCOMPARE(fx.outsideJournal(), before.mid(0, fx.outsideJournal().size()));
        QStringList mirrored;
        for (const QString &l : lines)
            mirrored << QStringLiteral("%1 %2 %3").arg(l.section(QLatin1Char(' '), 0, 0), l.section(QLatin1Char(' '), 2, 2),
                                                     l.section(QLatin1Char(' '), 1, 1));
        // Swapping the second and third field gives the mirror line: "6101 0.00 1185.40" becomes
        // "6101 1185.40 0.00". The mirrors must come after the originals and in the same order.
        QCOMPARE(postingLines(id), lines + mirrored);
        QCOMPARE(reversalLinks(id), QString::number(lines.size()));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE l_arcls = ? AND d_reversed IS NOT NULL"), {id}),
                 QStringLiteral("1"));
        // The audit row of the roll-back holds both sets of lines.
        const QString after = fx.scalar(QStringLiteral("SELECT vc_after FROM t_audit WHERE vc_operation = 'UndoData_ARCLS'"));
        // Each line in the audit text carries the key l_reverses, the originals included, so
        // counting the key counts the lines: five posted and five mirrored make 10 in the first
        // row.
        QCOMPARE(after.count(QLatin1String("\"l_reverses\"")), int(2 * lines.size()));

        // Generated again after the roll-back: a second entry, the first one stays reversed.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), date)).errorText, QString());
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE l_arcls = ?"), {id}), QStringLiteral("2"));
    }

    // The fair value must be the exact product rounded a single time to cents. Rounding the first
    // row's product to 12 decimals beforehand would give 2000.255 and then 2000.26 instead of
    // 2000.25. The last two rows are exact halves, 0.125 and 1030.125, where rounding half to even
    // would give 0.12 and 1030.12.
    void fairValueIsRoundedOnceFromTheExactProduct_data()
    {
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("quantity");
        QTest::addColumn<QString>("fair");
        // 19.8045049504950495 x 101 = 2000.2549999999999995: just below half a cent.
        QTest::newRow("just below half a cent") << "19.8045049504950495" << "101" << "2000.25";
        // 33.36666666666667 x 100000 = 3336666.666666667: more digits than 64 bits hold.
        QTest::newRow("long formula price") << "33.36666666666667" << "100000" << "3336666.67";
        QTest::newRow("half a cent rounds away from zero") << "0.125" << "1" << "0.13";
        QTest::newRow("fractional quantity") << "100.5" << "10.25" << "1030.13";
    }
    void fairValueIsRoundedOnceFromTheExactProduct()
    {
        QFETCH(QString, price);
        QFETCH(QString, quantity);
        QFETCH(QString, fair);
        fx.admin().addHolding(F::BookB, QStringLiteral("2"), 2001, dec(quantity), dec("2000.00"), dec("0.00"), dec("0.00"));
        // Both price arguments get the same value, so the result does not depend on which of the
        // two the server reads. The quotation is of the generation date, which keeps the price age
        // limit out of this test.
        fx.admin().addPrice(QDate(2024, 6, 28), QStringLiteral("101516"), F::BookB, dec(price), dec(price));
        const int id = fx.addRecord(F::BookB, 2001, 1, 1, F::Maker);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), QDate(2024, 6, 28)));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        QCOMPARE(dec(fx.scalar(QStringLiteral("SELECT d_fair FROM t_arcls_entry WHERE l_arcls = ?"), {id})).toString(), fair);
        // With no adjustment and no allowance the gain is the rounded fair value less the cost of
        // 2000.00, negative in three of the rows: 2000.25 gives 0.25, but 1030.13 gives -969.87.
        QCOMPARE(dec(fx.scalar(QStringLiteral("SELECT d_gain FROM t_arcls_entry WHERE l_arcls = ?"), {id})).toString(),
                 (dec(fair) - dec(QStringLiteral("2000.00"))).toString());
    }

    void noPriceLeavesTheWholeCallUndone()
    {
        // 1001 has a price on or before 2024-06-27, 2001 only from 2024-06-28.
        const int a = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const int b = fx.addRecord(F::BookA, 2001, 1, 1, F::Maker);
        const QStringList before = fx.books();
        // The record that can be priced comes first and the failing one second, so a server that
        // committed record by record would leave the first one posted and the snapshot would
        // differ.
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"),
                                      createParam(QStringLiteral("%1,%2").arg(a).arg(b), QDate(2024, 6, 27)));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("证券101516在2024-06-27及之前没有行情，不能生成重分类"));
        QCOMPARE(fx.books(), before);
        // The refusal is audited although the postings were undone, so the audit row must survive
        // the roll-back of the call. It does not disturb the comparison above, since books()
        // leaves the audit table out.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_outcome FROM t_audit WHERE vc_operation = 'CreateData_ARCLS'")), r.errorText);
        // Each call is its own transaction: the first alone goes through.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(a), QDate(2024, 6, 27))).result, 1);
    }

    void zeroPriceIsRefused()
    {
        // The latest quotation on or before the date holds 0: nothing is posted.
        fx.admin().addHolding(F::BookB, QStringLiteral("2"), 2001, dec("10"), dec("2000.00"), dec("0.00"), dec("0.00"));
        fx.admin().addPrice(QDate(2024, 6, 29), QStringLiteral("101516"), F::BookB, dec("0"), dec("0"));
        const int id = fx.addRecord(F::BookB, 2001, 1, 1, F::Maker);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), QDate(2024, 6, 30)));
        QCOMPARE(r.result, -1);
        // The message names the date of the quotation, 2024-06-29, and not the generation date of
        // 2024-06-30, so the operator can find the price at fault.
        QCOMPARE(r.errorText, QStringLiteral("证券101516在2024-06-29的行情价格为0，不能生成重分类"));
        QCOMPARE(fx.books(), before);
    }

    // An empty error means the call must succeed. State 0 is unverified, 1 verified and 4 waiting
    // for deletion. With verification switched off an unverified record may be generated; the last
    // two rows fail on the holding although record and rights are in order.
    void refusals_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("zqnm");
        QTest::addColumn<int>("state");
        QTest::addColumn<QString>("error");
        QTest::newRow("not verified") << true << int(F::Maker) << 1001 << 0 << "记录%1未复核，不能生成重分类";
        QTest::newRow("waiting for its deletion") << true << int(F::Maker) << 1001 << 4 << "记录%1未复核，不能生成重分类";
        QTest::newRow("verification off") << false << int(F::Maker) << 1001 << 0 << "";
        QTest::newRow("without right 1") << true << int(F::Checker) << 1001 << 1 << "没有账套12的新增和修改权限";
        QTest::newRow("read-only operator") << true << int(F::Viewer) << 1001 << 1 << "没有账套12的新增和修改权限";
        QTest::newRow("holding already at fair value") << true << int(F::Maker) << 3001 << 1
                                                       << "记录%1对应的持仓不存在或不是以摊余成本计量的金融资产";
        QTest::newRow("no holding") << true << int(F::Maker) << 1002 << 1 << "记录%1对应的持仓不存在或不是以摊余成本计量的金融资产";
    }
    void refusals()
    {
        QFETCH(bool, verify);
        QFETCH(int, op);
        QFETCH(int, zqnm);
        QFETCH(int, state);
        QFETCH(QString, error);
        fx.setVerification(verify);
        const int id = fx.addRecord(F::BookA, zqnm, 1, state, F::Maker);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(op, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), QDate(2024, 6, 30)));
        if (error.isEmpty()) {
            QCOMPARE(r.errorText, QString());
            QCOMPARE(r.result, 1);
            return;
        }
        QCOMPARE(r.result, -1);
        // Texts about the operator's rights have no place for the record id. QString::arg() prints
        // a warning when there is no marker to fill, so it is applied to texts holding one.
        QCOMPARE(r.errorText, error.contains(QLatin1String("%1")) ? error.arg(id) : error);
        QCOMPARE(fx.books(), before);
    }

    // The limits are met from both sides: the business date itself passes and the day after fails;
    // a price of 2024-06-28 is ten days old on 2024-07-08 and passes, eleven on 2024-07-09 and
    // fails. sdate is a plain number so that a row can also carry a day past the year 9999.
    void dateAndPriceAgeLimits_data()
    {
        QTest::addColumn<int>("sdate");
        QTest::addColumn<QString>("businessDate");   // empty: today
        QTest::addColumn<QString>("maxAge");         // empty: the default of 10 days
        QTest::addColumn<QString>("error");
        const auto day = [](int y, int m, int d) { return dayNumber(QDate(y, m, d)); };
        const QString today = QDate::currentDate().toString(Qt::ISODate);
        // 019547 of book 12 is quoted on 2024-06-27 and 2024-06-28.
        QTest::newRow("on the business date") << day(2024, 6, 30) << "2024-06-30" << "" << "";
        QTest::newRow("after the business date") << day(2024, 7, 1) << "2024-06-30" << ""
                                                 << "生成日期2024-07-01晚于业务日期2024-06-30，不能生成重分类";
        QTest::newRow("far in the future") << day(2099, 12, 31) << "" << ""
                                           << QStringLiteral("生成日期2099-12-31晚于业务日期%1，不能生成重分类").arg(today);
        QTest::newRow("last day of 9999") << day(9999, 12, 31) << "" << ""
                                          << QStringLiteral("生成日期9999-12-31晚于业务日期%1，不能生成重分类").arg(today);
        QTest::newRow("past 9999") << 3000000 << "" << ""
                                   << "生成日期10113-09-19超出有效日期范围（0001-01-01至9999-12-31）";
        QTest::newRow("price ten days old") << day(2024, 7, 8) << "" << "" << "";
        QTest::newRow("price eleven days old") << day(2024, 7, 9) << "" << ""
            << "证券019547在2024-07-09之前10天内没有行情（最近的行情日期为2024-06-28），不能生成重分类";
        QTest::newRow("longer age from the setting") << day(2024, 7, 9) << "" << "30" << "";
        QTest::newRow("shorter age from the setting") << day(2024, 6, 30) << "" << "1"
            << "证券019547在2024-06-30之前1天内没有行情（最近的行情日期为2024-06-28），不能生成重分类";
    }
    void dateAndPriceAgeLimits()
    {
        QFETCH(int, sdate);
        QFETCH(QString, businessDate);
        QFETCH(QString, maxAge);
        QFETCH(QString, error);
        fx.admin().setSetting(Setting::BusinessDate, businessDate.isEmpty() ? QString() : businessDate);
        fx.admin().setSetting(Setting::MaxPriceAgeDays, maxAge.isEmpty() ? QString() : maxAge);
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"),
                                      QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(sdate));
        QCOMPARE(r.errorText, error);
        if (!error.isEmpty())
            QCOMPARE(fx.books(), before);
    }

    // The date comes from the server's setting and not from the clock of the machine asking, and
    // an operator with read access is enough to ask for it.
    void businessDateIsTheServers()
    {
        fx.admin().setSetting(Setting::BusinessDate, QStringLiteral("2024-06-28"));
        const ServerReply d = fx.call(F::Viewer, QStringLiteral("SYS_BusinessDate"), QStringLiteral("<Param/>"));
        QCOMPARE(d.result, 1);
        QCOMPARE(d.data->value(0, 0).toDateTime().date(), QDate(2024, 6, 28));
    }

    void rollBackRefusals()
    {
        const int open = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), undoParam(QString::number(open))).errorText,
                 QStringLiteral("记录%1未生成重分类，不能回退").arg(open));
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(open), QDate(2024, 6, 30))).result, 1);
        const QStringList generated = fx.books();
        QCOMPARE(fx.call(F::Checker, QStringLiteral("UndoData_ARCLS"), undoParam(QString::number(open))).errorText,
                 QStringLiteral("没有账套12的新增和修改权限"));
        // An operator who cannot see the book is told that the record does not exist, while one
        // who sees it but lacks the right is told which right is missing.
        QCOMPARE(fx.call(F::Outsider, QStringLiteral("UndoData_ARCLS"), undoParam(QString::number(open))).errorText,
                 QStringLiteral("记录%1不存在").arg(open));
        // A holding changed after the generation is not overwritten by a roll-back.
        fx.db().exec(QStringLiteral("UPDATE t_holding SET d_jzzb = ? WHERE l_ztbh = 12 AND l_zqnm = 1001"), {QStringLiteral("5.00")});
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), undoParam(QString::number(open))).errorText,
                 QStringLiteral("记录%1对应的持仓在生成重分类后已变动，不能回退").arg(open));
        // Puts back the 0.00 the generation had left, so that the comparison with the snapshot
        // shows that none of the refused calls changed anything.
        fx.db().exec(QStringLiteral("UPDATE t_holding SET d_jzzb = ? WHERE l_ztbh = 12 AND l_zqnm = 1001"), {QStringLiteral("0.00")});
        QCOMPARE(fx.books(), generated);
    }

    void generatedRecordIsLockedForTheWorkflow()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(id), QDate(2024, 6, 30))).result, 1);
        const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_UnCheck"), item).errorText,
                 QStringLiteral("记录%1已生成重分类，不能取消复核").arg(id));
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"%1\"/>").arg(id)).errorText,
                 QStringLiteral("记录%1已生成重分类，不能删除").arg(id));
    }

    // Three records in two books go through one call, whose result is the number of records
    // handled. The failing roll-back names a record not yet generated as its last id, after three
    // that could be reversed, so any early commit would show.
    void severalRecordsRollBackTogether()
    {
        const int a = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const int b = fx.addRecord(F::BookA, 2001, 1, 1, F::Maker);
        const int c = fx.addRecord(F::BookB, 1002, 1, 1, F::Maker);
        const QStringList before = fx.books();
        const QString ids = QStringLiteral("%1,%2,%3").arg(a).arg(b).arg(c);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(ids, QDate(2024, 6, 30)));
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 3);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry")), QStringLiteral("3"));
        // A roll-back that fails on its last record changes nothing either.
        const int open = fx.addRecord(F::BookA, 4001, 1, 1, F::Maker, QStringLiteral("11"));
        const QStringList generated = fx.books();
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), undoParam(QStringLiteral("%1,%2").arg(ids).arg(open))).result, -1);
        QCOMPARE(fx.books(), generated);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), undoParam(ids)).result, 3);
        // This record was added after the first snapshot was taken, so it has to go before the
        // books can be compared with it.
        fx.db().exec(QStringLiteral("DELETE FROM t_arcls WHERE l_id = ?"), {open});
        QCOMPARE(fx.outsideJournal(), before.mid(0, fx.outsideJournal().size()));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_entry WHERE d_reversed IS NOT NULL")), QStringLiteral("3"));
    }
};

// Starts the tests with a QCoreApplication, so no display is needed. The .moc include below has to
// stay because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(tst_ReclassPosting)
#include "tst_reclassposting.moc"
