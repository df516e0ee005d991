// A record's history from the audit log ("ARCLS_History"): a record's life told in order with
// who did what and the fields each step changed as a person reads them, refusals with the
// server's reason; who may read it (HistoryRights.h); nothing but the record's own rows; the
// index that keeps one record's history cheap in a long log; and the audit check of the desk
// ("ARCLS_AuditVerify") with its own right.
#include "AuditChain.h"
#include "AuditCheckpoint.h"
#include "HistoryRights.h"
#include "RecordHistory.h"
#include "ServerSettings.h"
#include "ServerTestDb.h"
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Asks for a new record: ItemID 0 goes in and the id comes back as the reply's result. The classes
// stay fixed at 7 and 6, so two records made here differ only in book and security.
QString addParam(int book, int zqnm)
{
    return QStringLiteral("<param ItemID=\"0\" Verify=\"1\" FundID=\"%1\" ZQNM=\"%2\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(book).arg(zqnm);
}
// Carries the same fixed values as addParam, so an edit changes just the book or security the test
// passes, and the history can be checked for exactly that difference.
QString editParam(int id, int book, int zqnm)
{
    return QStringLiteral("<param ItemID=\"%1\" Verify=\"1\" FundID=\"%2\" ZQNM=\"%3\" ZCLB=\"2\" VC_OLD_FL=\"7\" VC_NEW_FL=\"6\"/>")
        .arg(id).arg(book).arg(zqnm);
}
// The life test compares this text, character for character, with the request kept in the audit
// row of a refusal.
QString item(int id)
{
    return QStringLiteral("<Params ItemID=\"%1\"/>").arg(id);
}
// Without a date the sdate attribute is left out altogether, which is how the rollback is called.
// With one, 28 June 2024 becomes sdate 45471.
QString idstr(int id, const QDate &d = QDate())
{
    // Day numbers from 30 December 1899.
    return d.isValid() ? QStringLiteral("<param idstr=\"%1\" sdate=\"%2\"/>").arg(id).arg(QDate(1899, 12, 30).daysTo(d))
                       : QStringLiteral("<param idstr=\"%1\"/>").arg(id);
}

// One step of a history, gathered from its event row and the field rows that follow it. The maps
// are keyed by label, so a label repeated within one event would keep only its last row.
struct Event
{
    QString action, who, summary;
    bool refused = false;
    QVariant entry, gain;
    QMap<QString, QPair<QString, QString>> fields;   // label -> before, after
    QMap<QString, QPair<QString, QString>> codes;    // label -> the stored values
};

// Folds the flat reply into events. The order of the rows carries the meaning: an event row opens
// a step, and each row of another kind belongs to the step opened last. Field rows before the
// first event row are dropped.
QList<Event> eventsOf(const RecordSet::Ptr &rs)
{
    QList<Event> out;
    // The null check sits in the loop condition, so a reply without data gives an empty list
    // instead of a crash.
    for (int r = 0; rs && r < rs->rowCapacity(); ++r) {
        if (cell(rs, r, "L_KIND").toInt() == RecordHistory::EventRow) {
            Event e;
            e.action = cell(rs, r, "VC_ACTION").toString();
            e.who = cell(rs, r, "VC_OPERATOR").toString();
            e.summary = cell(rs, r, "VC_SUMMARY").toString();
            e.refused = cell(rs, r, "L_REFUSED").toInt() == 1;
            e.entry = cell(rs, r, "L_ENTRY");
            e.gain = cell(rs, r, "D_GAIN");
            out.append(e);
        } else if (!out.isEmpty()) {
            // The readable texts and the stored codes of one row go in under the same label, so a
            // test can look up both sides of a change by one key.
            out.last().fields.insert(cell(rs, r, "VC_FIELDNAME").toString(),
                                     {cell(rs, r, "VC_BEFORE").toString(), cell(rs, r, "VC_AFTER").toString()});
            out.last().codes.insert(cell(rs, r, "VC_FIELDNAME").toString(),
                                    {cell(rs, r, "VC_BEFORE_CODE").toString(), cell(rs, r, "VC_AFTER_CODE").toString()});
        }
    }
    return out;
}

// Reduces a history to its action names in order. A refused step gets a suffix, so a refused check
// and a passed one can't be taken for each other in a comparison.
QStringList actions(const QList<Event> &events)
{
    QStringList out;
    for (const Event &e : events)
        out << (e.refused ? e.action + QStringLiteral("（拒绝）") : e.action);
    return out;
}

// The texts the server shows for securities 1001 and 2001, the numbers the tests send as ZQNM.
// They must agree with the data the fixture sets up.
const QString kBond1001 = QStringLiteral("019547 16国债19");
const QString kBond2001 = QStringLiteral("101516 国债1516");

} // namespace

// All tests share the one fixture fx, which init prepares and cleanup finishes around each test
// function and data row. No test may count on records left by another.
class tst_History : public QObject
{
    Q_OBJECT
    ServerTestDb fx;
    using F = ServerTestDb;

    int operatorId(const char *login)
    {
        return fx.scalar(QStringLiteral("SELECT l_id FROM t_operator WHERE vc_login = ?"), {QString::fromLatin1(login)}).toInt();
    }

    // Returns the new record's id. On a refusal it prints the server's reason and hands back the
    // result of zero or less, because QVERIFY's bare return can't be used in a function that
    // returns an int. Callers that depend on the id check it themselves.
    int added(int op, int book, int zqnm)
    {
        const ServerReply r = fx.call(op, QStringLiteral("ARCLS_Add"), addParam(book, zqnm));
        if (r.result <= 0)
            qWarning("add refused: %s", qPrintable(r.errorText));
        return r.result;
    }

private slots:
    // Rows added in initTestCase_data are global data in Qt Test: every test below runs once for
    // each of them, multiplied by its own data rows.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init() { SERVER_INIT(fx); }
    void cleanup() { fx.finish(); }

    // Added by one maker, changed by another, who may not verify his own change; verified,
    // generated and rolled back: six events in order, each with its operator and fields.
    void aRecordsLife()
    {
        // The business date is set to the day the generation asks for further down, and the
        // expected summaries carry that same date.
        fx.admin().setSetting(Setting::BusinessDate, QStringLiteral("2024-06-28"));
        const int id = added(F::Maker, F::BookA, 1001);
        QVERIFY(id > 0);
        // Only the security moves, from 1001 to 2001; the book is sent again unchanged. That is
        // why the edit's event must list the security and must not list the book.
        QCOMPARE(fx.call(F::Maker2, QStringLiteral("ARCLS_Edit"), editParam(id, F::BookA, 2001)).result, 1);
        // The reply is kept because its error text is compared again later, with the summary of
        // the refused event in the history.
        const ServerReply own = fx.call(F::Maker2, QStringLiteral("ARCLS_Check"), item(id));
        QCOMPARE(own.errorText, QStringLiteral("不能复核自己修改的记录%1").arg(id));
        QCOMPARE(fx.call(F::Checker, QStringLiteral("ARCLS_Check"), item(id)).result, 1);
        const ServerReply gen = fx.call(F::Maker, QStringLiteral("CreateData_ARCLS"), idstr(id, QDate(2024, 6, 28)));
        QCOMPARE(gen.errorText, QString());
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), idstr(id)).errorText, QString());

        const ServerReply h = fx.call(F::Viewer, QStringLiteral("ARCLS_History"), item(id));
        QCOMPARE(h.errorText, QString());
        // The result counts events, not rows: the data also holds the field rows beneath each
        // event, so it has more than six rows.
        QCOMPARE(h.result, 6);
        const QList<Event> ev = eventsOf(h.data);
        QCOMPARE(actions(ev), (QStringList{QStringLiteral("新建"), QStringLiteral("修改"), QStringLiteral("复核（拒绝）"),
                                           QStringLiteral("复核"), QStringLiteral("生成重分类"), QStringLiteral("回退")}));
        QStringList who;
        for (const Event &e : ev)
            who << e.who;
        QCOMPARE(who, (QStringList{QStringLiteral("录入员"), QStringLiteral("全权用户"), QStringLiteral("全权用户"),
                                   QStringLiteral("复核员"), QStringLiteral("录入员"), QStringLiteral("录入员")}));
        // Made: its fields as they were set, with their texts.
        QCOMPARE(ev[0].fields.value(QStringLiteral("账套")), qMakePair(QString(), QStringLiteral("12 债券一号")));
        QCOMPARE(ev[0].fields.value(QStringLiteral("证券")), qMakePair(QString(), kBond1001));
        QCOMPARE(ev[0].fields.value(QStringLiteral("状态")), qMakePair(QString(), QStringLiteral("未复核")));
        QCOMPARE(ev[0].fields.value(QStringLiteral("原资产分类")), qMakePair(QString(), QStringLiteral("以摊余成本计量的金融资产")));
        // Changed: the security and who changed it last, nothing that stayed.
        QCOMPARE(ev[1].fields.value(QStringLiteral("证券")), qMakePair(kBond1001, kBond2001));
        // The codes hold what the table stores and the fields hold what a person reads. Checking
        // both catches a text looked up for the wrong value as well as a wrong value.
        QCOMPARE(ev[1].codes.value(QStringLiteral("证券")), qMakePair(QStringLiteral("1001"), QStringLiteral("2001")));
        QCOMPARE(ev[1].codes.value(QStringLiteral("修改人")), qMakePair(QString::number(F::Maker), QString::number(F::Maker2)));
        QCOMPARE(ev[1].fields.value(QStringLiteral("修改人")), qMakePair(QStringLiteral("录入员"), QStringLiteral("全权用户")));
        QVERIFY(!ev[1].fields.contains(QStringLiteral("账套")));
        QVERIFY2(ev[1].summary.contains(QStringLiteral("证券：%1 → %2").arg(kBond1001, kBond2001)), qPrintable(ev[1].summary));
        // Refused: the server's reason, nothing changed.
        QCOMPARE(ev[2].summary, own.errorText);
        QVERIFY(ev[2].fields.isEmpty());
        QCOMPARE(ev[3].fields.value(QStringLiteral("状态")), qMakePair(QStringLiteral("未复核"), QStringLiteral("复核")));
        QCOMPARE(ev[3].fields.value(QStringLiteral("复核人")), qMakePair(QString(), QStringLiteral("复核员")));
        // Generated and rolled back: the entry and its amounts, the status and the holding's move.
        const QString entry = fx.scalar(QStringLiteral("SELECT l_id FROM t_arcls_entry WHERE l_arcls = ?"), {id});
        // The entry's id and gain are read after the rollback, so the test relies on the entry's
        // row still being there once it has been reversed.
        const Decimal gain = ServerDb::toDecimal(fx.scalar(QStringLiteral("SELECT d_gain FROM t_arcls_entry WHERE l_arcls = ?"), {id}));
        // The unscaled value and two decimals make -670.75, which is the fair value 49750.00 less
        // the amortised cost 50420.75.
        QCOMPARE(gain, Decimal(-67075, 2));
        // Events 4 and 5 are the generation and its rollback. Both name the same entry and the
        // same gain; the rollback doesn't show the amount with its sign turned.
        for (int i : {4, 5}) {
            QCOMPARE(ev[i].entry.toString(), entry);
            QCOMPARE(ev[i].gain.value<Decimal>(), gain);
        }
        // Only the start is compared, since the summary may go on after the amounts.
        QVERIFY2(ev[4].summary.startsWith(QStringLiteral("凭证%1（2024-06-28）：摊余成本50420.75，公允价值49750.00，损益-670.75").arg(entry)),
                 qPrintable(ev[4].summary));
        QCOMPARE(ev[4].fields.value(QStringLiteral("重分类状态")), qMakePair(QStringLiteral("未完成"), QStringLiteral("已完成")));
        QCOMPARE(ev[4].fields.value(QStringLiteral("持仓分类")),
                 qMakePair(QStringLiteral("以摊余成本计量的金融资产"), QStringLiteral("以公允价值计量且变动计入当期损益的金融资产")));
        QCOMPARE(ev[4].fields.value(QStringLiteral("生成人")), qMakePair(QString(), QStringLiteral("录入员")));
        QVERIFY2(ev[5].summary.startsWith(QStringLiteral("冲销凭证%1（2024-06-28）").arg(entry)), qPrintable(ev[5].summary));
        QCOMPARE(ev[5].fields.value(QStringLiteral("重分类状态")), qMakePair(QStringLiteral("已完成"), QStringLiteral("未完成")));
        QCOMPARE(ev[5].fields.value(QStringLiteral("持仓成本")).second, QStringLiteral("50300.00"));
        // A read: no audit row of its own.
        QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit WHERE vc_operation = 'ARCLS_History'")), QStringLiteral("0"));
        // The refusal's row keeps what was asked.
        const QJsonObject asked = QJsonDocument::fromJson(fx.scalar(QStringLiteral(
            "SELECT vc_after FROM t_audit WHERE vc_record = ? AND vc_outcome <> 'OK'"), {QString::number(id)}).toUtf8()).object();
        // The row's after value is a JSON object whose param holds the request as it was sent. The
        // query can match a single row, because the only refused step on this record was the
        // second maker's own check.
        QCOMPARE(asked.value(QStringLiteral("param")).toString(), item(id));
    }

    void rights_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("where");
        QTest::addColumn<bool>("readable");
        // Each case becomes a row named after it. The place travels as an int and is cast back to
        // the enum in the test.
        for (const HistoryRights::Case &c : HistoryRights::cases)
            QTest::newRow(c.name) << QString::fromLatin1(c.reader) << int(c.where) << c.readable;
    }
    void rights()
    {
        QFETCH(QString, reader);
        QFETCH(int, where);
        QFETCH(bool, readable);
        using W = HistoryRights::Where;
        int id = 0;
        int events = 0;
        // Each branch brings a record into the state the case names and sets how many events its
        // history must hold. There is no default: a place without a branch leaves id at 0 and
        // fails the check after the switch.
        switch (W(where)) {
        case W::Book:
            id = added(F::Maker, F::BookA, 1001);
            events = 1;
            break;
        case W::MovedToHidden:
            // The second maker does both steps, so one operator puts the record in the open book
            // and then moves it to the hidden one. The security stays 1001, and the two events are
            // the add and the move.
            id = added(F::Maker2, F::BookA, 1001);
            QCOMPARE(fx.call(F::Maker2, QStringLiteral("ARCLS_Edit"), editParam(id, F::BookHidden, 1001)).errorText, QString());
            events = 2;
            break;
        case W::Deleted:
            // Verification is switched off before the record is made, and the deletion then sends
            // Verify 0 to go with it.
            fx.setVerification(false);
            id = added(F::Maker, F::BookA, 1001);
            QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_Del"), QStringLiteral("<Params Verify=\"0\" ItemID=\"%1\"/>").arg(id)).result, 1);
            // Proves the row is gone from its table, so the history that follows is given for a
            // record that no longer exists there.
            QCOMPARE(fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_arcls WHERE l_id = ?"), {id}), QStringLiteral("0"));
            events = 2;
            break;
        case W::Missing:
            // No record is made here; the number is far above any id the test's own adds would
            // reach.
            id = 987654;
            break;
        }
        QVERIFY(id > 0);
        const ServerReply r = fx.call(operatorId(reader.toLatin1().constData()), QStringLiteral("ARCLS_History"), item(id));
        if (!readable) {
            QCOMPARE(r.result, -1);
            // A record the reader may not see is answered in the same words as one that doesn't
            // exist, so the reply doesn't give away which it is.
            QCOMPARE(r.errorText, QStringLiteral("记录%1不存在").arg(id));
            return;
        }
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, events);
        const QList<Event> ev = eventsOf(r.data);
        // The count the server reports and the events found in its rows must agree.
        QCOMPARE(ev.size(), events);
        if (W(where) == W::Deleted) {
            QCOMPARE(ev.last().action, QStringLiteral("删除"));
            QVERIFY2(ev.last().summary.startsWith(QStringLiteral("记录已删除")), qPrintable(ev.last().summary));
            // A deletion mirrors a creation: the fields have a before and an empty after.
            QCOMPARE(ev.last().fields.value(QStringLiteral("证券")), qMakePair(kBond1001, QString()));
        }
        if (W(where) == W::MovedToHidden)
            QCOMPARE(ev.last().fields.value(QStringLiteral("账套")), qMakePair(QStringLiteral("12 债券一号"), QStringLiteral("30 管理账套三")));
    }

    void badParameters_data()
    {
        QTest::addColumn<QString>("param");
        QTest::addColumn<QString>("error");
        QTest::newRow("no id") << "<Params/>" << "缺少参数ItemID";
        // The value starts with a digit on purpose. A reading that stopped at the first other
        // character would take it for record 7 instead of refusing it.
        QTest::newRow("not a number") << "<Params ItemID=\"7 or 1=1\"/>" << "参数ItemID的值“7 or 1=1”不是有效的数字";
    }
    void badParameters()
    {
        QFETCH(QString, param);
        QFETCH(QString, error);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_History"), param);
        QCOMPARE(r.result, -1);
        QCOMPARE(r.errorText, error);
    }

    // Rows under the same record text that are not the record's (a log-in named like it, a
    // price import) stay out of its history; a refusal of a batch is in each record's.
    void onlyTheRecordsOwnRows()
    {
        const int id = added(F::Maker, F::BookA, 1001);
        const int other = added(F::Maker, F::BookA, 2001);
        {
            // The foreign rows are written straight through appendAudit, since no ordinary call in
            // this test would leave them. They are committed before the server is asked for
            // anything.
            ServerDb::Transaction tx(fx.db());
            appendAudit(fx.db(), {QStringLiteral("2024-06-28T09:00:00.000"), QVariant(), QStringLiteral("LOGIN"),
                                  QString::number(id), QStringLiteral("用户名或密码错误"), QVariant(), QVariant()});
            appendAudit(fx.db(), {QStringLiteral("2024-06-28T09:00:01.000"), F::Maker, QStringLiteral("ARCLS_HandworkValuate_Import"),
                                  QString::number(id), QStringLiteral("OK"), QVariant(), QVariant()});
            tx.commit();
        }
        const QString both = QStringLiteral("%1,%2").arg(id).arg(other);
        // Neither record has been generated, so the rollback of the pair is refused as a whole and
        // has to appear in both histories.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("UndoData_ARCLS"), QStringLiteral("<param idstr=\"%1\"/>").arg(both)).result, -1);
        // A refusal of the other record alone is the other's.
        QCOMPARE(fx.call(F::Viewer, QStringLiteral("ARCLS_Check"), item(other)).result, -1);
        const ServerReply r = fx.call(F::Maker, QStringLiteral("ARCLS_History"), item(id));
        // The add and the refused batch. Letting in the log-in and the import would make four, and
        // the other record's own refusal five.
        QCOMPARE(r.result, 2);
        const QList<Event> mine = eventsOf(r.data);
        QCOMPARE(actions(mine), (QStringList{QStringLiteral("新建"), QStringLiteral("回退（拒绝）")}));
        QCOMPARE(mine.last().summary, QStringLiteral("记录%1未生成重分类，不能回退").arg(id));
        const ServerReply o = fx.call(F::Maker, QStringLiteral("ARCLS_History"), item(other));
        const QList<Event> theirs = eventsOf(o.data);
        QCOMPARE(actions(theirs), (QStringList{QStringLiteral("新建"), QStringLiteral("回退（拒绝）"), QStringLiteral("复核（拒绝）")}));
        // The batch was refused for the first record: the other's history says why.
        QCOMPARE(theirs[1].summary, mine.last().summary);
    }

    // One record's rows are found through the index by record, not by reading the log.
    void historyUsesTheIndexByRecord()
    {
        // The filler rows that follow take record numbers 100001 to 120000, out of the way of this
        // record's id, so its history stays a single event.
        const int id = added(F::Maker, F::BookA, 1001);
        // Enough rows of other records for the planner to prefer an index to a scan.
        const QString fill = fx.db().isPostgres()
            ? QStringLiteral("INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome)"
                             " SELECT '2024-06-28T10:00:00.000', 1, 'ARCLS_Edit', CAST(100000 + g AS VARCHAR), 'OK'"
                             " FROM generate_series(1, 20000) AS g")
            : QStringLiteral("WITH RECURSIVE g(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM g WHERE n < 20000)"
                             " INSERT INTO t_audit (vc_time, l_operator, vc_operation, vc_record, vc_outcome)"
                             " SELECT '2024-06-28T10:00:00.000', 1, 'ARCLS_Edit', CAST(100000 + n AS TEXT), 'OK' FROM g");
        fx.db().exec(fill);
        // Refreshes the planner's statistics. Without it the plan could rest on figures from
        // before the 20000 rows went in.
        fx.db().exec(QStringLiteral("ANALYZE"));
        QStringList plan;
        // Explains the statement returned by recordHistoryStatement() rather than a copy of it, so
        // a change to that query is tested here too. The id is bound as text, as the audit log
        // stores it.
        QSqlQuery q = fx.db().exec((fx.db().isPostgres() ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN "))
                                       + recordHistoryStatement(),
                                   {QString::number(id)});
        // PostgreSQL returns each plan line in its first column; SQLite puts the readable detail
        // in the fourth, after id, parent and an unused one.
        while (q.next())
            plan << q.value(fx.db().isPostgres() ? 0 : 3).toString();
        const QString text = plan.join(QLatin1Char('\n'));
        QVERIFY2(text.contains(QLatin1String("ix_audit_by_record")), qPrintable(text));
        // Finding the index in the plan isn't enough, as another step could still read the whole
        // table. Each backend has its own wording for a full scan, and both are ruled out.
        QVERIFY2(!text.contains(QLatin1String("Seq Scan on t_audit")) && !text.contains(QLatin1String("SCAN a")), qPrintable(text));
        // And it still answers the one record.
        QCOMPARE(fx.call(F::Maker, QStringLiteral("ARCLS_History"), item(id)).result, 1);
    }

    // The desk's check of the audit log: its own right, the chain's verdict, and the last
    // checkpoint the server knows of.
    void auditVerifyNeedsItsRight_data()
    {
        QTest::addColumn<int>("rights");
        QTest::addColumn<bool>("allowed");
        // -1 stands for no grant at all. A grant of 2 leaves the lowest bit unset and must count
        // for nothing; a grant of 1 sets it.
        QTest::newRow("no right") << -1 << false;
        QTest::newRow("a row without the bit") << 2 << false;
        QTest::newRow("the right") << 1 << true;
    }
    void auditVerifyNeedsItsRight()
    {
        QFETCH(int, rights);
        QFETCH(bool, allowed);
        if (rights >= 0)
            fx.admin().grantForm(F::Checker, QStringLiteral("ARCLS_AUDIT"), rights);
        const ServerReply r = fx.call(F::Checker, QStringLiteral("ARCLS_AuditVerify"), QStringLiteral("<Params/>"));
        if (!allowed) {
            QCOMPARE(r.result, -1);
            QCOMPARE(r.errorText, QStringLiteral("没有校验审计日志的权限"));
            return;
        }
        QCOMPARE(r.errorText, QString());
        QCOMPARE(r.result, 1);
        QCOMPARE(cell(r.data, 0, "L_OK").toInt(), 1);
        // The rows are counted after the call, so the figures match only if the check left no row
        // of its own outside its count.
        QCOMPARE(cell(r.data, 0, "L_ROWS").toLongLong(), fx.scalar(QStringLiteral("SELECT COUNT(*) FROM t_audit")).toLongLong());
    }

    void auditVerifyShowsTheLastCheckpoint()
    {
        // setAuditFiles below acts on the engine inside this process, so it can't reach one that
        // is being served.
        if (F::throughServe())
            QSKIP("the served engine knows its checkpoints from its own options");
        // Puts at least one row in the log, so the checkpoint has something to cover and the
        // change at the end has a row to alter.
        QVERIFY(added(F::Maker, F::BookA, 1001) > 0);
        // The directory and its files are removed when this object goes, so it has to outlive the
        // last call that reads the checkpoint.
        QTemporaryDir keys;
        const QString key = keys.filePath(QStringLiteral("k.audit-key"));
        const QString checkpoints = keys.filePath(QStringLiteral("k.audit-checkpoints"));
        QString error, publicHex;
        bool created = false;
        QVERIFY2(ensureAuditKey(key, &created, &publicHex, &error), qPrintable(error));
        QByteArray secret;
        QVERIFY2(readAuditSecretKey(key, secret, &error), qPrintable(error));
        const AuditCheckpoint first = signAuditHead(fx.db(), secret);
        QVERIFY2(appendCheckpoint(checkpoints, first, &error), qPrintable(error));
        // The signing key isn't needed past this point: the engine is given the checkpoints and
        // the path of the public key only.
        wipeKey(secret);
        fx.engine().setAuditFiles(checkpoints, publicKeyPathOf(key));
        fx.admin().grantForm(F::Checker, QStringLiteral("ARCLS_AUDIT"), 1);
        ServerReply r = fx.call(F::Checker, QStringLiteral("ARCLS_AuditVerify"), QStringLiteral("<Params/>"));
        QCOMPARE(r.result, 1);
        QCOMPARE(cell(r.data, 0, "L_SIGNED").toInt(), 1);
        // Compared with the rows counted at signing, not with the log's present length, which may
        // have grown since.
        QCOMPARE(cell(r.data, 0, "L_CHECKPOINT_ROWS").toLongLong(), first.rows);
        // The checkpoint keeps an ISO time with milliseconds and the desk sees local time to the
        // second. Converting the expected value the same way keeps the test independent of the
        // machine's time zone.
        QCOMPARE(cell(r.data, 0, "VC_CHECKPOINT").toString(),
                 QDateTime::fromString(first.time, Qt::ISODateWithMs).toLocalTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        // A row changed after it was written: the desk hears of it.
        fx.db().exec(QStringLiteral("UPDATE t_audit SET vc_outcome = 'OK.' WHERE l_id = (SELECT MIN(l_id) FROM t_audit)"));
        r = fx.call(F::Checker, QStringLiteral("ARCLS_AuditVerify"), QStringLiteral("<Params/>"));
        // A broken chain gives 0, not -1: the call itself was allowed and carried out, and its
        // verdict is bad. The data still comes back and says why.
        QCOMPARE(r.result, 0);
        QCOMPARE(cell(r.data, 0, "L_OK").toInt(), 0);
        QVERIFY2(cell(r.data, 0, "VC_WHY").toString().contains(QLatin1String("changed after it was written")),
                 qPrintable(cell(r.data, 0, "VC_WHY").toString()));
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The moc output is included below
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(tst_History)
#include "tst_history.moc"
