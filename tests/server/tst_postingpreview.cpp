// The preview of a generation and the report of postings: the preview's lines are what
// generating then posts, to the cent; a refused record shows its refusal beside the others;
// the report shows only the books the operator may see. Generate's computation without its
// writes (the benchmark's floor) plans and refuses as generating does.
#include "GenerationPlan_p.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include <QRandomGenerator>

namespace {
// The date parameter of a generation is a count of days from 1899-12-30: 2024-06-28 is 45471 and
// 2024-06-30 is 45473.
int dayNumber(const QDate &d)
{
    return int(QDate(1899, 12, 30).daysTo(d));
}
// The ids go in as one comma-separated attribute and the date as a day number. The report's
// parameters differ in this: they take ISO dates.
QString createParam(const QString &ids, const QDate &d)
{
    return QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(ids).arg(dayNumber(d));
}
// A text that is no number becomes -999999, an amount none of the expectations contain, so the
// comparison fails with a visible value and the run goes on.
Decimal dec(const QString &t)
{
    const auto d = Decimal::parse(t);
    return d ? *d : Decimal(-999999, 0);
}
// Brings an amount to two decimals so that equal amounts give equal texts. Null stays apart from
// zero as NULL, and an amount that cannot be rescaled gives -1, which has no cents and so matches
// no expected amount.
QString money(const QVariant &v)
{
    return v.isNull() ? QStringLiteral("NULL") : v.value<Decimal>().rescaled(2).value_or(Decimal(-1, 0)).toString();
}
QString joined(const QList<int> &ids)
{
    QStringList t;
    for (int id : ids)
        t << QString::number(id);
    return t.join(QLatin1Char(','));
}
const QDate kDate(2024, 6, 28);
}

// The database fixture is set up by init() and finished by cleanup() around each data row, so no
// test sees another's records. The global rows from initTestCase_data() repeat every test function
// for each of them.
class tst_PostingPreview : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // The journal lines of each record's open entry, "account debit credit memo".
    QHash<int, QStringList> postedLines()
    {
        QHash<int, QStringList> out;
        // Entries that were rolled back are left out, so a record generated again shows its
        // present posting alone. Ordering by line number matters, because the lists are compared
        // with the preview's in order.
        QSqlQuery q = fx.db().exec(QStringLiteral(
            "SELECT e.l_arcls, p.vc_kmdm, p.d_debit, p.d_credit, p.vc_zy FROM t_arcls_posting p"
            " JOIN t_arcls_entry e ON e.l_id = p.l_entry WHERE e.d_reversed IS NULL ORDER BY e.l_arcls, p.l_line"));
        while (q.next())
            out[q.value(0).toInt()] << QStringLiteral("%1 %2 %3 %4").arg(q.value(1).toString(), dec(q.value(2).toString()).toString(),
                                                                      dec(q.value(3).toString()).toString(), q.value(4).toString());
        return out;
    }

    // The reply mixes three kinds of row, told apart by L_KIND: 1 is a record, 2 a journal line of
    // a record, 3 a book's totals. A record without lines gets no key at all, which
    // refusalsPerRecord() uses to check that a refused record has none.
    static QHash<int, QStringList> previewLines(const RecordSet::Ptr &rs)
    {
        QHash<int, QStringList> out;
        for (int r = 0; r < rs->rowCapacity(); ++r)
            if (cell(rs, r, "L_KIND").toInt() == 2)
                out[cell(rs, r, "L_ID").toInt()] << QStringLiteral("%1 %2 %3 %4").arg(
                    cell(rs, r, "VC_KMDM").toString(), money(cell(rs, r, "D_DEBIT")), money(cell(rs, r, "D_CREDIT")),
                    cell(rs, r, "VC_ZY").toString());
        return out;
    }

    // The kind has to be checked along with the id, because a record's journal lines carry the
    // same L_ID. Gives -1 when the record has no row.
    static int recordRow(const RecordSet::Ptr &rs, int id)
    {
        for (int r = 0; r < rs->rowCapacity(); ++r)
            if (cell(rs, r, "L_KIND").toInt() == 1 && cell(rs, r, "L_ID").toInt() == id)
                return r;
        return -1;
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // Holdings and quotations drawn at random (a fixed seed per kind), previewed, then
    // generated: the same lines, the same fair values and differences, and totals per book
    // that add up.
    void previewEqualsPosting_data()
    {
        // The kind steers how the figures are drawn below. Each row has its own seed, so a failing
        // row fails again with the same figures.
        QTest::addColumn<int>("kind");
        QTest::addColumn<quint32>("seed");
        QTest::newRow("prices, gains and losses") << 0 << 11u;
        QTest::newRow("market values") << 1 << 12u;
        QTest::newRow("zero differences") << 2 << 13u;
        QTest::newRow("negative adjustment, allowance, fractional quantity") << 3 << 14u;
        QTest::newRow("both bases mixed in one batch") << 4 << 15u;
    }
    void previewEqualsPosting()
    {
        QFETCH(int, kind);
        QFETCH(quint32, seed);
        // All draws come from this one sequence. Adding, removing or moving a draw changes every
        // figure after it, and with them the mix of gains and losses checked at the end.
        QRandomGenerator rng(seed);
        ServerAdmin a = fx.admin();
        // Draws whole cents from zero to one below the bound: amount(500000) lies between 0.00 and
        // 4999.99.
        const auto amount = [&](qint64 maxCents) { return Decimal(qint64(rng.bounded(quint64(maxCents))), 2); };
        QList<int> ids;
        for (int i = 0; i < 24; ++i) {
            const int zqnm = 7000 + i;
            // Alternating books gives each of the two 12 of the 24 records, the number the totals
            // are checked against.
            const int book = i % 2 ? F::BookB : F::BookA;
            // Kind 1 values everything by market value, kind 4 every third record and kind 2 two
            // of every four. In the mixed kinds both books get holdings of both bases.
            const bool byValue = kind == 1 || (kind == 4 && i % 3 == 0) || (kind == 2 && i % 4 < 2);
            const QString category = byValue ? QStringLiteral("11") : QStringLiteral("2");
            const QString code = QStringLiteral("P%1").arg(zqnm);
            a.addSecurity(zqnm, code, QString(), QStringLiteral("生成债%1").arg(i), category, 1 + i % 3);
            // Kind 3 draws thousandths, from 0.001 to 9999.999; the other kinds draw whole units
            // up to 99999.
            Decimal quantity = kind == 3 ? Decimal(qint64(rng.bounded(1, 10000000)), 3) : Decimal::fromInt(rng.bounded(1, 100000));
            const Decimal cost = amount(10000000000) + Decimal(100000, 2);
            // Kind 3 makes the adjustment zero or negative, down to -999.99, so its journal line
            // falls on the debit side.
            const Decimal adjustment = kind == 3 ? -amount(100000) : amount(1000000);
            const Decimal allowance = amount(500000);
            const Decimal amortised = cost + adjustment - allowance;
            // Prices have four to seven decimals, finer than a cent, so the product with the
            // quantity has to be rounded and both paths must round alike.
            Decimal price = Decimal(qint64(rng.bounded(1, 20000000)), 4 + int(rng.bounded(4)));
            // The added cent keeps the market value above zero, which would be refused.
            Decimal marketValue = amount(10000000000) + Decimal(1, 2);
            if (kind == 2) {
                // The fair value equals the amortised cost exactly: one unit at that price.
                marketValue = amortised;
                price = amortised;
                quantity = Decimal::fromInt(1);
            }
            a.addHolding(book, category, zqnm, quantity, cost, adjustment, allowance, QStringLiteral("7"), byValue);
            // Quotations are up to four days older than the posting, so the quotation date
            // compared below is often not the posting date.
            const QDate quoted = kDate.addDays(-int(rng.bounded(5)));
            // The figure of the other basis is stored as zero. Valuing a holding by the wrong one
            // would end in a refusal for a zero price, not in a plausible amount.
            if (byValue)
                a.addPrice(quoted, code, book, Decimal(0, 0), Decimal(0, 0), Decimal(0, 0), QStringLiteral("上海"),
                           QStringLiteral("理财产品"), marketValue, 1);
            else
                a.addPrice(quoted, code, book, price, price, Decimal(0, 0), QStringLiteral("上海"),
                           QStringLiteral("债券"), Decimal(0, 0), 0);
            ids << fx.addRecord(book, zqnm, 1, 1, F::Maker, category);
        }
        // A snapshot of the books, compared again after the preview and after the planning, shows
        // that neither of them wrote anything.
        const QStringList before = fx.books();
        const QString param = createParam(joined(ids), kDate);
        const ServerReply preview = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"), param);
        QCOMPARE(preview.errorText, QString());
        QCOMPARE(preview.result, int(ids.size()));
        QCOMPARE(fx.books(), before);
        const RecordSet::Ptr rs = preview.data;
        const QHash<int, QStringList> previewed = previewLines(rs);
        QString unplanned;
        // Planning has to run before the real generation, since a record already generated is
        // refused. It returns the number of records planned, or -1 with the text when one is
        // refused.
        QCOMPARE(planGeneration(fx.engine(), F::Maker, ids, kDate, &unplanned), int(ids.size()));
        QCOMPARE(unplanned, QString());
        QCOMPARE(fx.books(), before);

        // Takes the very same parameter as the preview, so any difference in the lines comes from
        // the two operations and not from their input.
        const ServerReply posted = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), param);
        QCOMPARE(posted.errorText, QString());
        QCOMPARE(posted.result, int(ids.size()));
        const QHash<int, QStringList> journal = postedLines();
        QHash<int, Decimal> gainOfBook;
        int gains = 0, losses = 0;
        for (int id : ids) {
            QCOMPARE(previewed.value(id), journal.value(id));
            // Needed beside the comparison above: value() gives an empty list for an id that is
            // missing, so two missing postings would compare equal.
            QVERIFY(!journal.value(id).isEmpty());
            const int r = recordRow(rs, id);
            QVERIFY(r >= 0);
            QCOMPARE(cell(rs, r, "VC_REFUSAL").toString(), QString());
            QSqlQuery e = fx.db().exec(QStringLiteral("SELECT d_amortised, d_fair, d_gain, d_price, d_hqrq, l_hqjsfs"
                                                      " FROM t_arcls_entry WHERE l_arcls = ?"), {id});
            QVERIFY(e.next());
            QCOMPARE(money(cell(rs, r, "D_AMORTISED")), dec(e.value(0).toString()).toString());
            QCOMPARE(money(cell(rs, r, "D_FAIR")), dec(e.value(1).toString()).toString());
            QCOMPARE(money(cell(rs, r, "D_GAIN")), dec(e.value(2).toString()).toString());
            // The price is compared with all its decimals. Through money() a price with seven
            // decimals would be cut to cents and a difference could be missed.
            QCOMPARE(cell(rs, r, "D_PRICE").value<Decimal>().toString(), dec(e.value(3).toString()).toString());
            QCOMPARE(cell(rs, r, "D_HQRQ").toDate(), ServerDb::toDate(e.value(4)));
            QCOMPARE(cell(rs, r, "L_HQJSFS").toInt(), e.value(5).toInt());
            if (kind == 2)
                QCOMPARE(money(cell(rs, r, "D_GAIN")), QStringLiteral("0.00"));
            const Decimal gain = cell(rs, r, "D_GAIN").value<Decimal>();
            gains += Decimal() < gain ? 1 : 0;
            losses += gain < Decimal() ? 1 : 0;
            const int book = cell(rs, r, "L_ZTBH").toInt();
            // The sum is taken from the stored entries, not from the preview's record rows, so the
            // preview's totals are checked against what was really posted.
            gainOfBook[book] = gainOfBook.value(book, Decimal(0, 2)) + dec(e.value(2).toString());
        }
        // The drawn cases hold gains and losses both (or, for that kind, neither).
        QCOMPARE(gains > 0 && losses > 0, kind != 2);
        // The totals: one row per book, after the records, debits equal to credits.
        QList<int> totalBooks;
        for (int r = 0; r < rs->rowCapacity(); ++r) {
            if (cell(rs, r, "L_KIND").toInt() != 3)
                continue;
            const int book = cell(rs, r, "L_ZTBH").toInt();
            totalBooks << book;
            QCOMPARE(money(cell(rs, r, "D_GAIN")), gainOfBook.value(book).rescaled(2)->toString());
            QCOMPARE(money(cell(rs, r, "D_DEBIT")), money(cell(rs, r, "D_CREDIT")));
            // Half of the 24 records, as the books alternate.
            QCOMPARE(cell(rs, r, "L_RECORDS").toInt(), int(ids.size() / 2));
            QCOMPARE(cell(rs, r, "L_REFUSED").toInt(), 0);
            // With two books the totals must be the last two rows of the reply.
            QVERIFY(r >= rs->rowCapacity() - 2);
        }
        QCOMPARE(totalBooks, (QList<int>{F::BookA, F::BookB}));
    }

    // Each record generate would refuse shows generate's own text, the others their lines; a
    // record of a book the operator may not see shows nothing but "does not exist".
    void refusalsPerRecord()
    {
        fx.admin().setSetting(Setting::BusinessDate, QStringLiteral("2024-06-30"));
        const int good = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const int generated = fx.addRecord(F::BookB, 1002, 1, 1, F::Maker);
        // This record must really be generated before the preview, so that the preview finds it
        // already posted.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(generated), QDate(2024, 6, 28))).result, 1);
        const int unverified = fx.addRecord(F::BookA, 2001, 1, 0, F::Maker);
        const int noHolding = fx.addRecord(F::BookA, 3001, 1, 1, F::Maker);
        const int hidden = fx.addRecord(F::BookHidden, 1001, 1, 1, F::Maker2);
        const int zero = fx.addRecord(F::BookA, 4001, 1, 1, F::Maker, QStringLiteral("11"));
        // WM001 is valued by market value, so it is this column that has to be zero to provoke the
        // refusal for a zero price.
        fx.db().exec(QStringLiteral("UPDATE t_price SET d_sz = '0' WHERE vc_zqdm = 'WM001'"));
        fx.setVerification(true);
        struct Case { int id; QString refusal; };
        // Seven records in one request: one that can be generated and six that cannot, each for a
        // different reason or, for the hidden and the unknown one, with the same wording.
        const QList<int> ids{good, generated, unverified, noHolding, hidden, zero, 999999};
        const QList<Case> cases{
            {good, QString()},
            {generated, QStringLiteral("记录%1已生成重分类，不能重复生成").arg(generated)},
            {unverified, QStringLiteral("记录%1未复核，不能生成重分类").arg(unverified)},
            {noHolding, QStringLiteral("记录%1对应的持仓不存在或不是以摊余成本计量的金融资产").arg(noHolding)},
            {hidden, QStringLiteral("记录%1不存在").arg(hidden)},
            {zero, QStringLiteral("证券WM001在2024-06-28的行情价格为0，不能生成重分类")},
            {999999, QStringLiteral("记录999999不存在")},
        };
        const QStringList before = fx.books();
        const ServerReply r = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"), createParam(joined(ids), QDate(2024, 6, 28)));
        QCOMPARE(r.errorText, QString());
        // The result counts the records that can be generated, here one of seven. The refused ones
        // do not turn the whole reply into an error.
        QCOMPARE(r.result, 1);
        QCOMPARE(fx.books(), before);
        const RecordSet::Ptr rs = r.data;
        const QHash<int, QStringList> lines = previewLines(rs);
        for (const Case &c : cases) {
            const int row = recordRow(rs, c.id);
            QVERIFY2(row >= 0, qPrintable(QString::number(c.id)));
            QCOMPARE(cell(rs, row, "VC_REFUSAL").toString(), c.refusal);
            QCOMPARE(lines.contains(c.id), c.refusal.isEmpty());
            // Each refusal is what generating that record alone answers.
            const ServerReply alone = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"),
                                              createParam(QString::number(c.id), QDate(2024, 6, 28)));
            // Asked for alone, the record is the first row, and its text must not depend on the
            // other records of the batch.
            QCOMPARE(cell(alone.data, 0, "VC_REFUSAL").toString(), c.refusal);
            QString unplanned;
            QCOMPARE(planGeneration(fx.engine(), F::Maker, {c.id}, QDate(2024, 6, 28), &unplanned), c.refusal.isEmpty() ? 1 : -1);
            QCOMPARE(unplanned, c.refusal);
            // The good record has no refusal and is not generated here, because the previews
            // further down still need it ungenerated. The record already generated is compared
            // with the preview and the planning alone.
            if (!c.refusal.isEmpty() && c.id != generated)
                QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(c.id), QDate(2024, 6, 28))).errorText,
                         c.refusal);
        }
        // Nothing of the hidden record but its id and refusal.
        const int h = recordRow(rs, hidden);
        // Book, security code and cost are null, so the reply for a hidden record reads like the
        // one for an id that does not exist.
        QVERIFY(cell(rs, h, "L_ZTBH").isNull());
        QVERIFY(cell(rs, h, "ZQDM").isNull());
        QVERIFY(cell(rs, h, "D_CB").isNull());
        QCOMPARE(lines.value(good).size(), 5);

        // A date after the business date, and the operator without right 1, for every record.
        const ServerReply late = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"), createParam(QString::number(good), QDate(2024, 7, 1)));
        QCOMPARE(cell(late.data, recordRow(late.data, good), "VC_REFUSAL").toString(),
                 QStringLiteral("生成日期2024-07-01晚于业务日期2024-06-30，不能生成重分类"));
        const ServerReply checker = fx.call(F::Checker, QStringLiteral("CreateData_ARCLS_Preview"), createParam(QString::number(good), QDate(2024, 6, 28)));
        QCOMPARE(cell(checker.data, 0, "VC_REFUSAL").toString(), QStringLiteral("没有账套12的新增和修改权限"));
        // Nothing can be generated without the right, yet the refusal stands in the record's row
        // and the count is simply 0.
        QCOMPARE(checker.result, 0);
        // A stale price.
        fx.admin().setSetting(Setting::MaxPriceAgeDays, QStringLiteral("1"));
        // June 30 is the business date, so the date passes. The quotation of June 28 is two days
        // old and exceeds the limit of one day just set.
        const ServerReply stale = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"), createParam(QString::number(good), QDate(2024, 6, 30)));
        QCOMPARE(cell(stale.data, 0, "VC_REFUSAL").toString(),
                 QStringLiteral("证券019547在2024-06-30之前1天内没有行情（最近的行情日期为2024-06-28），不能生成重分类"));
        // The totals count the refused records of the visible books.
        int totals = 0;
        for (int row = 0; row < rs->rowCapacity(); ++row)
            if (cell(rs, row, "L_KIND").toInt() == 3) {
                ++totals;
                const int book = cell(rs, row, "L_ZTBH").toInt();
                // Book A has three refusals: the unverified record, the one without a holding and
                // the one with a zero market value. Book B has the one already generated.
                // L_RECORDS leaves refused records out, which gives 1 and 0.
                QCOMPARE(cell(rs, row, "L_REFUSED").toInt(), book == F::BookA ? 3 : 1);
                QCOMPARE(cell(rs, row, "L_RECORDS").toInt(), book == F::BookA ? 1 : 0);
            }
        // No third row: the hidden book gets no totals, as these would show that it holds a
        // record.
        QCOMPARE(totals, 2);
    }

    void previewIsAReadNotAudited()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        // Counted after the record is added and just before the preview, so the comparison below
        // covers the preview alone.
        const QString audits = fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit"));
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS_Preview"), createParam(QString::number(id), kDate)).result, 1);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")), audits);
        QVERIFY(fx.engine().operations().contains(QStringLiteral("CreateData_ARCLS_Preview")));
        QVERIFY(fx.engine().operations().contains(QStringLiteral("ARCLS_Report")));
    }

    // Postings and reversals in the range, by book and security, only of the visible books.
    void report_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("fund");
        QTest::addColumn<QString>("begin");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QStringList>("rows");   // kind date book code pl generator verifier reverser
        // Book 12 shows one record's whole course: posted on June 28, rolled back on June 30 with
        // the amount negated, and posted again that day. The first posting stays in the report
        // after its roll-back. Trailing blanks are empty names: the reverser, and in the last row
        // the verifier too.
        const QStringList all{
            "1 2024-06-28 12 019547 1185.40 录入员 复核员 ",
            "2 2024-06-30 12 019547 -1185.40 录入员 复核员 录入员",
            "1 2024-06-30 12 019547 1185.40 录入员 复核员 ",
            "1 2024-06-28 21 010107 1500.00 录入员 复核员 ",
            "1 2024-06-28 30 019547 10.00 全权用户  ",
        };
        QTest::newRow("every book of the operator") << int(F::Maker) << "" << "2024-06-01" << "2024-06-30" << all.mid(0, 4);
        QTest::newRow("all, with the hidden book") << int(F::Maker2) << "" << "2024-06-01" << "2024-06-30" << all;
        QTest::newRow("one book") << int(F::Maker) << "21" << "2024-06-01" << "2024-06-30" << all.mid(3, 1);
        // Asking for a hidden book gives an empty report and no error, the same answer as for a
        // range without postings.
        QTest::newRow("hidden book asked for") << int(F::Maker) << "30" << "2024-06-01" << "2024-06-30" << QStringList();
        // Starting on June 29 drops the first posting but keeps its reversal, as each row is
        // judged by its own date.
        QTest::newRow("only the roll-back's day") << int(F::Maker) << "12" << "2024-06-29" << "2024-06-30" << all.mid(1, 2);
        QTest::newRow("before anything") << int(F::Maker) << "" << "2024-01-01" << "2024-06-27" << QStringList();
        QTest::newRow("outsider") << int(F::Outsider) << "" << "2024-06-01" << "2024-06-30" << QStringList();
    }
    void report()
    {
        QFETCH(int, op);
        QFETCH(QString, fund);
        QFETCH(QString, begin);
        QFETCH(QString, end);
        QFETCH(QStringList, rows);
        // The business date starts at June 28 and is moved on later, so that the posting and its
        // roll-back fall on different days.
        fx.admin().setSetting(Setting::BusinessDate, QStringLiteral("2024-06-28"));
        const int a = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const int b = fx.addRecord(F::BookB, 1002, 1, 1, F::Maker);
        const int h = fx.addRecord(F::BookHidden, 1001, 1, 1, F::Maker2);
        // Sets a verifier on the records of books A and B and not on the hidden book's, which is
        // why that row is expected without one.
        fx.db().exec(QStringLiteral("UPDATE t_arcls SET l_fhr = ? WHERE l_id IN (?, ?)"), {int(F::Checker), a, b});
        fx.admin().addPrice(kDate, QStringLiteral("019547"), F::BookHidden, dec("101"), dec("101"), dec("0"), QStringLiteral("上海"),
                            QStringLiteral("债券"), dec("0"), 0);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QStringLiteral("%1,%2").arg(a).arg(b), kDate)).errorText, QString());
        // The hidden book's record needs the second maker; for the first one it does not exist.
        QCOMPARE(fx.call(F::Maker2, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(h), kDate)).errorText, QString());
        // Must come before the roll-back, which is dated at the business date, and before the new
        // posting dated June 30, which would otherwise lie in the future.
        fx.admin().setSetting(Setting::BusinessDate, QStringLiteral("2024-06-30"));
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" />").arg(a)).errorText, QString());
        // Works only because the roll-back has freed the record. The quotation of June 28 serves
        // again, so the difference is 1185.40 once more.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), createParam(QString::number(a), QDate(2024, 6, 30))).errorText, QString());

        const ServerReply r = fx.call(op, QStringLiteral("ARCLS_Report"),
                                      QStringLiteral("<Params FundID=\"%1\" BeginDate=\"%2\" EndDate=\"%3\"/>").arg(fund, begin, end));
        QCOMPARE(r.errorText, QString());
        QStringList got;
        for (int i = 0; i < r.data->rowCapacity(); ++i)
            got << QStringLiteral("%1 %2 %3 %4 %5 %6 %7 %8").arg(cell(r.data, i, "L_KIND").toString(),
                       cell(r.data, i, "D_DATE").toDate().toString(Qt::ISODate), cell(r.data, i, "L_ZTBH").toString(),
                       cell(r.data, i, "ZQDM").toString(), money(cell(r.data, i, "D_PL")), cell(r.data, i, "VC_SCR").toString(),
                       cell(r.data, i, "VC_FHR").toString(), cell(r.data, i, "VC_HTR").toString());
        // Compares the order of the rows as well as their content: by book first, and within book
        // 12 by date with the reversal before the new posting.
        QCOMPARE(got, rows);
        QCOMPARE(r.result, int(rows.size()));
    }

    void reportParameters_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        QTest::newRow("no begin") << "<Params FundID=\"\" EndDate=\"2024-06-30\"/>" << "缺少参数BeginDate";
        QTest::newRow("not a date") << "<Params FundID=\"\" BeginDate=\"x\" EndDate=\"2024-06-30\"/>" << "参数BeginDate的值“x”不是有效的日期";
        // Both dates are valid by themselves; for a range that runs backwards the error names the
        // end date.
        QTest::newRow("end before begin") << "<Params FundID=\"\" BeginDate=\"2024-06-30\" EndDate=\"2024-06-01\"/>"
                                          << "参数EndDate的值“2024-06-01”无效";
    }
    void reportParameters()
    {
        QFETCH(QString, param);
        QFETCH(QString, error);
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_Report"), param).errorText, error);
    }
};

// A console application is enough here, as no test opens a window. The moc output is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_PostingPreview)
#include "tst_postingpreview.moc"
