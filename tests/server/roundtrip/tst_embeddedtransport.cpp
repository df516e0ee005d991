// The module's way in: BussinessMethod over the in-process transport to the real engine, the
// answers read back with XmlToRecordSet under the field names the module uses.
#include "ServerTestDb.h"
#include "BussinessMethod.h"
#include "EmbeddedTransport.h"
#include "ServiceTransport.h"

// Sends operations through BussinessMethod to the engine and checks the result code, the error
// text and the rows read back. logIn connects as one operator and installs that transport for the
// calls that follow; init prepares the database for each test and cleanup removes the transport,
// so a test must log in before its first call. The last test instead holds two transports of its
// own and calls them directly, to compare the two forms an answer can take.
class tst_EmbeddedTransport : public QObject
{
    Q_OBJECT
    ServerTestDb fx;

    // The password is "pw-" plus the login name. A second call in the same test replaces the
    // transport, which is how a test changes operator halfway. With recordSets false the answers
    // come as XML bytes, with true as the record set itself. A failed connect is reported and
    // leaves this helper before the swap.
    void logIn(const QString &login, bool recordSets = false)
    {
        QString error;
        auto t = EmbeddedTransport::connect(fx.spec(), login, QStringLiteral("pw-") + login, &error, recordSets);
        QVERIFY2(t, qPrintable(error));
        setServiceTransport(std::move(t));
    }

    // Returns null both for a refused call, whose result is negative, and for one that succeeded
    // without data; pass result to tell them apart. The error text is dropped, so a test that
    // checks it calls BussinessMethod itself.
    RecordSet::Ptr wide(const QString &op, const QString &param, int *result = nullptr)
    {
        QVariant data;
        QString error;
        const int r = BussinessMethod(op, param, data, error);
        if (result)
            *result = r;
        RecordSet::Ptr rs;
        if (r >= 0 && !data.isNull())
            DataToRecordSet(data, rs);
        return rs;
    }

private slots:
    // QtTest runs each test once for every row of this global table, so the whole class repeats
    // for each backend added.
    void initTestCase_data() { ServerTestDb::addBackends(); }
    void init()
    {
        SERVER_INIT(fx);
        fx.finish();   // the transport opens the database itself
    }
    void cleanup() { setServiceTransport(nullptr); }

    void wrongPasswordGivesNoTransport()
    {
        QString error;
        QVERIFY(!EmbeddedTransport::connect(fx.spec(), QStringLiteral("maker"), QStringLiteral("nope"), &error));
        QCOMPARE(error, QStringLiteral("用户名或密码错误"));
        // Same text as for the known login above, so the answer does not show whether the name or
        // the password was wrong.
        QVERIFY(!EmbeddedTransport::connect(fx.spec(), QStringLiteral("ghost"), QStringLiteral("nope"), &error));
        QCOMPARE(error, QStringLiteral("用户名或密码错误"));
    }

    void recordLifeCycle()
    {
        logIn(QStringLiteral("maker"));
        // 8-bit call, GBK text, as the module window sends it.
        QVariant data;
        QByteArray error8;
        int r = BussinessMethod(QByteArray("ARCLS_create"),
                                toGbk(QStringLiteral("<Param ztbh=\"12\" rq=\"2024-06-30\" Verify=\"1\" ZCLB=\"2\" ZQDM=\"\"/>")),
                                data, error8);
        // The positive result agrees with the list fetched next, which has two live rows.
        QCOMPARE(r, 2);

        int result = 0;
        RecordSet::Ptr list = wide(QStringLiteral("ARCLS_List"),
                                   QStringLiteral("<param FundID=\"12\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>"),
                                   &result);
        QVERIFY(list);
        QCOMPARE(list->liveCount(), 2);
        QCOMPARE(cell(list, 0, "l_ztbh").toInt(), 12);   // field names match without regard to case
        QCOMPARE(cell(list, 0, "ZQDM").toString(), QStringLiteral("019547"));
        QCOMPARE(cell(list, 0, "ZQJC").toString(), QStringLiteral("16国债19"));
        QCOMPARE(cell(list, 0, "SCLB").toInt(), 1);
        QCOMPARE(cell(list, 0, "L_CFLZT").toInt(), 1);
        QCOMPARE(cell(list, 0, "state").toInt(), 0);
        QCOMPARE(cell(list, 0, "VC_LLR").toString(), QStringLiteral("1"));
        // Only this first record goes on through check, data creation and undo; the other one
        // stays as it was created.
        const int id = cell(list, 0, "L_ID").toInt();

        // The maker cannot verify his own record; the refusal text arrives intact in GBK.
        r = BussinessMethod(QByteArray("ARCLS_Check"), toGbk(QStringLiteral("<Params ItemID=\"%1\"/>").arg(id)), data, error8);
        QVERIFY(r < 0);
        QCOMPARE(fromGbk(error8), QStringLiteral("没有账套12的复核权限"));

        // The same request for the same record now succeeds, because it goes out under another
        // operator's transport.
        logIn(QStringLiteral("checker"));
        QString error;
        QCOMPARE(BussinessMethod(QStringLiteral("ARCLS_Check"), QStringLiteral("<Params ItemID=\"%1\"/>").arg(id), data, error), 1);
        const RecordSet::Ptr item = wide(QStringLiteral("ARCLS_Item"), QStringLiteral("<Params ItemID=\"%1\" Verify=\"1\" Action=\"View\"/>").arg(id));
        QVERIFY(item);
        // Only the presence of each field is tested, not its value. l_ztbh and L_ZTBH are both
        // listed, so both spellings must be found.
        for (const char *f : {"L_ZCLB", "l_ztbh", "l_sclb", "L_ZQNM", "L_ZTBH", "VC_OLD_FL", "VC_NEW_FL", "ZQJC", "D_DATE"})
            QVERIFY2(item->fieldIndex(QString::fromLatin1(f)) >= 0, f);
        // The check left the checking operator's id in the record, compared here as text.
        QCOMPARE(cell(item, 0, "VC_FHR").toString(), QString::number(ServerTestDb::Checker));

        logIn(QStringLiteral("maker"));
        r = BussinessMethod(QByteArray("CreateData_ARCLS"), QByteArray("<param   idstr=\"") + QByteArray::number(id) + "\" sdate=\"45473\"/>",
                            data, error8);
        // Compared before the result, so that a failure prints the server's message and not just a
        // number.
        QCOMPARE(fromGbk(error8), QString());
        QCOMPARE(r, 1);
        // The earlier list call with WCZT 2 in place of 0: it now returns one of the two records,
        // after data was created for one id.
        list = wide(QStringLiteral("ARCLS_List"),
                    QStringLiteral("<param FundID=\"12\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"2\" sSQL=\"\"/>"));
        QVERIFY(list);
        QCOMPARE(list->liveCount(), 1);
        QCOMPARE(cell(list, 0, "D_DATE").toDate(), QDate(2024, 6, 30));
        r = BussinessMethod(QByteArray("UndoData_ARCLS"), QByteArray("<param   idstr=\"") + QByteArray::number(id) + "\" />", data, error8);
        QCOMPARE(r, 1);
    }

    void referenceAnswers()
    {
        logIn(QStringLiteral("viewer"));
        QVariant data;
        QByteArray error8;
        QVERIFY(BussinessMethod(QByteArray("Get_Account_SysParam"),
                                QByteArray("<Param FundID=\"0\" Param=\"FHSZ_ARCLSSZ\" Default=\"3\" Desc=\"\"/>"), data, error8) >= 0);
        RecordSet::Ptr rs;
        QCOMPARE(DataToRecordSet(data, rs), 1);
        // The request offered 3 as its default, so getting 1 shows that the answer is not that
        // fallback.
        QCOMPARE(rs->value(0, 0).toString(), QStringLiteral("1"));
        QVERIFY(BussinessMethod(QByteArray("Stock_List"), QByteArray("<param ZQLB=\"2\" SCLB=\"3\"/>"), data, error8) >= 0);
        QCOMPARE(DataToRecordSet(data, rs), 1);
        QCOMPARE(rs->liveCount(), 1);
        QCOMPARE(cell(rs, 0, "vc_scbm").toString(), QStringLiteral("银行间"));
        QCOMPARE(cell(rs, 0, "l_zqnm").toInt(), 3001);
        const RecordSet::Ptr books = wide(QStringLiteral("SYS_BookList"), QStringLiteral("<Param BookType=\"用户账套\" EntryID=\"0\"/>"));
        QVERIFY(books);
        QCOMPARE(books->liveCount(), 2);
        // The second book is listed although the operator's rights on it are 0.
        QCOMPARE(cell(books, 1, "L_RIGHTS").toInt(), 0);
    }

    void interfaceForm()
    {
        // Asks for record sets in place of XML; DataToRecordSet below reads them with the same
        // call the XML tests use.
        logIn(QStringLiteral("viewer"), true);
        QVariant data;
        QString error;
        QCOMPARE(BussinessMethod(QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"11\" SCLB=\"0\"/>"), data, error), 1);
        QVERIFY(isRecordSetData(data));
        RecordSet::Ptr rs;
        QCOMPARE(DataToRecordSet(data, rs), 1);
        QCOMPARE(cell(rs, 0, "vc_zqdm").toString(), QStringLiteral("WM001"));
        // A failure carries no data in either form.
        QVERIFY(BussinessMethod(QStringLiteral("ARCLS_Nothing"), QStringLiteral("<p/>"), data, error) < 0);
        QCOMPARE(error, QStringLiteral("未知的服务操作：ARCLS_Nothing"));
        // data still held the Stock_List answer from the first call, so a null here shows that the
        // failed call cleared it.
        QVERIFY(data.isNull());
    }

    // The default hands the record set itself; the XML form (a network transport's) reads
    // back to the same fields and values.
    void defaultFormMatchesXml()
    {
        QString error;
        auto direct = EmbeddedTransport::connect(fx.spec(), QStringLiteral("maker"), QStringLiteral("pw-maker"), &error);
        QVERIFY2(direct, qPrintable(error));
        // Only the last argument differs: direct leaves it to its default, this one passes false.
        // Login and database are the same, so both should see the same rows.
        auto xml = EmbeddedTransport::connect(fx.spec(), QStringLiteral("maker"), QStringLiteral("pw-maker"), &error, false);
        QVERIFY2(xml, qPrintable(error));
        // Creates records first, as an empty ARCLS_List would make the comparison below prove
        // nothing. They are made through direct alone, and xml has to find them in the shared
        // database.
        QVERIFY(direct->call({QStringLiteral("ARCLS_create"),
                              QStringLiteral("<Param ztbh=\"12\" rq=\"2024-06-30\" Verify=\"1\" ZCLB=\"0\" ZQDM=\"\"/>")}).result > 0);
        const QList<ServiceRequest> calls = {
            {QStringLiteral("ARCLS_List"),
             QStringLiteral("<param FundID=\"12,21\" RQ=\"2024-06-30\" Verify=\"1\" ZQDM=\"\" ZCLB=\"0\" WCZT=\"0\" sSQL=\"\"/>")},
            {QStringLiteral("Stock_List"), QStringLiteral("<param ZQLB=\"0\" SCLB=\"0\"/>")},
        };
        for (const ServiceRequest &c : calls) {
            // Each request is sent twice, one transport after the other, so this list suits only
            // operations that leave the listed data unchanged.
            const ServiceReply a = direct->call(c), b = xml->call(c);
            QVERIFY2(isRecordSetData(a.data), qPrintable(c.operation));
            // Makes sure that this side really is the XML form; otherwise the loop would compare
            // two record sets of the same kind.
            QCOMPARE(b.data.typeId(), int(QMetaType::QByteArray));
            QCOMPARE(a.result, b.result);
            RecordSet::Ptr ra, rb;
            QCOMPARE(DataToRecordSet(a.data, ra), 1);
            QCOMPARE(DataToRecordSet(b.data, rb), 1);
            QVERIFY(ra->liveCount() > 0);
            QCOMPARE(ra->fields().size(), rb->fields().size());
            // The sizes are compared before the loops, which use the indexes of ra to read rb. The
            // row loop runs to rowCapacity rather than liveCount, so it takes in every row slot.
            QCOMPARE(ra->rowCapacity(), rb->rowCapacity());
            // Fields are matched by position, so a different column order fails as well as a
            // different name or type.
            for (int f = 0; f < int(ra->fields().size()); ++f) {
                QCOMPARE(ra->fields().at(f).name, rb->fields().at(f).name);
                QCOMPARE(ra->fields().at(f).type, rb->fields().at(f).type);
                for (int row = 0; row < ra->rowCapacity(); ++row)
                    QCOMPARE(ra->value(row, f), rb->value(row, f));
            }
        }
    }
};

QTEST_GUILESS_MAIN(tst_EmbeddedTransport)
#include "tst_embeddedtransport.moc"
