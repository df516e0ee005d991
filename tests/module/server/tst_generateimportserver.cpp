// Generation, roll-back and the price import from the record list over the real server: the
// in-process transport on a temporary SQLite database with the demo data and more bonds, on a
// fixed business date. 250 verified records are generated in three calls and one is rolled
// back; a quotation workbook is imported and its prices read back from the database; a
// workbook the server refuses for one security stores nothing of its upload, and the refusal
// names the file's line; a workbook and a table with values the server would refuse among good
// lines list them as their errors and store the good lines.
#include "AppServerEngine.h"
#include "EmbeddedTransport.h"
#include "ModalScript.h"
#include "TOpenDialog.h"
#include "RecordingWaitForm.h"
#include "ScriptedMsgBox.h"
#include "ServerAdmin.h"
#include "ServerDb.h"
#include "ServerSettings.h"
#include "TADODataSet.h"
#include "TField.h"
#include "TqyfDateTimePicker.h"
#include "qyARCLS.h"
#include "qyARCLS_List.h"
#include "qyARCLS_Service.h"
#include "qyIni.h"
#include "sccflrqSet.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString Password = QStringLiteral("demo-password");
const QDate Business(2024, 6, 28);
const QString ListParam = QStringLiteral(R"(<param FundID="1,2" RQ="2024-06-28" Verify="1" ZQDM="" ZCLB="0" WCZT="0" sSQL=""/>)");

bool hostParam(void *, QString *param)
{
    *param = ListParam;
    return true;
}

// Forwards to the server and notes the operations called.
class CountingTransport : public IServiceTransport
{
public:
    explicit CountingTransport(std::unique_ptr<IServiceTransport> inner) : m_inner(std::move(inner)) {}
    ServiceReply call(const ServiceRequest &request) override
    {
        operations << request.operation;
        return m_inner->call(request);
    }
    QStringList operations;

private:
    std::unique_ptr<IServiceTransport> m_inner;
};

// Record id -> reclassification status, as the server lists them.
QMap<int, int> statuses()
{
    RecordSet::Ptr rs;
    QMap<int, int> out;
    if (ArclsService::ARCLS_List(ListParam, rs) < 0 || !rs)
        return out;
    TADODataSet ds;
    ds.setRecordset(rs);
    for (ds.First(); !ds.Eof(); ds.Next())
        out.insert(ds.FieldByName(u"L_ID")->AsInteger(), ds.FieldByName(u"L_CFLZT")->AsInteger());
    return out;
}

QString data(const char *name)
{
    return QFINDTESTDATA(QStringLiteral("../data/") + QLatin1String(name));
}

} // namespace

class TestGenerateImportServer : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_database;
    CountingTransport *m_calls = nullptr;
    std::unique_ptr<ScriptedMsgBox> m_boxes;

    void logIn(const QString &login)
    {
        QString error;
        auto t = EmbeddedTransport::connect(m_database, login, Password, &error);
        QVERIFY2(t, qPrintable(error));
        auto counting = std::make_unique<CountingTransport>(std::move(t));
        m_calls = counting.get();
        setServiceTransport(std::move(counting));
    }

    // The stored closing and average price of a security in a book on the business date.
    QStringList price(const QString &code, int book) { return priceOn(Business, code, book); }
    QStringList priceOn(const QDate &date, const QString &code, int book)
    {
        ServerDb db;
        QString error;
        if (!db.open(m_database, &error))
            return {error};
        QSqlQuery q = db.exec(QStringLiteral("SELECT d_spj, d_pjj, l_hqjsfs FROM t_price WHERE d_hqrq = ? AND vc_zqdm = ? AND l_ztbh = ?"),
                              {ServerDb::fromDate(date), code, book});
        if (!q.next())
            return {};
        return {ServerDb::toDecimal(q.value(0)).toShortString(), ServerDb::toDecimal(q.value(1)).toShortString(), q.value(2).toString()};
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        setIniFilename(m_dir.filePath(QStringLiteral("qyhost.ini")));
        m_database = m_dir.filePath(QStringLiteral("demo.db"));
        ServerDb db;
        QString error;
        QVERIFY2(db.open(m_database, &error), qPrintable(error));
        createDemoData(db, Password, Business);
        ServerAdmin admin(db);
        admin.setSetting(Setting::BusinessDate, Business.toString(Qt::ISODate));
        // Enough bonds in both books for more than 250 records.
        for (int i = 1; i <= 80; ++i) {
            const QString code = QStringLiteral("1359%02d").arg(i);
            admin.addSecurity(6000 + i, code, QString(), QStringLiteral("测试债%1").arg(i), QStringLiteral("2"), 1);
            for (int book : {1, 2}) {
                admin.addHolding(book, QStringLiteral("2"), 6000 + i, Decimal::fromInt(100000), Decimal(1000000000, 2),
                                 Decimal(0, 2), Decimal(100000, 2));
                admin.addPrice(Business, code, book, Decimal(1002500, 4), Decimal(1002600, 4), Decimal(0, 4),
                               QStringLiteral("上海"), QStringLiteral("债券"));
            }
        }
    }
    void init() { m_boxes = std::make_unique<ScriptedMsgBox>(); }
    void cleanup()
    {
        m_boxes.reset();
        m_calls = nullptr;
        setServiceTransport(nullptr);
        setFileDialogFunc(nullptr);
    }

    void generateAndRollBack()
    {
        logIn(QStringLiteral("maker"));
        QVERIFY(ArclsService::ARCLS_create(QStringLiteral("1,2"), QStringLiteral("2024-06-28"), true, QStringLiteral("2"),
                                           QString())
                >= 0);
        QList<int> ids = statuses().keys();
        QVERIFY2(ids.size() >= 250, qPrintable(QString::number(ids.size())));
        ids = ids.mid(0, 250);
        logIn(QStringLiteral("checker"));
        QVariantList allowed;
        for (int id : ids)
            allowed << id;
        QCOMPARE(ArclsService::ARCLS_Check(allowed).succeeded, 250);

        logIn(QStringLiteral("maker"));
        QWidget host;
        auto *list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(&host, 0, &hostParam, nullptr));
        QVERIFY(list);
        list->SetVerifyEnabled(true);
        QVariantList answer{250};
        answer += allowed;
        list->MultiSelectAction = [&answer](QObject *, QVariant &selects, const QString &) { selects = answer; };
        QDateTime opened;
        ModalScript confirm([&](QDialog *d) {
            auto *dialog = qobject_cast<TLrjsrSetForm *>(d);
            opened = dialog ? dialog->dtpLRJSR->DateTime() : QDateTime();
            return 1;
        });
        RecordingWaitForm wait;
        m_calls->operations.clear();
        list->actcfl->Execute();
        QCOMPARE(opened, QDateTime(Business, QTime(0, 0)));
        QCOMPARE(m_boxes->count(), 0);
        QCOMPARE(m_calls->operations, (QStringList{"CreateData_ARCLS", "CreateData_ARCLS", "CreateData_ARCLS", "ARCLS_List"}));
        QCOMPARE(wait.texts().last(), QString("资产重分类成功！"));
        QCOMPARE(wait.progress(), (QStringList{"0/250", "100/250", "200/250", "250/250"}));
        QMap<int, int> s = statuses();
        for (int id : ids)
            QCOMPARE(s.value(id), 2);
        QCOMPARE(list->ADODataSet1->RecordCount(), s.size());   // reloaded

        // Roll back one: that record alone is not done any more.
        answer = {1, ids[17]};
        m_calls->operations.clear();
        list->actht->Execute();
        QCOMPARE(m_calls->operations, (QStringList{"UndoData_ARCLS", "ARCLS_List"}));
        QCOMPARE(m_boxes->count(), 0);
        s = statuses();
        int done = 0;
        for (int id : ids)
            done += s.value(id) == 2;
        QCOMPARE(done, 249);
        QCOMPARE(s.value(ids[17]), 1);

        // Generating it again on a later date than the business date is refused and shown.
        answer = {1, ids[17]};
        ModalScript later([&](QDialog *d) {
            qobject_cast<TLrjsrSetForm *>(d)->dtpLRJSR->SetDateTime(QDateTime(Business.addDays(3), QTime(0, 0)));
            return 1;
        });
        list->actcfl->Execute();
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls()[0].caption, QString("提示"));
        QVERIFY(!m_boxes->calls()[0].text.isEmpty());
        QCOMPARE(statuses().value(ids[17]), 1);
    }

    void importPrices()
    {
        logIn(QStringLiteral("maker"));
        QWidget host;
        auto *list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(&host, 0, &hostParam, nullptr));
        QVERIFY(list);
        list->SetVerifyEnabled(true);
        setFileDialogFunc([](const FileDialogRequest &) { return QStringList{data("server_prices_xlwt.xls")}; });
        const QStringList before = price(QStringLiteral("019547"), 1);
        QCOMPARE(before.size(), 3);
        m_boxes->answer(MsgBoxAnswer::Yes);   // the demo holds other prices of that day: overwrite
        list->actImport->Execute();
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls()[0].text, QString("导入的数据中有3条记录已经存在,但行情不一致\r\n是否需要覆盖原有记录？"));
        QCOMPARE(price(QStringLiteral("019547"), 1), (QStringList{"101.5", "101.55", "0"}));
        QCOMPARE(price(QStringLiteral("101516"), 2), (QStringList{"99.875", "99.875", "0"}));
        QCOMPARE(price(QStringLiteral("200205"), 1), (QStringList{"100.125", "100.125", "0"}));

        // The same file again: nothing differs, all identical, skipped and said so.
        m_boxes->clear();
        list->actImport->Execute();
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls()[0].text, QString("导入成功！导入的数据中存在完全一致的记录,已跳过"));

        // A bond held at market value but priced as a bond: the server refuses the upload, and
        // the other line's price of that upload is not stored either.
        {
            ServerDb db;
            QString error;
            QVERIFY2(db.open(m_database, &error), qPrintable(error));
            ServerAdmin admin(db);
            admin.addSecurity(7001, QStringLiteral("MV0001"), QString(), QStringLiteral("市值债"), QStringLiteral("2"), 1);
            admin.addHolding(1, QStringLiteral("2"), 7001, Decimal::fromInt(1), Decimal(500000000, 2), Decimal(0, 2),
                             Decimal(0, 2), QStringLiteral("7"), true);
        }
        const QStringList kept = price(QStringLiteral("019640"), 1);
        QCOMPARE(kept.size(), 3);
        setFileDialogFunc([](const FileDialogRequest &) { return QStringList{data("server_mismatch_xlwt.xls")}; });
        m_boxes->clear();
        m_boxes->answer(MsgBoxAnswer::Yes);
        list->actImport->Execute();
        QCOMPARE(m_boxes->count(), 2);
        QCOMPARE(m_boxes->calls()[1].caption, QString("导入行情数据"));
        QVERIFY(m_boxes->calls()[1].text.contains(QStringLiteral("MV0001")));
        QCOMPARE(price(QStringLiteral("019640"), 1), kept);
        QCOMPARE(price(QStringLiteral("MV0001"), 1), QStringList());
    }

    void importGoesOnPastRefusedValues()
    {
        // Values the server refuses are the files' errors; the good lines of both files are
        // stored, the second file is read after the first.
        logIn(QStringLiteral("maker"));
        QWidget host;
        auto *list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(&host, 0, &hostParam, nullptr));
        QVERIFY(list);
        list->SetVerifyEnabled(true);
        setFileDialogFunc([](const FileDialogRequest &) {
            return QStringList{data("server_badlines_xlwt.xls"), data("server_badlines_xbase.dbf")};
        });
        m_calls->operations.clear();
        list->actPLImport->Execute();
        QStringList texts;
        for (const MsgBoxCall &c : m_boxes->calls())
            texts << c.text;
        QCOMPARE(texts, (QStringList{
            "server_badlines_xlwt.xls :\r导入的数据中第3行均价不是正确的数字格式\r导入的数据中第4行行情日期不是正确的日期格式"
            "\r导入的数据中第5行收盘价不能为负数\r导入的数据中第6行均价不是正确的数字格式\r共4条错误数据，是否忽略他们继续导入？",
            "文件中以下行的收盘价不是正确的数字格式，请核对文件！\r第2行    ",
            "server_badlines_xbase.dbf :\r导入的数据中第3行结算价不是正确的数字格式\r共1条错误数据，是否忽略他们继续导入？",
            "文件中以下行的收盘价不是正确的数字格式，请核对文件！\r第2行    "}));
        QCOMPARE(m_calls->operations.count(QStringLiteral("ARCLS_HandworkValuate_Import")), 2);
        QCOMPARE(m_calls->operations.count(QStringLiteral("ARCLS_HandworkValuate_CheckDiff")), 4);
        const QDate excelDay(2024, 6, 21), dbfDay(2024, 6, 20);
        QCOMPARE(priceOn(excelDay, QStringLiteral("019547"), 1), (QStringList{"101.5", "101.5", "0"}));
        QCOMPARE(priceOn(excelDay, QStringLiteral("019640"), 2), (QStringList{"99.5", "99.5", "0"}));
        QCOMPARE(priceOn(excelDay, QStringLiteral("101516"), 2), QStringList());
        QCOMPARE(priceOn(excelDay, QStringLiteral("200205"), 1), QStringList());
        QCOMPARE(priceOn(excelDay, QStringLiteral("200205"), 2), QStringList());
        QCOMPARE(priceOn(excelDay, QStringLiteral("019640"), 1), QStringList());
        QCOMPARE(priceOn(dbfDay, QStringLiteral("019547"), 1), (QStringList{"101.5", "101.5", "0"}));
        QCOMPARE(priceOn(dbfDay, QStringLiteral("101516"), 2), (QStringList{"99.875", "99.875", "0"}));
        QCOMPARE(priceOn(dbfDay, QStringLiteral("019640"), 1), QStringList());
    }

    void uploadRefusalNamesTheFileLine()
    {
        // The server refuses the upload for its second item, which stands on the file's third
        // line (the first line's closing price is not a number and forms no item).
        {
            ServerDb db;
            QString error;
            QVERIFY2(db.open(m_database, &error), qPrintable(error));
            ServerAdmin admin(db);
            admin.addSecurity(7002, QStringLiteral("MV0002"), QString(), QStringLiteral("市值债二"), QStringLiteral("2"), 1);
            admin.addHolding(1, QStringLiteral("2"), 7002, Decimal::fromInt(1), Decimal(300000000, 2), Decimal(0, 2),
                             Decimal(0, 2), QStringLiteral("7"), true);
        }
        logIn(QStringLiteral("maker"));
        QWidget host;
        auto *list = qobject_cast<TFramFrmARCLS_List *>(SHOW_ARCLS_List(&host, 0, &hostParam, nullptr));
        QVERIFY(list);
        setFileDialogFunc([](const FileDialogRequest &) { return QStringList{data("server_mismatchline_xlwt.xls")}; });
        list->actImport->Execute();
        QCOMPARE(m_boxes->count(), 1);
        QCOMPARE(m_boxes->calls()[0].text, QString("第3条行情数据错误：账套1的证券MV0002按市值估值，与行情数据的估值方式不符"));
        QCOMPARE(m_boxes->calls()[0].caption, QString("导入行情数据"));
        QCOMPARE(priceOn(QDate(2024, 6, 19), QStringLiteral("019640"), 1), QStringList());
    }
};

QTEST_MAIN(TestGenerateImportServer)
#include "tst_generateimportserver.moc"
