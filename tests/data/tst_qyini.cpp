/*
 * Exercises settings kept as INI text, through free functions that take a file, section and key,
 * and through the TqyIniFile class. Before each test init() makes a new directory and sets m_file
 * to a path in it without creating the file, so no stored value passes from one test to another.
 * The free readers fill a variable passed to them: what it holds beforehand is the default and
 * stays when the key is absent or does not convert.
 */
#include "qyIni.h"
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestQyIni : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultsKeptWhenAbsent();
    void integerRoundTrip();
    void badIntegerKeepsDefault();
    void textRoundTripUtf8();
    void variantRoundTrip();
    void handWrittenValues_data();
    void handWrittenValues();
    void fileIsIniText();
    void iniFileClass();
    void iniFilenameDefaultAndOverride();

private:
    // Owns the directory that holds m_file; destroying it removes both. A pointer is used because
    // QTemporaryDir creates its directory on construction, and each test needs a new one.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void TestQyIni::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    // A failure here makes Qt Test skip the test function, so no test runs without a directory.
    QVERIFY(m_dir->isValid());
    m_file = m_dir->filePath(QStringLiteral("qyhost.ini"));
}

void TestQyIni::cleanup()
{
    // The name override outlives a single test. A failed check returns early from its slot, so the
    // reset has to happen here as well.
    setIniFilename(QString());
    m_dir.reset();
}

void TestQyIni::defaultsKeptWhenAbsent()
{
    int step = -3;
    ReadIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), step);
    QCOMPARE(step, -3);
    QString ext = QStringLiteral("1");
    ReadIniValue(m_file, QStringLiteral("MarkerPriceImport"), QStringLiteral("DefaultExt"), ext);
    QCOMPARE(ext, QStringLiteral("1"));
    QVariant v(42);
    ReadIniValue(m_file, QStringLiteral("LastSelect"), QStringLiteral("x"), v);
    QCOMPARE(v, QVariant(42));
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(m_file));
}

void TestQyIni::integerRoundTrip()
{
    QVERIFY(WriteIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), -1));
    int step = 0;
    ReadIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), step);
    QCOMPARE(step, -1);
}

void TestQyIni::badIntegerKeepsDefault()
{
    QVERIFY(WriteIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), "abc"));
    // 7 rather than 0, so that a failed conversion that stored 0 would show up.
    int step = 7;
    ReadIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("AccountDateStep"), step);
    QCOMPARE(step, 7);
}

void TestQyIni::textRoundTripUtf8()
{
    // Comma, quotes, equals sign and semicolon can all carry meaning in INI files; stored
    // carelessly, the text would come back split or cut.
    const QString text = QStringLiteral("证券代码, \"上海\" = 1; x");
    QVERIFY(WriteIniValue(m_file, QStringLiteral("LastSelect"), QStringLiteral("Cond1"), text));
    QString back;
    ReadIniValue(m_file, QStringLiteral("LastSelect"), QStringLiteral("Cond1"), back);
    QCOMPARE(back, text);
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Looks at the raw bytes: the Chinese text has to be stored as readable UTF-8, not as escape
    // sequences, which a round trip alone would not reveal.
    QVERIFY(f.readAll().contains(QStringLiteral("证券代码").toUtf8()));
}

void TestQyIni::variantRoundTrip()
{
    QVERIFY(WriteIniValue(m_file, QStringLiteral("LastSelect"), QStringLiteral("Date"), QVariant(QDate(2011, 11, 3))));
    QVariant v;
    ReadIniValue(m_file, QStringLiteral("LastSelect"), QStringLiteral("Date"), v);
    // Compares through toDate(), so the test does not fix which type the variant comes back with.
    QCOMPARE(v.toDate(), QDate(2011, 11, 3));
}

void TestQyIni::handWrittenValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("number");
    QTest::newRow("plain") << QByteArray("K=7") << QStringLiteral("7") << 7;
    // The commas must not turn the value into a list. As an integer it does not convert, so the
    // number stays at the starting -1.
    QTest::newRow("id list with commas") << QByteArray("K=12,21") << QStringLiteral("12,21") << -1;
    QTest::newRow("quoted commas") << QByteArray("K=\"a,b\"") << QStringLiteral("a,b") << -1;
    QTest::newRow("Chinese text") << QByteArray("K=\xe4\xb8\x8a\xe6\xb5\xb7") << QStringLiteral("上海") << -1;
}

void TestQyIni::handWrittenValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(int, number);
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Written as raw bytes, so the reader is tested without help from the writer.
    f.write("[SysInfo]\n" + line + "\n");
    // Closing flushes the buffered bytes before ReadIniValue() opens the file by its path.
    f.close();
    QString s = QStringLiteral("default");
    ReadIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("K"), s);
    QCOMPARE(s, text);
    int n = -1;
    ReadIniValue(m_file, QStringLiteral("SysInfo"), QStringLiteral("K"), n);
    QCOMPARE(n, number);
}

void TestQyIni::fileIsIniText()
{
    QVERIFY(WriteIniValue(m_file, QStringLiteral("MarkerPriceImport"), QStringLiteral("DefaultExt"), QStringLiteral("2")));
    QFile f(m_file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray body = f.readAll();
    QVERIFY2(body.contains("[MarkerPriceImport]"), body.constData());
    QVERIFY2(body.contains("DefaultExt=2"), body.constData());
}

void TestQyIni::iniFileClass()
{
    {
        // The block ends this object's life before a second one opens the same path, so the reads
        // below do not go through the object that wrote.
        TqyIniFile ini(m_file);
        ini.WriteInteger(QStringLiteral("A"), QStringLiteral("n"), 5);
        ini.WriteString(QStringLiteral("A"), QStringLiteral("s"), QStringLiteral("文本"));
        ini.WriteBool(QStringLiteral("B"), QStringLiteral("on"), true);
        QVERIFY(ini.UpdateFile());
    }
    TqyIniFile ini(m_file);
    QCOMPARE(ini.ReadInteger(QStringLiteral("A"), QStringLiteral("n"), 0), 5);
    QCOMPARE(ini.ReadString(QStringLiteral("A"), QStringLiteral("s"), QString()), QStringLiteral("文本"));
    QCOMPARE(ini.ReadBool(QStringLiteral("B"), QStringLiteral("on"), false), true);
    // This key was never written, so the result is the default passed in.
    QCOMPARE(ini.ReadBool(QStringLiteral("B"), QStringLiteral("off"), true), true);
    QVERIFY(ini.SectionExists(QStringLiteral("A")));
    QVERIFY(!ini.SectionExists(QStringLiteral("C")));
    QVERIFY(ini.ValueExists(QStringLiteral("A"), QStringLiteral("n")));
    QStringList keys = ini.ReadSection(QStringLiteral("A"));
    // Sorted first because the order of the returned keys is not part of the check.
    keys.sort();
    QCOMPARE(keys, (QStringList{"n", "s"}));
    ini.DeleteKey(QStringLiteral("A"), QStringLiteral("n"));
    QVERIFY(!ini.ValueExists(QStringLiteral("A"), QStringLiteral("n")));
    // Key s is still in the section after n was deleted, so this erases a section that is not
    // empty.
    ini.EraseSection(QStringLiteral("A"));
    QVERIFY(!ini.SectionExists(QStringLiteral("A")));
}

void TestQyIni::iniFilenameDefaultAndOverride()
{
    const QString program = QCoreApplication::applicationFilePath();
    QCOMPARE(IniFilename(), program + QStringLiteral(".ini"));   // the test program has no extension
    setIniFilename(m_file);
    QCOMPARE(IniFilename(), m_file);
    // An empty name removes the override and brings back the default derived from the program
    // path.
    setIniFilename(QString());
    QCOMPARE(IniFilename(), program + QStringLiteral(".ini"));
}

QTEST_GUILESS_MAIN(TestQyIni)
#include "tst_qyini.moc"
