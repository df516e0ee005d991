// The module window over the real server: the in-process transport on a temporary SQLite
// database with the demo installation. The export, the verification layout, the query
// parameter, generation, the book-selection message, the navigation, the record action gate
// at the window, the verify button following a checker's ticks over both answer forms, a
// maker adding a record that a checker verifies through the tool bar, and a checker's batch
// verify of new and changed records.
#include "../HostColors.h"
#include "AppServerEngine.h"
#include "HostSettingsBlock.h"
#include "TColumnEh.h"
#include "Base_ListFrame.h"
#include "EmbeddedTransport.h"
#include "ModalScript.h"
#include "RecordingWaitForm.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "TADODataSet.h"
#include "TAction.h"
#include "TDBGridEhModel.h"
#include "TField.h"
#include "TMessageEvent.h"
#include "TQyEdit.h"
#include "TImageList.h"
#include "TToolBar.h"
#include "TqyComboBook.h"
#include "TqyComboBoxValue.h"
#include "TqyfDateTimePicker.h"
#include "qyARCLS.h"
#include "qyARCLS_Container.h"
#include "qyARCLS_Edit.h"
#include "qyARCLS_List.h"
#include "qyARCLS_Service.h"
#include "qyDate.h"
#include "qyvaLib.h"
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <dlfcn.h>
#include <functional>
#include <memory>

namespace {

// Shared by createDemoInstallation, which sets up the demo operators with it, and by logIn, which
// connects with it. The two must agree or the first log-in ends the run.
const QString Password = QStringLiteral("demo-password");

// The real transport, with every request recorded; one operation may be made to fail with an
// empty error text, as a server might.
class Tap : public IServiceTransport
{
public:
    explicit Tap(std::unique_ptr<IServiceTransport> inner) : m_inner(std::move(inner)) {}
    // Records the request before deciding its fate, so one made to fail still counts in params().
    // Such a request is not passed on to the inner transport, and the caller gets -1 with an empty
    // text and a null value.
    ServiceReply call(const ServiceRequest &request) override
    {
        requests << request;
        if (request.operation == failing)
            return ServiceReply{-1, QString(), QVariant()};
        return m_inner->call(request);
    }
    // Parameters of the requests for one operation, oldest first. The tests take the size before
    // and after an action to tell how many requests it sent, and constLast() for the newest one.
    QStringList params(const QString &op) const
    {
        QStringList out;
        for (const ServiceRequest &r : requests)
            if (r.operation == op)
                out << r.parameter;
        return out;
    }
    // Grows as long as the tap lives and starts empty with each logIn, so two counts can be
    // compared only when no log-in lies between them.
    QList<ServiceRequest> requests;
    // Operation to be refused; while it is empty, named operations go through to the server.
    QString failing;

private:
    std::unique_ptr<IServiceTransport> m_inner;
};

// Plays the user's part in a modal dialog. The object must exist before the click that opens the
// dialog, because that click returns only when the dialog has closed; afterwards dialogs() names
// what was opened. The steps are copied into the inner lambda because it outlives this call.
ModalScript scripted(std::function<void(TFrmFrmARCLS_Edit *)> steps)
{
    return ModalScript([steps](QDialog *d) {
        steps(qobject_cast<TFrmFrmARCLS_Edit *>(d));
        // A dialog the steps showed but did not close is rejected here, so that a missed button
        // cannot pass for an accepted dialog.
        if (d->isVisible())
            d->reject();
        return d->result();
    });
}

// The data set behind a list, or null for a null list. Tests hold on to the pointer across reloads
// and read the fresh rows through it.
TADODataSet *data(TBaseListFrame *f)
{
    return f ? f->dsData->DataSet() : nullptr;
}

// Selects exactly these ids and puts the cursor on the first.
void select(TBaseListFrame *f, const QVariantList &ids)
{
    // Sets the selection directly, without a click on the grid. Tests that then look at the
    // buttons call UpdateListActions themselves; an empty id list leaves the cursor where it was.
    f->SelectedIDs()->Clear();
    for (const QVariant &id : ids)
        f->SelectedIDs()->Add(id);
    if (!ids.isEmpty())
        data(f)->Locate(QStringLiteral("L_ID"), ids.first());
}

// Clicks the row's box in the "_Select" column where a person does: on the frozen view laid
// over the grid's leading columns.
void tickBox(TBaseListFrame *f, const QVariant &id)
{
    TDBGridEh *grid = f->DBGridEh1;
    int position = -1;
    // Looks the id up by its position in the list as shown, since sorting and reloading move
    // records to other rows.
    for (int p = 0; p < data(f)->RecordCount() && position < 0; ++p)
        if (f->NodeIdAt(p) == id)
            position = p;
    // A failed check in this helper leaves just the helper: the test is marked as failed but goes
    // on in the caller.
    QVERIFY2(position >= 0, qPrintable(id.toString()));
    const QModelIndex cell = grid->gridModel()->index(position, f->FindColumn(QStringLiteral("_Select"), false)->Index());
    // Scrolling comes before visualRect below, which gives the place of the cell as currently
    // scrolled. A row outside the viewport could not be hit by the click.
    grid->scrollTo(cell);
    QTableView *frozen = nullptr;
    // The frozen view is looked up as the visible table view among the grid's children.
    for (QTableView *v : grid->findChildren<QTableView *>())
        if (v != grid && v->isVisible())
            frozen = v;
    QVERIFY(frozen);
    // The index comes from the grid's model and the rectangle from the frozen view, so this relies
    // on both views showing the same model and rows.
    QTest::mouseClick(frozen->viewport(), Qt::LeftButton, {}, frozen->visualRect(cell).center());
}

// A record set standing in for the list's answer, with the fields the gate reads.
RecordSet::Ptr gateRecords(bool withBook)
{
    QVector<FieldDef> f{{QStringLiteral("L_ID"), FieldType::Integer}};
    if (withBook)
        f << FieldDef(QStringLiteral("L_ZTBH"), FieldType::Integer);
    f << FieldDef(QStringLiteral("L_CFLZT"), FieldType::Integer) << FieldDef(QStringLiteral("state"), FieldType::Integer)
      << FieldDef(QStringLiteral("VC_LLR"), FieldType::String);
    return RecordSet::create(f);
}

// Where the window pictures go: the directory named by QY_PICTURE_DIR, or the temporary directory
// if that is unset or empty.
QString pictureDir()
{
    const QString dir = qEnvironmentVariable("QY_PICTURE_DIR");
    return dir.isEmpty() ? QDir::tempPath() : dir;
}

} // namespace

// The tests share one database file and run in the order they are declared, so records generated,
// added or verified by one are there for the next. Expectations are therefore counted from a
// number taken at the start of a test, or ids are looked up in the list. The transport, current
// user, message boxes and the verification setting are set anew by init for each test and data
// row.
class TestModuleWindow : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_database;
    // Takes the place of message boxes during a test. A count of 0 at the end is the proof that no
    // message came up.
    std::unique_ptr<ScriptedMsgBox> m_boxes;
    // Not owned: the tap belongs to the transport handed to setServiceTransport. Each logIn points
    // this at the new tap, and cleanup sets it to null.
    Tap *m_tap = nullptr;
    // Operator ids kept from initTestCase. The list gives the person who entered a record as text
    // in VC_LLR, so they are compared through QString::number.
    int m_maker = 0;
    int m_checker = 0;

    // recordSets false: answers come as rowset XML, the form the network transport brings.
    int logIn(const QString &login, bool recordSets = true)
    {
        QString error;
        auto t = EmbeddedTransport::connect(m_database, login, Password, &error, recordSets);
        // Ends the run, because a test that went on would act as the previous operator. QVERIFY is
        // no help here: it returns without a value and this function must return an id.
        if (!t)
            qFatal("log-in of %s failed: %s", qPrintable(login), qPrintable(error));
        // The id and, below, the raw tap pointer are read before their owners are moved away.
        const int id = t->operatorId();
        auto tap = std::make_unique<Tap>(std::move(t));
        m_tap = tap.get();
        setServiceTransport(std::move(tap));
        setCurrentUserID(id);
        return id;
    }

    // Writes the setting straight into the database, so the tap sees no request. The old row is
    // deleted first, which leaves one row for the key, or none for a null value: that is the
    // "missing" case. Call it before the window under test is created.
    void setParam(const QVariant &value)
    {
        ServerDb db;
        QString error;
        QVERIFY2(db.open(m_database, &error), qPrintable(error));
        db.exec(QStringLiteral("DELETE FROM t_account_param WHERE l_ztbh = 0 AND vc_key = 'FHSZ_ARCLSSZ'"));
        if (!value.isNull())
            db.exec(QStringLiteral("INSERT INTO t_account_param (l_ztbh, vc_key, vc_value) VALUES (0, 'FHSZ_ARCLSSZ', ?)"),
                    {value});
    }

    // Creates the window through the exported factory, as a host would, and takes ownership. The
    // result is null if the factory returns a widget of another class.
    static std::unique_ptr<TFrmARCLS> newWindow()
    {
        return std::unique_ptr<TFrmARCLS>(qobject_cast<TFrmARCLS *>(ARCLS(nullptr, 0, nullptr)));
    }

    // The list does not exist until the window is shown or its navigation refreshed, so tests call
    // this before they use CurrentFrame().
    static void showWindow(TFrmARCLS *w)
    {
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(w->CurrentFrame());
    }

private slots:
    // Creates the database once for the run and notes both operator ids. Who is logged in at the
    // end does not matter, since init logs in again before each test.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_database = m_dir.filePath(QStringLiteral("demo.db"));
        AppServerEngine engine;
        QString error;
        QVERIFY2(engine.open(m_database, &error), qPrintable(error));
        createDemoInstallation(engine, Password);
        m_checker = logIn(QStringLiteral("checker"));
        m_maker = logIn(QStringLiteral("maker"));
    }
    // Starting point of a test: the maker logged in and verification on. A test that needs the
    // checker or another setting changes it before opening its window.
    void init()
    {
        m_boxes = std::make_unique<ScriptedMsgBox>();
        logIn(QStringLiteral("maker"));
        setParam(QStringLiteral("1"));
    }
    void cleanup()
    {
        m_boxes.reset();
        m_tap = nullptr;
        setServiceTransport(nullptr);
        setCurrentUserID(0);
    }

    void exportByName()
    {
        // Exported by name, unmangled.
        Dl_info info{};
        // dladdr names the binary that contains ARCLS; nm then lists the dynamic symbols that
        // binary defines.
        QVERIFY(dladdr(reinterpret_cast<void *>(&ARCLS), &info) && info.dli_fname);
        QProcess nm;
        nm.start(QStringLiteral("nm"), {QStringLiteral("-D"), QStringLiteral("--defined-only"), QString::fromLocal8Bit(info.dli_fname)});
        QVERIFY(nm.waitForFinished(30000));
        const QStringList lines = QString::fromLocal8Bit(nm.readAllStandardOutput()).split(u'\n');
        // The pattern asks for the bare name at the end of the line after the code-symbol letter
        // T. A C++ mangled name carries prefix and parameter letters and would not match.
        QVERIFY(lines.filter(QRegularExpression(QStringLiteral(" T ARCLS$"))).size() == 1);
        // Looking the name up among the loaded libraries must lead to the same function the test
        // was linked with.
        QCOMPARE(dlsym(RTLD_DEFAULT, "ARCLS"), reinterpret_cast<void *>(&ARCLS));

        // Starts at a value other than 0 to show that the factory writes to it. The second call
        // passes null for it, which must be accepted too.
        qint32 cleared = 77;
        const QString text = QStringLiteral("ignored");
        std::unique_ptr<QWidget> a(ARCLS(&text, 5, &cleared));
        QCOMPARE(cleared, 0);
        std::unique_ptr<QWidget> b(ARCLS(nullptr, 0, nullptr));
        QVERIFY(a && b && a.get() != b.get());
        QVERIFY(!a->isVisible());
        QCOMPARE(a->objectName(), QString("FrmARCLS"));
        QCOMPARE(a->size(), QSize(1300, 573));
        QCOMPARE(a->font().family(), QString("宋体"));
        QCOMPARE(a->font().pixelSize(), 13);

        // The interface: slots 4 and 5 after the standard three; references do not free it.
        auto *mw = qobject_cast<IModuleWindow *>(a.get());
        QVERIFY(mw);
        void *p = nullptr;
        QCOMPARE(mw->QueryInterface(QUuid(QStringLiteral("{49ABFB68-728E-467A-95FF-FA0C042DD4B4}")), &p), 0L);
        QCOMPARE(p, static_cast<void *>(mw));
        // An unknown interface id must give a non-zero result and also clear p, which still holds
        // the pointer from the successful call before.
        QVERIFY(mw->QueryInterface(QUuid::createUuid(), &p) != 0);
        QCOMPARE(p, nullptr);
        QCOMPARE(mw->Release(), 0UL);
        QCOMPARE(mw->Release(), 0UL);
        QPointer<QWidget> alive(a.get());
        QVERIFY(alive);
        QCOMPARE(mw->GetModuleValue(QVariant(123)), 0);
        QCOMPARE(static_cast<TFrmARCLS *>(a.get())->CurrentFrame(), nullptr);   // no list before showing
        // Refreshing the navigation builds the list even though this window has not been shown.
        mw->RefreshNavigation();
        QVERIFY(static_cast<TFrmARCLS *>(a.get())->CurrentFrame());
    }

    void verificationLayout_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<bool>("on");
        // A missing or non-numeric setting must behave like "3", verification off. The last row
        // switches it on.
        QTest::newRow("3") << QVariant(QStringLiteral("3")) << false;
        QTest::newRow("missing") << QVariant() << false;
        QTest::newRow("not numeric") << QVariant(QStringLiteral("yes")) << false;
        QTest::newRow("1") << QVariant(QStringLiteral("1")) << true;
    }
    void verificationLayout()
    {
        QFETCH(QVariant, setting);
        QFETCH(bool, on);
        setParam(setting);
        auto w = newWindow();
        QCOMPARE(w->IsVerifyEnabled(), on);
        // The three settings that mean off all read back as 3, whatever is stored.
        QCOMPARE(w->VerifySetting(), on ? 1 : 3);
        showWindow(w.get());
        QCOMPARE(w->btnVerify->isVisibleSetting(), on);
        QCOMPARE(w->btnUndo->isVisibleSetting(), on);
        QCOMPARE(w->btnVerifyGroup->isVisibleSetting(), on);
        QCOMPARE(w->tbHint->isVisible(), on);
        QCOMPARE(w->Label12->isVisible(), on);
        QVERIFY(w->btnOtherGroup->isVisibleSetting());
        TBaseListFrame *f = w->CurrentFrame();
        QCOMPARE(f->VerifyEnabled(), on);
        QCOMPARE(f->FindColumn(QStringLiteral("state"), false) != nullptr, on);
        QCOMPARE(f->VerifyModes().contains(vmUndo), on);
        QVERIFY(f->SortEnabled());
        QCOMPARE(w->Panel3->height(), w->ToolBar1->height() - 2);
        // The list fills what the bars leave.
        QCOMPARE(f->geometry().top(), w->Panel2->geometry().bottom() + 1);
        // QRect::bottom() is top + height - 1, so neighbours differ by one. With verification on
        // the list ends just above the hint bar; with it off it reaches the window's last pixel
        // row, 572 for a height of 573.
        QCOMPARE(f->geometry().bottom(), on ? w->tbHint->geometry().top() - 1 : w->height() - 1);
        QVERIFY(!w->Panel1->isVisible());
        QCOMPARE(m_boxes->count(), 0);
    }

    void queryParameter_data()
    {
        // "field" names the control to change and picks the branch in the test, "attribute" is
        // where its value must turn up in the query element. The values must differ from the ones
        // the window starts with, because the test also demands that the element changes.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("expected");
        QTest::newRow("book") << "cbZtbh" << "2" << "FundID" << "2";
        QTest::newRow("date") << "dtBeginDate" << "2024-06-28" << "RQ" << "2024-06-28";
        QTest::newRow("security code") << "edtFilter" << "019547" << "ZQDM" << "019547";
        QTest::newRow("asset class") << "cbbType" << "2" << "ZCLB" << "2";
        QTest::newRow("status done") << "cbbwczt" << "2" << "WCZT" << "2";
        QTest::newRow("status not done") << "cbbwczt" << "1" << "WCZT" << "1";
    }
    void queryParameter()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QString, attribute);
        QFETCH(QString, expected);
        auto w = newWindow();
        showWindow(w.get());
        // Showing the window has already loaded the list, so the count starts from here and not
        // from 0.
        const int loads = int(m_tap->params(QStringLiteral("ARCLS_List")).size());
        QString before;
        QVERIFY(w->BuildListParam(before));
        if (field == QLatin1String("cbZtbh"))
            w->cbZtbh->SetValue(value);
        else if (field == QLatin1String("dtBeginDate"))
            w->dtBeginDate->SetDate(QDate::fromString(value, Qt::ISODate));
        else if (field == QLatin1String("edtFilter"))
            w->edtFilter->setText(value);
        else if (field == QLatin1String("cbbType"))
            w->cbbType->SetValue(value);
        else
            w->cbbwczt->SetValue(value);
        // Runs the event loop once, so that a reload posted for later would be counted by the next
        // line.
        QTest::qWait(1);
        // Changing a field reloads nothing.
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_List")).size()), loads);
        QString p;
        QVERIFY(w->BuildListParam(p));
        // Fixes the order of the attributes as well as their presence. Verify is "1" because init
        // switched verification on, and sSQL stays empty.
        const QRegularExpression attrs(QStringLiteral("^<param FundID=\"([^\"]*)\" RQ=\"([^\"]*)\" Verify=\"1\" ZQDM=\"([^\"]*)\" ZCLB=\"([0-9])\" WCZT=\"([0-9])\" sSQL=\"\"/>$"));
        QVERIFY2(attrs.match(p).hasMatch(), qPrintable(p));
        QVERIFY(p.contains(QStringLiteral("%1=\"%2\"").arg(attribute, expected)));
        QVERIFY(p != before);
        // An element given keeps its own attributes; ours follow in order.
        QString given = QStringLiteral(R"(<param Extra="x"/>)");
        // The argument is both input and output: an empty string becomes a new element, a given
        // one is extended.
        QVERIFY(w->BuildListParam(given));
        QVERIFY(given.startsWith(QStringLiteral(R"(<param Extra="x" FundID=)")));
        // The query sends it, on the button and on Enter in the code field.
        w->btnQuery->click();
        // The query must send exactly the text BuildListParam gave beforehand, so the earlier
        // checks on p hold for the real request.
        QCOMPARE(m_tap->params(QStringLiteral("ARCLS_List")).constLast(), p);
        QTest::keyClick(w->edtFilter, Qt::Key_Return);
        // One load from the button and one from Enter.
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_List")).size()), loads + 2);
        QCOMPARE(m_boxes->count(), 0);
    }

    // The book selector shows the books whose records the first load brings: it starts with
    // every book the operator may use ticked, and that is what the query sends.
    void initialBooksAgreeWithList()
    {
        auto w = newWindow();
        showWindow(w.get());
        // The demo installation gives the maker two books, 1 and 2, and both are ticked at the
        // start.
        QCOMPARE(w->cbZtbh->BookIds(), (QList<int>{1, 2}));
        QCOMPARE(w->cbZtbh->GetValue(), QString("1,2"));
        const QStringList loads = m_tap->params(QStringLiteral("ARCLS_List"));
        QVERIFY(!loads.isEmpty());
        QVERIFY2(loads.first().startsWith(QStringLiteral(R"(<param FundID="1,2" )")), qPrintable(loads.first()));
        TADODataSet *d = data(w->CurrentFrame());
        QVERIFY(d->RecordCount() > 0);
        TField *book = d->FindField(u"L_ZTBH");
        QVERIFY(book);
        // Walks through the loaded records and checks that each one's book is among the ticked
        // ids, so the selector and the list cannot tell different stories.
        for (d->First(); !d->Eof(); d->Next())
            QVERIFY2(w->cbZtbh->GetValue().split(u',').contains(book->AsString()), qPrintable(book->AsString()));
        // Closed, it names the ticked books.
        const QString shown = w->cbZtbh->shownText();
        for (int i = 0; i < w->cbZtbh->count(); ++i)
            QVERIFY2(shown.contains(w->cbZtbh->itemText(i)), qPrintable(shown));
        QCOMPARE(m_boxes->count(), 0);
    }

    void generate()
    {
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1"));
        w->edtFilter->clear();
        TADODataSet *d = data(w->CurrentFrame());
        const int before = d->RecordCount();
        // Records the wait texts from here on, so it has to exist before the button is clicked.
        RecordingWaitForm waits;
        const int loads = int(m_tap->params(QStringLiteral("ARCLS_List")).size());
        w->BtnSC->click();
        const QStringList sent = m_tap->params(QStringLiteral("ARCLS_create"));
        QCOMPARE(sent.size(), 1);
        // With one book chosen and the code field cleared, the request carries ztbh="1" and an
        // empty ZQDM; the date comes from the window's own date field.
        QCOMPARE(sent.first(), QStringLiteral(R"(<Param ztbh="1" rq="%1" Verify="1" ZCLB="0" ZQDM=""/>)")
                                   .arg(qyDateToStr(w->dtBeginDate->Date())));
        QCOMPARE(waits.texts(), (QStringList{"正在生成资产重分类数据，请稍候...", "生成资产重分类数据完成"}));
        QVERIFY(!waits.isShown());
        QCOMPARE(m_boxes->count(), 0);
        // Success runs the query.
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_List")).size()), loads + 1);
        // Not a fixed increase: how many records generation adds depends on what the database
        // already holds, but none may disappear.
        QVERIFY(d->RecordCount() >= before);

        // A failure with an empty text: no message, the list as it was.
        waits.clear();
        // The tap refuses the operation from now on. The request is still recorded, but the server
        // does not see it and the data stay as they are.
        m_tap->failing = QStringLiteral("ARCLS_create");
        const int count = d->RecordCount();
        w->BtnSC->click();
        QCOMPARE(m_boxes->count(), 0);
        // Still loads + 1: the one reload belongs to the successful run above, and a failed run
        // must not query again.
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_List")).size()), loads + 1);
        QCOMPARE(d->RecordCount(), count);
        // The wait form goes through the same two texts after a failure, the finishing one
        // included, and is hidden again.
        QCOMPARE(waits.texts(), (QStringList{"正在生成资产重分类数据，请稍候...", "生成资产重分类数据完成"}));
        QVERIFY(!waits.isShown());
        // A failure the server explains is shown under the operation's caption.
        m_tap->failing.clear();
        w->cbZtbh->SetValue(QString());
        w->BtnSC->click();
        // Whether generating with no book chosen brings up a message is left open. If one comes,
        // its caption must be that of the operation.
        if (m_boxes->count() > 0)
            QCOMPARE(m_boxes->calls().first().caption, QString("生成资产重分类初始数据"));
    }

    void selectBookMessage()
    {
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1"));
        const int loads = int(m_tap->params(QStringLiteral("ARCLS_List")).size());
        // The book is the last argument. With 9999 before it the selector goes from 1 to 2; the
        // next message, with 1 before it, leaves the selector at 2.
        SendMessage(w.get(), WM_SELECT_BOOK, 9999, 2);
        QCOMPARE(w->cbZtbh->GetValue(), QString("2"));
        SendMessage(w.get(), WM_SELECT_BOOK, 1, 1);
        QCOMPARE(w->cbZtbh->GetValue(), QString("2"));
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_List")).size()), loads);   // not reloaded
    }

    void refreshNavigationTwice()
    {
        auto w = newWindow();
        showWindow(w.get());
        TBaseListFrame *first = w->CurrentFrame();
        for (int round = 0; round < 2; ++round) {
            TBaseListFrame *before = w->CurrentFrame();
            // Each refresh rebuilds the tree and opens a new list on its first node, even though
            // that node was selected before.
            static_cast<IModuleWindow *>(w.get())->RefreshNavigation();
            QCOMPARE(w->tvYwlb->topLevelItemCount(), 1);
            QCOMPARE(w->tvYwlb->currentItem(), w->tvYwlb->topLevelItem(0));
            QCOMPARE(w->tvYwlb->currentItem()->text(0), QString("资产重分类"));
            QCOMPARE(static_cast<TYwlbNode *>(w->tvYwlb->currentItem()), w->FirstLeaf());
            TBaseListFrame *now = w->CurrentFrame();
            QVERIFY(now && now != before);
            QCOMPARE(w->childAt(now->geometry().center()) != nullptr, true);
            QVERIFY(now->isVisible());
            // The tool bar must be tied to the actions of the new list. Buttons left on the old
            // one would act on a list the user can no longer see.
            QCOMPARE(w->BtnOpen->Action(), now->acOpen);
            QCOMPARE(w->btnVerify->Action(), now->acVerify);
        }
        // The earlier lists stay, behind.
        QCOMPARE(int(w->findChildren<TBaseListFrame *>(Qt::FindDirectChildrenOnly).size()), 3);
        QVERIFY(first);
        QVERIFY(!w->Panel1->isVisible());
        // Collapsing and selecting a folder are refused.
        bool allow = true;
        w->tvYwlbCollapsing(w->tvYwlb, w->tvYwlb->topLevelItem(0), allow);
        QVERIFY(!allow);
        TYwlbNode *folder = w->FindOrAddFolder(QStringLiteral("文件夹"), nullptr);
        // Asking for the same folder name again returns the existing node and adds no second one.
        QCOMPARE(w->FindOrAddFolder(QStringLiteral("文件夹"), nullptr), folder);
        QTreeWidgetItem *was = w->tvYwlb->currentItem();
        // Selecting the folder must bounce back to the node that was current before.
        w->tvYwlb->setCurrentItem(folder);
        QCOMPARE(w->tvYwlb->currentItem(), was);
        QCOMPARE(w->AddBusinessNode(QStringLiteral("A|B"), QStringLiteral("x"), 1, nullptr), nullptr);
    }

    // Two windows at once: each starts on the first node of its own tree, also after the
    // other one rebuilds its tree and goes away.
    void windowsKeepTheirOwnStartNode()
    {
        auto a = newWindow();
        showWindow(a.get());
        auto b = newWindow();
        showWindow(b.get());
        const auto top = [](const TFrmARCLS *w) { return static_cast<TYwlbNode *>(w->tvYwlb->topLevelItem(0)); };
        QCOMPARE(a->FirstLeaf(), top(a.get()));
        QCOMPARE(b->FirstLeaf(), top(b.get()));
        static_cast<IModuleWindow *>(b.get())->RefreshNavigation();
        QCOMPARE(a->FirstLeaf(), top(a.get()));
        // Destroying the second window must leave the first one's start node intact, which would
        // fail if the two shared it.
        b.reset();
        QCOMPARE(a->FirstLeaf(), top(a.get()));
        // A node added later, under another folder, does not become the start node; the rebuild
        // below also ends on the first top-level node.
        a->AddBusinessNode(QStringLiteral("更多"), QStringLiteral("第二个"), 2, &SHOW_ARCLS_List);
        QCOMPARE(a->FirstLeaf(), top(a.get()));
        static_cast<IModuleWindow *>(a.get())->RefreshNavigation();
        QCOMPARE(a->tvYwlb->currentItem(), top(a.get()));
    }

    // The gate at the window, on records the test puts behind the list.
    void gateAtTheWindow_data()
    {
        // Status goes into L_CFLZT and state into the field of that name; "mine" decides whether
        // VC_LLR holds the operator who is logged in or the other one. Each row builds one record
        // and asks about one action.
        QTest::addColumn<QString>("login");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("mine");
        QTest::addColumn<QString>("act");
        QTest::addColumn<bool>("allowed");
        // The maker holds 1 and 2 on both books, the checker 4 and 8.
        QTest::newRow("maker edits unverified") << "maker" << 1 << 0 << true << "edit" << true;
        QTest::newRow("maker deletes unverified") << "maker" << 1 << 0 << true << "delete" << true;
        QTest::newRow("maker edits verified") << "maker" << 1 << 1 << false << "edit" << false;
        QTest::newRow("maker generates verified") << "maker" << 1 << 1 << false << "cfl" << true;
        QTest::newRow("maker generates unverified") << "maker" << 1 << 0 << false << "cfl" << false;
        QTest::newRow("maker rolls back done") << "maker" << 2 << 1 << false << "ht" << true;
        QTest::newRow("maker deletes done") << "maker" << 2 << 1 << false << "delete" << false;
        QTest::newRow("maker verifies another's") << "maker" << 1 << 0 << false << "verify" << false;
        QTest::newRow("checker verifies another's") << "checker" << 1 << 0 << false << "verify" << true;
        // The checker holds the verify right and the record is open, yet it is refused because he
        // entered it himself. The row before differs in having the maker's id and is allowed.
        QTest::newRow("checker verifies own change") << "checker" << 1 << 3 << true << "verify" << false;
        QTest::newRow("checker cancels verified") << "checker" << 1 << 1 << false << "undo" << true;
        QTest::newRow("checker cancels unverified") << "checker" << 1 << 0 << false << "undo" << false;
        QTest::newRow("checker edits") << "checker" << 1 << 0 << false << "edit" << false;
        QTest::newRow("checker copies done") << "checker" << 2 << 1 << false << "copy" << true;
        QTest::newRow("unknown word") << "maker" << 1 << 0 << false << "print" << false;
    }
    void gateAtTheWindow()
    {
        QFETCH(QString, login);
        QFETCH(int, status);
        QFETCH(int, state);
        QFETCH(bool, mine);
        QFETCH(QString, act);
        QFETCH(bool, allowed);
        // Replaces the maker whom init logged in, before the window is created, so that the window
        // belongs to the operator of this row.
        const int me = logIn(login);
        auto w = newWindow();
        showWindow(w.get());
        TBaseListFrame *f = w->CurrentFrame();
        const RecordSet::Ptr rs = gateRecords(true);
        // For a row that is not "mine" the other operator's id is entered: the checker's when the
        // maker is logged in, and the other way round.
        rs->appendRow({501, 1, status, state, QString::number(mine ? me : (me == m_maker ? m_checker : m_maker))});
        // Puts the test record behind the list on the client only; the server's data are not
        // touched.
        data(f)->setRecordset(rs);
        select(f, {501});
        QVariant answer;
        w->ActionGate(f, answer, act);
        // A null answer means refused. Otherwise it is a list with the number of permitted records
        // first and their ids after it, {1, 501} here.
        QCOMPARE(!answer.isNull(), allowed);
        if (allowed)
            QCOMPARE(answer.toList(), (QVariantList{1, 501}));
        // Another sender (a list that is not the selected node's) gets nothing.
        QWidget other;
        // For an allowed row, answer still holds the list from the call above, so the null shows
        // that the gate clears it for a foreign sender.
        w->ActionGate(&other, answer, act);
        QVERIFY(answer.isNull());
    }

    void gateSelections()
    {
        auto w = newWindow();
        showWindow(w.get());
        TBaseListFrame *f = w->CurrentFrame();
        const QString maker = QString::number(m_maker);
        // Three selected, the second refused (done).
        RecordSet::Ptr rs = gateRecords(true);
        // Values in the order id, book, L_CFLZT, state, VC_LLR. Record 2 has L_CFLZT 2 and so may
        // not be deleted; 1 and 3 may, although they lie in different books and states.
        rs->appendRow({1, 1, 1, 0, maker});
        rs->appendRow({2, 1, 2, 1, maker});
        rs->appendRow({3, 2, 1, 3, maker});
        data(f)->setRecordset(rs);
        select(f, {1, 2, 3});
        QVariant answer;
        w->ActionGate(f, answer, QStringLiteral("Delete"));
        // Two permitted, then their ids 1 and 3. The list keeps one place per selected record, so
        // the refused one leaves a null at the end. "Delete" with a capital also shows that the
        // case of the action word does not matter.
        QCOMPARE(answer.toList(), (QVariantList{2, 1, 3, QVariant()}));
        // Two selected: edit and view are off although both could be edited; delete is on.
        select(f, {1, 3});
        w->UpdateListActions();
        QVERIFY(!f->acEdit->isEnabled());
        QVERIFY(!f->acOpen->isEnabled());
        QVERIFY(f->acDel->isEnabled());
        // Either adding is off, or the rights on the chosen books include bit 1, the one for
        // adding. The & binds before the ||, so this reads as intended without brackets.
        QVERIFY(f->acAdd->isEnabled() == false || w->cbZtbh->Rights() & 1);
        select(f, {1});
        w->UpdateListActions();
        QVERIFY(f->acEdit->isEnabled());
        QVERIFY(f->acOpen->isEnabled());
        QVERIFY(!f->acVerify->isEnabled());   // the maker has no verify right
        // Nothing selected: nothing to touch.
        select(f, {});
        w->UpdateListActions();
        QVERIFY(!f->acDel->isEnabled());
        // Without "L_ZTBH" the window rights decide, delete included.
        rs = gateRecords(false);
        rs->appendRow({7, 1, 0, maker});
        data(f)->setRecordset(rs);
        select(f, {7});
        int asked = 0;
        // The replaced function grants right 2 only, so delete passes and edit, which needs 1, is
        // refused. The counter proves that the window really asked it.
        w->WindowRights = [&asked] { ++asked; return 2; };
        w->ActionGate(f, answer, QStringLiteral("delete"));
        QCOMPARE(answer.toList(), (QVariantList{1, 7}));
        w->ActionGate(f, answer, QStringLiteral("edit"));
        QVERIFY(answer.isNull());
        QVERIFY(asked > 0);
        // An empty data set: nothing.
        data(f)->setRecordset(gateRecords(true));
        select(f, {});
        // An id stays in the selection although the data set has no rows: a selected id alone must
        // not permit anything.
        f->SelectedIDs()->Add(1);
        w->ActionGate(f, answer, QStringLiteral("delete"));
        QVERIFY(answer.isNull());
        // Verification off: verify and undo are never asked.
        setParam(QStringLiteral("3"));
        auto off = newWindow();
        showWindow(off.get());
        data(off->CurrentFrame())->setRecordset(gateRecords(true));
        off->CurrentFrame()->dsData->DataSet()->Recordset()->appendRow({9, 1, 1, 0, maker});
        select(off->CurrentFrame(), {9});
        // With verification off undo gets no answer, while edit of the same record is still
        // permitted, so the setting blocks the verification actions alone.
        off->ActionGate(off->CurrentFrame(), answer, QStringLiteral("undo"));
        QVERIFY(answer.isNull());
        off->ActionGate(off->CurrentFrame(), answer, QStringLiteral("edit"));
        QCOMPARE(answer.toList(), (QVariantList{1, 9}));
    }

    // The checker ticks a record the maker made, in the list as either transport brings it;
    // the tool bar follows at the idle update, across reloads, a change by the maker, sorting,
    // and unticking and ticking it again.
    void verifyFollowsTicks_data()
    {
        QTest::addColumn<bool>("recordSets");
        QTest::newRow("record sets") << true;
        QTest::newRow("rowset XML") << false;
    }
    void verifyFollowsTicks()
    {
        QFETCH(bool, recordSets);
        // Logs in again in place of init's maker, this time with the form of answers the row asks
        // for.
        logIn(QStringLiteral("checker"), recordSets);
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(w->btnQuery, Qt::LeftButton);
        TBaseListFrame *f = w->CurrentFrame();
        TADODataSet *d = data(f);
        // An unverified, not generated record of the maker's, and a verified one.
        QVariant x, verified;
        // The ids depend on what earlier tests left behind, so they are looked up. Both records
        // need L_CFLZT 1; x must be unverified and entered by the maker, since a checker may not
        // verify his own entry.
        for (d->First(); !d->Eof(); d->Next()) {
            const int state = d->FieldByName(u"state")->AsInteger();
            if (d->FieldByName(u"L_CFLZT")->AsInteger() != 1)
                continue;
            if (state != 1 && x.isNull() && d->FieldByName(u"VC_LLR")->AsString() == QString::number(m_maker))
                x = f->GetCurrentNodeID();
            else if (state == 1 && verified.isNull())
                verified = f->GetCurrentNodeID();
        }
        QVERIFY(!x.isNull() && !verified.isNull());
        const auto verifiable = [&] {
            // The buttons are brought up to date at idle time. Without this call the test would
            // read the state from before the last tick.
            TActionList::ProcessIdle();
            return w->btnVerify->isEnabled();
        };

        tickBox(f, x);
        QCOMPARE(f->SelectedIDs()->items(), QVariantList{x});
        QVERIFY(verifiable());
        tickBox(f, x);
        QVERIFY(!verifiable());
        tickBox(f, x);
        QVERIFY(verifiable());

        // Reloaded by the tool bar: still ticked, still verifiable.
        QTest::mouseClick(w->btnRefresh, Qt::LeftButton);
        QCOMPARE(f->SelectedIDs()->items(), QVariantList{x});
        QVERIFY(verifiable());

        // The maker changes it meanwhile; the reload shows his change, and it stays his.
        QVERIFY(d->Locate(QStringLiteral("L_ID"), x));
        ArclsService::RecordParam change;
        change.itemId = x;
        change.verify = true;
        change.fundId = d->FieldByName(u"L_ZTBH")->AsString();
        change.zqnm = d->FieldByName(u"L_ZQNM")->AsString();
        change.zclb = d->FieldByName(u"L_ZCLB")->AsString();
        change.oldFl = QStringLiteral("7");
        change.newFl = QStringLiteral("6");
        // The maker's edit goes straight to the service, past the checker's open window, which
        // learns of it only by its next reload.
        logIn(QStringLiteral("maker"));
        QVERIFY(ArclsService::ARCLS_Edit(change) >= 0);
        // Logging in with the same recordSets value matters: the following reloads must come in
        // the form this row tests.
        logIn(QStringLiteral("checker"), recordSets);
        QTest::mouseClick(w->btnRefresh, Qt::LeftButton);
        // The reload may have moved the cursor, so x is located again before its fields are read.
        QVERIFY(d->Locate(QStringLiteral("L_ID"), x));
        QVERIFY(d->FieldByName(u"state")->AsInteger() != 1);
        QVERIFY(verifiable());

        // Sorted by a title click and reloaded: the tick follows the record.
        QHeaderView *titles = f->DBGridEh1->horizontalHeader();
        const int zqdm = f->FindColumn(QStringLiteral("ZQDM"), false)->Index();
        // Clicks the middle of the ZQDM title. sectionViewportPosition takes horizontal scrolling
        // into account, which a position in the whole header would not.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {},
                          QPoint(titles->sectionViewportPosition(zqdm) + titles->sectionSize(zqdm) / 2, titles->height() / 2));
        QVERIFY(!d->Sort().isEmpty());
        QTest::mouseClick(w->btnRefresh, Qt::LeftButton);
        QCOMPARE(f->SelectedIDs()->items(), QVariantList{x});
        QVERIFY(verifiable());

        // With a verified record ticked as well: a batch verifies only records in state 0.
        tickBox(f, verified);
        QVERIFY(d->Locate(QStringLiteral("L_ID"), x));
        // The outcome depends on x after the maker's change. In state 0 the batch has one record
        // it can verify and the button is on; in another unverified state it has none and the
        // button is off.
        QCOMPARE(verifiable(), d->FieldByName(u"state")->AsInteger() == 0);
        tickBox(f, verified);
        QVERIFY(verifiable());

        // Verified through the button: the reload keeps the tick, now for cancelling only.
        {
            auto script = scripted([](TFrmFrmARCLS_Edit *dlg) {
                dlg->show();
                dlg->BBtnOK->click();
            });
            // A single ticked record opens the record dialog rather than a batch question, and its
            // OK button carries out the verification.
            QTest::mouseClick(w->btnVerify, Qt::LeftButton);
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);
        QCOMPARE(f->SelectedIDs()->items(), QVariantList{x});
        QVERIFY(!verifiable());
        // Needs no idle update of its own, because verifiable() on the line before has just run
        // one.
        QVERIFY(w->btnUndo->isEnabled());
    }

    // Right of the legend the window counts the records listed and ticked, after every
    // reload (its query, the list's own refresh) and every tick; the legend stays as it was.
    void countFollowsReloadsAndTicks()
    {
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(w->btnQuery, Qt::LeftButton);
        TBaseListFrame *f = w->CurrentFrame();
        TADODataSet *d = data(f);
        const int all = d->RecordCount();
        // More than two records are needed so that two ticks can be told apart from all ticked.
        QVERIFY(all > 2);
        // Builds the expected text, for instance "共 5 条记录，已勾选 1 条" for count(5, 1).
        const auto count = [](int listed, int ticked) {
            return QStringLiteral("共 %1 条记录，已勾选 %2 条").arg(listed).arg(ticked);
        };
        QCOMPARE(w->lblCount->text(), count(all, 0));
        QCOMPARE(w->lblCount->parentWidget(), w->tbHint);
        QVERIFY(w->lblCount->isVisible());
        QVERIFY(w->lblCount->geometry().left() > w->Label12->geometry().right());
        QCOMPARE(w->Label12->text(), QStringLiteral("注意：当前操作员修改的部分不能复核"));

        const QVariant first = f->NodeIdAt(0);
        const QVariant second = f->NodeIdAt(1);
        tickBox(f, first);
        // Waits for the text, because the label may follow a tick only after the event loop has
        // run.
        QTRY_COMPARE(w->lblCount->text(), count(all, 1));
        tickBox(f, second);
        QTRY_COMPARE(w->lblCount->text(), count(all, 2));
        tickBox(f, first);
        QTRY_COMPARE(w->lblCount->text(), count(all, 1));

        // The check-box column's title: a tick clears every tick, the next ticks every record.
        QTableView *frozen = nullptr;
        for (QTableView *v : f->DBGridEh1->findChildren<QTableView *>())
            if (v != f->DBGridEh1 && v->isVisible())
                frozen = v;
        QVERIFY(frozen);
        QHeaderView *titles = frozen->horizontalHeader();
        // The title to click belongs to the frozen view, as the boxes do, so the position is
        // worked out from that view's header.
        const int select = f->FindColumn(QStringLiteral("_Select"), false)->Index();
        const QPoint title(titles->sectionViewportPosition(select) + titles->sectionSize(select) / 2, titles->height() / 2);
        // One record is ticked at this point, so the first click clears the ticks and the count
        // goes to 0; the second takes it to the full number.
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, title);
        QTRY_COMPARE(w->lblCount->text(), count(all, 0));
        QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, title);
        QTRY_COMPARE(w->lblCount->text(), count(all, all));

        // The list's own refresh with a security code typed but not queried: fewer records,
        // the ticks of the others gone.
        QVERIFY(d->Locate(QStringLiteral("L_ID"), second));
        const QString code = d->FieldByName(u"ZQDM")->AsString();
        int sameCode = 0;
        // Counts the records with this code by adding the comparison as 0 or 1. The check below
        // makes sure the filter really removes some, or the refresh would prove nothing.
        for (d->First(); !d->Eof(); d->Next())
            sameCode += d->FieldByName(u"ZQDM")->AsString() == code;
        QVERIFY(sameCode < all);
        w->edtFilter->setText(code);
        QTest::mouseClick(w->btnRefresh, Qt::LeftButton);
        // Each record was ticked before the refresh, so those that remain are still ticked. With 5
        // records of which 2 have the code, the label reads 2 listed and 2 ticked.
        QTRY_COMPARE(w->lblCount->text(), count(sameCode, sameCode));
        // The query clears the ticks.
        QTest::mouseClick(w->btnQuery, Qt::LeftButton);
        QCOMPARE(w->lblCount->text(), count(sameCode, 0));
        QCOMPARE(m_boxes->count(), 0);
    }

    // Neither opened nor created: the list paints in the palette's colours, never black.
    void paletteWithoutSettingsBlock()
    {
        // Taken away before the window is created, so the window starts without the block.
        DetachHostSettings();
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1,2"));
        w->btnQuery->click();
        TColumnEh *column = w->CurrentFrame()->FindColumn(QStringLiteral("ZQJC"), false);
        QVERIFY(column);
        QVERIFY(data(w->CurrentFrame())->RecordCount() > 2);
        TDBGridEh *grid = w->CurrentFrame()->DBGridEh1;
        // Row 0 gets the palette's base colour and row 1 the alternate one. The comparison with
        // black rules out a colour read as plain zero.
        const TColCellParamsEh odd = grid->CellParams(0, column, {});
        const TColCellParamsEh even = grid->CellParams(1, column, {});
        const QPalette pal = QGuiApplication::palette();
        QCOMPARE(odd.Background, pal.color(QPalette::Base));
        QCOMPARE(even.Background, pal.color(QPalette::AlternateBase));
        QVERIFY(odd.Background != QColor(Qt::black));
        // Attached again for the tests that follow, which share this process.
        AttachHostSettings();
        QVERIFY(HostSettingsMapped());
    }

    // A maker adds a record through the window's buttons; a checker verifies it the same way.
    void makerAddsCheckerVerifies()
    {
        const HostColors colors;   // as the host publishes them
        auto w = newWindow();
        w->resize(1300, 573);
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1,2"));
        w->btnQuery->click();
        TBaseListFrame *f = w->CurrentFrame();
        TADODataSet *d = data(f);
        const int before = d->RecordCount();
        QVERIFY(before > 0);
        w->UpdateListActions();
        QVERIFY(w->btnAdd->isEnabled());

        // Add: the first security of book 1 that has no record yet.
        QString bond;
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
                // Book 2 (generation above filled book 1), any market.
                dlg->cbZT->SetValue(QStringLiteral("2"));
                dlg->cbbZclb->SetValue(QStringLiteral("2"));
                // The codes on offer depend on the market, so they are read again after each
                // market is set. The search leaves the market where a code was found, which lets
                // that code be selected below.
                for (const QString &market : dlg->cbSC->Values()) {
                    dlg->cbSC->SetValue(market);
                    for (const QString &code : dlg->cbbZqdm->Values())
                        if (!code.isEmpty() && !d->Locate(QStringLiteral("L_ZTBH;L_ZQNM"), QVariantList{2, code})) {
                            bond = code;
                            break;
                        }
                    if (!bond.isEmpty())
                        break;
                }
                QVERIFY(!bond.isEmpty());
                dlg->cbbZqdm->SetValue(bond);
                dlg->show();
                // Lets the dialog lay itself out and paint before the picture is taken.
                QTest::qWait(1);
                dlg->grab().save(QDir(pictureDir()).filePath(QStringLiteral("edit-dialog.png")));
                dlg->BBtnOK->click();
            });
            QTest::mouseClick(w->btnAdd, Qt::LeftButton);
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);
        QCOMPARE(d->RecordCount(), before + 1);
        // After adding, the list has been reloaded with the cursor on the new record, so the
        // current id is the new one. The field checks below rely on the same position.
        const QVariant added = f->GetCurrentNodeID();
        QCOMPARE(d->FieldByName(u"L_ZQNM")->AsString(), bond);
        QCOMPARE(d->FieldByName(u"state")->AsString(), QString("0"));
        QCOMPARE(d->FieldByName(u"VC_LLR")->AsString(), QString::number(m_maker));
        select(f, {added});
        w->UpdateListActions();
        QVERIFY(!w->btnVerify->isEnabled());   // his own record, and no verify right
        QVERIFY(w->btnEdit->isEnabled());
        w->grab().save(QDir(pictureDir()).filePath(QStringLiteral("module-window.png")));

        // The checker: query, select the record, verify.
        logIn(QStringLiteral("checker"));
        auto cw = newWindow();
        showWindow(cw.get());
        cw->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(cw->btnQuery, Qt::LeftButton);
        TBaseListFrame *cf = cw->CurrentFrame();
        select(cf, {added});
        cw->UpdateListActions();
        QVERIFY(cw->btnVerify->isEnabled());
        QVERIFY(!cw->btnEdit->isEnabled());
        QVERIFY(!cw->btnAdd->isEnabled());
        {
            auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
                // The caption of the OK button shows that the dialog was opened for verifying and
                // not for editing.
                QCOMPARE(dlg->BBtnOK->text(), QString("复核"));
                dlg->show();
                dlg->BBtnOK->click();
            });
            QTest::mouseClick(cw->btnVerify, Qt::LeftButton);
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(m_boxes->count(), 0);
        RecordSet::Ptr item;
        // Reads the record from the server again, so the check does not depend on what the list
        // happens to show.
        QVERIFY(ArclsService::ARCLS_Item(added, true, ArclsService::ItemAction::View, item) >= 0 && item);
        TADODataSet one;
        one.setRecordset(item);
        QCOMPARE(one.FieldByName(u"state")->AsString(), QString("1"));
        QCOMPARE(one.FieldByName(u"VC_FHR")->AsString(), QString::number(m_checker));
        // Verified now: the checker may cancel it, not verify it again.
        QVERIFY(data(cf)->Locate(QStringLiteral("L_ID"), added));
        select(cf, {added});
        cw->UpdateListActions();
        QVERIFY(!cw->btnVerify->isEnabled());
        QVERIFY(cw->btnUndo->isEnabled());
    }

    // A maker adds two records and changes one whose verification the checker cancelled; the
    // checker ticks the three red records: "复核" is on and "取消复核" off, and one press with one
    // confirmation verifies them all, as his, in the database.
    void checkerVerifiesABatch()
    {
        // Returns whether verify and undo are enabled, in that order, after an idle update. {true,
        // false} means the ticked records can be verified but not cancelled.
        const auto ticked = [](TFrmARCLS *w) {
            TActionList::ProcessIdle();
            return std::pair{w->btnVerify->isEnabled(), w->btnUndo->isEnabled()};
        };
        // The checker cancels the verification of a verified record that is not generated.
        logIn(QStringLiteral("checker"));
        auto cw = newWindow();
        showWindow(cw.get());
        cw->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(cw->btnQuery, Qt::LeftButton);
        TBaseListFrame *cf = cw->CurrentFrame();
        QVariant changed;
        // The loop ends as soon as an id is found, but Next() has run by then, so the cursor
        // already stands one row further. Only the stored id may be used afterwards.
        for (data(cf)->First(); !data(cf)->Eof() && changed.isNull(); data(cf)->Next())
            if (data(cf)->FieldByName(u"state")->AsInteger() == 1 && data(cf)->FieldByName(u"L_CFLZT")->AsInteger() == 1)
                changed = cf->GetCurrentNodeID();
        QVERIFY(!changed.isNull());
        tickBox(cf, changed);
        QCOMPARE(ticked(cw.get()), (std::pair{false, true}));
        QTest::mouseClick(cw->btnUndo, Qt::LeftButton);
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().first().text, QString("请确认是否取消复核当前所选的记录？"));
        // Emptied so that the later counts start from 0 again.
        m_boxes->clear();

        // The maker adds two records in book 2 and saves the changed one again.
        logIn(QStringLiteral("maker"));
        auto w = newWindow();
        showWindow(w.get());
        w->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(w->btnQuery, Qt::LeftButton);
        TBaseListFrame *f = w->CurrentFrame();
        TADODataSet *d = data(f);
        QVariantList added;
        // The second round searches the list that already contains the first new record, so it
        // comes to another code and the two ids differ.
        for (int i = 0; i < 2; ++i) {
            auto script = scripted([&](TFrmFrmARCLS_Edit *dlg) {
                dlg->cbZT->SetValue(QStringLiteral("2"));
                dlg->cbbZclb->SetValue(QStringLiteral("2"));
                QString bond;
                for (const QString &market : dlg->cbSC->Values()) {
                    dlg->cbSC->SetValue(market);
                    for (const QString &code : dlg->cbbZqdm->Values())
                        if (!code.isEmpty() && !d->Locate(QStringLiteral("L_ZTBH;L_ZQNM"), QVariantList{2, code})) {
                            bond = code;
                            break;
                        }
                    if (!bond.isEmpty())
                        break;
                }
                QVERIFY(!bond.isEmpty());
                dlg->cbbZqdm->SetValue(bond);
                dlg->show();
                dlg->BBtnOK->click();
            });
            QTest::mouseClick(w->btnAdd, Qt::LeftButton);
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
            added << f->GetCurrentNodeID();
        }
        QVERIFY(added[0] != added[1]);
        select(f, {changed});
        w->UpdateListActions();
        QVERIFY(w->btnEdit->isEnabled());
        // Taken after the maker's log-in, since that started a new tap.
        const int edits = int(m_tap->params(QStringLiteral("ARCLS_Edit")).size());
        {
            auto script = scripted([](TFrmFrmARCLS_Edit *dlg) {
                // Nothing is altered in the dialog; OK still sends the edit, and the maker becomes
                // the one who last entered the record. That is what lets the checker verify it
                // later.
                dlg->show();
                dlg->BBtnOK->click();
            });
            QTest::mouseClick(w->btnEdit, Qt::LeftButton);
            QCOMPARE(script.dialogs(), QStringList{"FrmFrmARCLS_Edit"});
        }
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_Edit")).size()), edits + 1);
        QCOMPARE(m_boxes->count(), 0);

        // The checker ticks the three, all red.
        logIn(QStringLiteral("checker"));
        auto bw = newWindow();
        showWindow(bw.get());
        bw->cbZtbh->SetValue(QStringLiteral("1,2"));
        QTest::mouseClick(bw->btnQuery, Qt::LeftButton);
        TBaseListFrame *bf = bw->CurrentFrame();
        // Mixes the new records with the changed one. The selection keeps the order of ticking,
        // which the comparison after the loop depends on.
        const QVariantList batch{added[0], changed, added[1]};
        for (const QVariant &id : batch) {
            QVERIFY(data(bf)->Locate(QStringLiteral("L_ID"), id));
            QVERIFY(data(bf)->FieldByName(u"state")->AsInteger() != 1);
            QCOMPARE(data(bf)->FieldByName(u"VC_LLR")->AsString(), QString::number(m_maker));
            tickBox(bf, id);
        }
        QCOMPARE(bf->SelectedIDs()->items(), batch);
        QCOMPARE(ticked(bw.get()), (std::pair{true, false}));
        const int checks = int(m_tap->params(QStringLiteral("ARCLS_Check")).size());
        // Prepares the answer to the confirmation, so it must come before the click that brings
        // the question up.
        m_boxes->answer(1);
        QTest::mouseClick(bw->btnVerify, Qt::LeftButton);
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls().first().text, QString("当前选择的记录有3条可复核，请确认是否批量复核通过？"));
        QCOMPARE(m_boxes->calls().first().caption, QString("批量复核"));
        // One question for the whole batch, but one check request for each of the three records.
        QCOMPARE(int(m_tap->params(QStringLiteral("ARCLS_Check")).size()), checks + 3);

        // Looks into the database directly, past the window and the service, to see that each
        // record is verified and carries the checker's id.
        ServerDb db;
        QString error;
        QVERIFY2(db.open(m_database, &error), qPrintable(error));
        for (const QVariant &id : batch) {
            QSqlQuery q = db.exec(QStringLiteral("SELECT l_state, l_fhr FROM t_arcls WHERE l_id = ?"), {id});
            QVERIFY(q.next());
            QCOMPARE(q.value(0).toInt(), 1);
            QCOMPARE(q.value(1).toInt(), m_checker);
        }
        // Reloaded, still ticked: verified now, so only cancelling is offered.
        QCOMPARE(bf->SelectedIDs()->items(), batch);
        // The reverse of the state before the press: verify is off and undo on for the same three
        // ticks.
        QCOMPARE(ticked(bw.get()), (std::pair{false, true}));
    }
};

QTEST_MAIN(TestModuleWindow)
#include "tst_modulewindow.moc"
