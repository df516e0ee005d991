// Reading DBF tables: files written by LibreOffice and by Perl XBase (memo files included), and tables
// written here with GBK text, deleted records, lying headers, damaged memo files and the Visual FoxPro
// binary field types.
#include "ScratchDir.h"
#include "TQyDBF.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

#include <cstring>
#include <stdexcept>

namespace {

// One column as table() needs it to write a descriptor. For type 'C' the decimals value is the
// high byte of the width, so length 0 with decimals 1 makes a column 256 bytes wide; for other
// types the width is length alone.
struct FieldSpec
{
    QByteArray name;
    char type;
    int length;
    int decimals = 0;
    // Written to byte 18 of the descriptor. The Visual FoxPro test sets 0x01 on _NullFlags and
    // expects that field to stay hidden from the caller.
    quint8 flags = 0;
};

// These helpers pass an explicit size to QByteArray, because a number such as 9 holds zero bytes
// and a length taken from the first NUL would cut it. They give the same bytes on a host of either
// byte order.
QByteArray le16(quint16 v) { char b[2]; qToLittleEndian(v, b); return QByteArray(b, 2); }
QByteArray le32(quint32 v) { char b[4]; qToLittleEndian(v, b); return QByteArray(b, 4); }
QByteArray le64(quint64 v) { char b[8]; qToLittleEndian(v, b); return QByteArray(b, 8); }
QByteArray be16(quint16 v) { char b[2]; qToBigEndian(v, b); return QByteArray(b, 2); }
QByteArray be32(quint32 v) { char b[4]; qToBigEndian(v, b); return QByteArray(b, 4); }

// A table as dBASE III / Visual FoxPro lay it out. Each record is its raw field bytes;
// a leading '*' in `deleted` marks it deleted. claimed < 0: the real record count.
QByteArray table(const QList<FieldSpec> &fields, const QList<QByteArray> &records, quint8 version = 0x03,
                 quint8 language = 0, qint64 claimed = -1, const QList<bool> &deleted = {})
{
    // Starts at 1 for the deletion flag in front of the fields. The four quote fields give 1 + 10
    // + 12 + 12 + 8 = 43.
    int recordLen = 1;
    for (const FieldSpec &f : fields)
        recordLen += f.type == 'C' ? f.length + f.decimals * 256 : f.length;
    const bool vfp = version == 0x30;
    // 32 bytes of fixed header, 32 per field and one for the 0x0D end mark; version 0x30 adds a
    // further 263 bytes after that mark. Four fields of a plain table give 32 + 128 + 1 = 161.
    const int headerLen = 32 + 32 * int(fields.size()) + 1 + (vfp ? 263 : 0);
    QByteArray h(32, '\0');
    h[0] = char(version);
    // The date of last update as year since 1900, month and day: 124, 1, 5 is 2024-01-05.
    h[1] = char(124);
    h[2] = 1;
    h[3] = 5;
    // The count is carried as qint64 so that a negative value can mean "the real count" while a
    // lying count up to 0xFFFFFFFF still fits. A claim of 0 is written as 0.
    h.replace(4, 4, le32(quint32(claimed < 0 ? records.size() : claimed)));
    h.replace(8, 2, le16(quint16(headerLen)));
    h.replace(10, 2, le16(quint16(recordLen)));
    h[29] = char(language);
    int offset = 1;
    for (const FieldSpec &f : fields) {
        QByteArray d(32, '\0');
        // The replaced span is as long as the name, so the descriptor stays at 32 bytes. A name
        // may take at most 10 bytes, as _NullFlags does, to leave the NUL that ends it before the
        // type at byte 11.
        d.replace(0, f.name.size(), f.name);
        d[11] = f.type;
        d.replace(12, 4, le32(quint32(offset)));
        // For a 'C' column this is the low byte of the width and byte 17 the high one: 256 is
        // stored as 0 and 1.
        d[16] = char(f.length & 0xFF);
        d[17] = char(f.decimals);
        d[18] = char(f.flags);
        h += d;
        offset += f.length;
    }
    h += '\x0D';
    if (vfp)
        h += QByteArray(263, '\0');
    for (qsizetype i = 0; i < records.size(); ++i) {
        // Blanks fill a short record and a long one is cut, so the records keep the length the
        // header states. In a table of one 4-byte field, "r1" becomes "r1" and two blanks.
        QByteArray r = records[i].leftJustified(recordLen - 1, ' ', true);
        // value() gives false past the end of the list, so an empty `deleted` leaves the records
        // live and a short list marks just the first ones.
        h += (deleted.value(i) ? '*' : ' ') + r;
    }
    // The end mark is one byte, which is why tests that want a table without it use chopped(1).
    return h + '\x1A';
}

QByteArray gbk(const QString &s)
{
    QStringEncoder enc("GBK");
    // encode() returns a lazy object that refers to the encoder. The return type turns it into
    // bytes here, while enc still exists.
    return enc.encode(s);
}

// Both helpers count bytes, not characters, and cut what is too long. Encoded Chinese text must
// therefore fit its field, or its last character may be split.
QByteArray pad(const QByteArray &b, int n) { return b.leftJustified(n, ' ', true); }
QByteArray padLeft(const QByteArray &b, int n) { return b.rightJustified(n, ' ', true); }

// The widths here, 42 bytes in sum, must agree with the paddings in quoteRecord(); a change to one
// side alone shifts the later fields.
const QList<FieldSpec> quoteFields{{"ZQDM", 'C', 10}, {"SC", 'C', 12}, {"NET_VALUE", 'N', 12, 3}, {"DATA_DATE", 'D', 8}};

QByteArray quoteRecord(const QByteArray &code, const QString &market, const QByteArray &price, const QByteArray &date)
{
    return pad(code, 10) + pad(gbk(market), 12) + padLeft(price, 12) + pad(date, 8);
}

// Memo files laid out as their writers do. Each memo sits at the block number given with it.
QByteArray fptFile(quint16 blockSize, const QList<QPair<quint32, QByteArray>> &memos)
{
    // The 512-byte header sets which block numbers are usable: with 64-byte blocks the first free
    // one is 512 / 64 = 8, with 512-byte blocks it is 1. The block size is big-endian at offset 6.
    QByteArray f(512, '\0');
    f.replace(6, 2, be16(blockSize));
    for (const auto &[block, text] : memos) {
        // Block numbers count from the start of the file, header included: block 9 of 64 bytes
        // begins at byte 576.
        const qsizetype at = qsizetype(block) * blockSize;
        if (f.size() < at)
            f.append(QByteArray(at - f.size(), '\0'));
        // A memo has an 8-byte head, a big-endian 1 and the big-endian text length, without the
        // head in that length. The replaced span equals what is put in, so filling an existing gap
        // does not move later memos.
        f.replace(at, 8 + text.size(), be32(1) + be32(quint32(text.size())) + text);
    }
    return f;
}

QByteArray dbt3File(const QList<QPair<quint32, QByteArray>> &memos)
{
    QByteArray f(512, '\0');
    f[16] = 0x03;
    for (const auto &[block, text] : memos) {
        // dBASE III blocks are fixed at 512 bytes, so block 17 begins at byte 8704 and no block
        // size is written to the header.
        const qsizetype at = qsizetype(block) * 512;
        if (f.size() < at)
            f.append(QByteArray(at - f.size(), '\0'));
        // This layout stores no length; the text runs up to the 0x1A mark. A memo that held that
        // byte itself would end there.
        f.replace(at, text.size() + 2, text + "\x1A\x1A");
    }
    return f;
}

QByteArray dbt4File(quint16 blockSize, const QList<QPair<quint32, QByteArray>> &memos)
{
    // The header takes one whole block here, so block 1 is the first that can hold a memo whatever
    // the block size.
    QByteArray f(blockSize, '\0');
    f.replace(20, 2, le16(blockSize));
    for (const auto &[block, text] : memos) {
        const qsizetype at = qsizetype(block) * blockSize;
        if (f.size() < at)
            f.append(QByteArray(at - f.size(), '\0'));
        // Unlike the .fpt layout, the length is little-endian and counts its own 8-byte head: a
        // 10-byte text is stored as 18. A stored length below 8 is therefore damage, which
        // memoReferences() tests.
        f.replace(at, 8 + text.size(), QByteArray("\xFF\xFF\x08\x00", 4) + le32(quint32(text.size() + 8)) + text);
    }
    return f;
}

// The long memo of the Perl XBase fixtures: eighty lines.
QString longMemo()
{
    // The joined text has no line end after the last line. In GBK it comes to 1269 bytes, more
    // than two 512-byte blocks, so a reader that stopped at the first block would fail on it.
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << QStringLiteral("第%1行估值说明").arg(i);
    return lines.join(QStringLiteral("\r\n"));
}

QByteArray fileBytes(const QString &path)
{
    // A file that cannot be opened gives an empty array, with no error of its own.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// All rows of the table as texts, in field order.
QList<QStringList> rowsOf(TQyDBF &dbf)
{
    // First() rewinds, so the helper works from whatever record the table stands on. It leaves the
    // table at its end, where a later field read gives an empty text.
    QList<QStringList> rows;
    for (dbf.First(); !dbf.Eof(); dbf.Next()) {
        QStringList row;
        for (int i = 0; i < dbf.FieldCount(); ++i)
            row << dbf.FieldText(i);
        rows << row;
    }
    return rows;
}

} // namespace

// Each slot with a _data partner runs once for every row of that partner. Tables come from fixture
// files, from files written for the test, or straight from memory through OpenData(). An open that
// succeeds returns the number of visible fields and one that is refused returns -1, so most tests
// check that number first.
class TestDbf : public QObject
{
    Q_OBJECT

    ScratchDir m_dir;
    // Returns the path of the written file, which the refusal tests look for in the error text.
    QString write(const QString &name, const QByteArray &bytes) { return m_dir.write(name, bytes); }

private slots:
    // Qt Test runs this slot first and skips the other tests if it fails, so they can rely on the
    // directory.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void libreOfficeTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encoding");
        // LibreOffice writes language byte 0 and no .cpg: the text itself decides.
        QTest::newRow("UTF-8") << "quotes_lo_utf8.dbf" << "UTF-8";
        // GB18030 is a superset of GBK, and the reader reports the wider name for GBK text. The
        // other tests expect the same name.
        QTest::newRow("GBK") << "quotes_lo_gbk.dbf" << "GB18030";
    }
    void libreOfficeTables()
    {
        QFETCH(QString, file);
        QFETCH(QString, encoding);
        const QString path = QFINDTESTDATA(QStringLiteral("../common/data/") + file);
        // QFINDTESTDATA gives an empty string when it finds nothing; this check tells a missing
        // fixture from a failure to read it.
        QVERIFY(!path.isEmpty());
        TQyDBF dbf(path);
        // The constructor takes just the path; the table becomes active with Open().
        QVERIFY(!dbf.Active());
        QCOMPARE(dbf.Open(), 9);
        QCOMPARE(dbf.ErrorText(), QString());
        QCOMPARE(dbf.Encoding(), encoding);
        QCOMPARE(dbf.FieldName(0).toLower(), QStringLiteral("data_date"));
        QCOMPARE(dbf.RecordCount(), 3);
        QStringList codes, markets, types, prices, values;
        for (dbf.First(); !dbf.Eof(); dbf.Next()) {
            // The field names are asked for in upper, lower and mixed case on purpose, since
            // lookup must ignore case.
            codes << dbf.FieldByName("ZQDM");
            markets << dbf.FieldByName("sc");
            types << dbf.FieldByName("Zqpz");
            // Compares the value rather than the stored digits, so the number of decimals written
            // does not matter. QString::number() keeps six significant digits, so 99.999 * 1000
            // prints as 99999 even if the product is off in its last bits.
            prices << QString::number(dbf.FieldByName("net_value").toDouble() * 1000);
            values << dbf.FieldByName("sz");
        }
        QCOMPARE(codes, (QStringList{"600000", "000001", "110030"}));
        QCOMPARE(markets, (QStringList{"上海", "深圳证券交易所", "银行间市场"}));
        // The last character, 喆, is in GBK but not in the older GB2312, so a decoder limited to
        // the smaller set would fail on this row.
        QCOMPARE(types, (QStringList{"债券", "期权", "理财产品喆"}));
        QCOMPARE(prices, (QStringList{"10250", "20500", "99999"}));
        QCOMPARE(values.value(1).toDouble(), 1000.5);
        QCOMPARE(dbf.FieldByName("zqdm"), QString());   // at the end: empty
    }

    void xbaseTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encoding");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QStringList>("texts");
        // Perl XBase: language byte 0, no .cpg, texts cut at the field's byte length.
        QTest::newRow("UTF-8, cut texts: markets") << "xbase_utf8_cut.dbf" << "UTF-8" << "SC"
                                                   << QStringList{"上海", "深圳证", "银行间"};
        QTest::newRow("UTF-8, cut texts: types") << "xbase_utf8_cut.dbf" << "UTF-8" << "ZQPZ"
                                                 << QStringList{"债券", "期权", "理财"};
        QTest::newRow("UTF-8, codes") << "xbase_utf8_cut.dbf" << "UTF-8" << "ZQDM"
                                      << QStringList{"600000", "000001", "110030"};
        // A date is stored as eight digits and read back with dashes.
        QTest::newRow("UTF-8, dates") << "xbase_utf8_cut.dbf" << "UTF-8" << "DATA_DATE"
                                      << QStringList{"2024-01-05", "2024-01-08", "2024-01-09"};
        QTest::newRow("GBK bonds") << "xbase_gbk_bonds.dbf" << "GB18030" << "ZQPZ" << QStringList{"债券", "债券"};
        QTest::newRow("GBK bonds, names") << "xbase_gbk_bonds.dbf" << "GB18030" << "MC" << QStringList{"证券A", "BOND 2030"};
        // Numbers come back as the text that was stored, trailing zeros included: "101.500", not
        // "101.5".
        QTest::newRow("GBK bonds, prices") << "xbase_gbk_bonds.dbf" << "GB18030" << "NET_VALUE"
                                           << QStringList{"101.500", "99.999"};
    }
    void xbaseTables()
    {
        QFETCH(QString, file);
        QFETCH(QString, encoding);
        QFETCH(QString, field);
        QFETCH(QStringList, texts);
        const QString path = QFINDTESTDATA(QStringLiteral("data/") + file);
        QVERIFY(!path.isEmpty());
        TQyDBF dbf(path);
        // The fixtures differ in their number of fields, so this asks just that the table opened
        // with some.
        QVERIFY(dbf.Open() > 0);
        QCOMPARE(dbf.ErrorText(), QString());
        QCOMPARE(dbf.Encoding(), encoding);
        QStringList got;
        for (dbf.First(); !dbf.Eof(); dbf.Next())
            got << dbf.FieldByName(field);
        QCOMPARE(got, texts);
    }

    void gbkTable_data()
    {
        QTest::addColumn<quint8>("language");
        // An empty name means that no .cpg is written for the row. The rows spell the extension in
        // three ways, which matters on file systems that tell case apart.
        QTest::addColumn<QString>("cpgName");
        QTest::addColumn<QByteArray>("cpg");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("language byte 0x4D") << quint8(0x4D) << "" << QByteArray() << "GB18030";
        QTest::newRow("language byte 0x7A") << quint8(0x7A) << "" << QByteArray() << "GB18030";
        QTest::newRow("no mark: not UTF-8, so GBK") << quint8(0) << "" << QByteArray() << "GB18030";
        // The line end after 936 must be dropped before the name is matched.
        QTest::newRow(".cpg 936") << quint8(0x57) << "t.cpg" << QByteArray("936\r\n") << "GB18030";
        QTest::newRow(".CPG GBK") << quint8(0) << "t.CPG" << QByteArray("GBK") << "GB18030";
        // "klingon" names no encoding, so the choice has to go on without the .cpg; the language
        // byte, 0x4D as in the first row, then gives GB18030.
        QTest::newRow(".Cpg unknown falls back") << quint8(0x4D) << "t.Cpg" << QByteArray("klingon") << "GB18030";
    }
    void gbkTable()
    {
        QFETCH(quint8, language);
        QFETCH(QString, cpgName);
        QFETCH(QByteArray, cpg);
        QFETCH(QString, encoding);
        // A new directory for each row, so that the .cpg of one row cannot lie beside the table of
        // the next.
        QTemporaryDir dir;
        const QByteArray bytes = table(quoteFields,
                                       {quoteRecord("600000", "上海", "10.250", "20240105"),
                                        quoteRecord("000001", "作废行", "1.000", "20240105"),
                                        quoteRecord("110030", "银行间", "99.999", "20231229")},
                                       0x03, language, -1, {false, true, false});
        const QString path = dir.filePath(QStringLiteral("t.dbf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the buffered bytes; without it Open() could find a shorter file.
        f.close();
        if (!cpgName.isEmpty()) {
            // Declared inside the block so that its destructor closes and flushes it before the
            // table is opened.
            QFile c(dir.filePath(cpgName));
            QVERIFY(c.open(QIODevice::WriteOnly));
            c.write(cpg);
        }
        TQyDBF dbf(path);
        // The number returned counts fields, 4 here, not the three records written.
        QCOMPARE(dbf.Open(), 4);
        QCOMPARE(dbf.Encoding(), encoding);
        // The deleted record is skipped.
        QCOMPARE(rowsOf(dbf), (QList<QStringList>{{"600000", "上海", "10.250", "2024-01-05"},
                                                 {"110030", "银行间", "99.999", "2023-12-29"}}));
    }

    void cpgOverridesLanguageByte()
    {
        QTemporaryDir dir;
        const QByteArray text = QStringLiteral("上海").toUtf8();
        const QString path = dir.filePath(QStringLiteral("u.DBF"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The two marks contradict each other: language byte 0x4D stands for GBK, while the text
        // and the .cpg are UTF-8. If the byte won, Encoding() would report GB18030.
        f.write(table({{"SC", 'C', 10}}, {pad(text, 10)}, 0x03, 0x4D));
        f.close();
        QFile c(dir.filePath(QStringLiteral("u.cpg")));
        QVERIFY(c.open(QIODevice::WriteOnly));
        c.write("UTF-8");
        c.close();
        TQyDBF dbf(path);
        QCOMPARE(dbf.Open(), 1);
        QCOMPARE(dbf.Encoding(), QStringLiteral("UTF-8"));
        // Opening leaves the table on its first record, so no First() is needed before the read.
        QCOMPARE(dbf.FieldByName("sc"), QStringLiteral("上海"));
    }

    void cpgWithByteOrderMark()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("b.dbf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(table({{"SC", 'C', 10}}, {pad(QStringLiteral("期权").toUtf8(), 10)}, 0x03, 0x4D));
        f.close();
        QFile c(dir.filePath(QStringLiteral("b.cpg")));
        QVERIFY(c.open(QIODevice::WriteOnly));
        // The three bytes of the byte order mark must be stripped before the name is matched;
        // otherwise the language byte 0x4D would decide for GB18030. The last hex escape ends
        // where it should because 'U' is not a hex digit.
        c.write("\xEF\xBB\xBFUTF-8\r\n");
        c.close();
        TQyDBF dbf(path);
        QCOMPARE(dbf.Open(), 1);
        QCOMPARE(dbf.Encoding(), QStringLiteral("UTF-8"));
        QCOMPARE(dbf.FieldByName("SC"), QStringLiteral("期权"));
    }

    void utf8DetectionReadsOnlyTheRecords()
    {
        // The header holds one record; what follows it (here GBK bytes) is not the table's text.
        QByteArray bytes = table({{"SC", 'C', 10}}, {pad(QStringLiteral("基金").toUtf8(), 10), pad(gbk(QStringLiteral("基金")), 10)},
                                 0x03, 0, 1);
        // Two records are written but the header claims one. The second begins with 0xBB, which
        // cannot start a UTF-8 character, so if detection looked at it the result would be
        // GB18030.
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(bytes), 1);
        QCOMPARE(dbf.RecordCount(), 1);
        QCOMPARE(dbf.Encoding(), QStringLiteral("UTF-8"));
        QCOMPARE(dbf.FieldByName("sc"), QStringLiteral("基金"));
    }

    void numericFieldBlanksAndNuls_data()
    {
        QTest::addColumn<char>("type");
        // Each value must be exactly 8 bytes, the width of the field, because the next field is
        // joined straight to it.
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("text");
        QTest::newRow("blanks") << 'N' << QByteArray("        ") << "";
        QTest::newRow("left-padded") << 'N' << QByteArray("   12.50") << "12.50";
        QTest::newRow("NULs") << 'N' << QByteArray(8, '\0') << "";
        // The size is given because the literal holds NULs; without it the array would end at the
        // first one and be empty.
        QTest::newRow("NULs then blanks") << 'N' << QByteArray("\0\0  12.5", 8) << "12.5";
        QTest::newRow("value then NULs") << 'N' << QByteArray("-1.5\0\0\0\0", 8) << "-1.5";
        // Writers fill a field with asterisks when the value is too wide for it.
        QTest::newRow("N of asterisks") << 'N' << QByteArray("********") << "";
        QTest::newRow("F of asterisks") << 'F' << QByteArray("********") << "";
        QTest::newRow("asterisks after blanks") << 'N' << QByteArray("   *****") << "";
        QTest::newRow("asterisks before NULs") << 'F' << QByteArray("****\0\0\0\0", 8) << "";
        QTest::newRow("F value") << 'F' << QByteArray("  -0.125") << "-0.125";
    }
    void numericFieldBlanksAndNuls()
    {
        QFETCH(char, type);
        QFETCH(QByteArray, raw);
        QFETCH(QString, text);
        TQyDBF dbf;
        // NET_VALUE and ZQDM are joined by hand, so a reader that ran past the 8 bytes, or stopped
        // at a NUL and lost its place, would spoil the second value.
        QCOMPARE(dbf.OpenData(table({{"NET_VALUE", type, 8, 2}, {"ZQDM", 'C', 6}}, {raw + pad("600000", 6)})), 2);
        QCOMPARE(dbf.FieldByName("net_value"), text);
        QCOMPARE(dbf.FieldByName("zqdm"), QStringLiteral("600000"));   // the next field is untouched
    }

    void utf8Detection_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("encoding");
        // An empty value means that the decoded text is not compared for the row, just the
        // encoding that was chosen.
        QTest::addColumn<QString>("value");
        QTest::newRow("ASCII") << QByteArray("SH600000") << "UTF-8" << "SH600000";
        QTest::newRow("UTF-8") << QStringLiteral("深圳").toUtf8() << "UTF-8" << "深圳";
        QTest::newRow("GBK") << gbk(QStringLiteral("深圳")) << "GB18030" << "深圳";
        // 0xC0 0xAF is '/' spread over two bytes, a form UTF-8 forbids, so a check that looked
        // just at the bit patterns would wrongly accept it.
        QTest::newRow("overlong UTF-8 is not UTF-8") << QByteArray("\xC0\xAF") << "GB18030" << QString();
        // Texts that fill the field: a writer may have cut the last character.
        QTest::newRow("UTF-8 cut at the field's end") << QByteArray("深圳证\xE5") << "UTF-8" << "深圳证";
        // 2 + 6 + 2 = 10 bytes, exactly the field's width, so the unfinished character at the end
        // counts as a cut and is dropped from the text.
        QTest::newRow("UTF-8 cut, two of three bytes") << QByteArray("AB深圳\xE5\x88") << "UTF-8" << "AB深圳";
        // 6 + 1 = 7 bytes, so blanks follow the lone 0xE5. The writer had room for the whole
        // character, which rules out a cut and with it UTF-8.
        QTest::newRow("incomplete before blanks is not a cut") << QByteArray("深圳\xE5") << "GB18030" << QString();
        // These eight bytes also form four valid two-byte UTF-8 characters. Validity alone cannot
        // decide here; the lack of three-byte characters, which Chinese text in UTF-8 would have,
        // points to GBK.
        QTest::newRow("GBK that is two-byte UTF-8") << gbk(QStringLiteral("债券证券")) << "GB18030" << "债券证券";
        // 1 + 8 + 1 = 10 bytes: the last one could be the first half of a two-byte UTF-8 character
        // cut by the field's end. Tolerating cuts must not turn this text into UTF-8.
        QTest::newRow("GBK, two-byte UTF-8, cut") << QByteArray("A") + gbk(QStringLiteral("债券证券")) + "\xD5"
                                                  << "GB18030" << QString();
        // One three-byte character against two two-byte ones, so the text is taken for GBK.
        QTest::newRow("two-byte outnumber three-byte") << QByteArray("\xE4\xB8\xAD\xD5\xAE\xC8\xAF") << "GB18030"
                                                       << QString();
        // The reverse case: the dot takes two bytes and the two Chinese characters three each, so
        // 2 against 1 keeps the text UTF-8.
        QTest::newRow("UTF-8 Chinese with a middle dot") << QStringLiteral("中·国").toUtf8() << "UTF-8" << "中·国";
    }
    void utf8Detection()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, encoding);
        QFETCH(QString, value);
        // pad() would silently cut a longer text and so change what the row tests.
        QVERIFY(text.size() <= 10);
        TQyDBF dbf;
        // The first record is plain ASCII and fits either encoding, so detection has to look on to
        // the second record to decide.
        QCOMPARE(dbf.OpenData(table({{"SC", 'C', 10}}, {"ascii", pad(text, 10)})), 1);
        QCOMPARE(dbf.Encoding(), encoding);
        dbf.Next();
        if (!value.isEmpty())
            QCOMPARE(dbf.FieldByName("SC"), value);
    }

    void recordCountBoundedByFile_data()
    {
        QTest::addColumn<qint64>("claimed");
        QTest::addColumn<int>("records");
        // Three records are written for each row, so a count of 3 or less is honest enough to
        // open. The header's count then sets how many are read, even when more bytes follow.
        QTest::newRow("claims all") << qint64(3) << 3;
        QTest::newRow("claims fewer") << qint64(2) << 2;
        QTest::newRow("claims none") << qint64(0) << 0;
    }
    void recordCountBoundedByFile()
    {
        QFETCH(qint64, claimed);
        QFETCH(int, records);
        QByteArray bytes = table({{"A", 'C', 4}}, {"r1", "r2", "r3"}, 0x03, 0, claimed);
        bytes += "garbage";   // a partial record after the last whole one
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(bytes), 1);
        QCOMPARE(dbf.RecordCount(), records);
        // A table with no records stands at its end as soon as it is opened.
        QCOMPARE(dbf.Eof(), records == 0);
        QCOMPARE(rowsOf(dbf).size(), records);
    }

    void endOfFileMarkAfterTheRecords()
    {
        QByteArray bytes = table({{"A", 'C', 4}}, {"r1", "r2"}, 0x03, 0, 2);
        // With the end mark these make 5 bytes, the length of one whole record, so the file size
        // alone would allow a third record. The header's count of 2 keeps it out.
        bytes += "xxxx";   // after the end mark: not the table's
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(bytes), 1);
        QCOMPARE(rowsOf(dbf), (QList<QStringList>{{"r1"}, {"r2"}}));
    }

    // A table that holds fewer records than its header counts was cut short: it is refused
    // whole, with both counts and the file named, rather than read in part.
    void cutShortTableRefused_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<qint64>("claimed");
        // Counts deleted records too, since the header's count includes them.
        QTest::addColumn<int>("held");
        QTest::addColumn<int>("live");   // records of those not deleted
        const QList<FieldSpec> fields{{"A", 'C', 4}};
        QTest::newRow("one record short") << table(fields, {"r1", "r2", "r3"}, 0x03, 0, 4) << qint64(4) << 3 << 3;
        QTest::newRow("a partial record at the end") << table(fields, {"r1", "r2", "r3"}, 0x03, 0, 4) + "r4" << qint64(4) << 3 << 3;
        QTest::newRow("claims a million") << table(fields, {"r1", "r2", "r3"}, 0x03, 0, 1000000) << qint64(1000000) << 3 << 3;
        // The count must be read as unsigned; taken as a signed 32-bit number it would be -1.
        QTest::newRow("claims four billion") << table(fields, {"r1", "r2", "r3"}, 0x03, 0, 0xFFFFFFFF)
                                             << qint64(0xFFFFFFFF) << 3 << 3;
        QTest::newRow("deleted records count") << table(fields, {"r1", "r2"}, 0x03, 0, 3, {true, false}) << qint64(3) << 2 << 1;
        // chopped(1) removes the end mark, so the file stops right after its header.
        QTest::newRow("records only") << table(fields, {}, 0x03, 0, 2).chopped(1) << qint64(2) << 0 << 0;
        // The mark and four more bytes fill the 5 bytes of a record. By size the file holds the
        // three records claimed, so the cut shows just by the 0x1A where the deletion flag
        // belongs.
        QByteArray endMark = table(fields, {"r1", "r2"}, 0x03, 0, 3).chopped(1);
        endMark += "\x1A" "xxxx";   // the third record's place holds the end mark
        QTest::newRow("end mark in place of a record") << endMark << qint64(3) << 2 << 2;
        // Perl XBase's table less its last record (and end mark).
        const QByteArray xbase = fileBytes(QFINDTESTDATA("data/xbase_gbk_bonds.dbf"));
        const int recordLen = qFromLittleEndian<quint16>(xbase.constData() + 10);
        // Drops one byte for the end mark and one record length, which leaves the first of the two
        // records whole.
        QTest::newRow("XBase table cut") << xbase.left(xbase.size() - 1 - recordLen) << qint64(2) << 1 << 1;
        // LibreOffice's, cut inside its last record.
        const QByteArray lo = fileBytes(QFINDTESTDATA("../common/data/quotes_lo_gbk.dbf"));
        QTest::newRow("LibreOffice table cut") << lo.left(lo.size() - 20) << qint64(3) << 2 << 2;
    }
    void cutShortTableRefused()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(qint64, claimed);
        QFETCH(int, held);
        QFETCH(int, live);
        // The header patch further down needs the count at bytes 4 to 7, so a row with less than a
        // full header fails here.
        QVERIFY(bytes.size() > 32);
        const QString path = write(QStringLiteral("cut.dbf"), bytes);
        TQyDBF dbf(path);
        // An expected message that does not arrive fails the test, so this also proves that the
        // refusal is logged and ends with the file's name.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DBF table refused: .*cut\\.dbf$")));
        QCOMPARE(dbf.Open(), -1);
        QVERIFY(!dbf.Active());
        QVERIFY(dbf.Eof());
        QCOMPARE(dbf.RecordCount(), 0);
        QCOMPARE(dbf.FieldCount(), 0);
        // The path is added after both arg() calls, so a '%' in it cannot be taken for a place
        // marker.
        QCOMPARE(dbf.ErrorText(), QStringLiteral("DBF文件不完整：文件头记有%1条记录，文件中只有%2条：").arg(claimed).arg(held) + path);
        // The same bytes with the count they hold are a good table.
        QByteArray fixed = bytes;
        fixed.replace(4, 4, le32(quint32(held)));
        // Shows that the count was the sole ground for refusal, and that the same object can be
        // used again after one. RecordCount() leaves out deleted records, hence `live` rather than
        // `held`.
        QVERIFY(dbf.OpenData(fixed) > 0);
        QCOMPARE(dbf.RecordCount(), live);
    }

    void fieldTypes()
    {
        const QList<FieldSpec> fields{{"C", 'C', 6}, {"N", 'N', 8, 2}, {"F", 'F', 8, 2}, {"D", 'D', 8}, {"L", 'L', 1},
                                      {"M", 'M', 10}, {"BIG", 'C', 0, 1}};
        QByteArray r1 = pad("ab", 6) + padLeft("-12.50", 8) + padLeft("1.5", 8) + "20240229" + "T" + padLeft("17", 10);
        r1 += QByteArray(256, 'z');
        // A record of blanks. The '?' in the logical field means not set and must read as empty,
        // not as False.
        QByteArray r2 = pad("", 6) + pad("", 8) + padLeft("", 8) + "        " + "?" + pad("", 10) + pad("", 256);
        // The edge cases: a leading blank in text is kept, "20241341" has no valid month or day
        // and comes back as it was stored, and 'n' is False in lower case too.
        QByteArray r3 = pad(" lead", 6) + padLeft("3", 8) + padLeft("0", 8) + "20241341" + "n" + padLeft("0", 10) + pad("x", 256);
        TQyDBF dbf;
        // The memo sits at byte 17 * 512 = 8704, where the digits "17" in the first record lead.
        QCOMPARE(dbf.OpenData(table(fields, {r1, r2, r3}), QString(), dbt3File({{17, "memo of block 17"}}), TQyDBF::MemoFormat::Dbt), 7);
        // The 256-byte column is still plain 'C'; its high length byte must not show up as
        // decimals.
        QCOMPARE(dbf.FieldType(6), 'C');
        QCOMPARE(rowsOf(dbf), (QList<QStringList>{{"ab", "-12.50", "1.5", "2024-02-29", "True", "memo of block 17", QString(256, u'z')},
                                                 {"", "", "", "", "", "", ""},
                                                 {" lead", "3", "0", "20241341", "False", "", "x"}}));   // memo block 0: none
    }

    void visualFoxProTypes()
    {
        const QList<FieldSpec> fields{{"I", 'I', 4}, {"B", 'B', 8}, {"Y", 'Y', 8}, {"T", 'T', 8}, {"M", 'M', 4},
                                      {"_NullFlags", '0', 1, 0, 0x01}, {"V", 'V', 6}, {"Q", 'Q', 4}};
        double b = 10.25;
        quint64 bits;
        // Copies the bits of the double into an integer so that le64() can store them in
        // little-endian order on any host.
        std::memcpy(&bits, &b, 8);
        // 2024-01-05 is Julian day 2460315.
        const QByteArray r1 = le32(quint32(-7)) + le64(bits) + le64(quint64(-123450)) + le32(2460315) + le32(52205000)
                              + le32(42) + QByteArray(1, '\0') + pad("代码", 6) + QByteArray("\x01\x02\x03\x04", 4);
        const QByteArray r2 = le32(0) + le64(0) + le64(50000) + le64(0) + le32(0) + QByteArray(1, '\0') + pad("", 6) + QByteArray(4, '\0');
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(table(fields, {r1, r2}, 0x30), QStringLiteral("UTF-8"), fptFile(64, {{42, QStringLiteral("备注").toUtf8()}}),
                              TQyDBF::MemoFormat::Fpt),
                 7);   // _NullFlags not listed
        // A hidden field cannot be found by its name either.
        QCOMPARE(dbf.FieldIndex("_nullflags"), -1);
        // Worked values of the first record: -123450 / 10000 = -12.345, and 52205000 ms after
        // midnight is 14 h (50400000) + 30 min (1800000) + 5 s. The last field, type 'Q', has
        // bytes in it but reads as empty.
        QCOMPARE(rowsOf(dbf), (QList<QStringList>{{"-7", "10.25", "-12.345", "2024-01-05 14:30:05", "备注", "代码", ""},
                                                 {"0", "0", "5", "", "", "", ""}}));
    }

    // Perl XBase's memo tables: dBASE III and IV with a .dbt, FoxPro with an .fpt. In the
    // dBASE III table only the memos hold Chinese, so they decide its encoding.
    void memoTables_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("encoding");
        QTest::newRow("dBASE III, .dbt") << "memo_dbase3_gbk.dbf" << "GB18030";
        QTest::newRow("dBASE IV, .dbt") << "memo_dbase4_gbk.dbf" << "GB18030";
        QTest::newRow("FoxPro, .fpt") << "memo_foxpro_utf8.dbf" << "UTF-8";
    }
    void memoTables()
    {
        QFETCH(QString, file);
        QFETCH(QString, encoding);
        const QString path = QFINDTESTDATA(QStringLiteral("data/") + file);
        QVERIFY(!path.isEmpty());
        // Turns a logged warning that mentions a memo into a failure, so a memo that reads empty
        // because of an error cannot pass for one that is empty in the table.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("memo")));
        TQyDBF dbf(path);
        QCOMPARE(dbf.Open(), 2);
        QCOMPARE(dbf.FieldType(1), 'M');
        QCOMPARE(dbf.Encoding(), encoding);
        QCOMPARE(rowsOf(dbf), (QList<QStringList>{{"600000", "上海证券交易所挂牌"},
                                                 {"000001", longMemo()},
                                                 {"110030", ""},
                                                 {"019547", "plain note"}}));
    }

    // The memo file is found whatever the case of its extension; without it the memos read
    // empty, the rest of the table reads, and the log says why.
    void memoFileBesideTheTable_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("memoName");   // the name the table's memo file is copied to
        QTest::addColumn<QString>("log");        // empty: the memos read
        QTest::newRow(".DBT") << "memo_dbase3_gbk.dbf" << "M.DBT" << "";
        QTest::newRow(".Fpt") << "memo_foxpro_utf8.dbf" << "M.Fpt" << "";
        // The table has four records but three references, because the record 110030 has no memo.
        QTest::newRow("no memo file") << "memo_dbase4_gbk.dbf" << "" << "refers to 3 memos but has no memo file";
        // The table is copied as M.dbf, so N.dbt has the right extension but the wrong base name
        // and must not be picked up.
        QTest::newRow("another table's memo file") << "memo_dbase3_gbk.dbf" << "N.dbt" << "has no memo file";
        // A .dbt named .fpt is read as FoxPro's, whose block size it does not hold.
        QTest::newRow("dBASE memo file named .fpt") << "memo_dbase4_gbk.dbf" << "M.fpt" << "has no usable header";
    }
    void memoFileBesideTheTable()
    {
        QFETCH(QString, file);
        QFETCH(QString, memoName);
        QFETCH(QString, log);
        const QString source = QFINDTESTDATA(QStringLiteral("data/") + file);
        QVERIFY(!source.isEmpty());
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("M.dbf"));
        // Copies just the table into an empty directory, so the memo file lies beside it just when
        // the row names one.
        QVERIFY(QFile::copy(source, path));
        if (!memoName.isEmpty()) {
            // chopped(4) takes off ".dbf". The source extension follows from the fixture's name,
            // while the copy gets the name the row asks for, which may be the wrong kind.
            const QString sourceMemo = source.chopped(4) + (file.contains(QLatin1String("foxpro")) ? ".fpt" : ".dbt");
            QVERIFY(QFile::copy(sourceMemo, dir.filePath(memoName)));
        }
        // With a reason expected, the warning must hold both the table's path and that reason; the
        // pattern accepts them in either order.
        if (log.isEmpty())
            QTest::failOnWarning(QRegularExpression(QStringLiteral("memo")));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(path) + ".*" + log + "|"
                                                                  + log + ".*" + QRegularExpression::escape(path)));
        TQyDBF dbf(path);
        QCOMPARE(dbf.Open(), 2);
        QStringList codes, memos;
        for (dbf.First(); !dbf.Eof(); dbf.Next()) {
            codes << dbf.FieldByName("zqdm");
            memos << dbf.FieldByName("bz");
        }
        // The codes must be right in the rows without a usable memo file as well, since lost memos
        // must not stop the table from opening.
        QCOMPARE(codes, (QStringList{"600000", "000001", "110030", "019547"}));
        if (log.isEmpty())
            QCOMPARE(memos, (QStringList{"上海证券交易所挂牌", longMemo(), "", "plain note"}));
        else
            QCOMPARE(memos, (QStringList{"", "", "", ""}));
    }

    // Memo layouts written byte by byte, and references that lead nowhere: those read empty,
    // with the reason in the log, and the other memos of the table still read.
    void memoReferences_data()
    {
        QTest::addColumn<quint8>("version");
        QTest::addColumn<int>("fieldLength");
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<int>("format");   // TQyDBF::MemoFormat
        QTest::addColumn<QByteArray>("memo");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("log");   // what the log says; empty: nothing

        // The format is passed as int so that the column needs no metatype for the enum;
        // memoReferences() casts it back.
        const int fpt = int(TQyDBF::MemoFormat::Fpt);
        const int dbt = int(TQyDBF::MemoFormat::Dbt);
        const QByteArray good = "other memo";   // at block 1 (dBASE) or the first block (FoxPro)
        const QByteArray gbkText = gbk(QStringLiteral("估值说明"));
        const QString outside = QStringLiteral("lead outside its memo file or to a damaged block");

        // Block 9 of 64 bytes begins at byte 576. The reference is a 4-byte number here, where the
        // older tables store ten digits.
        QTest::newRow("VFP: binary block number, 64-byte blocks")
            << quint8(0x30) << 4 << le32(9) << fpt << fptFile(64, {{8, good}, {9, gbkText}}) << "估值说明" << "";
        QTest::newRow("VFP: block 0 is no memo") << quint8(0x30) << 4 << le32(0) << fpt << fptFile(64, {{8, good}})
                                                 << "" << "";
        QTest::newRow("FoxPro: digits, 512-byte blocks")
            << quint8(0xF5) << 10 << padLeft("2", 10) << fpt << fptFile(512, {{1, good}, {2, gbkText}}) << "估值说明" << "";
        // A stored length of 0 is valid, so the text is empty and nothing may be logged.
        QTest::newRow("FoxPro: an empty memo") << quint8(0xF5) << 10 << padLeft("2", 10) << fpt
                                               << fptFile(512, {{1, good}, {2, ""}}) << "" << "";
        // The first memo ends at 512 + 10 + 2 = 524, so 512 - 12 = 500 zero bytes bring the file
        // to 1024, the start of block 2. The second memo closes with a single 0x1A where
        // dbt3File() writes two.
        QTest::newRow("dBASE III: one end mark") << quint8(0x83) << 10 << padLeft("2", 10) << dbt
                                                 << dbt3File({{1, good}}) + QByteArray(512 - 12, '\0') + gbkText + "\x1A"
                                                 << "估值说明" << "";
        QTest::newRow("dBASE III: digits padded with NULs") << quint8(0x83) << 10 << QByteArray("2\0\0\0\0\0\0\0\0\0", 10)
                                                            << dbt << dbt3File({{1, good}, {2, gbkText}}) << "估值说明" << "";
        QTest::newRow("dBASE III: blank is no memo") << quint8(0x83) << 10 << pad("", 10) << dbt
                                                     << dbt3File({{1, good}}) << "" << "";
        QTest::newRow("dBASE IV: 1024-byte blocks") << quint8(0x8B) << 10 << padLeft("2", 10) << dbt
                                                    << dbt4File(1024, {{1, good}, {2, gbkText}}) << "估值说明" << "";

        QTest::newRow("no memo file") << quint8(0x83) << 10 << padLeft("2", 10) << int(TQyDBF::MemoFormat::None)
                                      << QByteArray() << "" << "has no memo file";
        // The file ends at 1024 + 8 + 8 = 1040, while block 3 would begin at 1536.
        QTest::newRow("block past the end") << quint8(0xF5) << 10 << padLeft("3", 10) << fpt
                                            << fptFile(512, {{1, good}, {2, gbkText}}) << "" << outside;
        // 9999999999 is above 4294967295, the largest 32-bit number, so the digits must be refused
        // rather than wrapped to some other block.
        QTest::newRow("block number past 32 bits") << quint8(0x83) << 10 << QByteArray("9999999999") << dbt
                                                   << dbt3File({{1, good}}) << "" << outside;
        // Block 2 holds a good memo, so a parser that stopped at the 'x' would return its text
        // instead of an empty one. The row with a sign guards against the same kind of slip.
        QTest::newRow("digits and more") << quint8(0x83) << 10 << padLeft("2x", 10) << dbt
                                         << dbt3File({{1, good}, {2, gbkText}}) << "" << outside;
        QTest::newRow("a sign") << quint8(0x83) << 10 << padLeft("-2", 10) << dbt
                                << dbt3File({{1, good}, {2, gbkText}}) << "" << outside;
        // 7 * 64 = 448 lies within the 512-byte header, so its bytes are not a memo even though
        // they exist.
        QTest::newRow("VFP: block inside the header") << quint8(0x30) << 4 << le32(7) << fpt
                                                      << fptFile(64, {{8, good}}) << "" << outside;
        // The head promises 8 bytes of text and 7 are left; the memo is dropped whole rather than
        // returned in part.
        QTest::newRow("FoxPro: length past the end") << quint8(0xF5) << 10 << padLeft("2", 10) << fpt
                                                     << fptFile(512, {{1, good}, {2, gbkText}}).chopped(1) << "" << outside;
        QTest::newRow("FoxPro: length of four billion")
            << quint8(0xF5) << 10 << padLeft("2", 10) << fpt
            << fptFile(512, {{1, good}}) + be32(1) + be32(0xFFFFFFFF) + gbkText << "" << outside;
        QTest::newRow("FoxPro: header cut") << quint8(0xF5) << 10 << padLeft("2", 10) << fpt
                                            << fptFile(512, {}).left(300) << "" << "has no usable header";
        // A block size of 0 would put every block at the start of the file, so the whole memo file
        // is rejected.
        QTest::newRow("FoxPro: block size 0") << quint8(0xF5) << 10 << padLeft("2", 10) << fpt
                                              << fptFile(512, {{1, good}, {2, gbkText}}).replace(6, 2, be16(0))
                                              << "" << "has no usable header";
        // Laid out like the single-mark row but with no mark at all. Without a stored length, the
        // end of the file does not count as the end of the text.
        QTest::newRow("dBASE III: no end mark") << quint8(0x83) << 10 << padLeft("2", 10) << dbt
                                                << dbt3File({{1, good}}) + QByteArray(512 - 12, '\0') + gbkText
                                                << "" << outside;
        QTest::newRow("dBASE III: header cut") << quint8(0x83) << 10 << padLeft("2", 10) << dbt
                                               << dbt3File({}).left(16) << "" << "has no usable header";
        QByteArray noMark = dbt4File(512, {{1, good}, {2, gbkText}});
        // Byte 1024 is the first of block 2 and held the 0xFF that opens a dBASE IV memo.
        noMark[1024] = 'x';
        QTest::newRow("dBASE IV: block without its mark") << quint8(0x8B) << 10 << padLeft("2", 10) << dbt << noMark
                                                          << "" << outside;
        // Keeps the 8-byte head and 2 of the 8 text bytes, so the stored length of 16 runs past
        // the end.
        QTest::newRow("dBASE IV: length past the end") << quint8(0x8B) << 10 << padLeft("2", 10) << dbt
                                                       << dbt4File(512, {{1, good}, {2, gbkText}}).left(1024 + 10)
                                                       << "" << outside;
        QByteArray shortLength = dbt4File(512, {{1, good}, {2, gbkText}});
        // The length sits 4 bytes into the block and includes the 8-byte head, so 7 would leave a
        // text of -1 bytes.
        shortLength.replace(1024 + 4, 4, le32(7));
        QTest::newRow("dBASE IV: length shorter than its head") << quint8(0x8B) << 10 << padLeft("2", 10) << dbt
                                                                << shortLength << "" << outside;
    }
    void memoReferences()
    {
        QFETCH(quint8, version);
        QFETCH(int, fieldLength);
        QFETCH(QByteArray, reference);
        QFETCH(int, format);
        QFETCH(QByteArray, memo);
        QFETCH(QString, text);
        QFETCH(QString, log);
        // A reference of another size would shift or lose bytes when the record is padded, and the
        // row would test something else.
        QCOMPARE(reference.size(), fieldLength);
        // The first record's memo is good (block 1, or the first block after an .fpt's header);
        // the second is the case.
        const QByteArray first = fieldLength == 4 ? le32(8) : padLeft("1", fieldLength);
        if (log.isEmpty())
            QTest::failOnWarning(QRegularExpression(QStringLiteral("memo")));
        else
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(log)));
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(table({{"ZQDM", 'C', 6}, {"BZ", 'M', fieldLength}}, {pad("600000", 6) + first, pad("000001", 6) + reference},
                                    version),
                              QStringLiteral("GBK"), memo, TQyDBF::MemoFormat(format)),
                 2);
        // With no memo file, or with a header that cannot be used, the good memo is lost as well.
        // In the other cases one bad reference must leave it readable.
        const bool firstReadable = format != int(TQyDBF::MemoFormat::None) && !log.contains(QLatin1String("header"));
        QCOMPARE(dbf.FieldText(1), firstReadable ? QStringLiteral("other memo") : QString());
        dbf.Next();
        QCOMPARE(dbf.FieldByName("zqdm"), QStringLiteral("000001"));
        QCOMPARE(dbf.FieldByName("bz"), text);
    }

    void unknownFieldThrows()
    {
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(table({{"A", 'C', 2}}, {"x"})), 1);
        QCOMPARE(dbf.FieldIndex("a"), 0);
        // A misspelt name must be an error and not an empty text, which could pass for a blank
        // value.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, dbf.FieldByName("jsjg"));
        // The macro checks just the type of the exception, so the call is repeated to see that the
        // message names the field.
        try {
            dbf.FieldByName("jsjg");
        } catch (const std::runtime_error &e) {
            QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("jsjg")));
        }
    }

    void refusedTables_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        // The sound base that the other rows damage one by one: a header of 32 + 64 + 1 = 97
        // bytes, one record of 1 + 4 + 5 = 10 and the end mark, 108 bytes in all.
        const QByteArray good = table({{"A", 'C', 4}, {"B", 'N', 5}}, {"r1   1"});
        QByteArray headerPastEnd = good;
        headerPastEnd.replace(8, 2, le16(quint16(good.size() + 1)));
        // Keeps the header and both descriptors, then fills the next descriptor's place with 'x'.
        // The stated header length is set to the new size, 128, so the missing 0x0D is what
        // remains to be refused.
        QByteArray noTerminator = good.left(32 + 64) + QByteArray(32, 'x');
        noTerminator.replace(8, 2, le16(quint16(noTerminator.size())));
        QByteArray tooLongFields = good;
        // The flag and the two fields need 10 bytes, and the header now says 4.
        tooLongFields.replace(10, 2, le16(4));
        QByteArray zeroRecordLength = good;
        zeroRecordLength.replace(10, 2, le16(0));
        QByteArray zeroField = good;
        // The width byte of the first descriptor, which begins at 32. Byte 17 of that descriptor
        // is already 0, so the width is 0 in full.
        zeroField[32 + 16] = 0;
        QByteArray dbase7 = good;
        dbase7[0] = 0x04;
        QByteArray unknown = good;
        unknown[0] = 'P';
        QTest::newRow("empty") << QByteArray() << "太短";
        QTest::newRow("header only") << good.left(32) << "太短";
        QTest::newRow("header length past the end") << headerPastEnd << "文件头长度";
        QTest::newRow("descriptors without end mark") << noTerminator << "结束标记";
        QTest::newRow("fields longer than the record") << tooLongFields << "超过记录长度";
        QTest::newRow("record length 0") << zeroRecordLength << "记录长度";
        QTest::newRow("field of length 0") << zeroField << "字段长度为0";
        // Header, 0x0D and end mark come to 34 bytes, enough to pass the size check that stops the
        // first two rows.
        QTest::newRow("no fields") << table({}, {}) << "没有字段";
        QTest::newRow("dBASE 7") << dbase7 << "dBASE 7";
        QTest::newRow("not a table") << unknown << "不是可识别的DBF文件";
    }
    void refusedTables()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        const QString path = write(QStringLiteral("bad.dbf"), bytes);
        TQyDBF dbf(path);
        // The caller may show only that the file failed to open: the log keeps the reason.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DBF table refused: .*") + QRegularExpression::escape(error)));
        QCOMPARE(dbf.Open(), -1);
        QVERIFY(!dbf.Active());
        QVERIFY(dbf.Eof());
        QCOMPARE(dbf.FieldCount(), 0);
        QVERIFY2(dbf.ErrorText().contains(error), qPrintable(dbf.ErrorText()));
        QVERIFY2(dbf.ErrorText().contains(path), qPrintable(dbf.ErrorText()));
        // With no fields, index 0 is out of range; it has to give an empty text rather than fail.
        QCOMPARE(dbf.FieldText(0), QString());
    }

    void missingFile()
    {
        TQyDBF dbf(m_dir.filePath(QStringLiteral("none.dbf")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DBF table refused: DBF文件不存在")));
        QCOMPARE(dbf.Open(), -1);
        QVERIFY(dbf.ErrorText().startsWith(QStringLiteral("DBF文件不存在")));
        // With no path at all Open() must still fail in the normal way, with -1, a logged reason
        // and an error text.
        TQyDBF unnamed;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^DBF table refused: ")));
        QCOMPARE(unnamed.Open(), -1);
        QVERIFY(!unnamed.ErrorText().isEmpty());
    }

    void reopenAfterFailure()
    {
        TQyDBF dbf;
        QCOMPARE(dbf.OpenData(table({{"A", 'C', 2}}, {"x", "y"})), 1);
        // Four bytes are too few for a header. The two records of the table opened before must be
        // gone afterwards, or a caller could go on reading old data.
        QCOMPARE(dbf.OpenData(QByteArray("nope")), -1);
        QCOMPARE(dbf.RecordCount(), 0);
        QCOMPARE(dbf.OpenData(table({{"A", 'C', 2}}, {"z"})), 1);
        // A successful open clears the error text left by the failed one.
        QCOMPARE(dbf.ErrorText(), QString());
        QCOMPARE(dbf.FieldByName("A"), QStringLiteral("z"));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include must stay
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestDbf)
#include "tst_dbf.moc"
