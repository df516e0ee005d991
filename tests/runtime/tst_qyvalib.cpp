/*
 * Tests a set of helpers: looking up functions in shared libraries, the current user and
 * application handle, the grant of a window, cutting a double to an int, reading a list by index,
 * and finding records by key. The grant tests install a RecordingTransport, queue its replies and
 * then inspect the calls it received. Transport, user and handle are shared by the whole process,
 * so cleanup() resets them after each test. The record tests start from the three rows of
 * stocks().
 */
#include "qyvaLib.h"
#include "RecordingTransport.h"
#include "RowsetXml.h"
#include "TpsADOData.h"
#include <QDir>
#include <QWidget>
#include <QtTest>
#include <climits>
#include <dlfcn.h>
#include <stdexcept>
#include <unistd.h>

class TestQyvaLib : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void libProcAddress();
    void userAndHandle();
    void formGrant_data();
    void formGrant();
    void formGrantFailureIsZero();
    void trunc_data();
    void trunc();
    void varValue();
    void adoDataLocate();
    void adoDataCompositeKey();
    void adoDataErrors();
};

// Runs after each data row too. A handle of 0 means unset, which brings back the process id.
void TestQyvaLib::cleanup()
{
    RecordingTransport::uninstall();
    setApplicationHandle(0);
    setCurrentUserID(0);
}

void TestQyvaLib::libProcAddress()
{
    // A suite library beside the program, found by its bare file name, through a C++ symbol.
    Dl_info info{};
    // dladdr() yields the symbol name as the library exports it, so the test need not spell out a
    // mangled C++ name, which depends on the compiler.
    QVERIFY(dladdr(reinterpret_cast<void *>(&writeRowsetXml), &info));
    QVERIFY(info.dli_sname);
    const QString symbol = QString::fromLatin1(info.dli_sname);
    QCOMPARE(GetLibProcAddress(QStringLiteral("libqyData.so"), symbol), reinterpret_cast<void *>(&writeRowsetXml));
    // By full path.
    const QString full = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libqyData.so"));
    QCOMPARE(GetLibProcAddress(full, symbol), reinterpret_cast<void *>(&writeRowsetXml));
    // A system library through the loader's path.
    QVERIFY(GetLibProcAddress(QStringLiteral("libm.so.6"), QStringLiteral("cos")) != nullptr);
    // Missing pieces. A library that does not load is logged, once per name.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("libqyNoSuchLibrary\\.so.*No such file")));
    QCOMPARE(GetLibProcAddress(QStringLiteral("libqyNoSuchLibrary.so"), QStringLiteral("ReadExcelFile")), nullptr);
    // From here a second warning fails the test. The next lookup asks for a different function,
    // which shows that the failure is remembered by library name alone.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("libqyNoSuchLibrary")));
    QCOMPARE(GetLibProcAddress(QStringLiteral("libqyNoSuchLibrary.so"), QStringLiteral("GetDatabaseDate")), nullptr);
    QCOMPARE(GetLibProcAddress(QStringLiteral("libqyData.so"), QStringLiteral("NoSuchFunction")), nullptr);
    // "cos" does exist in a loaded library, but an empty library name must not find it.
    QCOMPARE(GetLibProcAddress(QString(), QStringLiteral("cos")), nullptr);
}

void TestQyvaLib::userAndHandle()
{
    QCOMPARE(CurrentUserID(), 0);
    setCurrentUserID(17);
    QCOMPARE(CurrentUserID(), 17);
    // No handle has been set yet, so the process id is returned.
    QCOMPARE(ApplicationHandle(), qint64(getpid()));
    setApplicationHandle(4242);
    QCOMPARE(ApplicationHandle(), qint64(4242));
    setApplicationHandle(0);
    QCOMPARE(ApplicationHandle(), qint64(getpid()));
}

void TestQyvaLib::formGrant_data()
{
    QTest::addColumn<QString>("windowName");
    QTest::addColumn<QString>("parameter");
    // A leading "Frm" is dropped from the window name: FrmARCLS is asked for as ARCLS. A name
    // without it is sent whole, with XML characters escaped.
    QTest::newRow("module window") << "FrmARCLS" << "<Param Form=\"ARCLS\"/>";
    QTest::newRow("other name") << "PriceWindow" << "<Param Form=\"PriceWindow\"/>";
    QTest::newRow("needs escaping") << "A&B" << "<Param Form=\"A&amp;B\"/>";
}

void TestQyvaLib::formGrant()
{
    QFETCH(QString, windowName);
    QFETCH(QString, parameter);
    RecordingTransport *t = RecordingTransport::install();
    t->enqueue(15);
    QWidget window;
    window.setObjectName(windowName);
    // The child has no name of its own. The name sent is that of the window containing it.
    QWidget *child = new QWidget(&window);
    QCOMPARE(GetFormGrantFunc(child), 15);
    QCOMPARE(t->calls().size(), 1);
    QCOMPARE(t->calls().at(0).operation, QStringLiteral("SYS_FormGrant"));
    QCOMPARE(t->calls().at(0).parameter, parameter);
    QCOMPARE(t->calls().at(0).eightBit, false);
}

void TestQyvaLib::formGrantFailureIsZero()
{
    // Must come before install(), as it checks the answer without a transport.
    QCOMPARE(GetFormGrantFunc(QStringLiteral("ARCLS")), 0);   // no transport
    RecordingTransport *t = RecordingTransport::install();
    t->enqueue(-1, QStringLiteral("没有权限"));
    QCOMPARE(GetFormGrantFunc(QStringLiteral("ARCLS")), 0);
    QCOMPARE(GetFormGrantFunc(static_cast<QWidget *>(nullptr)), 0);
    QWidget nameless;
    QCOMPARE(GetFormGrantFunc(&nameless), 0);
    // Just the refused request reached the transport. The null widget and the nameless window give
    // 0 without a call.
    QCOMPARE(t->calls().size(), 1);
}

// The fraction is cut toward zero, so -1.25 gives -1 and not -2. Values outside the int range stop
// at its nearest end, and NaN gives 0; a plain cast would be undefined for these.
void TestQyvaLib::trunc_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("whole");
    QTest::newRow("date with time") << 40850.75 << 40850;
    QTest::newRow("whole") << 40850.0 << 40850;
    QTest::newRow("negative") << -1.25 << -1;
    QTest::newRow("nan") << qQNaN() << 0;
    QTest::newRow("huge") << 1e20 << INT_MAX;
    QTest::newRow("huge negative") << -1e20 << INT_MIN;
}

void TestQyvaLib::trunc()
{
    QFETCH(double, value);
    QFETCH(int, whole);
    QCOMPARE(Trunc(value), whole);
}

void TestQyvaLib::varValue()
{
    const QVariantList args{1, QStringLiteral("a")};
    QCOMPARE(GetVarValue(args, 1), QVariant(QStringLiteral("a")));
    // Indexes start at 0, so 2 is one past the end. Both bad indexes give an invalid QVariant
    // instead of an access outside the list.
    QVERIFY(!GetVarValue(args, 2).isValid());
    QVERIFY(!GetVarValue(args, -1).isValid());
}

// l_zqnm 200 occurs twice, so it takes l_sclb as well to name one of these rows.
static RecordSet::Ptr stocks()
{
    RecordSet::Ptr rs = RecordSet::create({FieldDef(QStringLiteral("l_zqnm"), FieldType::Integer),
                                           FieldDef(QStringLiteral("l_sclb"), FieldType::Integer),
                                           FieldDef(QStringLiteral("vc_zqmc"), FieldType::String)});
    rs->appendRow({100, 1, QStringLiteral("浦发银行")});
    rs->appendRow({200, 2, QStringLiteral("平安银行")});
    rs->appendRow({200, 3, QStringLiteral("国债")});
    return rs;
}

void TestQyvaLib::adoDataLocate()
{
    QObject owner;
    auto *d = new TpsADOData(&owner);
    d->SetRecordset(stocks());
    d->SetIndexFields(QStringLiteral("L_ZQNM"));
    QCOMPARE(d->RecordCount(), 3);
    // Two rows have key 200, and the first one in record order is found. Field names match
    // regardless of case.
    QVERIFY(d->Locate(200, 1));
    QCOMPARE(d->GetFieldValue(QStringLiteral("vc_zqmc")), QVariant(QStringLiteral("平安银行")));
    QVERIFY(d->Locate(QStringLiteral("100"), 1));   // converted to the field's type
    QCOMPARE(d->GetFieldValue(QStringLiteral("VC_ZQMC")), QVariant(QStringLiteral("浦发银行")));
    // A miss also drops the record found before: Found() turns false and field values become
    // invalid, so no value of the earlier row can be mistaken for a result.
    QVERIFY(!d->Locate(300, 1));
    QVERIFY(!d->Found());
    QVERIFY(!d->GetFieldValue(QStringLiteral("vc_zqmc")).isValid());
    QVERIFY(d->Locate(100));
    QVERIFY(!d->GetFieldValue(QStringLiteral("no_such_field")).isValid());
}

void TestQyvaLib::adoDataCompositeKey()
{
    TpsADOData d;
    d.SetRecordset(stocks());
    d.SetIndexFields(QStringLiteral("l_zqnm, l_sclb"));
    // The list is read back without the blank after the comma.
    QCOMPARE(d.IndexFields(), QStringLiteral("l_zqnm,l_sclb"));
    QVERIFY(d.Locate(QVariantList{200, 3}, 1));
    QCOMPARE(d.GetFieldValue(QStringLiteral("vc_zqmc")), QVariant(QStringLiteral("国债")));
    // 100 and 3 both occur, but in different rows. All parts of the key must match in the same
    // row.
    QVERIFY(!d.Locate(QVariantList{100, 3}, 1));
}

// Missing setup makes Locate() return false, while wrong arguments throw. An unknown index field
// is accepted when it is set and is noticed at the first Locate().
void TestQyvaLib::adoDataErrors()
{
    TpsADOData d;
    QVERIFY(!d.Locate(1, 1));   // no record set
    d.SetRecordset(stocks());
    QVERIFY(!d.Locate(1, 1));   // no index fields
    d.SetIndexFields(QStringLiteral("l_zqnm"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, d.Locate(100, 0));
    d.SetIndexFields(QStringLiteral("nope"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, d.Locate(100, 1));
}

// The grant tests create widgets, so they need the application object that this macro sets up.
QTEST_MAIN(TestQyvaLib)
#include "tst_qyvalib.moc"
