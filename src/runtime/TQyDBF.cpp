#include "TQyDBF.h"
#include "DayNumber.h"
#include "qyvaLibLog.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QtEndian>

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <stdexcept>

// Must be complete before the destructor below, which destroys m_decoder. Reaching it through a
// pointer also lets the const FieldText call the non-const decode.
struct TQyDBF::Decoder
{
    QStringDecoder dec;
};

namespace {

// 1 GiB. The whole file is read into one byte array, so the limit is checked before reading.
constexpr qint64 MaxTableSize = qint64(1) << 30;

bool isVisualFoxPro(quint8 version) { return version == 0x30 || version == 0x31 || version == 0x32; }

// Tables whose memos FoxPro keeps in an .fpt file.
bool isFoxPro(quint8 version) { return isVisualFoxPro(version) || version == 0xF5 || version == 0xFB; }

bool supportedVersion(quint8 v)
{
    // dBASE III/IV (with or without memo, SQL tables), FoxBASE, FoxPro, Visual FoxPro.
    return (v & 0x07) == 0x03 || v == 0x02 || v == 0xFB || v == 0xF5 || isVisualFoxPro(v);
}

const char *codecForCodePage(int cp)
{
    switch (cp) {
    case 936: return "GB18030";
    case 65001: return "UTF-8";
    case 950: return "Big5";
    case 932: return "Shift_JIS";
    case 949: return "windows-949";
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 852: return "IBM852";
    case 866: return "IBM866";
    case 874: return "windows-874";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1252: return "windows-1252";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 88591: case 28591: return "ISO-8859-1";
    default: return nullptr;
    }
}

// What a .cpg file says, as a decoder name; empty when it names nothing we know.
QString codecForCpg(const QString &cpg)
{
    QString s = cpg;
    if (s.startsWith(QLatin1String("\xEF\xBB\xBF")))   // a byte-order mark, read as Latin-1
        s = s.mid(3);
    s = s.trimmed().toUpper();
    if (s.startsWith(QLatin1String("ANSI ")))
        s = s.mid(5).trimmed();
    if (s.isEmpty())
        return QString();
    if (s == QLatin1String("UTF-8") || s == QLatin1String("UTF8"))
        return QStringLiteral("UTF-8");
    if (s == QLatin1String("GBK") || s == QLatin1String("GB2312") || s == QLatin1String("CP936")
        || s == QLatin1String("GB18030") || s == QLatin1String("GB_2312-80"))
        return QStringLiteral("GB18030");
    // Leaves the number for the lookup: WINDOWS-1252 becomes 1252. Without a digit, indexOf gives
    // -1 and mid(-1) keeps the whole name, which is then tried as a decoder name.
    if (s.startsWith(QLatin1String("CP")) || s.startsWith(QLatin1String("WINDOWS-")))
        s = s.mid(s.indexOf(QRegularExpression(QStringLiteral("\\d"))));
    bool ok = false;
    const int cp = s.toInt(&ok);
    // A number missing from the table gives an empty name, so chooseEncoding goes on to the
    // header's language byte.
    if (ok)
        return codecForCodePage(cp) ? QString::fromLatin1(codecForCodePage(cp)) : QString();
    const QByteArray name = s.toLatin1();
    return QStringDecoder(name.constData()).isValid() ? s : QString();
}

const char *codecForLanguage(quint8 ldid)
{
    switch (ldid) {
    case 0x4D: case 0x7A: return "GB18030";
    case 0x01: return "IBM437";
    case 0x02: case 0x37: return "IBM850";
    case 0x03: case 0x57: case 0x58: case 0x59: return "windows-1252";
    case 0x4E: case 0x79: return "windows-949";
    case 0x4F: case 0x78: return "Big5";
    case 0x13: case 0x7B: return "Shift_JIS";
    case 0x64: return "IBM852";
    case 0x26: case 0x65: return "IBM866";
    case 0xC8: return "windows-1250";
    case 0xC9: return "windows-1251";
    case 0xCA: return "windows-1254";
    case 0xCB: return "windows-1253";
    default: return nullptr;
    }
}

// What a text field's bytes say about UTF-8.
struct Utf8Scan
{
    bool valid = true;         // strict UTF-8 (no overlong forms, surrogates or code points above U+10FFFF)
    int twoByte = 0;           // sequences of two bytes (U+0080..U+07FF)
    int longer = 0;            // sequences of three or four bytes (Chinese is three)
    qsizetype cutTail = 0;     // bytes of an incomplete last character that reaches the field's end
};

// cutAllowed: the text fills its field, so a writer that cut it at the byte length may have
// left the first bytes of a character at the end.
Utf8Scan scanUtf8(const uchar *p, qsizetype n, bool cutAllowed)
{
    Utf8Scan s;
    qsizetype i = 0;
    while (i < n) {
        const uchar c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int len;
        uint cp;
        // C0 and C1 could only start overlong forms, and leads above F4 only code points beyond
        // U+10FFFF, so neither is accepted. The bytes E5 80 BA start with cp = 5 and end as
        // U+503A.
        if (c >= 0xC2 && c <= 0xDF) { len = 2; cp = c & 0x1F; }
        else if (c >= 0xE0 && c <= 0xEF) { len = 3; cp = c & 0x0F; }
        else if (c >= 0xF0 && c <= 0xF4) { len = 4; cp = c & 0x07; }
        else { s.valid = false; return s; }
        int k = 1;
        for (; k < len && i + k < n; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                s.valid = false;
                return s;
            }
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (k < len) {
            // The field ends inside the character.
            if (cutAllowed)
                s.cutTail = n - i;
            else
                s.valid = false;
            return s;
        }
        // Catches what the lead byte alone cannot: E0 80 80 is an overlong zero, ED A0 80 a
        // surrogate, and F4 90 80 80 gives 0x110000.
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))) {
            s.valid = false;
            return s;
        }
        ++(len == 2 ? s.twoByte : s.longer);
        i += len;
    }
    return s;
}

// Gives the length without trailing blanks and NULs in any mix; a field of nothing else gives 0.
qsizetype rtrimmed(const char *p, qsizetype n)
{
    while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
        --n;
    return n;
}

QString asciiTrimmed(const char *p, qsizetype n)
{
    // NULs first: some writers pad with them, and a blank behind one would survive the trim.
    return QString::fromLatin1(p, n).remove(QChar(0)).trimmed();
}

// The file beside the table with its base name and the extension (".cpg") in any case; empty
// when there is none.
QString siblingFile(const QFileInfo &table, QLatin1String extension)
{
    const QString base = table.completeBaseName();
    const QStringList entries = table.absoluteDir().entryList(QDir::Files | QDir::Hidden);
    for (const QString &e : entries) {
        if (e.size() == base.size() + extension.size() && e.startsWith(base)
            && QStringView(e).mid(base.size()).compare(extension, Qt::CaseInsensitive) == 0)
            return table.absoluteDir().filePath(e);
    }
    return QString();
}

QString doubleText(double v)
{
    // Infinities and NaN have no decimal text and come out empty. The test for zero below also
    // turns -0.0 into "0".
    if (!std::isfinite(v))
        return QString();
    if (v == 0)
        return QStringLiteral("0");
    // Fixed notation writes no exponent, so the largest doubles take 309 digits and the smallest
    // well over 300 characters; 400 holds both.
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    return r.ec == std::errc() ? QString::fromLatin1(buf, r.ptr - buf) : QString();
}

QString currencyText(qint64 v)
{
    // Four implied decimals, written exactly.
    const bool neg = v < 0;
    // Negating as unsigned keeps the lowest qint64 exact, where a signed negation would overflow.
    const quint64 mag = neg ? quint64(0) - quint64(v) : quint64(v);
    QString s = QString::number(mag / 10000);
    quint64 frac = mag % 10000;
    if (frac) {
        // Padding to four digits keeps the zeros after the point: 10050 gives 1 and "0050", hence
        // 1.005, and -12500 gives -1.25.
        QString f = QStringLiteral("%1").arg(frac, 4, 10, QLatin1Char('0'));
        while (f.endsWith(u'0'))
            f.chop(1);
        s += u'.' + f;
    }
    return neg ? u'-' + s : s;
}

} // namespace

TQyDBF::TQyDBF(const QString &tableName) : m_tableName(tableName) {}

TQyDBF::~TQyDBF() = default;

// Closes first and sets the text afterwards, so a failed open leaves no table behind but keeps its
// reason.
int TQyDBF::fail(const QString &error)
{
    Close();
    m_error = error;
    return -1;
}

void TQyDBF::Close()
{
    m_data.clear();
    m_memo.clear();
    m_memoFormat = MemoFormat::None;
    m_memoBlockSize = 0;
    m_fields.clear();
    m_records.clear();
    m_cursor = 0;
    m_active = false;
    m_encoding.clear();
    m_decoder.reset();
}

int TQyDBF::Open()
{
    const int n = openFile();
    if (n < 0)
        qCWarning(lcQyvaLib).noquote() << "DBF table refused:" << m_error;
    return n;
}

int TQyDBF::openFile()
{
    m_error.clear();
    if (m_tableName.isEmpty())
        return fail(QStringLiteral("没有指定DBF文件"));
    const QFileInfo fi(m_tableName);
    if (!fi.exists())
        return fail(QStringLiteral("DBF文件不存在：") + m_tableName);
    QFile f(m_tableName);
    if (fi.isDir() || !f.open(QIODevice::ReadOnly))
        return fail(QStringLiteral("无法打开DBF文件（文件被占用或没有读取权限）：") + m_tableName);
    if (f.size() > MaxTableSize)
        return fail(QStringLiteral("DBF文件太大：") + m_tableName);
    const QByteArray data = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return fail(QStringLiteral("读取DBF文件失败：") + m_tableName);

    // The code-page file beside the table: same base name, ".cpg" in any case.
    QString cpg;
    if (const QString path = siblingFile(fi, QLatin1String(".cpg")); !path.isEmpty()) {
        QFile c(path);
        if (c.open(QIODevice::ReadOnly))
            cpg = QString::fromLatin1(c.read(256));
    }
    // The memo file: FoxPro's .fpt or dBASE's .dbt, the one the table's kind uses first.
    QByteArray memo;
    MemoFormat memoFormat = MemoFormat::None;
    const bool fox = !data.isEmpty() && isFoxPro(quint8(data[0]));
    const auto order = fox ? std::array{MemoFormat::Fpt, MemoFormat::Dbt} : std::array{MemoFormat::Dbt, MemoFormat::Fpt};
    for (const MemoFormat mf : order) {
        const QString path = siblingFile(fi, QLatin1String(mf == MemoFormat::Fpt ? ".fpt" : ".dbt"));
        if (path.isEmpty())
            continue;
        QFile m(path);
        if (!m.open(QIODevice::ReadOnly) || m.size() > MaxTableSize) {
            qCWarning(lcQyvaLib).noquote() << "cannot read the memo file" << path;
            break;
        }
        memo = m.readAll();
        if (m.error() != QFileDevice::NoError) {
            qCWarning(lcQyvaLib).noquote() << "cannot read the memo file" << path;
            memo.clear();
            break;
        }
        memoFormat = mf;
        break;
    }
    const int n = OpenData(data, cpg, memo, memoFormat);
    if (n < 0)
        m_error += QStringLiteral("：") + m_tableName;
    return n;
}

int TQyDBF::OpenData(const QByteArray &data, const QString &codePage, const QByteArray &memo, MemoFormat memoFormat)
{
    Close();
    m_error.clear();
    const char *bytes = data.constData();
    const qsizetype size = data.size();
    if (size < 33)
        return fail(QStringLiteral("文件太短，不是有效的DBF文件"));
    const quint8 version = quint8(bytes[0]);
    if ((version & 0x07) == 0x04)
        return fail(QStringLiteral("不支持dBASE 7格式的DBF文件"));
    if (!supportedVersion(version))
        return fail(QStringLiteral("不是可识别的DBF文件（版本标记0x%1）").arg(version, 2, 16, QLatin1Char('0')));
    const quint32 claimed = qFromLittleEndian<quint32>(bytes + 4);
    const int headerLen = qFromLittleEndian<quint16>(bytes + 8);
    const int recordLen = qFromLittleEndian<quint16>(bytes + 10);
    const quint8 language = quint8(bytes[29]);
    if (headerLen < 33 || headerLen > size)
        return fail(QStringLiteral("DBF文件头已损坏（文件头长度不对）"));
    if (recordLen < 1)
        return fail(QStringLiteral("DBF文件头已损坏（记录长度不对）"));

    std::vector<Field> fields;
    std::vector<QByteArray> rawNames;
    int offset = 1;   // after the deleted flag
    bool terminated = false;
    for (qsizetype pos = 32; pos < headerLen; pos += 32) {
        if (bytes[pos] == 0x0D) {
            terminated = true;
            break;
        }
        if (pos + 32 > headerLen)
            break;
        const char *fd = bytes + pos;
        const char type = char(QChar::toUpper(uchar(fd[11])));
        int length = quint8(fd[16]);
        const int decimals = quint8(fd[17]);
        if (type == 'C' && decimals > 0)
            length += decimals * 256;   // long character fields keep the high byte there
        if (length == 0)
            return fail(QStringLiteral("DBF文件头已损坏（字段长度为0）"));
        const bool system = isVisualFoxPro(version) && (quint8(fd[18]) & 0x01);
        if (!system) {
            rawNames.push_back(QByteArray(fd, qstrnlen(fd, 11)));
            fields.push_back(Field{QString(), type, offset, length, type == 'C' ? 0 : decimals});
        }
        offset += length;
    }
    if (!terminated)
        return fail(QStringLiteral("DBF文件头已损坏（字段说明没有结束标记）"));
    if (fields.empty())
        return fail(QStringLiteral("DBF文件中没有字段"));
    if (offset > recordLen)
        return fail(QStringLiteral("DBF文件头已损坏（字段长度之和超过记录长度）"));

    // The header's record count is only a claim: a file that holds fewer records was cut short,
    // and reading what is left would drop the rest without a word.
    const qint64 held = (size - headerLen) / recordLen;
    const qint64 count = qMin<qint64>(claimed, held);
    m_data = data;
    m_fields = std::move(fields);
    qint64 records = 0;   // records in the table, deleted ones included
    for (; records < count; ++records) {
        const qsizetype off = headerLen + qsizetype(records) * recordLen;
        const char flag = bytes[off];
        if (flag == 0x1A)   // end-of-file mark: the rest is not data
            break;
        if (flag == '*')
            continue;
        m_records.push_back(off);
    }
    if (records < qint64(claimed))
        return fail(QStringLiteral("DBF文件不完整：文件头记有%1条记录，文件中只有%2条")
                        .arg(claimed)
                        .arg(records));

    m_memo = memo;
    m_memoFormat = memoFormat;
    m_memoBlockSize = 0;
    m_memoFirstOffset = 0;
    m_memoDbase3 = false;
    if (memoFormat == MemoFormat::Fpt && memo.size() >= 512) {
        // Big-endian block size at 6; the header takes the first 512 bytes.
        m_memoBlockSize = qFromBigEndian<quint16>(memo.constData() + 6);
        m_memoFirstOffset = 512;
    } else if (memoFormat == MemoFormat::Dbt && memo.size() >= 22) {
        // dBASE III: 512-byte blocks of text ended by 0x1A. dBASE IV: the block size at 20,
        // blocks that begin FF FF 08 00 and their length. Block 0 is the header.
        m_memoDbase3 = (version & 0x0F) == 0x03 || quint8(memo[16]) == 0x03;
        m_memoBlockSize = m_memoDbase3 ? 512 : qFromLittleEndian<quint16>(memo.constData() + 20);
        if (m_memoBlockSize == 0)
            m_memoBlockSize = 512;
        m_memoFirstOffset = m_memoBlockSize;
    }

    if (!chooseEncoding(codePage, language, records)) {
        const QString error = m_error;
        return fail(error);
    }
    for (size_t i = 0; i < m_fields.size(); ++i)
        m_fields[i].name = QString(m_decoder->dec.decode(rawNames[i])).trimmed();
    m_active = true;
    m_cursor = 0;
    logMemoProblems();
    return int(m_fields.size());
}

bool TQyDBF::hasMemoFields() const
{
    for (const Field &f : m_fields)
        if (f.type == 'M')
            return true;
    return false;
}

TQyDBF::MemoRef TQyDBF::memoAt(const char *cell, const Field &f, MemoSpan &span) const
{
    quint64 block = 0;
    if (f.length == 4) {
        // Visual FoxPro: a binary block number.
        block = qFromLittleEndian<quint32>(cell);
    } else {
        const QByteArray digits = QByteArray(cell, f.length).replace('\0', ' ').trimmed();
        if (digits.isEmpty())
            return MemoRef::None;
        const auto r = std::from_chars(digits.constData(), digits.constData() + digits.size(), block);
        if (r.ec != std::errc() || r.ptr != digits.constData() + digits.size())
            return MemoRef::Broken;
    }
    if (block == 0)
        return MemoRef::None;
    if (m_memoBlockSize <= 0)
        return MemoRef::Broken;
    const qint64 size = m_memo.size();
    // A block number beyond the file's size leads nowhere whatever the block size; below it,
    // the product of two numbers under 2^31 and 2^16 cannot overflow.
    if (block > quint64(size))
        return MemoRef::Broken;
    const qint64 off = qint64(block) * m_memoBlockSize;
    if (off < m_memoFirstOffset || off >= size)
        return MemoRef::Broken;
    const char *p = m_memo.constData() + off;
    const qint64 room = size - off;
    if (m_memoFormat == MemoFormat::Fpt) {
        // Type and length, both big-endian, then the text.
        if (room < 8)
            return MemoRef::Broken;
        const quint32 length = qFromBigEndian<quint32>(p + 4);
        if (length > quint64(room - 8))
            return MemoRef::Broken;
        span = MemoSpan{qsizetype(off + 8), qsizetype(length)};
        return MemoRef::Text;
    }
    if (room >= 8 && std::memcmp(p, "\xFF\xFF\x08\x00", 4) == 0) {
        // dBASE IV: the length counts the eight bytes before the text.
        const quint32 length = qFromLittleEndian<quint32>(p + 4);
        if (length < 8 || length - 8 > quint64(room - 8))
            return MemoRef::Broken;
        span = MemoSpan{qsizetype(off + 8), qsizetype(length - 8)};
        return MemoRef::Text;
    }
    if (!m_memoDbase3)
        return MemoRef::Broken;
    // dBASE III: the text runs to its end mark (0x1A, written twice); without one the file
    // was cut inside it.
    const void *end = std::memchr(p, 0x1A, size_t(room));
    if (!end)
        return MemoRef::Broken;
    span = MemoSpan{qsizetype(off), qsizetype(static_cast<const char *>(end) - p)};
    return MemoRef::Text;
}

void TQyDBF::logMemoProblems() const
{
    if (!hasMemoFields())
        return;
    qint64 broken = 0;
    for (const qsizetype rec : m_records) {
        for (const Field &f : m_fields) {
            MemoSpan span;
            if (f.type == 'M' && memoAt(m_data.constData() + rec + f.offset, f, span) == MemoRef::Broken)
                ++broken;
        }
    }
    if (broken == 0)
        return;
    const QString table = m_tableName.isEmpty() ? QStringLiteral("(in memory)") : m_tableName;
    if (m_memoFormat == MemoFormat::None)
        qCWarning(lcQyvaLib).noquote() << "DBF table" << table << "refers to" << broken
                                       << "memos but has no memo file (.dbt or .fpt) beside it; they read empty";
    else if (m_memoBlockSize <= 0)
        qCWarning(lcQyvaLib).noquote() << "the memo file of DBF table" << table
                                       << "has no usable header (too short or no block size);" << broken
                                       << "memos read empty";
    else
        qCWarning(lcQyvaLib).noquote() << broken << "memo references of DBF table" << table
                                       << "lead outside its memo file or to a damaged block; they read empty";
}

bool TQyDBF::chooseEncoding(const QString &codePage, quint8 language, qint64 records)
{
    QString name = codecForCpg(codePage);
    if (name.isEmpty() && codecForLanguage(language))
        name = QString::fromLatin1(codecForLanguage(language));
    if (name.isEmpty()) {
        // No code page given: UTF-8 when every text field of every record is valid UTF-8 and
        // the text looks like UTF-8 Chinese (three-byte characters at least as many as two-byte
        // ones; plain ASCII counts as UTF-8), else GBK. Many common GBK characters (债, 券,
        // 证, ...) also form valid two-byte UTF-8, so two-byte sequences alone mean GBK. An
        // incomplete character at the very end of a full field is a writer's cut, not a sign
        // either way. Only the table's records count: bytes after them are not its text.
        bool valid = true;
        qint64 twoByte = 0;
        qint64 longer = 0;
        const int headerLen = qFromLittleEndian<quint16>(m_data.constData() + 8);
        const int recordLen = qFromLittleEndian<quint16>(m_data.constData() + 10);
        for (qint64 r = 0; r < records && valid; ++r) {
            const char *rec = m_data.constData() + headerLen + qsizetype(r) * recordLen;
            for (const Field &f : m_fields) {
                Utf8Scan scan;
                if (f.type == 'M') {
                    MemoSpan span;
                    if (memoAt(rec + f.offset, f, span) != MemoRef::Text)
                        continue;
                    scan = scanUtf8(reinterpret_cast<const uchar *>(m_memo.constData() + span.offset), span.length, false);
                } else if (f.type == 'C' || f.type == 'V') {
                    const qsizetype n = rtrimmed(rec + f.offset, f.length);
                    scan = scanUtf8(reinterpret_cast<const uchar *>(rec + f.offset), n, n == f.length);
                } else {
                    continue;
                }
                if (!scan.valid) {
                    valid = false;
                    break;
                }
                twoByte += scan.twoByte;
                longer += scan.longer;
            }
        }
        const bool utf8 = valid && longer >= twoByte;
        name = utf8 ? QStringLiteral("UTF-8") : QStringLiteral("GB18030");
    }
    const QByteArray n = name.toLatin1();
    QStringDecoder dec(n.constData(), QStringConverter::Flag::Stateless);
    if (!dec.isValid()) {
        m_error = QStringLiteral("不支持DBF文件的字符集：") + name;
        return false;
    }
    m_decoder = std::make_unique<Decoder>(Decoder{std::move(dec)});
    m_encoding = name;
    return true;
}

QString TQyDBF::FieldName(int index) const
{
    return index >= 0 && index < FieldCount() ? m_fields[size_t(index)].name : QString();
}

char TQyDBF::FieldType(int index) const
{
    return index >= 0 && index < FieldCount() ? m_fields[size_t(index)].type : '\0';
}

// Ignores case; of several fields with the same name the first is found.
int TQyDBF::FieldIndex(const QString &name) const
{
    for (size_t i = 0; i < m_fields.size(); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void TQyDBF::First()
{
    m_cursor = 0;
}

// Stops one past the last record, the position where Eof turns true; further calls change nothing.
void TQyDBF::Next()
{
    if (m_cursor < RecordCount())
        ++m_cursor;
}

bool TQyDBF::Eof() const
{
    return !m_active || m_cursor >= RecordCount();
}

// An unknown name throws, whereas a known field read at the end of the table gives an empty text.
QString TQyDBF::FieldByName(const QString &name) const
{
    const int i = FieldIndex(name);
    if (i < 0)
        throw std::runtime_error(QStringLiteral("DBF文件中没有字段“%1”").arg(name).toStdString());
    return FieldText(i);
}

QString TQyDBF::FieldText(int index) const
{
    if (Eof() || index < 0 || index >= FieldCount())
        return QString();
    const Field &field = m_fields[size_t(index)];
    const char *cell = m_data.constData() + m_records[size_t(m_cursor)] + field.offset;
    const qsizetype width = field.length;
    switch (field.type) {
    case 'C':
    case 'V': {
        qsizetype len = rtrimmed(cell, width);
        // A character cut at the field's end by the writer is dropped, not shown as garbage.
        if (len == width && m_encoding == QLatin1String("UTF-8"))
            len -= scanUtf8(reinterpret_cast<const uchar *>(cell), len, true).cutTail;
        return m_decoder->dec.decode(QByteArrayView(cell, len));
    }
    case 'D': {
        const QString text = asciiTrimmed(cell, width);
        if (text.isEmpty() || text == QLatin1String("00000000"))
            return QString();
        const QDate date = QDate::fromString(text, QStringLiteral("yyyyMMdd"));
        return DayNumber::fromDate(date) ? date.toString(QStringLiteral("yyyy-MM-dd")) : text;
    }
    case 'L':
        switch (cell[0]) {
        case 'T': case 't': case 'Y': case 'y': return QStringLiteral("True");
        case 'F': case 'f': case 'N': case 'n': return QStringLiteral("False");
        default: return QString();
        }
    case 'I':
        if (width == 4)
            return QString::number(qFromLittleEndian<qint32>(cell));
        break;
    case 'B':
        if (width == 8) {
            double value;
            const quint64 bits = qFromLittleEndian<quint64>(cell);
            std::memcpy(&value, &bits, sizeof value);
            return doubleText(value);
        }
        return asciiTrimmed(cell, width);   // dBASE IV: a memo block number
    case 'Y':
        if (width == 8)
            return currencyText(qFromLittleEndian<qint64>(cell));
        break;
    case 'T':
        if (width == 8) {
            const qint32 day = qFromLittleEndian<qint32>(cell);
            const qint32 ms = qFromLittleEndian<qint32>(cell + 4);
            const std::optional<QDateTime> dt = DayNumber::fromJulianDay(day, ms);
            if ((day == 0 && ms == 0) || !dt)
                return QString();
            return dt->toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
        }
        break;
    case 'N':
    case 'F': {
        const QString text = asciiTrimmed(cell, width);
        // A field of asterisks: the writer's mark for a value too wide for it, not a number.
        if (!text.isEmpty() && text.count(u'*') == text.size())
            return QString();
        return text;
    }
    case 'M': {
        MemoSpan span;
        if (memoAt(cell, field, span) != MemoRef::Text)
            return QString();
        return m_decoder->dec.decode(QByteArrayView(m_memo.constData() + span.offset, span.length));
    }
    case 'G':
    case 'P':
    case 'W':
        if (width == 4) {
            const quint32 block = qFromLittleEndian<quint32>(cell);
            return block ? QString::number(block) : QString();
        }
        return asciiTrimmed(cell, width);
    case 'Q':
        return QString();
    default:
        break;
    }
    return asciiTrimmed(cell, width);
}
