// The reclassification dialog over the real server: the in-process transport on a temporary
// SQLite database with the demo data. A record is added, refused as a duplicate, edited and
// verified through the dialog, and read back from the server after each step.
#include "EmbeddedTransport.h"
#include "ModalScript.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"
#include "TField.h"
#include "TQyEdit.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "qyARCLS_Edit.h"
#include "qyARCLS_Service.h"
#include "qyPubUtils.h"
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <functional>

namespace {

// Goes both to createDemoData and to the log-ins, so the operators' password and the one presented
// stay equal.
const QString Password = QStringLiteral("demo-password");

// What the server holds for one record.
struct Stored
{
    // Stays 0, with the strings null, when the record could not be read: stored() then returns the
    // struct untouched, and the comparisons in the test fail.
    int book = 0;
    QString zqnm, zqjc, category, oldFl, newFl, state, changedBy, verifiedBy;
};

// Runs steps on each dialog shown (QtTest's checks need a function without a result) and
// ends it: its own result when it closed, else Cancel.
ModalScript scripted(std::function<void(TFrmFrmARCLS_Edit *)> steps)
{
    // The steps must show the dialog themselves. Visibility is how a dialog still open after them,
    // because of a refusal or a failed check, is told from one that closed, and only the open one
    // is rejected so that the modal call can end.
    return ModalScript([steps](QDialog *d) {
        steps(qobject_cast<TFrmFrmARCLS_Edit *>(d));
        if (d->isVisible())
            d->reject();
        return d->result();
    });
}

// Picks entry index of a value combo box by its code.
void pick(TqyComboBoxValue *box, int index)
{
    // An index past the end gives an empty code instead of a crash, so the callers first check
    // that Values() is not empty.
    box->SetValue(box->Values().value(index));
}

} // namespace

class TestEditDialogServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<ScriptedMsgBox> m_boxes;

    // Replaces the transport used by all service calls, so changing the operator in the middle of
    // a test is just another logIn(). A failed check returns from this helper only.
    void logIn(const QString &login)
    {
        QString error;
        auto t = EmbeddedTransport::connect(m_database, login, Password, &error);
        QVERIFY2(t, qPrintable(error));
        setServiceTransport(std::move(t));
    }

    // Asks the service for the record anew instead of trusting the dialog's fields. An absent
    // field reads as "<missing>", which matches none of the expected values; for the book, toInt()
    // turns that text into 0.
    static Stored stored(int id)
    {
        RecordSet::Ptr rs;
        Stored s;
        if (ArclsService::ARCLS_Item(id, true, ArclsService::ItemAction::View, rs) < 0 || !rs)
            return s;
        TADODataSet ds;
        ds.setRecordset(rs);
        ds.First();
        const auto text = [&](const char16_t *name) {
            const TField *f = ds.FindField(name);
            return f ? f->AsString() : QStringLiteral("<missing>");
        };
        s.book = text(u"L_ZTBH").toInt();
        s.zqnm = text(u"L_ZQNM");
        s.zqjc = text(u"ZQJC");
        s.category = text(u"L_ZCLB");
        s.oldFl = text(u"VC_OLD_FL");
        s.newFl = text(u"VC_NEW_FL");
        s.state = text(u"state");
        s.changedBy = text(u"VC_LLR");
        s.verifiedBy = text(u"VC_FHR");
        return s;
    }

    // Lists books 1 and 2 with date and security code left empty. The result is -1 when no record
    // set came back, which the test rules out before it relies on before + 1.
    static int recordCount()
    {
        RecordSet::Ptr rs;
        ArclsService::ARCLS_List(QStringLiteral(R"(<param FundID="1,2" RQ="" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)"), rs);
        return rs ? rs->liveCount() : -1;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_database = m_dir.filePath(QStringLiteral("demo.db"));
        ServerDb db;
        QString error;
        QVERIFY2(db.open(m_database, &error), qPrintable(error));
        createDemoData(db, Password);
    }
    void init() { m_boxes = std::make_unique<ScriptedMsgBox>(); }
    void cleanup()
    {
        m_boxes.reset();
        setServiceTransport(nullptr);
    }

    void addEditVerify()
    {
        logIn(QStringLiteral("maker"));
        const int before = recordCount();
        QVERIFY(before >= 0);

        // Add: the first book, a bond of Shanghai.
        QString book, firstBond, firstName;
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *d) {
                QVERIFY(d->VerifyOn);   // the demo installation verifies
                QVERIFY(d->cbZT->BookCount() > 0);
                book = QString::number(d->cbZT->BookIds().first());
                d->cbZT->SetValue(book);
                d->cbbZclb->SetValue(QStringLiteral("2"));
                QCOMPARE(d->cbSC->GetValue(), QString("1"));
                QVERIFY(!d->cbbZqdm->Values().isEmpty());
                pick(d->cbbZqdm, 0);
                firstBond = d->cbbZqdm->GetValue();
                firstName = d->edtZqjc->text();
                QVERIFY(!firstName.isEmpty());   // the name came from the server
                d->show();
                d->BBtnOK->click();
            });
            QVariant result;
            QVERIFY(NewReclassification(QString(), result));
            QCOMPARE(m_boxes->count(), 0);
            QCOMPARE(result.toList().size(), 7);
            const int id = result.toList().at(0).toInt();
            QVERIFY(id > 0);
            const Stored s = stored(id);
            QCOMPARE(s.book, book.toInt());
            QCOMPARE(s.zqnm, firstBond);
            QCOMPARE(s.zqjc, firstName);
            QCOMPARE(s.category, QString("2"));
            QCOMPARE(s.oldFl, QString("7"));
            QCOMPARE(s.newFl, QString("6"));
            QCOMPARE(s.state, QString("0"));   // added, waiting for verification
            QCOMPARE(recordCount(), before + 1);

            // The same security again in the same book: the server refuses, the dialog stays.
            bool stayed = false;
            auto again = scripted([&](TFrmFrmARCLS_Edit *d) {
                d->cbZT->SetValue(book);
                d->cbbZclb->SetValue(QStringLiteral("2"));
                d->cbbZqdm->SetValue(firstBond);
                d->show();
                d->BBtnOK->click();
                stayed = d->isVisible();
            });
            QVariant none;
            QVERIFY(!NewReclassification(QString(), none));
            QVERIFY(stayed);
            QCOMPARE(m_boxes->count(), 1);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("新建数据"));
            QVERIFY(!m_boxes->calls().at(0).text.isEmpty());
            QCOMPARE(recordCount(), before + 1);

            // Edit: another market's bond; the book stays.
            QString otherBond, otherName;
            auto edit = scripted([&](TFrmFrmARCLS_Edit *d) {
                QCOMPARE(d->cbZT->GetValue(), book);
                QCOMPARE(d->cbbZqdm->GetValue(), firstBond);
                QCOMPARE(d->edtZqjc->text(), firstName);
                d->cbSC->SetValue(QStringLiteral("2"));
                QVERIFY(d->cbbZqdm->GetValue().isEmpty());
                QVERIFY(!d->cbbZqdm->Values().isEmpty());
                pick(d->cbbZqdm, 0);
                otherBond = d->cbbZqdm->GetValue();
                otherName = d->edtZqjc->text();
                d->show();
                d->BBtnOK->click();
            });
            QVERIFY(EditReclassification(id));
            QCOMPARE(m_boxes->count(), 1);
            const Stored edited = stored(id);
            QCOMPARE(edited.book, book.toInt());
            QCOMPARE(edited.zqnm, otherBond);
            QVERIFY(otherBond != firstBond);
            QCOMPARE(edited.zqjc, otherName);
            QCOMPARE(edited.state, QString("0"));   // changed, waiting for verification
            const QString maker = edited.changedBy;

            // Verify as a second operator.
            logIn(QStringLiteral("checker"));
            auto verify = scripted([&](TFrmFrmARCLS_Edit *d) {
                QCOMPARE(d->BBtnOK->text(), QString("复核"));
                QCOMPARE(d->cbbZqdm->GetValue(), otherBond);
                d->show();
                d->BBtnOK->click();
            });
            QVERIFY(VerifyReclassification(id));
            QCOMPARE(m_boxes->count(), 1);
            const Stored verified = stored(id);
            QCOMPARE(verified.state, QString("1"));
            QCOMPARE(verified.changedBy, maker);
            QVERIFY(!verified.verifiedBy.isEmpty());
            QVERIFY(verified.verifiedBy != maker);
            QCOMPARE(verified.zqnm, otherBond);
        }
    }

    void securityListShowsCodeThenName()
    {
        // The demo's list as the edit dialog fills it: the code padded to 8, the short name in
        // ordinary characters, the market mark.
        logIn(QStringLiteral("maker"));
        QStringList codes, texts;
        QCOMPARE(FillStockList(QStringLiteral("2"), QStringLiteral("0"), &codes, &texts), 57);
        QCOMPARE(m_boxes->count(), 0);
        for (const char *shown : {"019547  16国债19(SH)", "010107  21国债(7)(SH)", "101516  国债1516(SZ)",
                                  "200205  20国开05(银行间)", "019640  20国债10(SH)"})
            QVERIFY2(texts.contains(QString::fromUtf8(shown)), shown);
    }
};


// Supplies the main function with the application object that widgets need. The moc include after
// it is required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestEditDialogServer)
#include "tst_editdialogserver.moc"
