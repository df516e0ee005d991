/*
 * Turns a BIFF8 workbook stream into a table of cell texts for one worksheet and one area.
 * Biff8Reader::read clamps the area and hands over to WorkbookParser, which first reads the
 * workbook globals (code page, date system, formats, shared strings, sheet list) and then the
 * chosen sheet's cell records. That order matters, because cells refer to formats and strings by
 * their position in the lists the globals fill. RecordStream cuts the bytes into records without
 * copying, and SegmentReader joins a record with its CONTINUE records for strings. Cells are
 * collected in file order, and the table is built from them after the whole sheet has been read,
 * so a refused file gives no partial table.
 */
#include "Biff8Reader.h"
#include "DayNumber.h"

#include <QDate>
#include <QHash>
#include <QStringDecoder>
#include <QtEndian>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace {

// Record ids the two read loops act on; an id without a case there is stepped over by its length,
// so extra records do no harm.
enum : quint16 {
    RecFormula = 0x0006,
    RecEof = 0x000A,
    RecDateMode = 0x0022,
    RecFilePass = 0x002F,
    RecContinue = 0x003C,
    RecCodePage = 0x0042,
    RecBoundSheet = 0x0085,
    RecMulRk = 0x00BD,
    RecRString = 0x00D6,
    RecXf = 0x00E0,
    RecSst = 0x00FC,
    RecLabelSst = 0x00FD,
    RecNumber = 0x0203,
    RecLabel = 0x0204,
    RecBoolErr = 0x0205,
    RecString = 0x0207,
    RecRk = 0x027E,
    RecFormat = 0x041E,
    RecBof = 0x0809,
};

// Highest zero-based row and column of a BIFF8 sheet, 65536 rows by 256 columns.
constexpr int MaxRow = 65535;
constexpr int MaxCol = 255;

quint16 u16(const char *p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const char *p) { return qFromLittleEndian<quint32>(p); }

// The bits go through an integer so that the byte order is right on any machine, and memcpy avoids
// an unaligned or aliased read.
double f64(const char *p)
{
    const quint64 bits = qFromLittleEndian<quint64>(p);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// Unpacks the 4-byte RK number. Bit 1 says the upper 30 bits are a signed integer, otherwise they
// are the top bits of a double whose remaining bits are zero; bit 0 says the value was stored
// times 100. For example 49383 has both bits set: 49383 >> 2 is 12345, and divided by 100 it gives
// 123.45.
double rkValue(quint32 rk)
{
    double v;
    if (rk & 2) {
        // The cast to signed comes before the shift so that negative integers keep their sign.
        v = double(qint32(rk) >> 2);
    } else {
        const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
        std::memcpy(&v, &bits, sizeof v);
    }
    if (rk & 1)
        v /= 100;
    return v;
}

// The data is a view into the workbook stream, valid as long as those bytes are.
struct Record
{
    quint16 type = 0;
    QByteArrayView data;
};

// Walks the records of a stream; a record that runs past the end is an error, not a crash.
class RecordStream
{
public:
    explicit RecordStream(QByteArrayView s, qsizetype pos = 0) : m_s(s), m_pos(pos) {}
    bool atEnd() const { return m_pos >= m_s.size(); }
    // false at the end (truncated set when a header or body is cut short).
    bool next(Record &r)
    {
        // Four bytes are the header: type, then body length. Ending exactly on a record boundary
        // is a normal end; one to three leftover bytes, or a start position past the end, count as
        // truncated.
        if (m_pos + 4 > m_s.size()) {
            m_truncated = m_pos < m_s.size() || m_pos > m_s.size();
            m_pos = m_s.size();
            return false;
        }
        const char *p = m_s.data() + m_pos;
        const quint16 len = u16(p + 2);
        if (m_pos + 4 + len > m_s.size()) {
            m_truncated = true;
            // Moving to the end makes later calls return false too, instead of reading the same
            // broken header again.
            m_pos = m_s.size();
            return false;
        }
        r.type = u16(p);
        r.data = m_s.sliced(m_pos + 4, len);
        m_pos += 4 + len;
        return true;
    }
    // The CONTINUE records right after the current one.
    void collectContinues(std::vector<QByteArrayView> &segs)
    {
        while (m_pos + 4 <= m_s.size()) {
            const char *p = m_s.data() + m_pos;
            if (u16(p) != RecContinue)
                break;
            const quint16 len = u16(p + 2);
            if (m_pos + 4 + len > m_s.size())
                break;   // reported by the next call of next()
            segs.push_back(m_s.sliced(m_pos + 4, len));
            m_pos += 4 + len;
        }
    }
    bool truncated() const { return m_truncated; }

private:
    QByteArrayView m_s;
    qsizetype m_pos;
    bool m_truncated = false;
};

// Decodes 8-bit ("compressed") string bytes: Latin-1 in a normal BIFF8 file, the workbook's
// code page when a writer declared an 8-bit one.
class ByteDecoder
{
public:
    void setCodePage(int cp)
    {
        const char *name = nullptr;
        switch (cp) {
        case 936: name = "GB18030"; break;
        case 950: name = "Big5"; break;
        case 932: name = "Shift_JIS"; break;
        case 949: name = "windows-949"; break;
        case 1250: name = "windows-1250"; break;
        case 1251: name = "windows-1251"; break;
        case 1252: case 32769: name = "windows-1252"; break;
        case 1253: name = "windows-1253"; break;
        case 1254: name = "windows-1254"; break;
        case 1255: name = "windows-1255"; break;
        case 1256: name = "windows-1256"; break;
        case 1257: name = "windows-1257"; break;
        case 1258: name = "windows-1258"; break;
        case 437: name = "IBM437"; break;
        case 850: name = "IBM850"; break;
        case 10000: case 32768: name = "macintosh"; break;
        case 65001: name = "UTF-8"; break;
        default: break;   // 1200 (the BIFF8 norm), 367 and unknown: Latin-1
        }
        // A code page without a name here, or one the Qt build has no converter for, leaves the
        // decoder empty, and append() then falls back to Latin-1.
        m_dec.reset();
        if (name) {
            // Stateless, so an incomplete character at the end of one string cannot carry over
            // into the next one.
            QStringDecoder d(name, QStringConverter::Flag::Stateless);
            if (d.isValid())
                m_dec.emplace(std::move(d));
        }
    }
    void append(QString &out, const char *p, qsizetype n)
    {
        // Runs with no byte of 0x80 or above skip the decoder; plain ASCII is the common case and
        // needs no conversion.
        if (m_dec) {
            bool ascii = true;
            for (qsizetype i = 0; i < n && ascii; ++i)
                ascii = uchar(p[i]) < 0x80;
            if (!ascii) {
                out += m_dec->decode(QByteArrayView(p, n));
                return;
            }
        }
        out += QLatin1StringView(p, n);
    }

private:
    std::optional<QStringDecoder> m_dec;
};

// Reads across a record and its CONTINUE records. Character data broken by a CONTINUE
// starts again with a flags byte that says whether the rest is 8- or 16-bit.
class SegmentReader
{
public:
    // Keeps references to both arguments, so the segment list and the decoder must outlive the
    // reader.
    SegmentReader(const std::vector<QByteArrayView> &segs, ByteDecoder &dec) : m_segs(segs), m_dec(dec) {}

    // Copies n bytes and may cross segment borders, even in the middle of a number. No flags byte
    // is expected at such a border; that rule belongs to character data and is handled in
    // readString. On false, dst may be partly filled.
    bool readRaw(char *dst, qsizetype n)
    {
        while (n > 0) {
            if (!settle())
                return false;
            const QByteArrayView s = m_segs[m_seg];
            const qsizetype take = qMin(n, s.size() - m_pos);
            std::memcpy(dst, s.data() + m_pos, size_t(take));
            dst += take;
            n -= take;
            m_pos += take;
        }
        return true;
    }
    bool skip(qint64 n)
    {
        // Counts in 64 bits because the sizes come from the file: 65535 runs of 4 bytes plus a
        // 32-bit length exceed 32 bits.
        while (n > 0) {
            if (!settle())
                return false;
            const qsizetype take = qsizetype(qMin<qint64>(n, m_segs[m_seg].size() - m_pos));
            n -= take;
            m_pos += take;
        }
        return true;
    }
    bool readU8(quint8 &v) { char c; if (!readRaw(&c, 1)) return false; v = quint8(c); return true; }
    bool readU16(quint16 &v) { char b[2]; if (!readRaw(b, 2)) return false; v = u16(b); return true; }
    bool readU32(quint32 &v) { char b[4]; if (!readRaw(b, 4)) return false; v = u32(b); return true; }

    // A Unicode string: character count (1 or 2 bytes), flags, optional rich-text and
    // phonetic sizes, the characters, then the rich-text runs and phonetic data.
    bool readString(int countBytes, QString &out)
    {
        out.clear();
        quint16 cch = 0;
        if (countBytes == 1) {
            quint8 c;
            if (!readU8(c))
                return false;
            cch = c;
        } else if (!readU16(cch)) {
            return false;
        }
        quint8 flags;
        if (!readU8(flags))
            return false;
        quint16 runs = 0;
        quint32 ext = 0;
        if ((flags & 0x08) && !readU16(runs))
            return false;
        if ((flags & 0x04) && !readU32(ext))
            return false;
        // Low bit of the flags: set means two bytes per character, clear means one. It can change
        // at each CONTINUE, so it is a variable of the loop and not of the string.
        bool high = flags & 0x01;
        qsizetype left = cch;
        // Copies as many characters as the current segment holds, then goes on in the next. With
        // 10 one-byte characters and 4 bytes left in the segment, the first pass takes 4; the next
        // segment's first byte is read as flags and the other 6 follow it.
        while (left > 0) {
            if (m_seg >= m_segs.size())
                return false;
            if (m_pos >= m_segs[m_seg].size()) {
                // The characters go on in the next record, after a fresh flags byte.
                if (m_seg + 1 >= m_segs.size())
                    return false;
                ++m_seg;
                m_pos = 0;
                // An empty segment has no flags byte to read; the next pass steps over it with the
                // old width still in force.
                if (m_segs[m_seg].isEmpty())
                    continue;
                high = quint8(m_segs[m_seg][0]) & 0x01;
                m_pos = 1;
                continue;
            }
            const QByteArrayView s = m_segs[m_seg];
            const qsizetype avail = s.size() - m_pos;
            if (high) {
                const qsizetype n = qMin(left, avail / 2);
                if (n == 0)
                    return false;   // half a character before the break: malformed
                const qsizetype old = out.size();
                out.resize(old + n);
                char16_t *dst = reinterpret_cast<char16_t *>(out.data()) + old;
                for (qsizetype i = 0; i < n; ++i)
                    dst[i] = u16(s.data() + m_pos + 2 * i);
                m_pos += 2 * n;
                left -= n;
            } else {
                const qsizetype n = qMin(left, avail);
                m_dec.append(out, s.data() + m_pos, n);
                m_pos += n;
                left -= n;
            }
        }
        // Formatting runs (4 bytes each) and phonetic data are passed over, which leaves the
        // reader at the start of the next string. readSst depends on this when it reads strings
        // back to back. A tail that is cut short fails the whole string.
        return skip(qint64(runs) * 4 + ext);
    }

private:
    // Moves past exhausted segments; false when nothing is left.
    bool settle()
    {
        // A loop and not a single step, since several empty segments can follow each other.
        while (m_seg < m_segs.size() && m_pos >= m_segs[m_seg].size()) {
            ++m_seg;
            m_pos = 0;
        }
        return m_seg < m_segs.size();
    }

    const std::vector<QByteArrayView> &m_segs;
    ByteDecoder &m_dec;
    size_t m_seg = 0;
    qsizetype m_pos = 0;
};

// One cell record inside the area. The sequence number keeps file order, which build() needs to
// decide between records for the same cell.
struct Cell
{
    quint16 row;
    quint16 col;
    quint32 seq;
    QString text;
};

struct Sheet
{
    // Position of the sheet's BOF record, counted from the start of the workbook stream.
    quint32 offset;
    QString name;
};

const QString &corruptText()
{
    static const QString t = QStringLiteral("Excel文件已损坏或不完整");
    return t;
}

// Kinds of the format numbers that a file may use without a FORMAT record of its own; kindOfXf
// asks here after the file's own formats. Numbers not listed count as plain numbers.
Biff8Reader::FormatKind builtinFormatKind(int id)
{
    switch (id) {
    case 14: case 15: case 16: case 17:
    case 27: case 28: case 29: case 30: case 31: case 36:
    case 50: case 51: case 52: case 53: case 54: case 57: case 58:
        return Biff8Reader::FormatKind::Date;
    case 18: case 19: case 20: case 21: case 45: case 46: case 47:
    case 32: case 33: case 34: case 35: case 55: case 56:
        return Biff8Reader::FormatKind::Time;
    case 22:
        return Biff8Reader::FormatKind::DateTime;
    default:
        return Biff8Reader::FormatKind::Number;
    }
}

const char *errorText(quint8 code)
{
    switch (code) {
    case 0x00: return "#NULL!";
    case 0x07: return "#DIV/0!";
    case 0x0F: return "#VALUE!";
    case 0x17: return "#REF!";
    case 0x1D: return "#NAME?";
    case 0x24: return "#NUM!";
    case 0x2A: return "#N/A";
    // An unknown code still gives a text, so the cell is not mistaken for an empty one.
    default: return "#N/A";
    }
}

// Reads one workbook once: the lists, cells and sequence number are not reset between runs, and
// build() moves the texts out. The workbook bytes are held as a view and must stay alive until
// run() returns.
class WorkbookParser
{
public:
    WorkbookParser(QByteArrayView wb, const ExcelArea &area) : m_wb(wb), m_area(area) {}

    bool run(Biff8Reader::Table &table, QString &error)
    {
        if (!readGlobals(error))
            return false;
        const Sheet *sheet = nullptr;
        for (const Sheet &s : m_sheets) {
            // With no sheet name the first worksheet in the file is taken; a name is matched
            // without regard to case, and the first match wins.
            if (m_area.sheet.isEmpty() || s.name.compare(m_area.sheet, Qt::CaseInsensitive) == 0) {
                sheet = &s;
                break;
            }
        }
        if (!sheet) {
            error = m_area.sheet.isEmpty() ? QStringLiteral("Excel文件中没有工作表")
                                           : QStringLiteral("Excel文件中没有工作表“%1”").arg(m_area.sheet);
            return false;
        }
        if (!readSheet(sheet->offset, error))
            return false;
        build(table);
        return true;
    }

private:
    static bool corrupt(QString &error)
    {
        error = corruptText();
        return false;
    }

    bool readGlobals(QString &error)
    {
        RecordStream rs(m_wb);
        Record record;
        // The mask drops the version nibble, so the BOF of an older format (0x0209, 0x0409) gets
        // through here and is refused below as an unsupported version, not as something that is no
        // workbook at all.
        if (!rs.next(record) || (record.type & 0xF0FF) != 0x0009) {
            error = QStringLiteral("不是Excel工作簿文件（缺少工作簿起始记录）");
            return false;
        }
        if (record.type != RecBof || record.data.size() < 4 || u16(record.data.data()) != 0x0600) {
            error = QStringLiteral("不支持的Excel版本：只能读取Excel 97-2003（BIFF8）格式的工作簿，请另存为Excel 97-2003工作簿后再导入");
            return false;
        }
        // The stream must open with the workbook globals substream, 0x0005; readSheet checks in
        // the same way for a worksheet, 0x0010.
        if (u16(record.data.data() + 2) != 0x0005) {
            error = corruptText();
            return false;
        }
        bool sawEof = false;
        while (rs.next(record)) {
            const char *bytes = record.data.data();
            const qsizetype length = record.data.size();
            switch (record.type) {
            case RecFilePass:
                // Stops at once, because the records that follow are encrypted and would be read
                // as nonsense.
                error = QStringLiteral("Excel文件已加密，请先去掉打开密码再导入");
                return false;
            // A global record too short for its fields is refused, not skipped: a lost XF
            // would shift every later cell's format, a lost sheet entry make another sheet
            // the first, a lost DATEMODE move every date by four years.
            case RecCodePage:
                if (length < 2)
                    return corrupt(error);
                // Takes effect for strings read from here on; those before it are decoded as
                // Latin-1.
                m_dec.setCodePage(u16(bytes));
                break;
            case RecDateMode:
                if (length < 2)
                    return corrupt(error);
                m_1904 = u16(bytes) == 1;
                break;
            case RecFormat: {
                if (length < 2)
                    return corrupt(error);
                const std::vector<QByteArrayView> segs{record.data.sliced(2)};
                SegmentReader sr(segs, m_dec);
                QString formatCode;
                if (!sr.readString(2, formatCode))
                    return corrupt(error);
                // A format the file defines takes precedence over the built-in kind of the same
                // number, and a repeated number replaces the earlier one.
                m_formatKinds.insert(u16(bytes), Biff8Reader::formatKind(formatCode));
                break;
            }
            case RecXf:
                if (length < 4)
                    return corrupt(error);
                // Cells name their XF by its position among these records, so each one must be
                // added, in file order.
                m_xfFormats.push_back(u16(bytes + 2));
                break;
            case RecBoundSheet: {
                if (length < 8)
                    return corrupt(error);
                // The sheet name starts after the 4-byte offset, the visibility byte and the type
                // byte, and has a one-byte character count.
                const std::vector<QByteArrayView> segs{record.data.sliced(6)};
                SegmentReader sr(segs, m_dec);
                Sheet sheet{u32(bytes), QString()};
                if (!sr.readString(1, sheet.name))
                    return corrupt(error);
                if (quint8(bytes[5]) == 0)   // worksheets only, not charts or macros
                    m_sheets.push_back(sheet);
                break;
            }
            case RecSst: {
                std::vector<QByteArrayView> segs{record.data};
                // The shared strings usually span many records. Collecting them here also moves
                // the stream on, so the loop resumes after the last one.
                rs.collectContinues(segs);
                readSst(segs);
                break;
            }
            case RecEof:
                sawEof = true;
                break;
            default:
                break;
            }
            if (sawEof)
                break;
        }
        // Without an EOF record the globals were cut off, and the lists gathered so far cannot be
        // relied on to be complete.
        if (!sawEof) {
            error = corruptText();
            return false;
        }
        return true;
    }

    // A table that ends early is not an error here. If it claims 100 strings and holds 40, the 40
    // are kept, and readSheet refuses the file only if a cell in the sheet asks for string 40 or
    // higher.
    void readSst(const std::vector<QByteArrayView> &segs)
    {
        SegmentReader sr(segs, m_dec);
        quint32 total, unique;
        if (!sr.readU32(total) || !sr.readU32(unique))
            return;
        // The counts are only claims: strings are taken while the bytes last.
        for (quint32 i = 0; i < unique; ++i) {
            QString s;
            if (!sr.readString(2, s))
                break;
            m_sst.push_back(std::move(s));
        }
    }

    // Two steps: the XF index gives a format number, and the number gives the kind, from the
    // file's FORMAT records first and the built-in list second. An index out of range reads as a
    // plain number.
    Biff8Reader::FormatKind kindOfXf(quint16 xf)
    {
        if (xf >= m_xfFormats.size())
            return Biff8Reader::FormatKind::Number;
        const quint16 fmt = m_xfFormats[xf];
        const auto it = m_formatKinds.constFind(fmt);
        return it != m_formatKinds.constEnd() ? it.value() : builtinFormatKind(fmt);
    }

    // Text of a numeric cell, as a number or as a date or time according to its format. With a
    // date-time format, 45292.5 has 45292 whole days and 43200 seconds and gives "2024-01-01
    // 12:00:00". Values no date can stand for (negative, not finite, past the last day) come back
    // as numbers; this test also keeps the integer conversions below in range.
    QString numericText(double v, quint16 xf)
    {
        const Biff8Reader::FormatKind kind = kindOfXf(xf);
        if (kind == Biff8Reader::FormatKind::Number || !std::isfinite(v) || v < 0 || v >= double(DayNumber::kLastDay + 1))
            return Biff8Reader::numberText(v);
        double days = std::floor(v);
        qint64 secs = qint64(std::llround((v - days) * 86400.0));
        // Rounding to whole seconds can fill the day: 0.999999 of a day is 86399.91 seconds, which
        // rounds to 86400. It becomes 00:00:00 of the next day instead of 24:00:00.
        if (secs >= 86400) {
            days += 1;
            secs -= 86400;
        }
        // A serial of the 1904 system is the day number less 1462; in the 1900 system
        // serials before 1 March 1900 are one less, as Excel counts the non-existent
        // 29 February 1900 after them.
        qint64 d = qint64(days);
        // In the 1904 system serial 43830 becomes 45292. In the 1900 system serial 1 becomes 2,
        // which is 1 January 1900, while serial 61 stays 61, which is 1 March 1900.
        if (m_1904)
            d += 1462;
        else if (d >= 1 && d < 61)
            d += 1;
        const std::optional<QDate> day = DayNumber::toDate(d);
        if (!day)
            return Biff8Reader::numberText(v);
        const QDate date = *day;
        const QString time = QStringLiteral("%1:%2:%3")
                                 .arg(secs / 3600, 2, 10, QLatin1Char('0'))
                                 .arg(secs / 60 % 60, 2, 10, QLatin1Char('0'))
                                 .arg(secs % 60, 2, 10, QLatin1Char('0'));
        // A time format on a value of 1 or more falls through to date and time, so the whole days
        // stay visible.
        if (kind == Biff8Reader::FormatKind::Time && v < 1)
            return time;
        if (kind == Biff8Reader::FormatKind::Date)
            return date.toString(QStringLiteral("yyyy-MM-dd"));
        return date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' + time;
    }

    // The area's limits are inclusive. Empty texts are kept as well, since an empty later record
    // must still override an earlier one in build().
    void addCell(quint16 row, quint16 col, QString text)
    {
        if (row < m_area.firstRow || row > m_area.lastRow || col < m_area.firstCol || col > m_area.lastCol)
            return;
        m_cells.push_back(Cell{row, col, m_seq++, std::move(text)});
    }

    bool readSheet(quint32 offset, QString &error)
    {
        // The offset comes from the file, so it is checked before a stream is started there.
        if (offset >= quint64(m_wb.size())) {
            error = corruptText();
            return false;
        }
        RecordStream rs(m_wb, offset);
        Record record;
        if (!rs.next(record) || record.type != RecBof || record.data.size() < 4 || u16(record.data.data() + 2) != 0x0010) {
            error = corruptText();
            return false;
        }
        // Counts nested BOF and EOF pairs. The sheet's own BOF makes 1, an embedded chart raises
        // it to 2 and its EOF brings it back; the sheet ends at 0. Records at depth 2 or more are
        // skipped, so a chart's cells do not mix with the sheet's.
        int depth = 1;
        // Row and column of a formula whose text result is still to come in a STRING record.
        std::optional<std::pair<quint16, quint16>> pendingString;
        while (depth > 0 && rs.next(record)) {
            const char *bytes = record.data.data();
            const qsizetype length = record.data.size();
            if (record.type == RecBof) {   // an embedded chart or object substream
                ++depth;
                continue;
            }
            if (record.type == RecEof) {
                --depth;
                continue;
            }
            if (depth > 1)
                continue;
            // The listed records may stand between a formula and its STRING. Any other record at
            // this level ends the wait, so a stray STRING later on is not credited to an old
            // formula.
            if (record.type != RecString && record.type != RecContinue && record.type != 0x04BC /* SHRFMLA */
                && record.type != 0x0221 /* ARRAY */ && record.type != 0x0236 /* TABLE */)
                pendingString.reset();
            switch (record.type) {
            // A cell record too short for its value is refused: skipping it would leave
            // the cell silently empty.
            case RecLabelSst: {
                if (length < 10)
                    return corrupt(error);
                const quint32 idx = u32(bytes + 6);
                // Catches both a damaged index and a shared string table that ended early.
                if (idx >= m_sst.size()) {
                    error = corruptText() + QStringLiteral("（共享字符串不存在）");
                    return false;
                }
                addCell(u16(bytes), u16(bytes + 2), m_sst[idx]);
                break;
            }
            case RecLabel:
            case RecRString:
                if (length < 8)
                    return corrupt(error);
                {
                    // The text starts after row, column and XF index, two bytes each; what follows
                    // the text in the record is not read.
                    const std::vector<QByteArrayView> segs{record.data.sliced(6)};
                    SegmentReader sr(segs, m_dec);
                    QString text;
                    if (!sr.readString(2, text)) {
                        error = corruptText();
                        return false;
                    }
                    addCell(u16(bytes), u16(bytes + 2), std::move(text));
                }
                break;
            case RecNumber:
                if (length < 14)
                    return corrupt(error);
                addCell(u16(bytes), u16(bytes + 2), numericText(f64(bytes + 6), u16(bytes + 4)));
                break;
            case RecRk:
                if (length < 10)
                    return corrupt(error);
                addCell(u16(bytes), u16(bytes + 2), numericText(rkValue(u32(bytes + 6)), u16(bytes + 4)));
                break;
            case RecMulRk:
                // row, first column, 6 bytes per cell, last column
                if (length < 12 || (length - 6) % 6 != 0)
                    return corrupt(error);
                {
                    const quint16 row = u16(bytes);
                    const quint32 col0 = u16(bytes + 2);
                    const qsizetype count = (length - 6) / 6;
                    // The sum is computed wider than 16 bits and checked before it is narrowed.
                    // With a first column of 254 and three cells, 254 and 255 are kept and the
                    // third is dropped; a sum past 65535 would otherwise wrap round to column 0.
                    for (qsizetype i = 0; i < count && col0 + i <= MaxCol; ++i) {
                        const char *cell = bytes + 4 + 6 * i;
                        addCell(row, quint16(col0 + i), numericText(rkValue(u32(cell + 2)), u16(cell)));
                    }
                }
                break;
            case RecFormula:
                if (length < 20)
                    return corrupt(error);
                {
                    const quint16 row = u16(bytes), col = u16(bytes + 2);
                    // The 8-byte result is a double unless its last two bytes are 0xFF. Then byte
                    // 6 gives the type (0 text, 1 boolean, 2 error) and byte 8 the value. Such
                    // bits would read as a NaN, so this test has to come before f64().
                    if (quint8(bytes[12]) == 0xFF && quint8(bytes[13]) == 0xFF) {
                        switch (quint8(bytes[6])) {
                        case 0: pendingString.emplace(row, col); break;
                        case 1: addCell(row, col, bytes[8] ? QStringLiteral("TRUE") : QStringLiteral("FALSE")); break;
                        case 2: addCell(row, col, QString::fromLatin1(errorText(quint8(bytes[8])))); break;
                        default: break;   // empty text result
                        }
                    } else {
                        addCell(row, col, numericText(f64(bytes + 6), u16(bytes + 4)));
                    }
                }
                break;
            case RecString:
                if (pendingString) {
                    std::vector<QByteArrayView> segs{record.data};
                    // A long formula result runs over into CONTINUE records just as the shared
                    // strings do.
                    rs.collectContinues(segs);
                    SegmentReader sr(segs, m_dec);
                    QString text;
                    if (!sr.readString(2, text)) {
                        error = corruptText();
                        return false;
                    }
                    addCell(pendingString->first, pendingString->second, std::move(text));
                    pendingString.reset();
                }
                break;
            case RecBoolErr:
                if (length < 8)
                    return corrupt(error);
                {
                    const quint8 value = quint8(bytes[6]);
                    // Byte 7 says whether the value is an error code or a boolean.
                    addCell(u16(bytes), u16(bytes + 2), bytes[7] ? QString::fromLatin1(errorText(value))
                                                     : (value ? QStringLiteral("TRUE") : QStringLiteral("FALSE")));
                }
                break;
            default:
                break;
            }
        }
        // The records ran out before the sheet's own EOF, so cells may be missing and the sheet is
        // refused.
        if (depth > 0) {
            error = corruptText();
            return false;
        }
        return true;
    }

    // Sorts the cells, drops overridden and empty ones, then sizes the table to what is left. Rows
    // and columns count from the area's first ones: empty rows before the first text stay, those
    // after the last are cut off. With a first column of 2 and a last used column of 5 there are 4
    // columns.
    void build(Biff8Reader::Table &table)
    {
        // Later records for the same cell win.
        std::sort(m_cells.begin(), m_cells.end(), [](const Cell &a, const Cell &b) {
            if (a.row != b.row)
                return a.row < b.row;
            if (a.col != b.col)
                return a.col < b.col;
            // std::sort does not keep the order of equal elements, so file order has to be part of
            // the comparison.
            return a.seq < b.seq;
        });
        int lastRow = -1, lastCol = -1;
        qsizetype used = 0;
        for (size_t i = 0; i < m_cells.size(); ++i) {
            // After sorting, records for one cell stand side by side with the latest last. The
            // earlier ones are blanked here, and the second loop then passes over them as empty.
            if (i + 1 < m_cells.size() && m_cells[i + 1].row == m_cells[i].row && m_cells[i + 1].col == m_cells[i].col) {
                m_cells[i].text.clear();
                continue;
            }
            if (m_cells[i].text.isEmpty())
                continue;
            ++used;
            lastRow = qMax(lastRow, int(m_cells[i].row));
            lastCol = qMax(lastCol, int(m_cells[i].col));
        }
        table = Biff8Reader::Table();
        table.cellCount = used;
        if (used == 0)
            return;
        table.columnCount = lastCol - m_area.firstCol + 1;
        table.rows.resize(lastRow - m_area.firstRow + 1);
        for (Cell &c : m_cells) {
            if (c.text.isEmpty())
                continue;
            QStringList &row = table.rows[c.row - m_area.firstRow];
            const int col = c.col - m_area.firstCol;
            // Pads up to the cell's column, so a lone text in the third column gives two empty
            // strings and the text. Because the cells are sorted and unique by now, the append
            // lands exactly at index col. Rows are not padded on the right and may be shorter than
            // columnCount.
            while (row.size() < col)
                row.append(QString());
            row.append(std::move(c.text));
        }
    }

    QByteArrayView m_wb;
    ExcelArea m_area;
    ByteDecoder m_dec;
    bool m_1904 = false;
    QHash<quint16, Biff8Reader::FormatKind> m_formatKinds;
    std::vector<quint16> m_xfFormats;
    std::vector<QString> m_sst;
    std::vector<Sheet> m_sheets;
    std::vector<Cell> m_cells;
    // Grows by one for each cell kept, across the whole sheet.
    quint32 m_seq = 0;
};

} // namespace

QString Biff8Reader::numberText(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("#NUM!");
    // Also catches negative zero, which would otherwise come out as "-0".
    if (v == 0)
        return QStringLiteral("0");
    // Fixed notation: a security code 600000 must not come back as "6e+05".
    char buf[400];
    // Without a precision argument this writes the fewest digits that read back as the same
    // double, so 0.1 stays "0.1".
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (res.ec != std::errc())
        return QStringLiteral("#NUM!");
    return QString::fromLatin1(buf, res.ptr - buf);
}

// Decides from a format code whether a number is shown as a date, a time, both or neither. The
// code is first stripped to its meaningful letters, then reduced to runs: "yyyy-mm-dd hh:mm"
// becomes y, m, d, h, m and gives DateTime, while "[Red]0.00" leaves no such letter and gives
// Number.
Biff8Reader::FormatKind Biff8Reader::formatKind(QStringView format)
{
    // Letters outside quotes, escapes, fill/padding and bracketed options, lower case.
    QString s;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'"') {
            // Quoted text may contain any letters, such as a "d" or an "h", that are not date
            // codes. A missing closing quote runs to the end of the format.
            while (++i < format.size() && format[i] != u'"') {}
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // Skips the one character that belongs to the escape, padding or fill sign.
            ++i;
        } else if (c == u'[') {
            const qsizetype end = format.indexOf(u']', i);
            if (end < 0)
                break;
            const QString inner = format.mid(i + 1, end - i - 1).toString().toLower();
            // Elapsed time [h], [mm], [ss] counts; colours, locales and conditions do not.
            if (!inner.isEmpty() && std::all_of(inner.cbegin(), inner.cend(), [&](QChar ch) { return ch == inner[0]; })
                && (inner[0] == u'h' || inner[0] == u'm' || inner[0] == u's'))
                s += inner + u':';
            i = end;
        } else if (c == u';') {
            // Sections after the first, for negative numbers, zero and text, do not count.
            break;
        } else {
            s += c.toLower();
        }
    }
    // The m of "am/pm" would otherwise be taken for a month: "h:mm:ss am/pm" would end in an m
    // with no h before it and no s after it, and come out as a date with time.
    s.remove(QStringLiteral("am/pm"));
    s.remove(QStringLiteral("a/p"));
    // Letter runs y, m, d, h, s; an m is minutes next to h or s.
    std::vector<QChar> toks;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'y' || c == u'm' || c == u'd' || c == u'h' || c == u's') {
            // A run of the same letter makes one entry, so "yyyy" and "yy" weigh the same.
            if (i == 0 || s[i - 1] != c)
                toks.push_back(c);
        }
    }
    bool date = false, time = false;
    for (size_t i = 0; i < toks.size(); ++i) {
        const QChar c = toks[i];
        if (c == u'y' || c == u'd') {
            date = true;
        } else if (c == u'h' || c == u's') {
            time = true;
        } else {
            // Looks at neighbouring runs, not characters, so separators do not matter: the m in
            // "h:mm" and in "mm:ss" means minutes, the one in "yyyy-mm" means months.
            const bool minute = (i > 0 && toks[i - 1] == u'h') || (i + 1 < toks.size() && toks[i + 1] == u's');
            (minute ? time : date) = true;
        }
    }
    if (date)
        return time ? FormatKind::DateTime : FormatKind::Date;
    return time ? FormatKind::Time : FormatKind::Number;
}

// On failure the table is empty and error holds a text to show. A sheet with no text inside the
// area is a success with an empty table.
bool Biff8Reader::read(QByteArrayView workbook, const ExcelArea &area, Table &table, QString &error)
{
    table = Table();
    ExcelArea a = area;
    // Clamping bounds the table at 65536 rows of 256 columns whatever the caller asks for. A first
    // row or column beyond the last one is not corrected; no cell fits then and the table stays
    // empty.
    a.firstRow = qBound(0, a.firstRow, MaxRow);
    a.lastRow = qBound(0, a.lastRow, MaxRow);
    a.firstCol = qBound(0, a.firstCol, MaxCol);
    a.lastCol = qBound(0, a.lastCol, MaxCol);
    try {
        WorkbookParser p(workbook, a);
        return p.run(table, error);
    } catch (const std::bad_alloc &) {
        // Memory may run out while the table is being filled, so the partial rows are thrown away.
        table = Table();
        error = QStringLiteral("内存不足，无法读取Excel文件");
        return false;
    }
}
