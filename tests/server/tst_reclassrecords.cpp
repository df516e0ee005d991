// The reclassification records: listing, adding, editing, deleting, verification and the
// generation of initial records, with the server's own rights and workflow checks.
#include "ServerTestDb.h"
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>

namespace {
// The defaults ask for everything: "0" as category or status sets no filter, and sSQL stays empty
// because the server refuses a condition there. Values go in unescaped, so a caller whose code may
// hold a double quote, an ampersand or an angle bracket must escape it first.
QString listParam(const QString &books, const QString &rq, const QString &code = QString(),
                  const QString &zclb = QStringLiteral("0"), const QString &wczt = QStringLiteral("0"),
                  const QString &sql = QString())
{
    // All values go into a single arg() call, which replaces the markers in one pass. With chained
    // calls a code filter containing something like %4 would itself be taken for a marker and
    // filled with the next value.
    return QStringLiteral("<param FundID=\"%1\" RQ=\"%2\" Verify=\"1\" ZQDM=\"%3\" ZCLB=\"%4\" WCZT=\"%5\" sSQL=\"%6\"/>")
        .arg(books, rq, code, zclb, wczt, sql);
}

// Serves both ARCLS_Add and ARCLS_Edit. For an edit itemId is the record to change; for an add it
// is 0, or the id of the record being copied. The default classifications 7 and 6 are the one pair
// the server accepts.
QString saveParam(int itemId, const QString &book, int zqnm, const QString &zclb = QStringLiteral("2"),
                  const QString &oldFl = QStringLiteral("7"), const QString &newFl = QStringLiteral("6"))
{
    // Verify is "1" here even in tests that switch verification off. The outcomes of those tests
    // show that the server goes by its own setting and not by what the caller claims.
    return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"%2\" ZQNM=\"%3\" ZCLB=\"%4\" VC_OLD_FL=\"%5\" VC_NEW_FL=\"%6\"/>")
        .arg(itemId).arg(book).arg(zqnm).arg(zclb, oldFl, newFl);
}
}

// Exercises the record functions through fx.call(), then looks at the stored rows and the audit
// table. Three things are checked again and again: the exact error text, that a refused call
// leaves books() unchanged, and that the operator and state stored match the call.
class tst_ReclassRecords : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    QString recordState(int id)
    {
        return fx.scalar(QStringLiteral("SELECT l_state FROM t_arcls WHERE l_id = ?"), {id});
    }

private slots:
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // Each row gives an action, its caller and the record's condition beforehand: status 1 open or
    // 2 generated, its state, and llr, the operator who last changed it. A refused row repeats the
    // old state in stateAfter, because nothing may move.
    void workflow_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("op");
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("llr");
        QTest::addColumn<QString>("error");     // %1 = record id; empty = allowed
        QTest::addColumn<int>("stateAfter");   // -1 = record removed

        const int M = F::Maker, M2 = F::Maker2, C = F::Checker, V = F::Viewer, O = F::Outsider;
        QTest::newRow("edit unverified") << "edit" << M << true << 1 << 0 << C << "" << 0;
        QTest::newRow("edit own new record") << "edit" << M << true << 1 << 0 << M << "" << 0;
        QTest::newRow("edit verified") << "edit" << M << true << 1 << 1 << M << "记录%1已复核，不能修改" << 1;
        QTest::newRow("edit generated") << "edit" << M << true << 2 << 1 << M << "记录%1已生成重分类，不能修改" << 1;
        // Saving a record that waits for deletion takes it back to unverified, so the deletion has
        // to be asked for again.
        QTest::newRow("edit pending deletion withdraws it") << "edit" << M << true << 1 << 4 << M << "" << 0;
        QTest::newRow("edit without right 1") << "edit" << C << true << 1 << 0 << M << "没有账套12的新增和修改权限" << 0;
        QTest::newRow("edit read-only") << "edit" << V << true << 1 << 0 << M << "没有账套12的新增和修改权限" << 0;
        QTest::newRow("edit hidden book") << "edit" << O << true << 1 << 0 << M << "记录%1不存在" << 0;
        // With verification on, a delete only marks the record with state 4. The row disappears
        // when another operator verifies the deletion, as the row "verify deletion removes" shows;
        // with verification off it goes at once.
        QTest::newRow("delete unverified") << "delete" << M << true << 1 << 0 << C << "" << 4;
        QTest::newRow("delete verified") << "delete" << M << true << 1 << 1 << M << "记录%1已复核，不能删除" << 1;
        QTest::newRow("delete generated") << "delete" << M << true << 2 << 1 << M << "记录%1已生成重分类，不能删除" << 1;
        // A second delete of a record already marked is accepted and leaves it at 4, so repeating
        // the request does no harm.
        QTest::newRow("delete twice") << "delete" << M << true << 1 << 4 << M << "" << 4;
        QTest::newRow("delete without right 2") << "delete" << C << true << 1 << 0 << M << "没有账套12的删除权限" << 0;
        QTest::newRow("verify unverified") << "verify" << C << true << 1 << 0 << M << "" << 1;
        QTest::newRow("verify a change by another maker") << "verify" << C << true << 1 << 0 << M2 << "" << 1;
        QTest::newRow("verify deletion removes") << "verify" << C << true << 1 << 4 << M << "" << -1;
        // Maker2 holds the right to verify, as the next row shows, and is refused here because he
        // made the last change. The rule looks at who changed the record and not at the rights
        // alone.
        QTest::newRow("verify own change") << "verify" << M2 << true << 1 << 0 << M2 << "不能复核自己修改的记录%1" << 0;
        QTest::newRow("verify other's change") << "verify" << M2 << true << 1 << 0 << M << "" << 1;
        QTest::newRow("verify without right 4") << "verify" << M << true << 1 << 0 << C << "没有账套12的复核权限" << 0;
        QTest::newRow("verify verified") << "verify" << C << true << 1 << 1 << M << "记录%1已复核，不需要再复核" << 1;
        // The record is unverified and generated at once, which tells the two checks apart: the
        // generated status decides although the state alone would allow verifying.
        QTest::newRow("verify generated") << "verify" << C << true << 2 << 0 << M << "记录%1已生成重分类，不能复核" << 0;
        QTest::newRow("unverify verified") << "unverify" << C << true << 1 << 1 << M << "" << 0;
        QTest::newRow("unverify pending deletion") << "unverify" << C << true << 1 << 4 << M << "记录%1未复核，不能取消复核" << 4;
        QTest::newRow("unverify unverified") << "unverify" << C << true << 1 << 0 << M << "记录%1未复核，不能取消复核" << 0;
        QTest::newRow("unverify generated") << "unverify" << C << true << 2 << 1 << M << "记录%1已生成重分类，不能取消复核" << 1;
        QTest::newRow("unverify without right 8") << "unverify" << M << true << 1 << 1 << M << "没有账套12的取消复核权限" << 1;
        // With verification off an edit keeps the record at state 1; falling back to 0 would leave
        // it unverified with nobody able to verify it, since verifying is refused in this mode.
        QTest::newRow("off: edit verified") << "edit" << M << false << 1 << 1 << C << "" << 1;
        QTest::newRow("off: edit generated") << "edit" << M << false << 2 << 1 << C << "记录%1已生成重分类，不能修改" << 1;
        QTest::newRow("off: delete removes") << "delete" << M << false << 1 << 1 << C << "" << -1;
        QTest::newRow("off: verify refused") << "verify" << C << false << 1 << 0 << M << "未启用复核，不能复核或取消复核" << 0;
        QTest::newRow("off: unverify refused") << "unverify" << C << false << 1 << 1 << M << "未启用复核，不能复核或取消复核" << 1;
    }
    void workflow()
    {
        QFETCH(QString, action);
        QFETCH(int, op);
        QFETCH(bool, verify);
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(int, llr);
        QFETCH(QString, error);
        QFETCH(int, stateAfter);
        fx.setVerification(verify);
        // Fills in the record id where the text has a marker. The id is unknown until addRecord()
        // has run, so the data rows cannot contain it.
        const auto expected = [&error](int id) { return error.contains(QLatin1String("%1")) ? error.arg(id) : error; };
        const int id = fx.addRecord(F::BookA, 1001, status, state, llr);
        const QStringList before = fx.books();
        // Counted just before the call, so that rows already in the audit table do not matter and
        // the difference comes from this call alone.
        const int audits = fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")).toInt();

        ServerReply r;
        const QString item = QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
        // The edit saves the record's own book and security again. A successful edit therefore
        // shows what saving does to the state and the operator, apart from any change of content.
        if (action == QLatin1String("edit"))
            r = fx.call(op, QStringLiteral("ARCLS_Edit"), saveParam(id, QStringLiteral("12"), 1001));
        else if (action == QLatin1String("delete"))
            r = fx.call(op, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"1\" ItemID=\"%1\"/>").arg(id));
        else if (action == QLatin1String("verify"))
            r = fx.call(op, QStringLiteral("ARCLS_Check"), item);
        else
            r = fx.call(op, QStringLiteral("ARCLS_UnCheck"), item);

        if (!error.isEmpty()) {
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, expected(id));
            QCOMPARE(fx.books(), before);
        } else {
            QCOMPARE(r.errorText, QString());
            QCOMPARE(r.result, 1);
        }
        QCOMPARE(recordState(id), stateAfter < 0 ? QStringLiteral("<none>") : QString::number(stateAfter));
        // Every changing call leaves one audit row, refusals included.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")).toInt(), audits + 1);
        // scalar() reads the first row, so the descending order picks the newest audit entry. It
        // must hold "OK" or the very text the caller received.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT vc_outcome FROM t_audit ORDER BY l_id DESC")),
                 error.isEmpty() ? QStringLiteral("OK") : expected(id));
        // A removed record has no columns left to look at. For the others, verifying stores the
        // caller in l_fhr, cancelling empties it, and editing or deleting stores the caller in
        // l_llr, the operator later barred from verifying.
        if (error.isEmpty() && stateAfter >= 0) {
            if (action == QLatin1String("verify")) {
                QCOMPARE(fx.scalar(QStringLiteral("SELECT l_fhr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(op));
            } else if (action == QLatin1String("unverify")) {
                QCOMPARE(fx.scalar(QStringLiteral("SELECT l_fhr FROM t_arcls WHERE l_id = ?"), {id}), QString());
            } else {
                QCOMPARE(fx.scalar(QStringLiteral("SELECT l_llr FROM t_arcls WHERE l_id = ?"), {id}), QString::number(op));
            }
        }
    }

    void makerCheckerRoundTrip()
    {
        // An operator with every right still cannot verify his own record; another can.
        const ServerReply add = fx.call(F::Maker2, QStringLiteral("ARCLS_Add"), saveParam(0, QStringLiteral("21"), 1002));
        QVERIFY2(add.result > 0, qPrintable(add.errorText));
        const QString item = QStringLiteral("<Params ItemID=\"%1\" xgbz=\"0\" Date=\"\"/>").arg(add.result);
        QCOMPARE(fx.call(F::Maker2, QStringLiteral("ARCLS_Check"), item).errorText,
                 QStringLiteral("不能复核自己修改的记录%1").arg(add.result));
        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_Check"), item).result, 1);
        QCOMPARE(recordState(add.result), QStringLiteral("1"));
        // Cancelling leaves the maker as the last changer: the checker may verify again.
        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_UnCheck"), item).result, 1);
        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_Check"), item).result, 1);
    }

    // The state column is what a successful add must store: 0 while verification is on, 1 at once
    // when it is off. Error rows repeat 0 there, but the test returns before looking at it.
    void add_data()
    {
        QTest::addColumn<bool>("verify");
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("state");
        QTest::newRow("bond, verification on") << true << int(F::Maker) << saveParam(0, "12", 1001) << "" << 0;
        QTest::newRow("bond, verification off") << false << int(F::Maker) << saveParam(0, "12", 1001) << "" << 1;
        QTest::newRow("wealth product") << true << int(F::Maker) << saveParam(0, "12", 4001, "11") << "" << 0;
        QTest::newRow("counterparty") << true << int(F::Maker) << saveParam(0, "12", 9001, "3") << "" << 0;
        // Counterparties belong to a book: 9001 exists in book 12, so the same number is unknown
        // in book 21.
        QTest::newRow("counterparty of another book") << true << int(F::Maker) << saveParam(0, "21", 9001, "3")
                                                      << "交易对手9001不存在" << 0;
        QTest::newRow("unknown security") << true << int(F::Maker) << saveParam(0, "12", 4242) << "证券内码4242不存在" << 0;
        // The asset is looked up by number and category together. 4001 exists as category 11, so
        // asking for it as category 2 finds nothing.
        QTest::newRow("security of another category") << true << int(F::Maker) << saveParam(0, "12", 4001, "2")
                                                      << "证券内码4001不存在" << 0;
        QTest::newRow("two books") << true << int(F::Maker) << saveParam(0, "12,21", 1001) << "请只选择一个账套" << 0;
        QTest::newRow("no add right") << true << int(F::Checker) << saveParam(0, "12", 1001) << "没有账套12的新增和修改权限" << 0;
        // Compare the row before: for a book the operator sees, the message names the missing
        // right to add; for a hidden one it says that he has no rights to the book at all.
        QTest::newRow("hidden book") << true << int(F::Maker) << saveParam(0, "30", 1001) << "没有账套30的权限" << 0;
        QTest::newRow("other classification") << true << int(F::Maker) << saveParam(0, "12", 1001, "2", "6", "7")
                                              << "原资产分类须为以摊余成本计量的金融资产（7），新资产分类须为以公允价值计量且变动计入当期损益的金融资产（6）" << 0;
        // A nonzero ItemID in an add names the record being copied, and it has to exist even
        // though the other fields alone would make a complete record.
        QTest::newRow("copy of a missing record") << true << int(F::Maker) << saveParam(777, "12", 1001) << "记录777不存在" << 0;
        // "0" stands for all categories in a list filter but is no category a record could have.
        QTest::newRow("category zero") << true << int(F::Maker) << saveParam(0, "12", 1001, "0") << "参数ZCLB的值“0”无效" << 0;
    }
    void add()
    {
        QFETCH(bool, verify);
        QFETCH(int, op);
        QFETCH(QString, param);
        QFETCH(QString, error);
        QFETCH(int, state);
        fx.setVerification(verify);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(op, QStringLiteral("ARCLS_Add"), param);
        if (!error.isEmpty()) {
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, error);
            QCOMPARE(fx.books(), before);
            return;
        }
        QVERIFY2(r.result > 0, qPrintable(r.errorText));
        QCOMPARE(recordState(r.result), QString::number(state));
        // Reads the new record back through the server and not from the table, so the item call is
        // tested along with the add. The maker must be the caller, the status 1, and the date
        // empty because nothing has been generated.
        const ServerReply item = fx.call(op, QStringLiteral("ARCLS_Item"),
                                         QStringLiteral("<Params ItemID=\"%1\" Verify=\"1\" Action=\"View\"/>").arg(r.result));
        QCOMPARE(item.result, 1);
        QCOMPARE(cell(item.data, 0, "VC_LLR").toString(), QString::number(op));
        QCOMPARE(cell(item.data, 0, "L_CFLZT").toInt(), 1);
        QVERIFY(cell(item.data, 0, "D_DATE").isNull());
    }

    // One book may hold one record for the same asset; a second add fails and names the security's
    // code, not its internal number. Copying to another book is allowed and leaves the source
    // record where it was.
    void duplicateAndCopy()
    {
        const ServerReply first = fx.call(F::Maker, QStringLiteral("ARCLS_Add"), saveParam(0, QStringLiteral("12"), 1001));
        QVERIFY(first.result > 0);
        const ServerReply again = fx.call(F::Maker, QStringLiteral("ARCLS_Add"), saveParam(0, QStringLiteral("12"), 1001));
        QCOMPARE(again.result, -1);
        QCOMPARE(again.errorText, QStringLiteral("账套12已有019547的重分类记录"));
        // A copy to another book is a new record of its own.
        const ServerReply copy = fx.call(F::Maker, QStringLiteral("ARCLS_Add"), saveParam(first.result, QStringLiteral("21"), 1001));
        QVERIFY2(copy.result > first.result, qPrintable(copy.errorText));
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_ztbh FROM t_arcls WHERE l_id = ?"), {copy.result}), QStringLiteral("21"));
    }

    void editMovesBookOnlyWithRightsThere()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
        // The grant replaces the maker's rights in book 21 with right 2, deletion, alone. He can
        // still edit in book 12, so the refusal below must come from checking the target book as
        // well as the present one.
        fx.admin().grantBook(F::Maker, F::BookB, 2);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_Edit"), saveParam(id, QStringLiteral("21"), 1001));
        QCOMPARE(r.errorText, QStringLiteral("没有账套21的新增和修改权限"));
        const ServerReply ok = fx.call(F::Maker, QStringLiteral("ARCLS_Edit"), saveParam(id, QStringLiteral("12"), 2001));
        QCOMPARE(ok.result, 1);
        QCOMPARE(fx.scalar(QStringLiteral("SELECT l_zqnm FROM t_arcls WHERE l_id = ?"), {id}), QStringLiteral("2001"));
        // The audit row holds the fields before and after.
        const QJsonObject before = QJsonDocument::fromJson(fx.scalar(QStringLiteral(
            "SELECT vc_before FROM t_audit WHERE vc_operation = 'ARCLS_Edit' AND vc_outcome = 'OK'")).toUtf8()).object();
        const QJsonObject after = QJsonDocument::fromJson(fx.scalar(QStringLiteral(
            "SELECT vc_after FROM t_audit WHERE vc_operation = 'ARCLS_Edit' AND vc_outcome = 'OK'")).toUtf8()).object();
        QCOMPARE(before.value(QStringLiteral("l_zqnm")).toString(), QStringLiteral("1001"));
        QCOMPARE(after.value(QStringLiteral("l_zqnm")).toString(), QStringLiteral("2001"));
        // The audit holds numbers as JSON strings, so the comparisons are made on text. State 0
        // shows that the edited record still has to be verified.
        QCOMPARE(after.value(QStringLiteral("l_state")).toString(), QStringLiteral("0"));
    }

    // Expected ids follow the list's order, by book and then by id, which puts record 4 of book 12
    // before record 3 of book 21. The literal ids hold because list() adds its five records in
    // this order to a table numbered from 1.
    void list_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("ids");       // expected L_ID values
        QTest::addColumn<QString>("statuses");  // L_CFLZT values as of RQ
        // Records: 1 book 12 bond 1001 done on 2024-06-30; 2 book 12 bond 2001; 3 book 21 bond 1002;
        // 4 book 12 counterparty 9001; 5 book 30 bond 1001.
        QTest::newRow("all of two books") << int(F::Maker) << listParam("12,21", "2024-12-31") << "1,2,4,3" << "2,1,1,1";
        QTest::newRow("empty books means all visible") << int(F::Maker) << listParam("", "2024-12-31") << "1,2,4,3" << "2,1,1,1";
        // A book the operator may not see is silently left out of a list, whereas ARCLS_create
        // refuses the whole call for it.
        QTest::newRow("hidden book dropped") << int(F::Maker) << listParam("21,30", "2024-12-31") << "3" << "1";
        QTest::newRow("bonds only") << int(F::Maker) << listParam("12", "2024-12-31", "", "2") << "1,2" << "2,1";
        QTest::newRow("done as of a later date") << int(F::Maker) << listParam("12", "2024-06-30", "", "0", "2") << "1" << "2";
        // The status is the record's own: a record generated after the query date is done too.
        QTest::newRow("not done filter as of an earlier date") << int(F::Maker) << listParam("12", "2024-06-29", "", "0", "1")
                                                               << "2,4" << "1,1";
        // The query date is accepted without dashes as well. Record 1, done on 2024-06-30, is
        // found as done for the day before.
        QTest::newRow("done filter as of an earlier date") << int(F::Maker) << listParam("12", "20240629", "", "0", "2") << "1" << "2";
        QTest::newRow("code substring") << int(F::Maker) << listParam("12,21", "2024-12-31", "1516") << "2" << "1";
        QTest::newRow("business code") << int(F::Maker) << listParam("12", "2024-12-31", "hg") << "4" << "1";
        QTest::newRow("outsider sees nothing") << int(F::Outsider) << listParam("12,21", "2024-12-31") << "" << "";
        // The quotes are matched as part of the code and do not end a string in the statement. No
        // code contains this text, so the list is empty rather than complete.
        QTest::newRow("code filter is a value") << int(F::Maker) << listParam("12", "2024-12-31", "' OR '1'='1") << "" << "";
        // A host's own parameter may carry only the books: no date means no as-of cut.
        QTest::newRow("no date, no filters") << int(F::Maker) << QStringLiteral("<param FundID=\"12\"/>") << "1,2,4" << "2,1,1";
        QTest::newRow("empty date") << int(F::Maker) << listParam("12", "", "", "0", "2") << "1" << "2";
        // An empty category has the same effect as "0".
        QTest::newRow("empty category keeps all") << int(F::Maker) << listParam("12", "2024-12-31", "", "") << "1,2,4" << "2,1,1";
    }
    void list()
    {
        QFETCH(int, op);
        QFETCH(QString, param);
        QFETCH(QString, ids);
        QFETCH(QString, statuses);
        const int r1 = fx.addRecord(F::BookA, 1001, 2, 1, F::Maker);
        // addRecord() takes no generation date, so it is set directly. Without it the rows asking
        // for a date before or on 2024-06-30 would test nothing.
        fx.db().exec(QStringLiteral("UPDATE t_arcls SET d_date = ? WHERE l_id = ?"), {QStringLiteral("2024-06-30"), r1});
        fx.addRecord(F::BookA, 2001, 1, 0, F::Maker);
        fx.addRecord(F::BookB, 1002, 1, 0, F::Maker);
        fx.addRecord(F::BookA, 9001, 1, 0, F::Maker, QStringLiteral("3"));
        fx.addRecord(F::BookHidden, 1001, 1, 0, F::Maker2);
        const ServerReply r = fx.call(op, QStringLiteral("ARCLS_List"), param);
        QCOMPARE(r.errorText, QString());
        QStringList gotIds, gotStatus;
        for (int i = 0; i < r.data->rowCapacity(); ++i) {
            gotIds << cell(r.data, i, "L_ID").toString();
            gotStatus << cell(r.data, i, "L_CFLZT").toString();
        }
        QCOMPARE(gotIds.join(QLatin1Char(',')), ids);
        QCOMPARE(gotStatus.join(QLatin1Char(',')), statuses);
        // The result of a list is its number of rows, 0 for an empty list, which is not an error.
        QCOMPARE(r.result, int(gotIds.size()));
    }

    // The list's filters as the statement applies them, against the rule they follow (the
    // code anywhere in the asset's code, case folded as Qt folds it; the category and the
    // status equal) applied to the unfiltered list, and against the rows expected.
    void listFilters_data()
    {
        QTest::addColumn<QString>("books");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("zclb");
        QTest::addColumn<QString>("wczt");
        QTest::addColumn<QString>("expected");   // record labels, in the list's order
        const QString ab = QStringLiteral("12,21");
        QTest::newRow("mixed case") << ab << "hG0" << "0" << "0" << "cp1,cp2";
        // Seen as a LIKE pattern AB% would also match the code of "near", which begins with AB1.
        // Finding "odd" alone shows that the percent sign is taken literally.
        QTest::newRow("upper of a lower-case code") << ab << "AB%" << "0" << "0" << "odd";
        QTest::newRow("partial code") << ab << "1516" << "0" << "0" << "bond2";
        QTest::newRow("whole code") << ab << "019547" << "0" << "0" << "done,pending";
        QTest::newRow("counterparty items") << ab << "hg" << "0" << "0" << "cp1,cp3,cp2";
        QTest::newRow("wealth product code") << ab << "wm0" << "0" << "0" << "wm";
        QTest::newRow("no match") << ab << "ZZZ" << "0" << "0" << "";
        QTest::newRow("empty filter") << ab << "" << "0" << "0"
                                      << "done,bond2,cp1,wm,odd,wide,cp3,gone,wrongcat,bond3,near,kelvin,cp2,pending";
        // Blanks around the filter are trimmed, so two spaces filter nothing, and even the records
        // without a code, "gone" and "wrongcat", are listed.
        QTest::newRow("blank filter") << "12" << "  " << "0" << "0" << "done,bond2,cp1,wm,odd,wide,cp3,gone,wrongcat";
        QTest::newRow("several books") << ab << "01" << "0" << "0" << "done,bond2,cp1,wm,bond3,pending";
        QTest::newRow("one book of two") << "21" << "01" << "0" << "0" << "bond3,pending";
        QTest::newRow("hidden book dropped") << "12,30" << "019547" << "0" << "0" << "done";
        QTest::newRow("percent is literal") << ab << "%" << "0" << "0" << "odd,cp3";
        QTest::newRow("underscore is literal") << ab << "_" << "0" << "0" << "odd,cp3";
        QTest::newRow("quote is literal") << ab << "'" << "0" << "0" << "odd";
        // As a pattern, b%_x would fit "near" too: its B, then any text, one character and an x.
        // Only a literal reading separates the two codes.
        QTest::newRow("pattern characters match only themselves") << ab << "b%_x" << "0" << "0" << "odd";
        QTest::newRow("double quote is literal") << ab << "1\"X" << "0" << "0" << "near";
        QTest::newRow("several pattern characters") << ab << "%_X'" << "0" << "0" << "odd";
        // Backslash is the default escape character of LIKE in PostgreSQL, so a lone one must
        // itself be escaped before it can find the code ending in it.
        QTest::newRow("backslash is literal") << ab << "\\" << "0" << "0" << "near";
        // Full-width letters lie outside ASCII. SQLite's own LIKE and lower() fold ASCII letters
        // alone, so this row and the two with the Kelvin sign fail if the folding is left to them.
        QTest::newRow("full-width letters folded") << ab << "ｂｏＮｄ" << "0" << "0" << "wide";
        QTest::newRow("Kelvin sign folds to k") << ab << "k9" << "0" << "0" << "kelvin";
        QTest::newRow("k matches the Kelvin sign") << ab << "\u212A9" << "0" << "0" << "kelvin";
        // The record "wrongcat" names security 1001 under category 11. The code 019547 belongs to
        // that number under category 2, so it must not be shown or found here.
        QTest::newRow("code of an asset of another category") << ab << "0195" << "11" << "0" << "";
        QTest::newRow("category") << ab << "" << "3" << "0" << "cp1,cp3,cp2";
        QTest::newRow("category with code") << ab << "HG00" << "3" << "0" << "cp1,cp2";
        QTest::newRow("status") << ab << "" << "0" << "2" << "done,wm,near,cp2";
        QTest::newRow("status with code") << ab << "hg" << "0" << "2" << "cp2";
        QTest::newRow("not done with code") << ab << "01" << "0" << "1" << "bond2,cp1,bond3,pending";
        QTest::newRow("category, status and code") << ab << "1" << "2" << "1" << "bond2,odd,bond3,pending";
    }
    void listFilters()
    {
        QFETCH(QString, books);
        QFETCH(QString, code);
        QFETCH(QString, zclb);
        QFETCH(QString, wczt);
        QFETCH(QString, expected);
        ServerAdmin a = fx.admin();
        // The codes are made in pairs: 7001 holds the pattern characters and a quote literally,
        // and 7002 is close enough to match when one of them is read as a wildcard.
        a.addSecurity(7001, QStringLiteral("Ab%_x'1"), QString(), QStringLiteral("怪代码"), QStringLiteral("2"), 1);
        a.addSecurity(7002, QStringLiteral("AB1\"x1\\"), QString(), QStringLiteral("近似代码"), QStringLiteral("2"), 1);
        a.addSecurity(7003, QStringLiteral("Ｂｏｎｄ９"), QString(), QStringLiteral("全角代码"), QStringLiteral("2"), 1);
        a.addSecurity(7004, QStringLiteral("\u212A9"), QString(), QStringLiteral("开尔文"), QStringLiteral("2"), 1);
        a.addCounterparty(9003, QStringLiteral("3"), F::BookA, QStringLiteral("Hg_%9"), QStringLiteral("丙回购"));
        // Maps the labels used in the data rows to the ids given out here, so the rows stay
        // readable and do not depend on numbering. The order of adding matters, because within a
        // book the list is ordered by id.
        QMap<QString, int> label;
        label[QStringLiteral("done")] = fx.addRecord(F::BookA, 1001, 2, 1, F::Maker);
        label[QStringLiteral("bond2")] = fx.addRecord(F::BookA, 2001, 1, 0, F::Maker);
        label[QStringLiteral("cp1")] = fx.addRecord(F::BookA, 9001, 1, 0, F::Maker, QStringLiteral("3"));
        label[QStringLiteral("wm")] = fx.addRecord(F::BookA, 4001, 2, 1, F::Maker, QStringLiteral("11"));
        label[QStringLiteral("odd")] = fx.addRecord(F::BookA, 7001, 1, 0, F::Maker);
        label[QStringLiteral("wide")] = fx.addRecord(F::BookA, 7003, 1, 1, F::Maker);
        label[QStringLiteral("cp3")] = fx.addRecord(F::BookA, 9003, 1, 0, F::Maker, QStringLiteral("3"));
        // No such security: no code, so no code filter finds it.
        label[QStringLiteral("gone")] = fx.addRecord(F::BookA, 8888, 1, 0, F::Maker);
        // Security 1001 is of category 2: as a category 11 record it names nothing.
        label[QStringLiteral("wrongcat")] = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker, QStringLiteral("11"));
        label[QStringLiteral("bond3")] = fx.addRecord(F::BookB, 1002, 1, 0, F::Maker);
        label[QStringLiteral("near")] = fx.addRecord(F::BookB, 7002, 2, 1, F::Maker);
        label[QStringLiteral("kelvin")] = fx.addRecord(F::BookB, 7004, 1, 0, F::Maker);
        label[QStringLiteral("cp2")] = fx.addRecord(F::BookB, 9002, 2, 1, F::Maker, QStringLiteral("3"));
        label[QStringLiteral("pending")] = fx.addRecord(F::BookB, 1001, 1, 4, F::Maker);
        // Kept without a label: if this record of a hidden book turned up in a result, the
        // comparison of ids would fail.
        fx.addRecord(F::BookHidden, 1001, 1, 0, F::Maker2);

        struct Row { int id; QString code, category; int status; };
        const auto list = [&](const QString &codeFilter, const QString &category, const QString &status) {
            const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_List"),
                                          listParam(books, QStringLiteral("2024-12-31"), codeFilter.toHtmlEscaped(), category, status));
            // QVERIFY cannot be used here, as it returns without a value and this lambda returns a
            // list. The warning puts the server's text into the log, and the empty list goes on to
            // the comparisons.
            if (!r.errorText.isEmpty() || !r.data)
                qWarning("%s", qPrintable(r.errorText));
            QList<Row> rows;
            for (int i = 0; r.data && i < r.data->rowCapacity(); ++i)
                rows.append({cell(r.data, i, "L_ID").toInt(), cell(r.data, i, "ZQDM").toString(),
                             cell(r.data, i, "L_ZCLB").toString(), cell(r.data, i, "L_CFLZT").toInt()});
            return rows;
        };
        const auto ids = [](const QList<Row> &rows) {
            QStringList out;
            for (const Row &r : rows)
                out << QString::number(r.id);
            return out.join(QLatin1Char(','));
        };
        // The rule, applied to every record the books hold.
        QList<Row> reference;
        const QString trimmed = code.trimmed();
        // The reference starts from the server's unfiltered list and applies the rule with Qt's
        // own comparison. It would share any mistake in that list, which is why the labels written
        // by hand are compared as well.
        for (const Row &r : list(QString(), QStringLiteral("0"), QStringLiteral("0"))) {
            if (!trimmed.isEmpty() && !r.code.contains(trimmed, Qt::CaseInsensitive))
                continue;
            if (zclb != QLatin1String("0") && r.category != zclb)
                continue;
            if (wczt != QLatin1String("0") && r.status != wczt.toInt())
                continue;
            reference.append(r);
        }
        QStringList want;
        // Splitting an empty text gives one empty part, which SkipEmptyParts drops for rows
        // expecting nothing. The check catches a mistyped label, for which value() would quietly
        // return 0.
        for (const QString &l : expected.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            QVERIFY2(label.contains(l), qPrintable(l));
            want << QString::number(label.value(l));
        }
        const QList<Row> got = list(code, zclb, wczt);
        QCOMPARE(ids(got), ids(reference));
        QCOMPARE(ids(got), want.join(QLatin1Char(',')));
    }

    // A one-code list in a book of thousands reads the matching codes' records by the index
    // on book and asset, never the whole book; on PostgreSQL with one plan for every code,
    // made once on the connection (a plan for each code's estimate cost more than the list).
    void oneCodeListReadsByItsIndex()
    {
        // pg_prepared_statements shows the statements of the session asking, so the counts below
        // can be read only where the engine works on the test's own connection.
        if (F::throughServe())
            QSKIP("the served engine's statements are on the server's connections");
        const bool pg = fx.db().isPostgres();
        // 5,000 bonds LB10000 to LB14999, each with a record in book A.
        const QString numbers = pg ? QStringLiteral("SELECT g AS n FROM generate_series(10000, 14999) AS g")
                                   : QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 10000 UNION ALL SELECT n + 1 FROM g WHERE n < 14999)"
                                                    " SELECT n FROM g");
        fx.db().exec(QStringLiteral("INSERT INTO t_security (l_zqnm, vc_zqdm, vc_zqmc, vc_zclb, l_sclb)"
                                    " SELECT 500000 + n, 'LB' || CAST(n AS VARCHAR), 'bond', '2', 1 FROM (") + numbers + QStringLiteral(") x"));
        // Written in bulk by SQL because 5,000 calls through the server would take far longer. The
        // securities get the numbers 510000 to 514999, and each record refers to the security of
        // the same n.
        fx.db().exec(QStringLiteral("INSERT INTO t_arcls (l_ztbh, vc_zclb, l_zqnm, vc_old_fl, vc_new_fl, l_cflzt, l_state, l_llr, l_cjr, vc_cjsj)"
                                    " SELECT ?, '2', 500000 + n, '7', '6', 1, 1, ?, ?, '2024-06-28T10:00:00.000' FROM (")
                         + numbers + QStringLiteral(") x"), {F::BookA, int(F::Maker), int(F::Maker)});
        // Brings the planner's statistics up to date after the bulk load. Without it the plan
        // would be chosen on figures from before the 5,000 rows.
        fx.db().exec(QStringLiteral("ANALYZE"));
        // Eight codes, the first and last of the range among them. PostgreSQL by default plans a
        // statement's first five executions for their values, so a generic plan used from the
        // first call on shows plainly in the counts below.
        const QList<int> codes{10037, 11111, 12345, 13000, 14999, 10000, 12500, 14321};
        for (const int n : codes) {
            const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_List"),
                                          listParam(QString::number(F::BookA), QStringLiteral("2024-12-31"), QStringLiteral("lb%1").arg(n)));
            QVERIFY2(r.errorText.isEmpty(), qPrintable(r.errorText));
            QCOMPARE(r.result, 1);
            QCOMPARE(cell(r.data, 0, "ZQDM").toString(), QStringLiteral("LB%1").arg(n));
        }
        // A code too short for the trigram index: the statement of before, planned as it fits.
        const ServerReply shortCode = fx.call(F::Maker, QStringLiteral("ARCLS_List"),
                                              listParam(QString::number(F::BookA), QStringLiteral("2024-12-31"), QStringLiteral("zz")));
        QVERIFY2(shortCode.errorText.isEmpty(), qPrintable(shortCode.errorText));
        QCOMPARE(shortCode.result, 0);
        if (!pg)
            return;   // SQLite plans a statement once in any case
        // generic_plans and custom_plans count how often each kind of plan was used. Sorting on
        // the LATERAL test in descending order puts the statement for indexed codes first and the
        // one for short codes second.
        QSqlQuery q = fx.db().exec(QStringLiteral(
            "SELECT name, generic_plans, custom_plans, statement LIKE '%LATERAL%' FROM pg_prepared_statements"
            " WHERE statement LIKE '%t_arcls a%' AND statement LIKE '%LIKE $1%' ORDER BY 4 DESC"));
        QVERIFY(q.next());
        QVERIFY(q.value(3).toBool());
        const QString name = q.value(0).toString();
        // Eight calls, eight uses of the generic plan and none planned for its own value.
        QCOMPARE(q.value(1).toLongLong(), qint64(codes.size()));
        QCOMPARE(q.value(2).toLongLong(), qint64(0));
        // The one plan was the list's alone: the call after it plans for its values again.
        QVERIFY(q.next());
        QVERIFY(!q.value(3).toBool());
        QCOMPARE(q.value(1).toLongLong(), qint64(0));
        QCOMPARE(q.value(2).toLongLong(), qint64(1));
        // Exactly two statements may exist: the eight codes share one and do not leave a statement
        // each behind.
        QVERIFY(!q.next());
        // That one plan: each matching code's records by ix_arcls_book, never the whole book.
        QStringList plan;
        {
            // SET LOCAL ends with the transaction, so the forced plan mode does not reach later
            // statements on this connection. The inner block ends it, and the query, declared
            // after the transaction, is closed before it.
            ServerDb::Transaction tx(fx.db(), ServerDb::Mode::Read);
            fx.db().exec(QStringLiteral("SET LOCAL plan_cache_mode = force_generic_plan"));
            // Without the forced mode EXPLAIN EXECUTE could show a plan made for these very
            // values, which says nothing about the one the list uses. The arguments are the folded
            // pattern twice and the books as an array, '{12}' here.
            QSqlQuery e = fx.db().exec(QStringLiteral("EXPLAIN EXECUTE %1('%lb12345%', '%lb12345%', '{%2}')").arg(name).arg(F::BookA));
            while (e.next())
                plan << e.value(0).toString();
        }
        const QString text = plan.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QLatin1String("ix_arcls_book")), qPrintable(text));
        QVERIFY2(!text.contains(QLatin1String("Seq Scan on t_arcls")), qPrintable(text));
        // The codes just loaded are in the trigram index's tree, not in a list of pending
        // entries that every look-up would read through.
        try {
            // The extension may be absent or the database user not allowed to create it; then the
            // rest is skipped. The checks on the plan have already run by this point.
            fx.db().exec(QStringLiteral("CREATE EXTENSION IF NOT EXISTS pgstattuple"));
        } catch (const DbError &e) {
            QSKIP(qPrintable(QStringLiteral("pgstattuple is not installed: %1").arg(QString::fromUtf8(e.what()))));
        }
        QCOMPARE(fx.scalar(QStringLiteral("SELECT pending_tuples FROM pgstatginindex('ix_security_code_trgm')")), QStringLiteral("0"));
    }

    // A code filter finds the codes as they stand: one changed, one added, one removed.
    void listFindsCodesAsTheyStand()
    {
        const int bond = fx.addRecord(F::BookA, 1001, 1, 0, F::Maker);
        const int repo = fx.addRecord(F::BookA, 9001, 1, 0, F::Maker, QStringLiteral("3"));
        const auto listed = [&](const QString &code) {
            const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_List"), listParam(QStringLiteral("12"), QStringLiteral("2024-12-31"), code));
            QStringList ids;
            for (int i = 0; r.data && i < r.data->rowCapacity(); ++i)
                ids << cell(r.data, i, "L_ID").toString();
            return ids.join(QLatin1Char(','));
        };
        QCOMPARE(listed(QStringLiteral("19547")), QString::number(bond));
        fx.db().exec(QStringLiteral("UPDATE t_security SET vc_zqdm = 'XB2401' WHERE l_zqnm = 1001"));
        QCOMPARE(listed(QStringLiteral("19547")), QString());
        QCOMPARE(listed(QStringLiteral("xb24")), QString::number(bond));
        QCOMPARE(listed(QStringLiteral("HG001")), QString::number(repo));
        // The record of the counterparty stays behind without a code, so the search no longer
        // finds it. Adding 9001 again under another code makes the same record findable by that
        // code.
        fx.db().exec(QStringLiteral("DELETE FROM t_counterparty WHERE l_id = 9001"));
        QCOMPARE(listed(QStringLiteral("HG001")), QString());
        fx.admin().addCounterparty(9001, QStringLiteral("3"), F::BookA, QStringLiteral("HGNEW1"), QStringLiteral("新回购"));
        // "gne" lies in the middle of HGNEW1 and across the two parts of the name, so neither a
        // prefix match nor a match of the old code could find it.
        QCOMPARE(listed(QStringLiteral("gne")), QString::number(repo));
    }

    // Fixes the names, the order and the upper or lower case of the list's fields, state being the
    // one in lower case. A renamed or moved field fails here even if its values are right. The
    // viewer's read access is enough for both list and item.
    void listFieldsAndValues()
    {
        const int id = fx.addRecord(F::BookA, 1001, 1, 4, F::Maker);
        const ServerReply r = fx.call(F::Viewer, QStringLiteral("ARCLS_List"), listParam(QStringLiteral("12"), QStringLiteral("2024-12-31")));
        QCOMPARE(r.result, 1);
        QStringList names;
        for (const FieldDef &f : r.data->fields())
            names << f.name;
        QCOMPARE(names, (QStringList{"L_ID", "L_ZTBH", "D_DATE", "L_ZCLB", "SCLB", "ZQDM", "ZQJC", "L_ZQNM", "VC_OLD_FL",
                                     "VC_NEW_FL", "L_CFLZT", "state", "VC_LLR", "VC_FHR"}));
        QCOMPARE(cell(r.data, 0, "L_ID").toInt(), id);
        QCOMPARE(cell(r.data, 0, "L_ZTBH").toInt(), 12);
        QCOMPARE(cell(r.data, 0, "SCLB").toInt(), 1);
        QCOMPARE(cell(r.data, 0, "ZQDM").toString(), QStringLiteral("019547"));
        QCOMPARE(cell(r.data, 0, "ZQJC").toString(), QStringLiteral("16国债19"));
        QCOMPARE(cell(r.data, 0, "L_ZQNM").toInt(), 1001);
        QCOMPARE(cell(r.data, 0, "VC_OLD_FL").toString(), QStringLiteral("7"));
        QCOMPARE(cell(r.data, 0, "VC_NEW_FL").toString(), QStringLiteral("6"));
        QCOMPARE(cell(r.data, 0, "state").toInt(), 4);
        QCOMPARE(cell(r.data, 0, "VC_LLR").toString(), QStringLiteral("1"));
        QVERIFY(cell(r.data, 0, "VC_FHR").toString().isEmpty());
        const ServerReply item = fx.call(F::Viewer, QStringLiteral("ARCLS_Item"), QStringLiteral("<Params ItemID=\"%1\" Verify=\"0\"/>").arg(id));
        QCOMPARE(item.result, 1);
        QCOMPARE(cell(item.data, 0, "l_sclb").toInt(), 1);
        QCOMPARE(cell(item.data, 0, "l_ztbh").toInt(), 12);
        // The item names this field l_sclb where the list names it SCLB. The two results must not
        // be treated as having the same layout.
        QVERIFY(item.data->fieldIndex(u"SCLB") < 0);
    }

    // A condition in sSQL is refused outright, not ignored, so a caller cannot take an unfiltered
    // list for a filtered one. A status outside 0, 1 and 2 is refused as well.
    void listRefusesCustomSql()
    {
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_List"),
                                      listParam(QStringLiteral("12"), QStringLiteral("2024-12-31"), QString(), QStringLiteral("0"),
                                                QStringLiteral("0"), QStringLiteral("1=1")));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("不接受自定义查询条件（sSQL），请使用查询条件查询"));
        const ServerReply w = fx.call(F::Maker, QStringLiteral("ARCLS_List"),
                                      listParam(QStringLiteral("12"), QStringLiteral("2024-12-31"), QString(), QStringLiteral("0"),
                                                QStringLiteral("3")));
        QCOMPARE(w.errorText, QStringLiteral("参数WCZT的值“3”无效"));
    }

    void itemOfHiddenBookIsNotFound()
    {
        const int id = fx.addRecord(F::BookHidden, 1001, 1, 0, F::Maker2);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_Item"), QStringLiteral("<Params ItemID=\"%1\" Verify=\"1\" Action=\"Edit\"/>").arg(id));
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, QStringLiteral("记录%1不存在").arg(id));
        // The record is still the hidden one, yet the error is about Action: the parameters are
        // checked before the record is looked up.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_Item"), QStringLiteral("<Params ItemID=\"%1\" Action=\"Drop\"/>").arg(id)).errorText,
                 QStringLiteral("参数Action的值“Drop”无效"));
    }

    // A positive result is the number of records created. The holding 3001 of book 12 is already
    // at fair value and not counted, so all categories of both books give three and one, together
    // 4.
    void createInitialRecords_data()
    {
        QTest::addColumn<int>("op");
        QTest::addColumn<QString>("books");
        QTest::addColumn<QString>("zclb");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        // Amortised-cost holdings: book 12 bonds 1001, 2001 and wealth product 4001; book 21 bond 1002.
        QTest::newRow("two books, all categories") << int(F::Maker) << "12,21" << "0" << "" << 4 << "";
        QTest::newRow("bonds of one book") << int(F::Maker) << "12" << "2" << "" << 2 << "";
        QTest::newRow("code filter") << int(F::Maker) << "12,21" << "0" << "0195" << 1 << "";
        QTest::newRow("without add right") << int(F::Checker) << "12" << "0" << "" << -1 << "没有账套12的新增和修改权限";
        // One book without rights refuses the whole call; book 12 gets no records either, as the
        // comparison of the books shows.
        QTest::newRow("hidden book") << int(F::Maker) << "12,30" << "0" << "" << -1 << "没有账套30的权限";
    }
    void createInitialRecords()
    {
        QFETCH(int, op);
        QFETCH(QString, books);
        QFETCH(QString, zclb);
        QFETCH(QString, code);
        QFETCH(int, result);
        QFETCH(QString, error);
        const QString param = QStringLiteral("<Param ztbh=\"%1\" rq=\"2024-06-30\" Verify=\"1\" ZCLB=\"%2\" ZQDM=\"%3\"/>").arg(books, zclb, code);
        const QStringList before = fx.books();
        const ServerReply r = fx.call(op, QStringLiteral("ARCLS_create"), param);
        QCOMPARE(r.result, result);
        QCOMPARE(r.errorText, error);
        if (result < 0) {
            QCOMPARE(fx.books(), before);
            return;
        }
        // The new records are open and unverified with the caller as their maker, so another
        // operator has to verify them before anything can be posted.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_cflzt = 1 AND l_state = 0 AND l_llr = ?"), {op}),
                 QString::number(result));
        // Each new record has its maker noted once, and an audit row holding it as stored.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls_maker m JOIN t_arcls a ON a.l_id = m.l_arcls"
                                          " WHERE m.l_operator = ? AND a.l_state = 0"), {op}),
                 QString::number(result));
        QSqlQuery audits = fx.db().exec(QStringLiteral("SELECT vc_record, vc_after FROM t_audit WHERE vc_operation = 'ARCLS_create'"
                                                       " ORDER BY l_id"));
        QStringList audited, created;
        while (audits.next()) {
            audited << audits.value(0).toString();
            const QJsonObject after = QJsonDocument::fromJson(audits.value(1).toString().toUtf8()).object();
            // The id column of the audit row and the id inside its JSON must agree, and the
            // security number in it must be the stored one, so the audit describes the record as
            // written and not as requested.
            QCOMPARE(after.value(QStringLiteral("l_id")).toString(), audits.value(0).toString());
            QCOMPARE(after.value(QStringLiteral("l_zqnm")).toString(),
                     fx.scalar(QStringLiteral("SELECT l_zqnm FROM t_arcls WHERE l_id = ?"), {audits.value(0).toInt()}));
        }
        // Both lists are ordered by id, so comparing them shows one audit row for each record and
        // that the rows were written in the order the records were created.
        QSqlQuery ids = fx.db().exec(QStringLiteral("SELECT l_id FROM t_arcls WHERE l_state = 0 AND l_llr = ? ORDER BY l_id"), {op});
        while (ids.next())
            created << ids.value(0).toString();
        QCOMPARE(audited, created);
        // A second run finds every holding with its record already.
        QCOMPARE(fx.call(op, QStringLiteral("ARCLS_create"), param).result, 0);
    }
};

// No display is needed, as the tests run under a QCoreApplication. The .moc include must follow
// the class, since it holds the code generated for the Q_OBJECT declared above.
QTEST_GUILESS_MAIN(tst_ReclassRecords)
#include "tst_reclassrecords.moc"
