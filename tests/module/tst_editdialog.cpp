// The reclassification dialog over a recording transport: what each way of opening sends,
// the category/market/security chain, the required fields, and pictures of every mode.
#include "ModalScript.h"
#include "RecordingTransport.h"
#include "ScriptedMsgBox.h"
#include "SuiteOperations.h"
#include "SystemMouse.h"
#include "TQyEdit.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "TextRecorder.h"
#include "qyARCLS_Edit.h"
#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QQueue>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <optional>

namespace {

// The server's standing answers (books, the verification setting, securities, names), plus
// answers scripted once per operation; every call is recorded.
class FakeServer : public RecordingTransport
{
public:
    // Value answered for the verification setting. The rows of loadRequest() expect "1" and "2" to
    // switch verification on, "3" and unreadable text to leave it off. A test must change it
    // before a dialog is created, because the setting is read once at that moment.
    QString verification = QStringLiteral("1");

    // Replies queue up per operation and are used first in, first out. Once the queue is empty,
    // the operation falls back to its standing answer or the plain success in call().
    void answerOnce(const QString &op, int result, const QString &error = QString(), const QVariant &data = QVariant())
    {
        m_once[op].enqueue(ServiceReply{result, error, data});
    }

    ServiceReply call(const ServiceRequest &r) override
    {
        // Recording comes before the reply is chosen, so refused and scripted requests also appear
        // in sent(). The reply of the base class is dropped.
        RecordingTransport::call(r);
        auto it = m_once.find(r.operation);
        // A used-up queue stays in the hash, so finding the key is not enough: dequeue() must not
        // be called on an empty queue.
        if (it != m_once.end() && !it->isEmpty())
            return it->dequeue();
        if (std::optional<ServiceReply> a = standing(r))
            return *a;
        // An operation nobody scripted succeeds with result 1 and no data. editRecord() relies on
        // this: its one queued refusal answers the first OK, and the second OK gets this reply.
        return ServiceReply{1, QString(), QVariant()};
    }

    // The parameters sent to one operation, in order.
    QStringList sent(const QString &op) const
    {
        // The list is built anew on each call and is empty when the operation was not sent, so a
        // caller that uses last() needs at least one request before it.
        QStringList out;
        for (const ServiceRequest &r : calls())
            if (r.operation == op)
                out << r.parameter;
        return out;
    }

private:
    static QString attr(const QString &param, const QString &name)
    {
        // The word boundary keeps a name from matching the tail of a longer one. For <param
        // ZQLB="2" SCLB="1"/> and SCLB the capture is 1; a missing attribute gives a null string.
        const QRegularExpression re(QStringLiteral("\\b%1=\"([^\"]*)\"").arg(name));
        const auto m = re.match(param);
        return m.hasMatch() ? m.captured(1) : QString();
    }

    // Answers that depend only on the request and on the verification field. They have no effect
    // on each other, so a dialog may repeat a request and get the same answer.
    std::optional<ServiceReply> standing(const ServiceRequest &r) const
    {
        // Two books, 12 and 21. The result 2 is the number of rows; tests that change the book
        // switch between these two codes.
        if (r.operation == QLatin1String(SuiteOps::BookList)) {
            auto rs = RecordSet::create({FieldDef("L_ZTBH", FieldType::Integer), FieldDef("VC_ZTMC", FieldType::String),
                                         FieldDef("L_KIND", FieldType::Integer), FieldDef("L_RIGHTS", FieldType::Integer)});
            rs->appendRow({12, QStringLiteral("债券一号"), 1, 3});
            rs->appendRow({21, QStringLiteral("专户二号"), 1, 3});
            return ServiceReply{2, QString(), QVariant::fromValue(rs)};
        }
        if (r.operation == QLatin1String("Get_Account_SysParam")) {
            auto rs = RecordSet::create({FieldDef("VALUE", FieldType::String)});
            rs->appendRow({verification});
            return ServiceReply{1, QString(), QVariant::fromValue(rs)};
        }
        if (r.operation == QLatin1String("Stock_List")) {
            auto rs = RecordSet::create({FieldDef("l_zqnm", FieldType::Integer), FieldDef("vc_isin", FieldType::String),
                                         FieldDef("vc_zqdm", FieldType::String), FieldDef("vc_zqmc", FieldType::String),
                                         FieldDef("vc_scbm", FieldType::String), FieldDef("l_sclb", FieldType::Integer)});
            // The market in the request picks the securities: 1001 and 1002 for market 1, 2001 for
            // market 2. Other markets give an empty record set and result 0, because the result is
            // the row count.
            const QString market = attr(r.parameter, QStringLiteral("SCLB"));
            if (market == QLatin1String("1")) {
                rs->appendRow({1001, QVariant(), QStringLiteral("019547"), QStringLiteral("16国债19"), QVariant(), 1});
                rs->appendRow({1002, QVariant(), QStringLiteral("010107"), QStringLiteral("21国债07"), QVariant(), 1});
            } else if (market == QLatin1String("2")) {
                rs->appendRow({2001, QVariant(), QStringLiteral("101516"), QStringLiteral("国债1516"), QVariant(), 2});
            }
            return ServiceReply{rs->liveCount(), QString(), QVariant::fromValue(rs)};
        }
        if (r.operation == QLatin1String("Stock_CflzqInfo_Item")) {
            // The keys are text because the code is compared as it was cut from the request. An
            // unknown code adds no row, and the result is then 0.
            static const QHash<QString, QString> names{{"1001", "16国债19"}, {"1002", "21国债07"}, {"2001", "国债1516"}};
            auto rs = RecordSet::create({FieldDef("ZQJC", FieldType::String)});
            const QString zqnm = attr(r.parameter, QStringLiteral("ZQNM"));
            if (names.contains(zqnm))
                rs->appendRow({names.value(zqnm)});
            return ServiceReply{rs->liveCount(), QString(), QVariant::fromValue(rs)};
        }
        // No standing answer: call() then goes on to its default reply.
        return std::nullopt;
    }

    QHash<QString, QQueue<ServiceReply>> m_once;
};

// One record as "ARCLS_Item" answers it.
QVariant itemAnswer(int book, int market, int zqnm, const QString &name, const QVariant &date = QVariant())
{
    // Only book, market, security, name and date vary. The rest is fixed, and other tests count on
    // it: id 5 is the default of open(), and category 2 and classifications 7 and 6 come back in
    // the expected requests.
    auto rs = RecordSet::create({FieldDef("L_ID", FieldType::Integer), FieldDef("L_ZTBH", FieldType::Integer),
                                 FieldDef("D_DATE", FieldType::Date), FieldDef("L_ZCLB", FieldType::String),
                                 FieldDef("l_sclb", FieldType::Integer), FieldDef("ZQDM", FieldType::String),
                                 FieldDef("ZQJC", FieldType::String), FieldDef("L_ZQNM", FieldType::Integer),
                                 FieldDef("VC_OLD_FL", FieldType::String), FieldDef("VC_NEW_FL", FieldType::String),
                                 FieldDef("L_CFLZT", FieldType::Integer), FieldDef("state", FieldType::Integer),
                                 FieldDef("VC_LLR", FieldType::String), FieldDef("VC_FHR", FieldType::String)});
    // The values are matched to the field definitions by position, so a field added above needs
    // its value at the same place here. A date left out is stored as a null value.
    rs->appendRow({5, book, date, QStringLiteral("2"), market, QStringLiteral("x"), name, zqnm, QStringLiteral("7"),
                   QStringLiteral("6"), 1, 2, QStringLiteral("1"), QVariant()});
    return QVariant::fromValue(rs);
}

// Ends the whole program on a wrong type. QtTest's checks only return from a function without a
// result, so they cannot be used here, and going on would dereference null.
TFrmFrmARCLS_Edit *editDialog(QDialog *d)
{
    auto *dialog = qobject_cast<TFrmFrmARCLS_Edit *>(d);
    if (!dialog)
        qFatal("not the reclassification dialog");
    return dialog;
}

// Ends a scripted dialog: its result when it closed itself, else Cancel.
int outcome(QDialog *d)
{
    // The comma expression rejects first and reads the result afterwards. A dialog the steps
    // closed, or did not show at all, is not visible and ends with the result it already holds.
    return d->isVisible() ? (d->reject(), d->result()) : d->result();
}

// Hands each dialog shown to steps (QtTest's checks need a function without a result), then
// ends it.
ModalScript scripted(std::function<void(TFrmFrmARCLS_Edit *)> steps)
{
    // The steps are held by value because the script outlives this call; what they capture by
    // reference must live as long as the script. A failed check returns from the steps only, so
    // outcome() still runs and the dialog is ended.
    return ModalScript([steps](QDialog *d) {
        steps(editDialog(d));
        return outcome(d);
    });
}

// How many pixels of a region lean to a colour (green: the check mark, red: the cross).
int tinted(const QImage &img, const QRect &area, bool green)
{
    // Both edges are included because QRect's bottom() and right() are the last row and column
    // inside the rectangle.
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            const int lead = green ? c.green() - c.red() : c.red() - c.green();
            // The comparison adds 1 or 0. A pixel (40, 160, 60) leads by 120 in green and is
            // strongly saturated, so it counts; a grey one such as (160, 160, 164) has lead 0 and
            // does not.
            n += lead > 60 && c.hsvSaturation() > 100;
        }
    return n;
}

// The five ways of opening the dialog, used as a table column so that one test body can run them
// all through open().
enum Way { View, New, Edit, Verify, Copy };

// Runs the entry routine for one way and passes on its return value, which is false when the
// dialog is cancelled or does not open. The default id is the one itemAnswer() puts in its record.
// New ignores the id, and the value it hands back is dropped.
bool open(Way way, const QVariant &id = 5)
{
    QVariant result;
    switch (way) {
    case View: return ViewReclassification(id, QStringLiteral("12"));
    case New: return NewReclassification(QStringLiteral("12"), result);
    case Edit: return EditReclassification(id);
    case Verify: return VerifyReclassification(id);
    case Copy: return CopyReclassification(id);
    }
    return false;
}

} // namespace

// Lets addColumn and QFETCH keep a Way in a QVariant. The macro specialises a Qt template, so it
// has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Way)

class TestEditDialog : public QObject
{
    Q_OBJECT
    FakeServer *m_server = nullptr;
    // Stands in for the message boxes during one test and records them, so that a test can check
    // their number, text, caption and flags.
    std::unique_ptr<ScriptedMsgBox> m_boxes;

    // Fills the fields in the order they depend on each other: choosing the category loads the
    // list in which the security is then looked up. Category 2 starts with market 1, so 1001 and
    // 1002 can be chosen afterwards. An empty book or security leaves that field as it is.
    void chooseSecurity(TFrmFrmARCLS_Edit *d, const QString &book, const QString &zqnm)
    {
        if (!book.isEmpty())
            d->cbZT->SetValue(book);
        d->cbbZclb->SetValue(QStringLiteral("2"));
        if (!zqnm.isEmpty())
            d->cbbZqdm->SetValue(zqnm);
    }

private slots:
    void init()
    {
        auto t = std::make_unique<FakeServer>();
        // The plain pointer is taken before ownership moves to the transport holder. It serves for
        // scripting and inspecting the server, and stays usable only until cleanup() replaces the
        // transport.
        m_server = t.get();
        setServiceTransport(std::move(t));
        m_boxes = std::make_unique<ScriptedMsgBox>();
    }
    void cleanup()
    {
        // Removing the transport gives up the server, so the pointer to it is cleared as well and
        // the next test starts with a fresh server and no recorded calls.
        m_boxes.reset();
        setServiceTransport(nullptr);
        m_server = nullptr;
    }

    // What loading sends, by way of opening and verification setting.
    void loadRequest_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("verification");
        QTest::addColumn<QString>("param");
        QTest::newRow("view, verification on") << View << "1" << R"(<Params ItemID="5" Verify="1" Action="View"/>)";
        QTest::newRow("verify, verification on") << Verify << "1" << R"(<Params ItemID="5" Verify="1" Action="View"/>)";
        QTest::newRow("edit, verification on") << Edit << "1" << R"(<Params ItemID="5" Verify="1" Action="Edit"/>)";
        // Setting 2 also counts as verification on, and copying loads its source record with the
        // Edit action.
        QTest::newRow("copy, verification on") << Copy << "2" << R"(<Params ItemID="5" Verify="1" Action="Edit"/>)";
        QTest::newRow("view, verification off") << View << "3" << R"(<Params ItemID="5" Verify="0"/>)";
        QTest::newRow("edit, verification off") << Edit << "3" << R"(<Params ItemID="5" Verify="0"/>)";
        // Text that is not a number counts as verification off, so the request has no Action
        // attribute, as in the two rows before.
        QTest::newRow("copy, setting unreadable") << Copy << "x" << R"(<Params ItemID="5" Verify="0"/>)";
    }
    void loadRequest()
    {
        QFETCH(Way, way);
        QFETCH(QString, verification);
        QFETCH(QString, param);
        m_server->verification = verification;
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(12, 1, 1001, "16国债19"));
        // No steps are needed because loading comes before the script sees the dialog. outcome()
        // ends it without OK, which is why open() must return false.
        ModalScript script([](QDialog *d) { return outcome(d); });
        QVERIFY(!open(way));
        QCOMPARE(m_server->sent("ARCLS_Item"), QStringList{param});
        // The setting was read once, at creation, with book 0 and default 3.
        QCOMPARE(m_server->sent("Get_Account_SysParam"),
                 QStringList{R"(<Param FundID="0" Param="FHSZ_ARCLSSZ" Default="3" Desc=""/>)"});
        QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        QCOMPARE(m_boxes->count(), 0);
    }

    // Each way of opening: title, description, buttons, date row, what can be changed; and
    // a picture of it.
    void modes_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("ok");       // empty: hidden
        QTest::addColumn<QString>("cancel");
        QTest::addColumn<int>("entryMode");
        QTest::addColumn<bool>("dateShown");
        QTest::addColumn<QStringList>("readOnly");
        QTest::addColumn<QStringList>("editable");
        // Fields that are read-only in each of the modes new, edit and copy; the rows add the ones
        // their mode locks besides.
        const QStringList fixed{"edtZqjc", "cbbzcfl_old", "cbbzcfl_new"};
        QTest::newRow("view") << View << "资产重分类－查看" << "查看资产重分类" << "" << "关闭" << 0 << true
                              << QStringList{"cbZT", "cbbZclb", "cbbZqdm", "cbSC", "dtDate", "edtZqjc"} << QStringList{};
        QTest::newRow("new") << New << "资产重分类－新建" << "维护资产重分类" << "确定" << "取消" << 1 << false << fixed
                             << QStringList{"cbZT", "cbbZclb", "cbbZqdm"};
        QTest::newRow("edit") << Edit << "资产重分类－编辑" << "维护资产重分类" << "确定" << "取消" << 1 << false
                              << (fixed + QStringList{"cbZT", "dtDate"}) << QStringList{"cbbZclb", "cbbZqdm", "cbSC"};
        // Verifying keeps the confirm button but renames it, and the form is as locked as in view.
        // The date row stays hidden, which view alone shows.
        QTest::newRow("verify") << Verify << "资产重分类－复核" << "复核资产重分类" << "复核" << "取消" << 0 << false
                                << QStringList{"cbZT", "cbbZclb", "cbbZqdm", "cbSC"} << QStringList{};
        QTest::newRow("copy") << Copy << "资产重分类－复制" << "维护资产重分类" << "确定" << "取消" << 1 << false
                              << (fixed + QStringList{"cbbZclb", "cbbZqdm"}) << QStringList{"cbZT", "cbSC"};
    }
    void modes()
    {
        QFETCH(Way, way);
        QFETCH(QString, title);
        QFETCH(QString, description);
        QFETCH(QString, ok);
        QFETCH(QString, cancel);
        QFETCH(int, entryMode);
        QFETCH(bool, dateShown);
        QFETCH(QStringList, readOnly);
        QFETCH(QStringList, editable);
        // The answer is queued for all five ways. New does not load a record, so there it is
        // simply left unused.
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(12, 1, 1001, "16国债19"));
        QImage picture;
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            if (way == New)
                chooseSecurity(dlg, QString(), QStringLiteral("1001"));
            // isVisible() is true for a child only while its window is shown, so the visibility
            // checks below need this call first.
            dlg->show();
            QCOMPARE(dlg->windowTitle(), title);
            QCOMPARE(dlg->LabelTitle->text(), title);
            QCOMPARE(dlg->LabelDesc->text(), description);
            QCOMPARE(dlg->BBtnOK->isVisible(), !ok.isEmpty());
            if (!ok.isEmpty())
                QCOMPARE(dlg->BBtnOK->text(), ok);
            QCOMPARE(dlg->BBtnCancel->text(), cancel);
            QCOMPARE(dlg->cbZT->EntryMode(), entryMode);
            QCOMPARE(dlg->dtDate->isVisible(), dateShown);
            QCOMPARE(dlg->lbl2->isVisible(), dateShown);
            // The fields have different classes, so the state is read through the property system
            // by object name. A name in the table must match a child exactly, since a failed
            // lookup gives null.
            for (const QString &name : readOnly)
                QVERIFY2(dlg->findChild<QWidget *>(name)->property("ReadOnly").toBool(), qPrintable(name));
            for (const QString &name : editable)
                QVERIFY2(!dlg->findChild<QWidget *>(name)->property("ReadOnly").toBool(), qPrintable(name));
            QVERIFY(dlg->Bevel2->isVisible());
            // isHidden() asks whether the widget itself was hidden, independent of whether its
            // parents are shown.
            QVERIFY(dlg->VerifyPanel->isHidden());
            QVERIFY(dlg->btnSearchJYDS->isHidden());
            // The form description's frame.
            QCOMPARE(dlg->size(), QSize(632, 227));
            QCOMPARE(dlg->PanelHead->geometry(), QRect(0, 0, 632, 27));
            QCOMPARE(dlg->lblSubTitleBottomLine->geometry(), QRect(0, 26, 632, 1));
            QCOMPARE(dlg->Bevel2->geometry(), QRect(0, 184, 632, 2));
            QCOMPARE(dlg->PanelFoot->geometry(), QRect(0, 186, 632, 41));
            // The button rectangles are relative to the foot panel. With the panel at y 186, the
            // OK button stands at y 194 in the picture.
            QCOMPARE(dlg->BBtnOK->geometry(), QRect(428, 8, 85, 25));
            QCOMPARE(dlg->BBtnCancel->geometry(), QRect(521, 8, 85, 25));
            QCOMPARE(dlg->LabelDesc->pos(), QPoint(56, 6));
            QCOMPARE(dlg->cbZT->geometry(), QRect(88, 48, 200, 21));
            QCOMPARE(dlg->dtDate->geometry(), QRect(408, 146, 200, 21));
            // Taken inside the script, while the dialog is still open; the pixel checks run on the
            // image after open() has returned.
            picture = dlg->grab().toImage();
        });
        QVERIFY(!open(way));
        QCOMPARE(script.dialogs().size(), 1);
        // A check that fails inside the steps leaves them before grab(), so a null picture stops
        // the test here.
        QVERIFY(!picture.isNull());

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // Set QY_KEEP_PICTURES to keep the pictures for a look.
        dir.setAutoRemove(qEnvironmentVariableIsEmpty("QY_KEEP_PICTURES"));
        // The row's tag is part of the file name, which tells the pictures of the five modes apart
        // when they are kept.
        const QString path = dir.filePath(QStringLiteral("tst_editdialog_%1.png").arg(QLatin1String(QTest::currentDataTag())));
        QVERIFY(picture.save(path));
        qInfo("edit dialog picture: %s", qPrintable(path));
        // The glyphs read as OK (green check) and Cancel (red cross) where the buttons stand.
        const QRect okGlyph(428 + 4, 186 + 8 + 3, 40, 19);
        // The offsets add up from the frame checked above: foot panel 186, button 8 and a margin
        // of 3 give y 197; button 521 and a margin of 4 give x 525.
        const QRect cancelGlyph(521 + 4, 186 + 8 + 3, 40, 19);
        // Works both ways: with a visible OK button more than 10 green pixels must be there, and
        // in view mode, where it is hidden, there must not be.
        QCOMPARE(tinted(picture, okGlyph, true) > 10, !ok.isEmpty());
        QVERIFY(tinted(picture, cancelGlyph, false) > 10);
        QCOMPARE(tinted(picture, cancelGlyph, true), 0);
        // The grey rule under the head band, and the description drawn in it.
        const QColor rule = picture.pixelColor(300, 26);
        // The tolerance of 8 per channel leaves room for small differences in drawing. Row 26 is
        // the one-pixel line at the bottom of the head band.
        QVERIFY2(qAbs(rule.red() - 160) <= 8 && qAbs(rule.blue() - 164) <= 8 && qAbs(rule.green() - 160) <= 8,
                 qPrintable(rule.name()));
        int ink = 0;
        // Counts dark pixels in a strip 104 wide and 16 high that starts where the description
        // label stands. More than 20 of them mean that text was really painted, which the label's
        // text alone would not show.
        for (int x = 56; x < 160; ++x)
            for (int y = 6; y < 22; ++y)
                ink += qGray(picture.pixel(x, y)) < 100;
        QVERIFY(ink > 20);
    }

    // Bonds: the market starts at Shanghai with its bonds; another market lists its own and
    // drops the chosen security and its name; a chosen security brings its name.
    void categoryMarketSecurity()
    {
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            // Setting the category alone sets off the chain: it picks the first market, unlocks
            // the market box and requests that market's securities.
            dlg->cbbZclb->SetValue(QStringLiteral("2"));
            QCOMPARE(dlg->cbSC->GetValue(), QString("1"));
            QCOMPARE(dlg->cbSC->currentText(), QString("上海"));
            QCOMPARE(dlg->cbSC->Items(), (QStringList{"上海", "深圳", "国内银行间"}));
            QVERIFY(!dlg->cbSC->ReadOnly());
            QCOMPARE(dlg->cbbZqdm->Values(), (QStringList{"1001", "1002"}));
            // An entry reads as code, two blanks, name and a market suffix, while the value behind
            // it is the internal number.
            QCOMPARE(dlg->cbbZqdm->Items(), (QStringList{"019547  16国债19(SH)", "010107  21国债07(SH)"}));
            QVERIFY(dlg->cbbZqdm->GetValue().isEmpty());
            QCOMPARE(m_server->sent("Stock_List").last(), QString(R"(<param ZQLB="2" SCLB="1"/>)"));

            dlg->cbbZqdm->SetValue(QStringLiteral("1002"));
            QCOMPARE(dlg->edtZqjc->text(), QString("21国债07"));
            // Requests are compared as exact text, so the two blanks between the attributes are
            // part of the expectation.
            QCOMPARE(m_server->sent("Stock_CflzqInfo_Item"), QStringList{R"(<param ZCLB="2"  ZQNM="1002"/>)"});

            // Security 1002 is not in market 2's list. Keeping it would leave a choice that no
            // entry shows, so value, index and name must all be empty after the change.
            dlg->cbSC->SetValue(QStringLiteral("2"));
            QCOMPARE(m_server->sent("Stock_List").last(), QString(R"(<param ZQLB="2" SCLB="2"/>)"));
            QCOMPARE(dlg->cbbZqdm->Values(), QStringList{"2001"});
            QVERIFY(dlg->cbbZqdm->GetValue().isEmpty());
            QCOMPARE(dlg->cbbZqdm->currentIndex(), -1);
            QVERIFY(dlg->edtZqjc->text().isEmpty());
        });
        QVariant result;
        QVERIFY(!NewReclassification(QStringLiteral("12"), result));
        QCOMPARE(m_boxes->count(), 0);
        // The script ends the dialog without OK, so choosing values alone must not have stored
        // anything.
        QVERIFY(m_server->sent("ARCLS_Add").isEmpty());
    }

    // Opening the category box by mouse picks nothing, however slow the click; the next click
    // on an entry picks it and the market and securities follow. The long classification
    // reads cut with an ellipsis, whole in its tool tip.
    void categoryBoxByMouse()
    {
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            dlg->show();
            // The mouse events below need a window that is really on screen, so the test waits for
            // it.
            QVERIFY(QTest::qWaitForWindowExposed(dlg));
            TqyComboBoxValue *box = dlg->cbbZclb;
            const QPoint at = box->rect().center();
            // Only the press is sent here. The list must open on it, and the release follows
            // separately to imitate a slow click.
            SystemMouse::press(box, at);
            QAbstractItemView *list = box->view();
            QVERIFY(list->isVisible());
            // Waits past the double-click interval, so the release cannot be taken as the end of a
            // quick click. The small move of (2, 1) adds the drift of a real hand, which must not
            // choose an entry either.
            QTest::qWait(QApplication::doubleClickInterval() + 200);
            SystemMouse::move(box, at + QPoint(2, 1));
            SystemMouse::release(box, at + QPoint(2, 1));
            // Gives events still in the queue time to run; without it a list that closes late
            // would go unnoticed.
            QTest::qWait(20);
            QVERIFY(list->isVisible());
            QCOMPARE(box->GetValue(), QString());
            QVERIFY(m_server->sent("Stock_List").isEmpty());

            // The rectangle of an entry is given in viewport coordinates, so the click goes to the
            // viewport and not to the list itself.
            SystemMouse::click(list->viewport(), list->visualRect(list->model()->index(0, 0)).center());
            // The list may close a moment after the click, so this check is repeated until it
            // holds or times out.
            QTRY_VERIFY(!list->isVisible());
            QCOMPARE(box->GetValue(), QString("2"));
            QCOMPARE(dlg->cbSC->currentText(), QString("上海"));
            // Asks for a request first, because last() on an empty list is not allowed.
            QVERIFY(!m_server->sent("Stock_List").isEmpty());
            QCOMPARE(m_server->sent("Stock_List").last(), QString(R"(<param ZQLB="2" SCLB="1"/>)"));

            const QString whole = QStringLiteral("以公允价值计量且变动计入当期损益的金融资产");
            QCOMPARE(dlg->cbbzcfl_new->width(), 200);
            const TextRecorder::Text shown = TextRecorder::joined(dlg->cbbzcfl_new);
            // The recorder supplies the text as painted. It has to end in the ellipsis character
            // U+2026 and stay within the box's 200 pixels.
            QVERIFY2(shown.text.endsWith(QChar(0x2026)), qPrintable(shown.text));
            QVERIFY(shown.rect.right() <= dlg->cbbzcfl_new->width());
            QCOMPARE(dlg->cbbzcfl_new->toolTip(), whole);
        });
        QVariant result;
        // No book is passed, so this also shows that category, market and securities work before a
        // book is chosen.
        QVERIFY(!NewReclassification(QString(), result));
        QCOMPARE(script.dialogs().size(), 1);
        QCOMPARE(m_boxes->count(), 0);
    }

    // A category without securities has no market; the entries are the book's counterparties.
    void counterparties_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("boxes");
        QTest::newRow("entries") << 2 << "" << QStringList{"甲证券逆回购", "乙银行逆回购"} << 0;
        // The reply of this row still carries both records, as the test body attaches them each
        // time. The list must stay empty all the same: the result decides, not the data.
        QTest::newRow("failure") << -1 << "没有账套12的权限" << QStringList{} << 1;
    }
    void counterparties()
    {
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(QStringList, items);
        QFETCH(int, boxes);
        auto rs = RecordSet::create({FieldDef("l_id", FieldType::Integer), FieldDef("vc_kmxfbm", FieldType::String)});
        rs->appendRow({9001, QStringLiteral("甲证券逆回购")});
        rs->appendRow({9002, QStringLiteral("乙银行逆回购")});
        m_server->answerOnce("GetXmtzYwdm_List", result, error, QVariant::fromValue(rs));
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            // Sets a security and a name first, so that there is something for the change of
            // category to clear.
            chooseSecurity(dlg, QString(), QStringLiteral("1001"));
            dlg->edtZqjc->setText(QStringLiteral("16国债19"));
            dlg->cbbZclb->setCurrentIndex(-1);   // no category with securities
            // Reports the change explicitly. Together with the line before it may lead to one
            // request only, as the exact comparison below shows.
            dlg->FieldChanged(TFrmFrmARCLS_Edit::fcCategory, dlg->cbbZclb);
            // The category goes out empty, and the book is the 12 the dialog was opened with.
            QCOMPARE(m_server->sent("GetXmtzYwdm_List"), QStringList{R"(<Param lb="" ztbh="12"/>)"});
            QCOMPARE(dlg->cbSC->currentIndex(), -1);
            QVERIFY(dlg->cbSC->ReadOnly());
            QVERIFY(dlg->edtZqjc->text().isEmpty());
            QCOMPARE(dlg->cbbZqdm->Items(), items);
            const QStringList codes = items.isEmpty() ? QStringList() : QStringList{"9001", "9002"};
            QCOMPARE(dlg->cbbZqdm->Values(), codes);
            QCOMPARE(dlg->cbbZqdm->AllValues(), dlg->cbbZqdm->Values());
            // After a failure the list is empty, yet it must still count as refreshed; both rows
            // expect the same flag.
            QVERIFY(dlg->cbbZqdm->ListRefresh());
        });
        QVariant none;
        QVERIFY(!NewReclassification(QStringLiteral("12"), none));
        QCOMPARE(m_boxes->count(), boxes);
        if (boxes) {
            QCOMPARE(m_boxes->calls().at(0).caption, QString("获取交易对手"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconWarning));
        }
    }

    // The name follows the server only when it answers with a record.
    void securityName_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("withRecord");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("boxes");
        QTest::newRow("record") << 1 << "" << true << "新名称" << 0;
        // Result 0 is no error: there is no box, and the name already shown stays.
        QTest::newRow("no record keeps the name") << 0 << "" << false << "旧名称" << 0;
        QTest::newRow("failure with text") << -1 << "证券不存在" << false << "旧名称" << 1;
        // Without a text from the server there is nothing to show, so a failure gives no box and
        // is only seen in the unchanged name.
        QTest::newRow("failure without text") << -1 << "" << false << "旧名称" << 0;
    }
    void securityName()
    {
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(bool, withRecord);
        QFETCH(QString, name);
        QFETCH(int, boxes);
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            // The category comes first because it loads the list that holds 1001. The old name is
            // set after it, directly before the security, so nothing but the choice of the
            // security can change it.
            dlg->cbbZclb->SetValue(QStringLiteral("2"));
            dlg->edtZqjc->setText(QStringLiteral("旧名称"));
            auto rs = RecordSet::create({FieldDef("ZQJC", FieldType::String)});
            if (withRecord)
                rs->appendRow({QStringLiteral("新名称")});
            // The queued reply goes before the standing one, which would answer 1001 with its
            // usual name and hide the difference between the rows.
            m_server->answerOnce("Stock_CflzqInfo_Item", result, error, QVariant::fromValue(rs));
            dlg->cbbZqdm->SetValue(QStringLiteral("1001"));
            QCOMPARE(dlg->edtZqjc->text(), name);
        });
        QVariant none;
        NewReclassification(QStringLiteral("12"), none);
        QCOMPARE(m_boxes->count(), boxes);
        if (boxes) {
            QCOMPARE(m_boxes->calls().at(0).text, error);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("获取证券信息"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconError));
        }
    }

    // OK names the first missing field in the order book, category, security.
    void requiredOrder_data()
    {
        QTest::addColumn<QString>("book");
        QTest::addColumn<bool>("category");
        QTest::addColumn<QString>("security");
        QTest::addColumn<QString>("message");
        QTest::newRow("nothing") << "" << false << "" << "请输入『账套』";
        // Category and security are both filled here, and still the book is named, because it is
        // checked first.
        QTest::newRow("category without book") << "" << true << "1001" << "请输入『账套』";
        QTest::newRow("book only") << "12" << false << "" << "请输入『资产类别』";
        QTest::newRow("no security") << "12" << true << "" << "请输入『选择证券』";
        QTest::newRow("complete") << "12" << true << "1001" << "";
    }
    void requiredOrder()
    {
        QFETCH(QString, book);
        QFETCH(bool, category);
        QFETCH(QString, security);
        QFETCH(QString, message);
        // Only the complete row uses this reply; in the others the check must stop before a
        // request is sent.
        m_server->answerOnce("ARCLS_Add", 57);
        bool stayed = false;
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            dlg->show();
            // An empty text in the row clears the book 12 that the caller passed in, which is how
            // the missing book comes about.
            dlg->cbZT->SetValue(book);
            if (category)
                dlg->cbbZclb->SetValue(QStringLiteral("2"));
            if (!security.isEmpty())
                dlg->cbbZqdm->SetValue(security);
            QTest::mouseClick(dlg->BBtnOK, Qt::LeftButton);
            // Noted while the script still runs, because outcome() closes a dialog that stayed
            // open.
            stayed = dlg->isVisible();
            if (stayed) {
                const QString focused = dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString();
                // The message tells which field should have the focus: the one for the book, the
                // category or, for what remains, the security.
                QCOMPARE(focused, message.contains("账套") ? QString("cbZT") : message.contains("类别") ? QString("cbbZclb") : QString("cbbZqdm"));
            }
        });
        QVariant result;
        // Only the complete row returns true: the server answers 57, the dialog closes, and the
        // new id is above zero.
        QCOMPARE(NewReclassification(QStringLiteral("12"), result), message.isEmpty());
        QCOMPARE(stayed, !message.isEmpty());
        QCOMPARE(m_boxes->count(), message.isEmpty() ? 0 : 1);
        if (!message.isEmpty()) {
            QCOMPARE(m_boxes->calls().at(0).text, message);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("提示"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconWarning));
            QVERIFY(m_server->sent("ARCLS_Add").isEmpty());
        }
    }

    // A new record: the request in its attribute order (no market, no date), and what the
    // routine makes of the server's answer.
    void newRecord_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<bool>("returned");
        QTest::addColumn<QVariant>("after");
        // A null value from the caller becomes a list of seven elements with the new id in front
        // and the others empty.
        QTest::newRow("new id, null result") << 57 << "" << QVariant() << true
                                             << QVariant(QVariantList{57, {}, {}, {}, {}, {}, {}});
        // A list from the caller keeps its length and its other elements; only the first one
        // changes, here from 1 to 58.
        QTest::newRow("new id, caller's array") << 58 << "" << QVariant(QVariantList{1, "a", "b"}) << true
                                                << QVariant(QVariantList{58, "a", "b"});
        // An id of 0 still closes the dialog with OK and is written to the list, but the routine
        // returns false. Only an id above 0 counts as a new record.
        QTest::newRow("zero id") << 0 << "" << QVariant() << false << QVariant(QVariantList{0, {}, {}, {}, {}, {}, {}});
        // After a refusal the caller's value stays untouched, here null.
        QTest::newRow("refused") << -1 << "该证券已有重分类记录" << QVariant() << false << QVariant();
    }
    void newRecord()
    {
        QFETCH(int, result);
        QFETCH(QString, error);
        QFETCH(QVariant, given);
        QFETCH(bool, returned);
        QFETCH(QVariant, after);
        m_server->answerOnce("ARCLS_Add", result, error);
        // -1 stands for a dialog that is still open after OK.
        int closedWith = -1;
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            QCOMPARE(dlg->cbZT->GetValue(), QString("12"));   // the caller's book
            chooseSecurity(dlg, QString(), QStringLiteral("1001"));
            // Market 1 is already set by the category. Choosing it again must not drop the
            // security, since the request below still has to carry 1001.
            dlg->cbSC->SetValue(QStringLiteral("1"));
            dlg->show();
            dlg->BBtnOK->click();
            closedWith = dlg->isVisible() ? -1 : dlg->result();
        });
        QVariant value = given;
        QCOMPARE(NewReclassification(QStringLiteral("12"), value), returned);
        QCOMPARE(m_server->sent("ARCLS_Add"),
                 QStringList{R"(<param ItemID="0" Verify="1" FundID="12" ZQNM="1001" ZCLB="2" VC_OLD_FL="7" VC_NEW_FL="6"/>)"});
        // The dialog closes for any result from 0 up, so the row with id 0 ends in mrOk although
        // the routine returns false.
        QCOMPARE(closedWith, result >= 0 ? int(ModalResult::mrOk) : -1);
        QCOMPARE(value, after);
        QCOMPARE(m_boxes->count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(m_boxes->calls().at(0).text, error);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("新建数据"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconWarning));
        }
        QVERIFY(m_server->sent("ARCLS_Item").isEmpty());   // a new record loads nothing
    }

    // Editing loads the record's market before its security, keeps book and date locked and
    // sends the edit for the same id.
    void editRecord()
    {
        // Security 2001 is in the list of market 2 only. If the security were set before the
        // market, the list of market 1 with 1001 and 1002 would not contain it.
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(21, 2, 2001, "国债1516", QDate(2024, 6, 28)));
        // One refusal is queued. The second click on OK finds the queue empty and gets the default
        // success.
        m_server->answerOnce("ARCLS_Edit", -1, QStringLiteral("记录已复核，不能修改"));
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            QCOMPARE(dlg->cbZT->GetValue(), QString("21"));
            QCOMPARE(dlg->cbSC->GetValue(), QString("2"));
            QCOMPARE(dlg->cbbZqdm->GetValue(), QString("2001"));
            QCOMPARE(dlg->cbbZqdm->currentText(), QString("101516  国债1516(SZ)"));
            QCOMPARE(dlg->edtZqjc->text(), QString("国债1516"));
            QCOMPARE(dlg->cbbzcfl_old->GetValue(), QString("7"));
            QCOMPARE(dlg->cbbzcfl_new->GetValue(), QString("6"));
            QVERIFY(dlg->cbZT->ReadOnly());
            QVERIFY(dlg->dtDate->ReadOnly());
            // The flag must be off again after loading, before the user can change a field.
            QVERIFY(!dlg->Loading);
            // Loading looked up no name and reloaded the list for the record's market.
            QVERIFY(m_server->sent("Stock_CflzqInfo_Item").isEmpty());
            QCOMPARE(m_server->sent("Stock_List").last(), QString(R"(<param ZQLB="2" SCLB="2"/>)"));
            dlg->show();
            dlg->BBtnOK->click();
            // Refused: the message, and the dialog stays for another try.
            QVERIFY(dlg->isVisible());
            QCOMPARE(m_boxes->count(), 1);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("修改数据"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconWarning));
            dlg->BBtnOK->click();
        });
        // The id is passed as text and must still go out as 5, the same as a number would.
        QVERIFY(EditReclassification(QVariant(QStringLiteral("5"))));
        const QString edit = R"(<param ItemID="5" Verify="1" FundID="21" ZQNM="2001" ZCLB="2" VC_OLD_FL="7" VC_NEW_FL="6"/>)";
        // Both clicks send the same request, so the refusal has left the fields and the id as they
        // were.
        QCOMPARE(m_server->sent("ARCLS_Edit"), (QStringList{edit, edit}));
        QVERIFY(m_server->sent("ARCLS_Add").isEmpty());
    }

    // Copying keeps category and security, lets the book change, and sends an add with the
    // source record's id.
    void copyRecord()
    {
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(12, 1, 1001, "16国债19"));
        m_server->answerOnce("ARCLS_Add", 77);
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            QVERIFY(dlg->cbbZclb->ReadOnly());
            QVERIFY(dlg->cbbZqdm->ReadOnly());
            QVERIFY(!dlg->cbZT->ReadOnly());
            // Only the book changes. The request below has the new book 21 with the source's
            // security 1001, so the change must not clear the security.
            dlg->cbZT->SetValue(QStringLiteral("21"));
            dlg->show();
            dlg->BBtnOK->click();
            // After the add the dialog holds the id from the server's answer, while the request
            // still went out with the source's id 5.
            QCOMPARE(dlg->ItemID, 77);
        });
        QVERIFY(CopyReclassification(5));
        QCOMPARE(m_server->sent("ARCLS_Add"),
                 QStringList{R"(<param ItemID="5" Verify="1" FundID="21" ZQNM="1001" ZCLB="2" VC_OLD_FL="7" VC_NEW_FL="6"/>)"});
        QCOMPARE(m_boxes->count(), 0);
    }

    // Verifying checks no field and sends only the id, xgbz 0 and an empty date.
    void verifyRecord_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<bool>("returned");
        QTest::newRow("accepted") << 1 << true;
        QTest::newRow("refused") << -1 << false;
    }
    void verifyRecord()
    {
        QFETCH(int, result);
        QFETCH(bool, returned);
        // The record set has no rows, so the load succeeds with nothing to fill in and the fields
        // stay empty. This is how the test shows that verifying skips the required check.
        auto empty = RecordSet::create({FieldDef("L_ID", FieldType::Integer)});
        m_server->answerOnce("ARCLS_Item", 1, QString(), QVariant::fromValue(empty));
        m_server->answerOnce("ARCLS_Check", result, result < 0 ? QStringLiteral("不能复核自己的修改") : QString());
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            QVERIFY(dlg->cbZT->GetValue().isEmpty());   // nothing loaded: the required check would fail
            dlg->show();
            dlg->BBtnOK->click();
        });
        QCOMPARE(VerifyReclassification(5), returned);
        QCOMPARE(m_server->sent("ARCLS_Check"), QStringList{R"(<Params ItemID="5" xgbz="0" Date=""/>)"});
        // A refusal shows one box and makes the routine return false; an accepted verification
        // shows none.
        QCOMPARE(m_boxes->count(), result < 0 ? 1 : 0);
        if (result < 0)
            QCOMPARE(m_boxes->calls().at(0).caption, QString("修改复核"));
    }

    // With verification off there is nothing to verify: the routine reports the mode and returns
    // before it loads the record or shows the dialog.
    void verifyWithVerificationOff()
    {
        m_server->verification = QStringLiteral("3");
        ModalScript script([](QDialog *d) { return outcome(d); });
        QVERIFY(!VerifyReclassification(5));
        QVERIFY(script.dialogs().isEmpty());
        QVERIFY(m_server->sent("ARCLS_Item").isEmpty());
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().at(0).text, QString("复核模式错误，未获取到复核模式！"));
        QCOMPARE(m_boxes->calls().at(0).caption, QString("复核模式"));
        QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconError));
    }

    // A refused load shows the server's text (when there is one) and opens nothing.
    void loadFailure_data()
    {
        QTest::addColumn<Way>("way");
        QTest::addColumn<QString>("error");
        QTest::newRow("view") << View << "记录不存在";
        QTest::newRow("edit") << Edit << "记录不存在";
        QTest::newRow("copy without text") << Copy << "";
    }
    void loadFailure()
    {
        QFETCH(Way, way);
        QFETCH(QString, error);
        m_server->answerOnce("ARCLS_Item", -1, error);
        // No dialog is expected. The script is there so that one opened by mistake is ended and
        // counted instead of blocking the test.
        ModalScript script([](QDialog *d) { return outcome(d); });
        QVERIFY(!open(way));
        QVERIFY(script.dialogs().isEmpty());
        // The box depends on the text alone: the row without one must fail silently, still
        // returning false and opening nothing.
        QCOMPARE(m_boxes->count(), error.isEmpty() ? 0 : 1);
        if (!error.isEmpty()) {
            QCOMPARE(m_boxes->calls().at(0).text, error);
            QCOMPARE(m_boxes->calls().at(0).caption, QString("获取记录错误"));
            QCOMPARE(int(m_boxes->calls().at(0).flags), int(MsgBoxFlag::IconWarning));
        }
    }

    // A record without a date shows a blank date; one with a date shows it.
    void viewDate_data()
    {
        QTest::addColumn<QVariant>("date");
        QTest::addColumn<QString>("format");
        // A missing date is shown through the picker's format: a single quote makes its text
        // blank. With a date the format is empty, which gives the normal display.
        QTest::newRow("no date") << QVariant() << "'";
        QTest::newRow("date") << QVariant(QDate(2024, 6, 28)) << "";
    }
    void viewDate()
    {
        QFETCH(QVariant, date);
        QFETCH(QString, format);
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(12, 1, 1001, "16国债19", date));
        auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
            dlg->show();
            QCOMPARE(dlg->dtDate->Format(), format);
            // The date itself is compared only when the record has one; otherwise the blank text
            // is what counts.
            if (date.isNull())
                QCOMPARE(dlg->dtDate->Text(), QString());
            else
                QCOMPARE(dlg->dtDate->Date(), date.toDate());
        });
        QVERIFY(!ViewReclassification(5, QStringLiteral("12")));
    }

    // Cancel ends every way of opening without a request.
    void cancelSendsNothing()
    {
        m_server->answerOnce("ARCLS_Item", 1, QString(), itemAnswer(12, 1, 1001, "16国债19"));
        auto script = scripted([](TFrmFrmARCLS_Edit *dlg) {
            dlg->show();
            QTest::keyClick(dlg, Qt::Key_Escape);
            // Checked before the steps end, because outcome() would reject a dialog that is still
            // open and hide an Escape key without effect.
            QCOMPARE(dlg->result(), int(ModalResult::mrCancel));
        });
        QVERIFY(!EditReclassification(5));
        QCOMPARE(script.dialogs().size(), 1);
        // These are the three requests that OK can send. Loading the record is allowed, so the
        // operations are checked one by one and not by the total of calls.
        for (const char *op : {"ARCLS_Add", "ARCLS_Edit", "ARCLS_Check"})
            QVERIFY2(m_server->sent(QString::fromLatin1(op)).isEmpty(), op);
    }

    // Five is not a mode, and SetMode() has to throw on it. The dialog is only created and not
    // run, so no script is needed.
    void setModeRefusesOtherModes()
    {
        auto dialog = TBaseDialogForm::Create<TFrmFrmARCLS_Edit>();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, dialog->SetMode(5));
    }
};

QTEST_MAIN(TestEditDialog)
#include "tst_editdialog.moc"
