// The record action gate's rules, headless: the shared table of cases (the server's tests run
// the same cases against the engine), and the batch answer over a record set.
#include "RecordActionRules.h"
#include "ReclassRules.h"
#include <QTest>

using namespace RecordActionRules;

namespace {

// The two users of every test: Me is passed to the gate as the one asking, Other stands in as the
// last person to change a record. They are kept as strings because the gate compares against
// VC_LLR, a string field.
const QString Me = QStringLiteral("7");
const QString Other = QStringLiteral("8");

// Builds an empty record set with the fields the gate looks up by name. L_ZTBH goes in second
// place or is left out, which is how windowRightsWithoutBook gets a list without books. The field
// order must match the rows written by add().
RecordSet::Ptr records(bool withBook)
{
    QVector<FieldDef> f{{QStringLiteral("L_ID"), FieldType::Integer}};
    if (withBook)
        f << FieldDef(QStringLiteral("L_ZTBH"), FieldType::Integer);
    f << FieldDef(QStringLiteral("L_CFLZT"), FieldType::Integer) << FieldDef(QStringLiteral("state"), FieldType::Integer)
      << FieldDef(QStringLiteral("VC_LLR"), FieldType::String);
    return RecordSet::create(f);
}

// appendRow() takes values by position, so the row's shape follows whether the set has L_ZTBH.
// Without that field the book argument is dropped, and callers may pass any number.
void add(const RecordSet::Ptr &rs, int id, int book, int status, int state, const QString &by)
{
    if (rs->fieldIndex(u"L_ZTBH") >= 0)
        rs->appendRow({id, book, status, state, by});
    else
        rs->appendRow({id, status, state, by});
}

} // namespace

// The class has no fields and no init or cleanup: each test builds its own Record or record set,
// so the tests can run alone and in any order.
class TestActionGate : public QObject
{
    Q_OBJECT
private slots:
    void sharedCases_data()
    {
        // Each row carries only an index into the shared table, so the Case type need not be known
        // to Qt's metatype system, and a new case in the table is picked up here without a change.
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(ReclassRules::cases)); ++i)
            QTest::newRow(ReclassRules::cases[i].name) << i;
    }
    void sharedCases()
    {
        QFETCH(int, index);
        const ReclassRules::Case &c = ReclassRules::cases[index];
        Record r;
        // NoBook is a marker in the table, not a set of rights bits, so it is turned into 0, no
        // rights at all, before the rule sees it.
        r.rights = c.rights == ReclassRules::NoBook ? 0 : c.rights;
        r.status = c.status;
        r.state = c.state;
        r.changedBy = c.maker == ReclassRules::Maker::Last ? Me : Other;
        const std::optional<RecordAction> action = recordActionFromWord(QString::fromLatin1(c.act));
        // Must come before the dereference below: a failed QVERIFY2 leaves the test function, so
        // an empty optional is never read.
        QVERIFY2(action, c.act);
        // The fourth argument is "several", false here: the shared cases describe one record on
        // its own. The batch rule is covered by madeRecords, ruleEdges and batchAnswer.
        QCOMPARE(Allows(*action, r, c.verification, false, Me), c.client);
    }

    // Two records another maker left in the state the server stores for them: a checker may
    // verify them together exactly where the table says, and each of them alone; neither has
    // a verification to cancel unless it is a deletion (which the server then refuses).
    void madeRecords_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(std::size(ReclassRules::made)); ++i)
            QTest::newRow(ReclassRules::made[i].name) << i;
    }
    void madeRecords()
    {
        QFETCH(int, index);
        const ReclassRules::Made &m = ReclassRules::made[index];
        const RecordSet::Ptr rs = records(true);
        // Both records have the same book, status and state and were changed by Other, so the only
        // thing that differs between the checks below is how many are selected.
        add(rs, 10, 1, 1, m.state, Other);
        add(rs, 20, 1, 1, m.state, Other);
        const auto rights = [](const QVariant &) { return 4 | 8; };
        // The ids are given against the order of the rows. The expected answer {2, 20, 10} shows
        // that the count comes first and the ids follow in the order of the selection, not of the
        // record set.
        const QVariant batch = GateSelection(rs, QStringLiteral("L_ID"), {20, 10}, RecordAction::Verify, true, Me, rights);
        QCOMPARE(batch.isNull(), !m.batchVerify);
        if (m.batchVerify)
            QCOMPARE(batch.toList(), (QVariantList{2, 20, 10}));
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {10}, RecordAction::Verify, true, Me, rights).toList(),
                 (QVariantList{1, 10}));
        // Both directions are checked: state 0 must give null for Undo, and any other state in the
        // table must give an answer.
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {20, 10}, RecordAction::Undo, true, Me, rights).isNull(),
                 m.state == 0);
    }

    // The words of the list's requests name the actions, whatever their case; no other word
    // names one, so the gate never allows it.
    void actionWords_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<int>("action");   // -1: none
        QTest::newRow("delete") << "delete" << int(RecordAction::Delete);
        QTest::newRow("verify") << "verify" << int(RecordAction::Verify);
        QTest::newRow("undo") << "undo" << int(RecordAction::Undo);
        QTest::newRow("Copy") << "Copy" << int(RecordAction::Copy);
        QTest::newRow("cfl") << "cfl" << int(RecordAction::Generate);
        QTest::newRow("ht") << "ht" << int(RecordAction::RollBack);
        QTest::newRow("edit") << "edit" << int(RecordAction::Edit);
        QTest::newRow("copy in lower case") << "copy" << int(RecordAction::Copy);
        QTest::newRow("upper case") << "HT" << int(RecordAction::RollBack);
        QTest::newRow("nonsense") << "nonsense" << -1;
        QTest::newRow("print") << "print" << -1;
        // The word is matched whole: a trailing blank is not trimmed away, so "undo " names no
        // action.
        QTest::newRow("blank after") << "undo " << -1;
        QTest::newRow("empty") << "" << -1;
    }
    void actionWords()
    {
        QFETCH(QString, word);
        QFETCH(int, action);
        const std::optional<RecordAction> found = recordActionFromWord(word);
        // An empty optional is mapped to -1, the same value the data rows use for "no action", so
        // one comparison covers both outcomes.
        QCOMPARE(found ? int(*found) : -1, action);
        // The round trip compares actions, not words, since the input's case may be lost: "HT"
        // gives RollBack, whose own word must lead back to RollBack.
        if (found)
            QCOMPARE(recordActionFromWord(recordActionWord(*found)), found);
    }

    // Status, state and changedBy are QVariant columns so that a row can leave a value out with a
    // null or give it as text. The rows mostly come in pairs that differ in one value, such as
    // state 2 verified alone (allowed) and among several (refused).
    void ruleEdges_data()
    {
        QTest::addColumn<QString>("act");
        QTest::addColumn<int>("rights");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QVariant>("state");
        QTest::addColumn<QVariant>("changedBy");
        QTest::addColumn<bool>("verification");
        QTest::addColumn<bool>("several");
        QTest::addColumn<bool>("allowed");
        const QVariant none;
        QTest::newRow("unknown word") << "print" << 15 << QVariant(1) << QVariant(0) << QVariant(Other) << true << false << false;
        QTest::newRow("upper-case word") << "EDIT" << 1 << QVariant(1) << QVariant(0) << QVariant(Other) << true << false << true;
        QTest::newRow("verify one added record") << "verify" << 4 << QVariant(1) << QVariant(2) << QVariant(Other) << true << false << true;
        QTest::newRow("verify several: added refused") << "verify" << 4 << QVariant(1) << QVariant(2) << QVariant(Other) << true << true << false;
        QTest::newRow("verify several: unverified") << "verify" << 4 << QVariant(1) << QVariant(0) << QVariant(Other) << true << true << true;
        QTest::newRow("verify without VC_LLR") << "verify" << 15 << QVariant(1) << QVariant(0) << none << true << false << false;
        QTest::newRow("edit without status") << "edit" << 15 << none << QVariant(0) << QVariant(Other) << true << false << false;
        QTest::newRow("edit without state, verification on") << "edit" << 15 << QVariant(1) << none << QVariant(Other) << true << false << false;
        QTest::newRow("edit without state, verification off") << "edit" << 15 << QVariant(1) << none << QVariant(Other) << false << false << true;
        QTest::newRow("copy status 4, verification on") << "copy" << 15 << QVariant(4) << QVariant(1) << QVariant(Other) << true << false << false;
        // With verification off, copying asks for nothing: no rights, status, state or last user.
        QTest::newRow("copy without status, verification off") << "copy" << 0 << none << none << none << false << false << true;
        QTest::newRow("done: roll back only") << "ht" << 1 << QVariant(2) << QVariant(1) << QVariant(Other) << true << false << true;
        // Status 2 outweighs full rights: even with 15 and verification off, deletion is refused,
        // while the row above needs only right 1 to roll back.
        QTest::newRow("done: delete refused") << "delete" << 15 << QVariant(2) << QVariant(0) << QVariant(Other) << false << false << false;
        QTest::newRow("status as text") << "edit" << 1 << QVariant(QStringLiteral("1")) << QVariant(QStringLiteral("0")) << QVariant(Other) << true << false << true;
    }
    void ruleEdges()
    {
        QFETCH(QString, act);
        QFETCH(int, rights);
        QFETCH(QVariant, status);
        QFETCH(QVariant, state);
        QFETCH(QVariant, changedBy);
        QFETCH(bool, verification);
        QFETCH(bool, several);
        QFETCH(bool, allowed);
        Record r;
        r.rights = rights;
        r.status = wholeNumber(status);
        r.state = wholeNumber(state);
        // A missing user is left at the Record's default instead of being set, which is the
        // situation of "verify without VC_LLR": refused although the rights are 15.
        if (!changedBy.isNull())
            r.changedBy = changedBy.toString();
        const std::optional<RecordAction> action = recordActionFromWord(act);
        // The && keeps an unknown word from being dereferenced and makes it count as refused, as
        // the "print" row expects.
        QCOMPARE(action && Allows(*action, r, verification, several, Me), allowed);
    }

    // Three selected, the second refused: {2, first, third, null}; rights per book.
    void batchAnswer()
    {
        // Four records: 10 is plain, 20 lies in the book with fewer rights, 30 has state 3, and 40
        // has status 2, which blocks deletion whatever the rights.
        const RecordSet::Ptr rs = records(true);
        add(rs, 10, 1, 1, 0, Other);
        add(rs, 20, 2, 1, 0, Other);   // book 2: no delete right
        add(rs, 30, 1, 1, 3, Other);
        add(rs, 40, 1, 2, 1, Other);
        const auto rights = [](const QVariant &book) { return book.toInt() == 1 ? 15 : 1; };
        // 20 is refused because book 2 gives only right 1. The answer holds the count 2, then 30
        // and 10 moved up together, then a null in the freed place, so its length stays one more
        // than the number of ids selected.
        const QVariant a = GateSelection(rs, QStringLiteral("L_ID"), {30, 20, 10}, RecordAction::Delete, true, Me, rights);
        QCOMPARE(a.toList(), (QVariantList{2, 30, 10, QVariant()}));
        QCOMPARE(a.toList().at(3).isNull(), true);
        // Nothing allowed: null; an id that is not there is refused.
        QVERIFY(GateSelection(rs, QStringLiteral("L_ID"), {40, 20}, RecordAction::Delete, true, Me, rights).isNull());
        // Id 99 matches no row and takes its null place like any refused record, without spoiling
        // the answer for 10.
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {99, 10}, RecordAction::Edit, true, Me, rights).toList(),
                 (QVariantList{1, 10, QVariant()}));
        // Several records to verify: only the unverified ones (state 0), not the modified one.
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {10, 30}, RecordAction::Verify, true, Me, rights).toList(),
                 (QVariantList{1, 10, QVariant()}));
        // One record to verify: a modified record is allowed.
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {30}, RecordAction::Verify, true, Me, rights).toList(),
                 (QVariantList{1, 30}));
        // An empty selection gives null, the same as one where every record is refused, not a list
        // holding a count of 0.
        QVERIFY(GateSelection(rs, QStringLiteral("L_ID"), {}, RecordAction::Edit, true, Me, rights).isNull());
    }

    // Without "L_ZTBH" the rights come from the window's (asked with a null book), delete included.
    void windowRightsWithoutBook()
    {
        const RecordSet::Ptr rs = records(false);
        add(rs, 1, 0, 1, 0, Other);
        add(rs, 2, 0, 1, 0, Other);
        int asked = 0;
        // Only a null book earns right 2, so the deletion below can succeed only if the gate asked
        // with null. A lookup with any other value would get 0 and be refused.
        const auto rights = [&](const QVariant &book) {
            ++asked;
            return book.isNull() ? 2 : 0;
        };
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID"), {1, 2}, RecordAction::Delete, true, Me, rights).toList(),
                 (QVariantList{2, 1, 2}));
        // Shows that the callback was really consulted. The number of calls is left open, so the
        // gate may ask once or once per record.
        QVERIFY(asked > 0);
        // The same rights do not stretch to editing: 2 covers deletion only, so both records are
        // refused and the answer is null.
        QVERIFY(GateSelection(rs, QStringLiteral("L_ID"), {1, 2}, RecordAction::Edit, true, Me, rights).isNull());
    }

    // Two key fields given as the frame writes them ("A;B" turned into "A,B").
    void compositeKey()
    {
        // Both records have L_ID 1 and differ only in book, so a lookup by the first key field
        // alone could not tell them apart.
        const RecordSet::Ptr rs = records(true);
        add(rs, 1, 1, 1, 0, Other);
        add(rs, 1, 2, 1, 0, Other);
        const auto rights = [](const QVariant &book) { return book.toInt() == 2 ? 1 : 0; };
        // Each selected key is a list of values in the order of the field names. {1, 1} is refused
        // for want of rights in book 1, {1, 2} is allowed, and the answer returns that key as a
        // nested list, followed by a null for the refused one.
        QCOMPARE(GateSelection(rs, QStringLiteral("L_ID,L_ZTBH"), {QVariantList{1, 1}, QVariantList{1, 2}},
                               RecordAction::Edit, true, Me, rights)
                     .toList(),
                 (QVariantList{1, QVariantList{1, 2}, QVariant()}));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The moc include after
// it is required because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestActionGate)
#include "tst_actiongate.moc"
