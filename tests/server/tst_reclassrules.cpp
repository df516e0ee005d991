// The record action rules of the shared table, run against the server: every case the table
// says the server carries out succeeds, every other one is refused with a text and changes
// nothing but the audit log.
#include "ReclassRules.h"
#include "ServerTestDb.h"

namespace {
// Days counted from 30 December 1899, the day number the server call takes as sdate. For example,
// 30 June 2024 gives 45473.
int dayNumber(const QDate &d)
{
    return int(QDate(1899, 12, 30).daysTo(d));
}
}

// Both tests are table-driven: a _data slot adds one row for each entry of a shared array, and the
// test looks the entry up again by index. Rows added in initTestCase_data are global in Qt Test,
// so each test row runs once per backend.
class tst_ReclassRules : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    // Gives Maker2 the same rights on both books, because the copy case writes to BookB while the
    // others work on BookA. NoBook is expressed by having no row in t_book_right, so it deletes
    // instead of storing a value.
    void grant(int rights)
    {
        for (int book : {F::BookA, F::BookB}) {
            if (rights == ReclassRules::NoBook)
                fx.db().exec(QStringLiteral("DELETE FROM t_book_right WHERE l_operator = ? AND l_ztbh = ?"), {int(F::Maker2), book});
            else
                fx.admin().grantBook(F::Maker2, book, rights);
        }
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    // Runs after each row even when a check failed. A failing QVERIFY or QCOMPARE returns from the
    // test at once, so finishing the fixture at the end of a test body would be skipped.
    void cleanup() { fx.finish(); }

    void serverSide_data()
    {
        // Only the index travels through the data table, so Case needs no metatype registration.
        // The counter must advance in array order, because serverSide uses it as the subscript.
        QTest::addColumn<int>("index");
        int i = 0;
        for (const ReclassRules::Case &c : ReclassRules::cases)
            QTest::newRow(c.name) << i++;
    }
    // Builds a record in the situation the case describes, snapshots the books, performs the one
    // action as Maker2, then judges the reply and the books together.
    void serverSide()
    {
        QFETCH(int, index);
        const ReclassRules::Case &c = ReclassRules::cases[index];
        using ReclassRules::Maker;
        // The operator who acts is Maker2; Maker made the record.
        fx.setVerification(false);
        const int id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
        const QString date = QString::number(dayNumber(QDate(2024, 6, 30)));
        // Status 2 is reached through a real server call. This has to come before the state is
        // overwritten and the case's rights are set, or the preparation itself would run under the
        // conditions being tested.
        if (c.status == 2) {
            const ServerReply g = fx.call(F::Maker2, QStringLiteral("CreateData_ARCLS"),
                                          QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(date));
            QVERIFY2(g.result == 1, qPrintable(g.errorText));
        }
        // State and last maker are written straight to the table, so a case can start in a given
        // state without going through the calls that lead there.
        fx.db().exec(QStringLiteral("UPDATE t_arcls SET l_state = ?, l_llr = ? WHERE l_id = ?"),
                     {c.state, c.maker == Maker::Last ? int(F::Maker2) : int(F::Maker), id});
        fx.db().exec(QStringLiteral("DELETE FROM t_arcls_maker WHERE l_arcls = ?"), {id});
        // A record in state 1 keeps an empty maker list. In other states Maker is listed, and
        // Maker2 too unless the case says Other. So Last gives l_llr Maker2 with both listed,
        // Other gives l_llr Maker with Maker alone, and any further value gives l_llr Maker with
        // both listed.
        if (c.state != 1) {
            fx.db().exec(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) VALUES (?, ?)"), {id, int(F::Maker)});
            if (c.maker != Maker::Other)
                fx.db().exec(QStringLiteral("INSERT INTO t_arcls_maker (l_arcls, l_operator) VALUES (?, ?)"), {id, int(F::Maker2)});
        }
        fx.setVerification(c.verification);
        grant(c.rights);
        // Taken after all the preparation, so that a difference found later can only come from the
        // action.
        const QStringList before = fx.books();

        const QString act = QString::fromLatin1(c.act);
        const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
        // Shared by edit and copy: edit sends the record's own book, copy sends the same ItemID
        // with BookB.
        const auto save = [&](int itemId, int book) {
            return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"%2\" ZQNM=\"1001\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
                .arg(itemId).arg(book);
        };
        ServerReply r;
        if (act == QLatin1String("edit"))
            r = fx.call(F::Maker2, QStringLiteral("ARCLS_Edit"), save(id, F::BookA));
        else if (act == QLatin1String("delete"))
            r = fx.call(F::Maker2, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"%1\"/>").arg(id));
        else if (act == QLatin1String("cfl"))
            r = fx.call(F::Maker2, QStringLiteral("CreateData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(date));
        else if (act == QLatin1String("ht"))
            r = fx.call(F::Maker2, QStringLiteral("UndoData_ARCLS"), QStringLiteral("<param   idstr=\"%1\" />").arg(id));
        else if (act == QLatin1String("undo"))
            r = fx.call(F::Maker2, QStringLiteral("ARCLS_UnCheck"), item);
        else if (act == QLatin1String("verify"))
            r = fx.call(F::Maker2, QStringLiteral("ARCLS_Check"), item);
        else if (act == QLatin1String("copy"))
            r = fx.call(F::Maker2, QStringLiteral("ARCLS_Add"), save(id, F::BookB));
        else
            QFAIL("unknown action word");

        // Success is any result from 1 up, since ARCLS_Add answers with the new record's id rather
        // than a plain 1. Comparing the books as well catches a reply that reports success without
        // changing anything.
        if (c.server) {
            QVERIFY2(r.result >= 1, qPrintable(r.errorText));
            QVERIFY(fx.books() != before);
        } else {
            QCOMPARE(r.result, -1);
            QVERIFY(!r.errorText.isEmpty());
            QCOMPARE(fx.books(), before);
        }
    }

    // Each of the maker's operations through the engine (Maker2 acts, on records Maker made):
    // the record waits in the state the table gives, its maker cannot verify it though he holds
    // every right, a checker can, and there is no verification to cancel yet.
    void madeRecords_data()
    {
        QTest::addColumn<int>("index");
        int i = 0;
        for (const ReclassRules::Made &m : ReclassRules::made)
            QTest::newRow(m.name) << i++;
    }
    // Each branch performs one operation as Maker2 and leaves the affected record's id in id; the
    // checks after the branches are common to all. The two refused calls must precede the
    // successful verification, which changes or removes the record.
    void madeRecords()
    {
        QFETCH(int, index);
        const ReclassRules::Made &m = ReclassRules::made[index];
        fx.setVerification(true);
        const QString operation = QString::fromLatin1(m.operation);
        const auto save = [](int itemId, int book, int zqnm) {
            return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"%2\" ZQNM=\"%3\" ZCLB=\"2\" VC_OLD_FL=\"7\""
                                  " VC_NEW_FL=\"6\"/>").arg(itemId).arg(book).arg(zqnm);
        };
        const auto item = [](int id) { return QStringLiteral("<Params ItemID=\"%1\"/>").arg(id); };
        int id = 0;
        if (operation == QLatin1String("add")) {
            // ItemID 0 stands for a record that does not exist yet; the positive result is its id.
            const ServerReply r = fx.call(F::Maker2, QStringLiteral("ARCLS_Add"), save(0, F::BookA, 1001));
            QVERIFY2(r.result > 0, qPrintable(r.errorText));
            id = r.result;
        } else if (operation == QLatin1String("copy")) {
            const int source = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
            const ServerReply r = fx.call(F::Maker2, QStringLiteral("ARCLS_Add"), save(source, F::BookB, 1001));
            // The id must be greater than the source's, which rules out both an error and a reply
            // that merely hands back the source record.
            QVERIFY2(r.result > source, qPrintable(r.errorText));
            id = r.result;
        } else if (operation == QLatin1String("edit")) {
            // Verified once, its verification cancelled, then changed to another bond.
            id = fx.addRecord(F::BookA, 1001, 1, 1, F::Maker);
            QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_UnCheck"), item(id)).errorText, QString());
            const ServerReply r = fx.call(F::Maker2, QStringLiteral("ARCLS_Edit"), save(id, F::BookA, 2001));
            QVERIFY2(r.result == 1, qPrintable(r.errorText));
        } else if (operation == QLatin1String("create")) {
            const ServerReply r = fx.call(F::Maker2, QStringLiteral("ARCLS_create"),
                                          QStringLiteral("<Param ztbh=\"%1\" rq=\"2024-06-30\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>")
                                              .arg(F::BookB));
            QCOMPARE(r.result, 1);
            id = fx.scalar(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_ztbh = ?"), {int(F::BookB)}).toInt();
        } else if (operation == QLatin1String("delete")) {
            id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
            const ServerReply r = fx.call(F::Maker2, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"%1\"/>").arg(id));
            QVERIFY2(r.result == 1, qPrintable(r.errorText));
        } else {
            QFAIL("unknown operation");
        }
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_state FROM t_arcls WHERE l_id = ?"), {id}), QString::number(m.state));
        // Maker2 must now be the last maker even where Maker added the record; the refusal to
        // verify one's own change is tested on that basis.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(F::Maker2));

        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_UnCheck"), item(id)).errorText,
                 QStringLiteral("记录%1未复核，不能取消复核").arg(id));
        QCOMPARE(fx.call(F::Maker2, QStringLiteral("ARCLS_Check"), item(id)).errorText,
                 QStringLiteral("不能复核自己修改的记录%1").arg(id));
        const ServerReply checked = fx.call(F::Checker, QStringLiteral("ARCLS_Check"), item(id));
        QVERIFY2(checked.result == 1, qPrintable(checked.errorText));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_state FROM t_arcls WHERE l_id = ?"), {id}),
                 m.state == 4 ? QStringLiteral("<none>") : QStringLiteral("1"));
    }
};

// Starts a QCoreApplication without GUI support, so the test runs with no display. The moc file is
// included because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(tst_ReclassRules)
#include "tst_reclassrules.moc"
