#include "RowsetXml.h"
#include "qyUtils.h"
#include "DayNumber.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTime>
#include <pugixml.hpp>
#include <cctype>
#include <charconv>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>
#include <cmath>
#include <limits>

namespace {
// The writer declares these four URIs on the root, and the reader compares the document's xmlns
// values with them to learn its prefixes. Both sides therefore depend on the exact text.
const char kNsS[] = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
const char kNsDt[] = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
const char kNsRs[] = "urn:schemas-microsoft-com:rowset";
const char kNsZ[] = "#RowsetSchema";

// Appends s as UTF-8 with the attribute escapes. Characters XML 1.0 cannot carry are
// dropped rather than written as invalid references; a lone surrogate becomes '?', as
// QString::toUtf8 makes it.
void appendEscaped(QByteArray &out, QStringView s)
{
    const qsizetype n = s.size();
    const char16_t *u = s.utf16();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        if (c < 0x80) {
            switch (c) {
            case u'&': out.append("&amp;", 5); break;
            case u'<': out.append("&lt;", 4); break;
            case u'>': out.append("&gt;", 4); break;
            case u'"': out.append("&quot;", 6); break;
            case u'\'': out.append("&apos;", 6); break;
            // Tab, line feed and carriage return go out as character references, because an XML
            // parser that normalises attribute values turns the raw characters into spaces.
            case u'\t': out.append("&#9;", 4); break;
            case u'\n': out.append("&#10;", 5); break;
            case u'\r': out.append("&#13;", 5); break;
            default:
                // The remaining control characters are the ones XML 1.0 cannot carry, so they fall
                // through here without output.
                if (c >= 0x20)
                    out.append(char(c));
            }
            continue;
        }
        char buf[4];
        // Two-byte form: U+00E9 gives C3 A9.
        if (c < 0x800) {
            buf[0] = char(0xC0 | (c >> 6));
            buf[1] = char(0x80 | (c & 0x3F));
            out.append(buf, 2);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t cp = QChar::surrogateToUcs4(c, u[i + 1]);
            // The low half was used together with the high one, so the loop must step over it or
            // it would be written again as a lone surrogate.
            ++i;
            buf[0] = char(0xF0 | (cp >> 18));
            buf[1] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = char(0x80 | (cp & 0x3F));
            out.append(buf, 4);
        } else if (QChar::isSurrogate(c)) {
            out.append('?');
        } else if (c != 0xFFFE && c != 0xFFFF) {
            // Three-byte form: U+4E2D gives E4 B8 AD. The two noncharacters excluded by the
            // condition produce nothing.
            buf[0] = char(0xE0 | (c >> 12));
            buf[1] = char(0x80 | ((c >> 6) & 0x3F));
            buf[2] = char(0x80 | (c & 0x3F));
            out.append(buf, 3);
        }
    }
}

// Tests one UTF-16 unit at a time, so a name with a character outside the basic plane fails, as
// does one with a blank or a colon. Failing is harmless: attributeNames then gives the field a
// generated name.
bool isNcName(const QString &n)
{
    if (n.isEmpty())
        return false;
    const QChar f = n[0];
    if (!(f.isLetter() || f == u'_'))
        return false;
    for (QChar c : n)
        if (!(c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.'))
            return false;
    return true;
}

// One distinct attribute name per field: the field's own name where it is an XML name not
// taken by an earlier field, else c<i> (with a suffix while that is taken too); the reader
// refuses a schema with a name twice. The field's name then travels in rs:name.
QStringList attributeNames(const RecordSet &rs)
{
    // The first pass reserves the fields' own usable names before a substitute is made, so a
    // generated name cannot take one that belongs to a later field. With fields "a b" and "c0",
    // the first becomes c0_1 and the second keeps c0.
    QSet<QString> taken;
    QStringList names;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString &n = rs.field(i).name;
        if (isNcName(n) && !taken.contains(n))
            taken.insert(n);
    }
    // Names handed out so far. It differs from taken, which already holds the names of later
    // fields; testing taken here would deny a field its own name. Of two fields both called x at
    // positions 0 and 1, the first keeps x and the second becomes c1.
    QSet<QString> given;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString &n = rs.field(i).name;
        QString attr;
        if (isNcName(n) && !given.contains(n)) {
            attr = n;
        } else {
            const QString base = QStringLiteral("c%1").arg(i);
            attr = base;
            for (int k = 1; taken.contains(attr); ++k)
                attr = base + u'_' + QString::number(k);
            taken.insert(attr);
        }
        given.insert(attr);
        names << attr;
    }
    return names;
}

using DayNumber::kMsPerDay;
using DayNumber::splitMsecs;

void appendNumber(QByteArray &out, qint64 n)
{
    // The longest qint64 takes 20 characters with its sign. to_chars writes no terminating zero,
    // so the length comes from the returned pointer.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, qsizetype(r.ptr - buf));
}

// Fills width characters from the right, padding with zeros, and moves the caller's pointer past
// them: 7 at width 2 gives 07. The value must not be negative, and digits beyond the width are
// lost, so callers keep it in range.
void appendDigits(char *&p, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        p[i] = char('0' + value % 10);
        value /= 10;
    }
    p += width;
}

// yyyy-MM-dd of a stored day (days from day 0).
void appendDate(QByteArray &out, qint64 day)
{
    // Julian day numbers turn the stored day count into a calendar date by one addition; parseDate
    // does the reverse subtraction. Day 2 is 1 January 1900.
    static const qint64 epochJd = DayNumber::epoch().toJulianDay();
    const QDate d = QDate::fromJulianDay(epochJd + day);
    int y = 0, m = 0, dd = 0;
    d.getDate(&y, &m, &dd);
    // The fixed buffer has room for four year digits only, so other years take Qt's formatter.
    if (y < 0 || y > 9999) {
        out += d.toString(QStringLiteral("yyyy-MM-dd")).toUtf8();
        return;
    }
    char buf[10];
    char *p = buf;
    appendDigits(p, y, 4);
    *p++ = '-';
    appendDigits(p, m, 2);
    *p++ = '-';
    appendDigits(p, dd, 2);
    out.append(buf, 10);
}

// HH:mm:ss, with .zzz only when there are milliseconds, as the reader takes both forms.
void appendTime(QByteArray &out, qint64 msOfDay)
{
    // A time of day stays below 86400000 and fits an int. For example 3723004 splits into 01, 02,
    // 03 and 004 and is written 01:02:03.004, which exactly fills the 12-byte buffer.
    const int ms = int(msOfDay);
    char buf[12];
    char *p = buf;
    appendDigits(p, ms / 3600000, 2);
    *p++ = ':';
    appendDigits(p, ms / 60000 % 60, 2);
    *p++ = ':';
    appendDigits(p, ms / 1000 % 60, 2);
    if (ms % 1000) {
        *p++ = '.';
        appendDigits(p, ms % 1000, 3);
    }
    out.append(buf, qsizetype(p - buf));
}

// Decimal::toString() in UTF-8: exactly scale fraction digits.
void appendDecimal(QByteArray &out, const Decimal &d)
{
    // The magnitude is taken in unsigned arithmetic because negating the smallest qint64 as a
    // signed value would overflow.
    const bool neg = d.units() < 0;
    const unsigned long long mag = neg ? 0ULL - static_cast<unsigned long long>(d.units())
                                       : static_cast<unsigned long long>(d.units());
    char digits[24];
    const auto r = std::to_chars(digits, digits + sizeof digits, mag);
    const int len = int(r.ptr - digits);
    const int scale = d.scale();
    if (neg)
        out.append('-');
    if (scale <= 0) {
        out.append(digits, len);
        return;
    }
    // With no digit left for the whole part, a zero is written and the fraction is padded: 5 units
    // at scale 2 gives 0.05. With more digits than the scale, the point is set inside them, so
    // 12345 units at scale 2 gives 123.45.
    if (len <= scale) {
        out.append('0');
        out.append('.');
        out.append(QByteArray(scale - len, '0'));
        out.append(digits, len);
        return;
    }
    out.append(digits, len - scale);
    out.append('.');
    out.append(digits + len - scale, scale);
}

// The cell (not null) as the writer writes it.
void appendCell(QByteArray &out, const RecordSet &rs, int r, int c)
{
    // The caller must test for null first, since the typed getters read a null cell as zero, empty
    // or false and it would be written as a real value. Only text needs escaping; the other forms
    // contain no markup characters.
    switch (rs.field(c).type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: appendNumber(out, rs.intValue(r, c)); return;
    case FieldType::Float: {
        char buf[64];
        // to_chars without a format gives the shortest text that reads back as the same double,
        // with a point whatever the locale.
        const auto res = std::to_chars(buf, buf + sizeof buf, rs.doubleValue(r, c));
        out.append(buf, qsizetype(res.ptr - buf));
        return;
    }
    case FieldType::BCD: appendDecimal(out, rs.decimalValue(r, c)); return;
    case FieldType::Date: {
        qint64 day = 0, ms = 0;
        // Only the day is written. The split still has to round down, or a moment before day 0
        // could land on the wrong date.
        splitMsecs(rs.msecsValue(r, c), day, ms);
        appendDate(out, day);
        return;
    }
    case FieldType::Time: appendTime(out, rs.msecsValue(r, c)); return;
    case FieldType::DateTime: {
        qint64 day = 0, ms = 0;
        splitMsecs(rs.msecsValue(r, c), day, ms);
        appendDate(out, day);
        out.append('T');
        appendTime(out, ms);
        return;
    }
    case FieldType::Boolean:
        if (rs.boolValue(r, c))
            out.append("True", 4);
        else
            out.append("False", 5);
        return;
    case FieldType::String: appendEscaped(out, rs.textValue(r, c)); return;
    }
}

// The dt:type values here must be ones typeFromSchema accepts, and scale, precision and maxLength
// come back through the schema loop in readUtf8. For types other than BCD the scale and precision
// are information for other readers; this reader checks their range and then ignores them.
QString datatypeElement(const FieldDef &f)
{
    switch (f.type) {
    case FieldType::SmallInt:
        return QStringLiteral("<s:datatype dt:type=\"i2\" dt:maxLength=\"2\" rs:precision=\"5\" rs:fixedlength=\"true\"/>");
    case FieldType::Integer:
        return QStringLiteral("<s:datatype dt:type=\"int\" dt:maxLength=\"4\" rs:precision=\"10\" rs:fixedlength=\"true\"/>");
    case FieldType::BigInt:
        return QStringLiteral("<s:datatype dt:type=\"i8\" dt:maxLength=\"8\" rs:precision=\"19\" rs:fixedlength=\"true\"/>");
    case FieldType::Float:
        return QStringLiteral("<s:datatype dt:type=\"float\" dt:maxLength=\"8\" rs:precision=\"15\" rs:fixedlength=\"true\"/>");
    case FieldType::BCD:
        // No precision is written for a field without one: the reader would take a declared
        // precision with scale 0 for a whole-number field and round the fractions away.
        if (f.precision <= 0 && f.scale <= 0)
            return QStringLiteral("<s:datatype dt:type=\"number\" rs:dbtype=\"numeric\" dt:maxLength=\"19\" rs:fixedlength=\"true\"/>");
        // A field with a scale but no precision is declared with 18 digits, the most that
        // parseDecimalAscii accepts.
        return QStringLiteral("<s:datatype dt:type=\"number\" rs:dbtype=\"numeric\" dt:maxLength=\"19\" rs:scale=\"%1\" rs:precision=\"%2\" rs:fixedlength=\"true\"/>")
            .arg(f.scale).arg(f.precision > 0 ? f.precision : 18);
    case FieldType::Date:
        return QStringLiteral("<s:datatype dt:type=\"date\" dt:maxLength=\"6\" rs:fixedlength=\"true\"/>");
    case FieldType::Time:
        return QStringLiteral("<s:datatype dt:type=\"time\" dt:maxLength=\"6\" rs:fixedlength=\"true\"/>");
    case FieldType::DateTime:
        return QStringLiteral("<s:datatype dt:type=\"dateTime\" rs:dbtype=\"timestamp\" dt:maxLength=\"16\" rs:scale=\"3\" rs:precision=\"23\" rs:fixedlength=\"true\"/>");
    case FieldType::String:
        // A text field without a limit (size 0) is declared with 4000, so its definition reads
        // back with size 4000.
        return QStringLiteral("<s:datatype dt:type=\"string\" rs:dbtype=\"str\" dt:maxLength=\"%1\"/>").arg(f.size > 0 ? f.size : 4000);
    case FieldType::Boolean:
        return QStringLiteral("<s:datatype dt:type=\"boolean\" dt:maxLength=\"2\" rs:fixedlength=\"true\"/>");
    }
    return {};
}
} // namespace

QByteArray writeRowsetXmlUtf8(const RecordSet &rs)
{
    QByteArray out;
    // An estimate to avoid repeated growth, not a limit: 100 live rows of 5 fields reserve 1024 +
    // 100 * 108 = 11824 bytes.
    out.reserve(1024 + qsizetype(rs.liveCount()) * (8 + rs.fieldCount() * 20));
    out += "<xml xmlns:s=\"";
    out += kNsS;
    out += "\" xmlns:dt=\"";
    out += kNsDt;
    out += "\" xmlns:rs=\"";
    out += kNsRs;
    out += "\" xmlns:z=\"";
    out += kNsZ;
    out += "\">\n";
    out += "<s:Schema id=\"RowsetSchema\">\n<s:ElementType name=\"row\" content=\"eltOnly\">\n";
    const QStringList attrNames = attributeNames(rs);
    // Each row's attribute names, ready to copy: ` name="`.
    std::vector<QByteArray> prefixes;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const FieldDef &f = rs.field(i);
        const QString &attr = attrNames[i];
        out += "<s:AttributeType name=\"";
        appendEscaped(out, attr);
        out += '"';
        // The reader takes rs:name as the field's name when it is present and the attribute name
        // otherwise, so it is needed only where the two differ.
        if (attr != f.name) {
            out += " rs:name=\"";
            appendEscaped(out, f.name);
            out += '"';
        }
        out += " rs:number=\"";
        // Column numbers start at 1 in the file and at 0 in the record set.
        appendNumber(out, i + 1);
        out += "\" rs:nullable=\"true\" rs:maybenull=\"true\">";
        out += datatypeElement(f).toUtf8();
        out += "</s:AttributeType>\n";
        // Built once per column because the row loop copies it for each non-null cell; the name is
        // escaped here and not again.
        QByteArray p(" ");
        appendEscaped(p, attr);
        p += "=\"";
        prefixes.push_back(p);
    }
    out += "<s:extends type=\"rs:rowbase\"/>\n</s:ElementType>\n</s:Schema>\n<rs:data>\n";
    const int cols = rs.fieldCount();
    // Rows go out in row-id order with the deleted ones left out, so a record set read back has
    // consecutive ids that can differ from those of the source.
    for (int r = 0; r < rs.rowCapacity(); ++r) {
        if (rs.isDeleted(r))
            continue;
        out.append("<z:row", 6);
        for (int c = 0; c < cols; ++c) {
            // Null is expressed by leaving the attribute out. An empty text is written as an empty
            // attribute, and the reader keeps the two apart in the same way.
            if (rs.isNull(r, c))
                continue;
            out += prefixes[size_t(c)];
            appendCell(out, rs, r, c);
            out.append('"');
        }
        out.append("/>\n", 3);
    }
    out += "</rs:data>\n</xml>\n";
    return out;
}

QString writeRowsetXml(const RecordSet &rs)
{
    return QString::fromUtf8(writeRowsetXmlUtf8(rs));
}

namespace {
// The defaults serve a document whose root does not declare one of the namespaces; a declared
// prefix replaces its default.
struct Prefixes
{
    QByteArray s = "s", dt = "dt", rs = "rs", z = "z";
};

QByteArray qname(const QByteArray &prefix, const char *local)
{
    return prefix.isEmpty() ? QByteArray(local) : prefix + ':' + local;
}

// QString::fromUtf8 drops a byte-order mark at the start; in a value it is a character. A
// broken sequence at the end of a value becomes U+FFFD, as it does in QString::fromUtf8.
QString fromUtf8(const char *s)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    return d(QByteArrayView(s));
}

bool parseStrictDouble(const char *s, const char *e, double &out)
{
    // from_chars does not take a leading plus sign, so it is stepped over here.
    if (s != e && *s == '+')
        ++s;
    auto r = std::from_chars(s, e, out);
    // The number must use up the whole text, so 1.5x is refused. from_chars also understands inf
    // and nan, which the finite test turns away.
    return r.ec == std::errc() && r.ptr == e && s != e && std::isfinite(out);
}

// Reads exactly count digits and leaves out unchanged on failure. It stops at the first byte that
// is not a digit, so a terminating zero ends it before it can read beyond the text.
bool digitsAt(const char *s, int count, int &out)
{
    int n = 0;
    for (int i = 0; i < count; ++i) {
        // In unsigned arithmetic a character below '0' wraps to a large number, so one comparison
        // rejects both sides of the digit range.
        const unsigned c = unsigned(s[i]) - '0';
        if (c > 9)
            return false;
        n = n * 10 + int(c);
    }
    out = n;
    return true;
}

// yyyy-MM-dd at s (10 bytes available); the day counted from day 0.
bool parseDate(const char *s, qint64 &day)
{
    static const qint64 epochJd = DayNumber::epoch().toJulianDay();
    int y = 0, m = 0, d = 0;
    // The calendar check comes last, once the three numbers are known; it refuses a date such as
    // 2023-02-29.
    if (!digitsAt(s, 4, y) || s[4] != '-' || !digitsAt(s + 5, 2, m) || s[7] != '-' || !digitsAt(s + 8, 2, d)
        || !QDate::isValid(y, m, d))
        return false;
    day = QDate(y, m, d).toJulianDay() - epochJd;
    return true;
}

// HH:mm:ss or HH:mm:ss.zzz filling [s, e).
bool parseTime(const char *s, const char *e, qint64 &msOfDay)
{
    const qsizetype n = e - s;
    int h = 0, m = 0, sec = 0, ms = 0;
    // The length is tested first because the fixed positions that follow are only readable in a
    // text of 8 or 12 characters.
    if ((n != 8 && n != 12) || !digitsAt(s, 2, h) || s[2] != ':' || !digitsAt(s + 3, 2, m) || s[5] != ':'
        || !digitsAt(s + 6, 2, sec))
        return false;
    if (n == 12 && (s[8] != '.' || !digitsAt(s + 9, 3, ms)))
        return false;
    // Two digits can still be out of range: 24:00:00 and 10:60:00 are refused here.
    if (!QTime::isValid(h, m, sec, ms))
        return false;
    msOfDay = ((h * 60 + m) * 60 + sec) * 1000LL + ms;
    return true;
}

// Decimal::parse on plain ASCII digits, sign and point, without a QString; nullopt also when
// the text holds anything else (blanks, other characters), for the caller to take the slow path.
std::optional<Decimal> parseDecimalAscii(const char *s, const char *e, bool &plain)
{
    // plain tells the caller how to take an empty result: still true means the text is definitely
    // no decimal, false means it holds a character this fast path does not judge.
    plain = true;
    const char *i = s;
    bool neg = false;
    if (i != e && (*i == '+' || *i == '-')) {
        neg = *i == '-';
        ++i;
    }
    qint64 units = 0;
    int digits = 0, scale = 0;
    bool any = false, point = false;
    for (; i != e; ++i) {
        const char c = *i;
        if (c == '.') {
            if (point)
                return std::nullopt;
            point = true;
            continue;
        }
        if (c < '0' || c > '9') {
            plain = false;
            return std::nullopt;
        }
        any = true;
        // Leading zeros do not count towards the 18 digits. For 000.05 the count is 1, with 5
        // units and scale 2.
        if (units != 0 || c != '0')
            ++digits;
        // Tested before the multiplication, so units stays below 10 to the power of 18 and cannot
        // overflow.
        if (digits > 18)
            return std::nullopt;
        units = units * 10 + (c - '0');
        if (point && ++scale > 18)
            return std::nullopt;
    }
    // Refuses an empty text, a sign alone and a point alone; .5 and 5. both have a digit and pass.
    if (!any)
        return std::nullopt;
    // For -12.50 this is -1250 units at scale 2: the scale follows the text, trailing zeros
    // included, and storeValue adapts it to the field.
    return Decimal(neg ? -units : units, scale);
}

// The word must be given in lower case, as only the text is folded. Both must end together: tru
// and truex do not match true.
bool equalsAsciiNoCase(const char *s, const char *e, const char *word)
{
    for (; s != e; ++s, ++word) {
        if (!*word)
            return false;
        char c = *s;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != *word)
            return false;
    }
    return !*word;
}

// Length of the well-formed UTF-8 sequence at at (before end) that starts past ASCII; 0 when
// it is not one (overlong, a surrogate, past U+10FFFF, cut off).
Q_ALWAYS_INLINE int sequenceLength(const char *at, const char *end)
{
    const auto continuation = [](char byte) { return (uchar(byte) & 0xC0) == 0x80; };
    const uchar lead = uchar(*at);
    const qsizetype left = end - at;
    if (lead >= 0xC2 && lead <= 0xDF)
        return left >= 2 && continuation(at[1]) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (left < 3)
            return 0;
        const uchar second = uchar(at[1]);
        const uchar low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
        return second >= low && second <= high && continuation(at[2]) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (left < 4)
            return 0;
        const uchar second = uchar(at[1]);
        const uchar low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
        return second >= low && second <= high && continuation(at[2]) && continuation(at[3]) ? 4 : 0;
    }
    return 0;
}

// A value's text in UTF-16, for the string pool: ASCII widened directly, well-formed UTF-8
// decoded here, anything else (from the first byte past ASCII) through the decoder, which
// keeps a byte-order mark as a character and marks bad bytes as U+FFFD. Well-formed text
// decodes to the same either way; the call into the decoder cost more than the few
// characters of a name.
class TextDecoder
{
public:
    QStringView decode(const char *s, const char *e)
    {
        const qsizetype n = e - s;
        // UTF-16 takes no more units than UTF-8 takes bytes.
        if (qsizetype(m_buf.size()) < n + 4)
            m_buf.resize(size_t(n + 4));
        char16_t *out = m_buf.data();
        qsizetype i = 0;
        for (; i < n && uchar(s[i]) < 0x80; ++i)
            out[i] = char16_t(uchar(s[i]));
        if (i == n)
            return QStringView(out, n);
        const qsizetype decoded = wellFormed(s + i, e, out + i);
        if (decoded >= 0)
            return QStringView(out, i + decoded);
        m_decoder.resetState();
        const qsizetype need = i + m_decoder.requiredSpace(n - i);
        if (qsizetype(m_buf.size()) < need) {
            m_buf.resize(size_t(need));
            out = m_buf.data();
        }
        QChar *end = m_decoder.appendToBuffer(reinterpret_cast<QChar *>(out) + i, QByteArrayView(s + i, n - i));
        return QStringView(out, qsizetype(reinterpret_cast<char16_t *>(end) - out));
    }

private:
    // UTF-16 of [from, end) into out, and its length; -1 at the first sequence that is not
    // well-formed UTF-8.
    static qsizetype wellFormed(const char *from, const char *end, char16_t *out)
    {
        const auto bits = [](char byte) { return char32_t(uchar(byte) & 0x3F); };
        char16_t *to = out;
        while (from != end) {
            const uchar lead = uchar(*from);
            if (lead < 0x80) {
                *to++ = lead;
                ++from;
                continue;
            }
            switch (sequenceLength(from, end)) {
            case 2:
                *to++ = char16_t((char32_t(lead & 0x1F) << 6) | bits(from[1]));
                from += 2;
                break;
            case 3:
                *to++ = char16_t((char32_t(lead & 0x0F) << 12) | (bits(from[1]) << 6) | bits(from[2]));
                from += 3;
                break;
            case 4: {
                const char32_t codePoint = (char32_t(lead & 0x07) << 18) | (bits(from[1]) << 12)
                                           | (bits(from[2]) << 6) | bits(from[3]);
                *to++ = QChar::highSurrogate(codePoint);
                *to++ = QChar::lowSurrogate(codePoint);
                from += 4;
                break;
            }
            default:
                return -1;
            }
        }
        return to - out;
    }

    std::vector<char16_t> m_buf;
    QStringDecoder m_decoder{QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless};
};

// A minus sign or none, then up to 18 digits, as the writer writes whole numbers: read here
// without measuring the text first. Anything else (blanks, a plus sign, more digits) is for
// parseInteger.
bool plainInteger(const char *text, qint64 &out)
{
    const bool negative = *text == '-';
    const char *at = text + (negative ? 1 : 0);
    qint64 number = 0;
    int digits = 0;
    for (;; ++at, ++digits) {
        const unsigned digit = unsigned(uchar(*at)) - '0';
        if (digit > 9)
            break;
        if (digits == 18)
            return false;
        number = number * 10 + qint64(digit);
    }
    if (*at || digits == 0)
        return false;
    out = negative ? -number : number;
    return true;
}

// The two kinds most cells are, small enough to go inline into the row loop.
inline bool storeInteger(const char *raw, FieldType type, int col, RecordSet::RowWriter &writer)
{
    qint64 number = 0;
    if (!plainInteger(raw, number) && !parseInteger(std::string_view(raw), number))
        return false;
    if (type == FieldType::SmallInt && (number < -32768 || number > 32767))
        return false;
    if (type == FieldType::Integer && (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max()))
        return false;
    writer.setInt(col, number);
    return true;
}

// Text cells: decoded, or, where a column repeats the bytes it was given last (a book, a
// category, an operator on every row), given that text again without decoding it.
class TextCells
{
public:
    explicit TextCells(int columns) : m_last(size_t(columns)) {}
    void store(const char *raw, int col, RecordSet::RowWriter &writer)
    {
        const size_t size = std::strlen(raw);
        Last &last = m_last[size_t(col)];
        if (last.raw && last.size == size && sameBytes(last.raw, raw, size)) {
            writer.setLastText(col);
            return;
        }
        writer.setText(col, m_decoder.decode(raw, raw + size));
        last = {raw, size};
    }

private:
    // Cells are a few bytes: compared in place, where a call to memcmp costs more.
    static bool sameBytes(const char *left, const char *right, size_t size)
    {
        if (size > 16)
            return std::memcmp(left, right, size) == 0;
        for (size_t i = 0; i < size; ++i)
            if (left[i] != right[i])
                return false;
        return true;
    }

    struct Last
    {
        const char *raw = nullptr;   // in the parsed text, which outlives the read
        size_t size = 0;
    };
    std::vector<Last> m_last;
    TextDecoder m_decoder;
};

// Converts the attribute's text straight into the row's cell; false when it is not a value of
// the field's type.
bool storeValue(const char *raw, const FieldDef &field, int col, RecordSet::RowWriter &writer, TextCells &texts)
{
    const char *end = raw + std::strlen(raw);
    switch (field.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt:
        return storeInteger(raw, field.type, col, writer);
    case FieldType::Float: {
        double value = 0;
        if (!parseStrictDouble(raw, end, value))
            return false;
        writer.setDouble(col, value);
        return true;
    }
    case FieldType::BCD: {
        bool plain = true;
        std::optional<Decimal> value = parseDecimalAscii(raw, end, plain);
        if (!plain)
            value = Decimal::parse(fromUtf8(raw));
        if (!value)
            return false;
        if (field.scale > 0 && value->scale() != field.scale) {
            value = value->rescaled(field.scale);
            // Widened to the field's scale, the value must still be one a decimal text can
            // carry (18 digits), or the writer would write what this reader refuses.
            constexpr qint64 kLimit = 1000000000000000000LL;
            if (!value || value->units() >= kLimit || value->units() <= -kLimit)
                return false;
        } else if (field.scale == 0 && field.precision > 0) {
            value = value->rescaled(0);   // a declared whole-number field
            if (!value)
                return false;
        }
        writer.setDecimal(col, *value);
        return true;
    }
    case FieldType::Date: {
        // A date may be written with its (midnight) time: the time must still be a time.
        qint64 day = 0, ms = 0;
        if (end - raw < 10 || !parseDate(raw, day))
            return false;
        if (end - raw > 10 && (raw[10] != 'T' || !parseTime(raw + 11, end, ms)))
            return false;
        writer.setMsecs(col, day * kMsPerDay);
        return true;
    }
    case FieldType::Time: {
        qint64 ms = 0;
        if (!parseTime(raw, end, ms))
            return false;
        writer.setMsecs(col, ms);
        return true;
    }
    case FieldType::DateTime: {
        qint64 day = 0, ms = 0;
        if (end - raw < 10 || !parseDate(raw, day))
            return false;
        if (end - raw > 10 && (raw[10] != 'T' || !parseTime(raw + 11, end, ms)))
            return false;
        writer.setMsecs(col, day * kMsPerDay + ms);
        return true;
    }
    case FieldType::Boolean:
        if (equalsAsciiNoCase(raw, end, "true") || equalsAsciiNoCase(raw, end, "1") || equalsAsciiNoCase(raw, end, "-1"))
            writer.setBool(col, true);
        else if (equalsAsciiNoCase(raw, end, "false") || equalsAsciiNoCase(raw, end, "0"))
            writer.setBool(col, false);
        else
            return false;
        return true;
    case FieldType::String:
        texts.store(raw, col, writer);
        return true;
    }
    return false;
}

// Maps the schema's type names to column types, with dt:type folded to lower case here and dbType
// expected in lower case already. Unsigned names share the signed type of their width, and
// storeValue then applies the signed range, so 40000 in a ui2 column is refused. Without a
// dt:type, only a str or wstr dbtype is enough to identify the column.
bool typeFromSchema(const QByteArray &dtType, const QByteArray &dbType, FieldType &t)
{
    const QByteArray ty = dtType.toLower();
    if (ty == "i2" || ty == "ui1" || ty == "i1" || ty == "ui2")
        t = FieldType::SmallInt;
    else if (ty == "int" || ty == "i4" || ty == "ui4")
        t = FieldType::Integer;
    else if (ty == "i8" || ty == "ui8")
        t = FieldType::BigInt;
    else if (ty == "float" || ty == "r8" || ty == "r4")
        t = FieldType::Float;
    else if (ty == "number" || ty == "fixed.14.4")
        t = FieldType::BCD;
    else if (ty == "date")
        t = FieldType::Date;
    else if (ty == "time")
        t = FieldType::Time;
    else if (ty == "datetime" || ty == "datetime.tz")
        t = FieldType::DateTime;
    else if (ty == "string" || ty == "uuid")
        t = FieldType::String;
    else if (ty == "boolean")
        t = FieldType::Boolean;
    else if (ty.isEmpty() && (dbType == "str" || dbType == "wstr"))
        t = FieldType::String;
    else
        return false;
    return true;
}

// One name compared with names inside the parsed text, which ends at end: up to 15 bytes as
// one or two 8-byte words with the terminating zero (names are a few bytes, and a call to
// strcmp costs more than they do), longer ones or near the end byte by byte.
class Name
{
public:
    explicit Name(const QByteArray &name) : m_text(name.constData())
    {
        const size_t length = size_t(name.size());
        if (length + 1 > sizeof m_words)
            return;
        unsigned char bytes[sizeof m_words] = {}, mask[sizeof m_words] = {};
        std::memcpy(bytes, name.constData(), length);
        std::memset(mask, 0xFF, length + 1);
        std::memcpy(m_words, bytes, sizeof m_words);
        std::memcpy(m_masks, mask, sizeof m_masks);
        m_wordCount = length + 1 > 8 ? 2 : 1;
    }
    // Whether the zero-terminated text at candidate is this name.
    Q_ALWAYS_INLINE bool matches(const char *candidate, const char *end) const
    {
        if (m_wordCount && size_t(end - candidate) >= m_wordCount * 8) {
            quint64 word = 0;
            std::memcpy(&word, candidate, 8);
            if ((word & m_masks[0]) != m_words[0])
                return false;
            if (m_wordCount == 1)
                return true;
            std::memcpy(&word, candidate + 8, 8);
            return (word & m_masks[1]) == m_words[1];
        }
        const char *own = m_text;
        while (*candidate && *candidate == *own) {
            ++candidate;
            ++own;
        }
        return *candidate == *own;
    }

private:
    const char *m_text;
    quint64 m_words[2] = {};
    quint64 m_masks[2] = {};
    size_t m_wordCount = 0;
};

// The fields' attribute names, found from a row's attribute. Attributes come in field order
// with the absent ones left out, and rows mostly share their shape: after the field expected
// next, the one that came in its place last time is tried, then the few fields after it, and
// only then the table.
class FieldNames
{
public:
    // names outlives this; the names looked for lie in [begin, end).
    FieldNames(const QList<QByteArray> &names, const char *begin, const char *end)
        : m_begin(begin), m_end(end), m_count(int(names.size())), m_instead(size_t(names.size()) + 1, -1)
    {
        m_byName.reserve(names.size());
        for (int i = 0; i < int(names.size()); ++i) {
            m_names.emplace_back(names[i]);
            m_byName.insert(QByteArrayView(names[i]), i);
        }
    }
    // The field named name when next is the one expected; -1 when there is none. The expected
    // field is tried here, inline in the row loop; the rest is out of line.
    Q_ALWAYS_INLINE int find(const char *name, int next)
    {
        if (next < m_count && m_names[size_t(next)].matches(name, textEnd(name)))
            return next;
        return findElsewhere(name, next);
    }

private:
    // Outside the text (never, as the parser keeps names in it) the words may not be read.
    const char *textEnd(const char *name) const { return name >= m_begin && name < m_end ? m_end : name; }

    Q_NEVER_INLINE int findElsewhere(const char *name, int next)
    {
        const char *end = textEnd(name);
        int &instead = m_instead[size_t(next)];
        if (instead >= 0 && m_names[size_t(instead)].matches(name, end))
            return instead;
        for (int col = next + 1; col < m_count && col <= next + kScan; ++col)
            if (m_names[size_t(col)].matches(name, end))
                return instead = col;
        const auto it = m_byName.constFind(QByteArrayView(name));
        if (it == m_byName.constEnd())
            return -1;
        return instead = *it;
    }

    static constexpr int kScan = 8;
    const char *m_begin, *m_end;
    int m_count;
    std::vector<Name> m_names;
    QHash<QByteArrayView, int> m_byName;
    std::vector<int> m_instead;   // by the field expected next (the count: past the last)
};

// Gives the error exits one shape: the result cleared, the message set if the caller wants one,
// and -1 returned.
int failWith(QString *error, RecordSet::Ptr &out, const QString &msg)
{
    out.reset();
    if (error)
        *error = msg;
    return -1;
}
} // namespace

namespace {
int readUtf8(QByteArray &utf8, RecordSet::Ptr &out, QString *error);
} // namespace

int readRowsetXml(const QString &text, RecordSet::Ptr &out, QString *error)
{
    out.reset();
    if (error)
        error->clear();
    if (text.trimmed().isEmpty()) {
        if (error)
            *error = QStringLiteral("数据为空");
        return 0;
    }
    // The UTF-8 copy is ours: parsed in place rather than copied once more.
    QByteArray utf8 = text.toUtf8();
    return readUtf8(utf8, out, error);
}

int readRowsetXml(QByteArrayView utf8, RecordSet::Ptr &out, QString *error)
{
    out.reset();
    if (error)
        error->clear();
    // Empty is blanks only, as QString::trimmed() sees them; a text that starts with other
    // than an ASCII blank is decoded for that test only when it is not ASCII.
    qsizetype first = 0;
    while (first < utf8.size() && std::isspace(uchar(utf8[first])))
        ++first;
    if (first == utf8.size()
        || (uchar(utf8[first]) >= 0x80 && QString::fromUtf8(utf8.sliced(first)).trimmed().isEmpty())) {
        if (error)
            *error = QStringLiteral("数据为空");
        return 0;
    }
    // Broken UTF-8 is read as QString::fromUtf8 decodes it, so the bytes and the text entry
    // agree even where the broken bytes sit in names (a start and an end tag that differ only
    // in broken bytes match once both are decoded).
    if (!utf8.isValidUtf8()) {
        QByteArray repaired = QString::fromUtf8(utf8).toUtf8();
        return readUtf8(repaired, out, error);
    }
    // Parsed in a copy of ours (the one the parser would make), so the names can be read
    // word by word within it.
    QByteArray copy = utf8.toByteArray();
    return readUtf8(copy, out, error);
}

namespace {
// Reads a text that is not blank, parsing it in place.
int readUtf8(QByteArray &utf8, RecordSet::Ptr &out, QString *error)
{
    constexpr unsigned options = pugi::parse_default & ~pugi::parse_wconv_attribute;
    pugi::xml_document doc;
    char *const buffer = utf8.data();
    // With the terminating zero a QByteArray keeps after its bytes, as a copy would end.
    const size_t bufferSize = size_t(utf8.size()) + 1;
    const pugi::xml_parse_result pr = doc.load_buffer_inplace(buffer, bufferSize, options, pugi::encoding_utf8);
    if (!pr)
        return failWith(error, out, QStringLiteral("数据不是有效的 XML：%1（位置 %2）")
                                        .arg(QString::fromUtf8(pr.description())).arg(pr.offset));
    pugi::xml_node root = doc.document_element();
    if (!root || std::strcmp(root.name(), "xml") != 0)
        return failWith(error, out, QStringLiteral("数据不是记录集格式：根元素应为 xml"));

    Prefixes px;
    for (pugi::xml_attribute attribute : root.attributes()) {
        const QByteArray attrName = attribute.name();
        if (!attrName.startsWith("xmlns:"))
            continue;
        const QByteArray prefix = attrName.mid(6);
        const char *uri = attribute.value();
        if (std::strcmp(uri, kNsS) == 0) px.s = prefix;
        else if (std::strcmp(uri, kNsDt) == 0) px.dt = prefix;
        else if (std::strcmp(uri, kNsRs) == 0) px.rs = prefix;
        else if (std::strcmp(uri, kNsZ) == 0) px.z = prefix;
    }

    pugi::xml_node schema = root.child(qname(px.s, "Schema").constData());
    pugi::xml_node etype = schema.child(qname(px.s, "ElementType").constData());
    if (!schema || !etype)
        return failWith(error, out, QStringLiteral("记录集缺少结构定义（Schema）"));

    QVector<FieldDef> fields;
    QList<QByteArray> attrNames;
    QHash<QByteArray, int> colOf;
    const QByteArray attrType = qname(px.s, "AttributeType");
    const QByteArray datatype = qname(px.s, "datatype");
    const QByteArray rsName = qname(px.rs, "name");
    const QByteArray dtTypeAttr = qname(px.dt, "type");
    const QByteArray dtMaxLen = qname(px.dt, "maxLength");
    const QByteArray rsDbType = qname(px.rs, "dbtype");
    const QByteArray rsScale = qname(px.rs, "scale");
    const QByteArray rsPrecision = qname(px.rs, "precision");
    for (pugi::xml_node at : etype.children(attrType.constData())) {
        const QByteArray name = at.attribute("name").value();
        if (name.isEmpty())
            return failWith(error, out, QStringLiteral("记录集字段缺少名称"));
        if (colOf.contains(name))
            return failWith(error, out, QStringLiteral("记录集字段“%1”重复").arg(QString::fromUtf8(name)));
        pugi::xml_node dtn = at.child(datatype.constData());
        if (!dtn)
            return failWith(error, out, QStringLiteral("记录集字段“%1”缺少类型").arg(QString::fromUtf8(name)));
        FieldDef field;
        const QByteArray dtType = dtn.attribute(dtTypeAttr.constData()).value();
        const QByteArray dbType = QByteArray(dtn.attribute(rsDbType.constData()).value()).toLower();
        if (!typeFromSchema(dtType, dbType, field.type))
            return failWith(error, out, QStringLiteral("记录集字段“%1”的类型“%2”不受支持")
                                            .arg(QString::fromUtf8(name), QString::fromUtf8(dtType)));
        if (field.type == FieldType::BCD && dbType == "currency")
            field.scale = 4;
        qint64 number = 0;
        if (const char *text = dtn.attribute(rsScale.constData()).value(); *text) {
            if (!parseInteger(text, number) || number < 0 || number > 18)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的小数位数无效").arg(QString::fromUtf8(name)));
            if (field.type == FieldType::BCD)
                field.scale = int(number);
        }
        if (const char *text = dtn.attribute(rsPrecision.constData()).value(); *text) {
            if (!parseInteger(text, number) || number < 0 || number > 1000)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的精度无效").arg(QString::fromUtf8(name)));
            if (field.type == FieldType::BCD)
                field.precision = int(number);
        }
        if (const char *text = dtn.attribute(dtMaxLen.constData()).value(); *text && field.type == FieldType::String) {
            if (!parseInteger(text, number) || number < 0)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的长度无效").arg(QString::fromUtf8(name)));
            field.size = int(std::min<qint64>(number, std::numeric_limits<int>::max()));
        }
        const char *display = at.attribute(rsName.constData()).value();
        field.name = fromUtf8(*display ? display : name.constData());
        colOf.insert(name, int(fields.size()));
        attrNames << name;
        fields << field;
    }
    if (fields.isEmpty())
        return failWith(error, out, QStringLiteral("记录集没有字段"));

    pugi::xml_node data = root.child(qname(px.rs, "data").constData());
    if (!data)
        return failWith(error, out, QStringLiteral("记录集缺少数据部分（data）"));

    RecordSet::Ptr rs = RecordSet::create(fields);
    const QByteArray rowName = qname(px.z, "row");
    {
        // Room for the rows, counted on the text: a pass over the parsed rows would fetch
        // every one of them from memory twice.
        const QByteArray open = '<' + rowName;
        const std::string_view all(buffer, size_t(utf8.size()));
        int rows = 0;
        for (size_t at = all.find(open.constData()); at != std::string_view::npos; at = all.find(open.constData(), at + 1))
            ++rows;
        rs->reserve(rows);
    }
    TextCells texts(int(fields.size()));
    // Read only from here on: no detach check on every cell.
    const QVector<FieldDef> &fieldDefs = fields;
    const char *const bufferEnd = buffer + bufferSize;
    FieldNames names(attrNames, buffer, bufferEnd);
    const Name rowMatch(rowName);
    for (pugi::xml_node row : data.children()) {
        if (row.type() != pugi::node_element)
            continue;
        const char *rowAt = row.name();
        if (!rowMatch.matches(rowAt, rowAt >= buffer && rowAt < bufferEnd ? bufferEnd : rowAt))
            return failWith(error, out, QStringLiteral("记录集数据中有未知元素“%1”").arg(QString::fromUtf8(row.name())));
        RecordSet::RowWriter writer(*rs);
        int next = 0;
        for (pugi::xml_attribute attribute : row.attributes()) {
            const char *name = attribute.name();
            const int col = names.find(name, next);
            if (col < 0)
                return failWith(error, out, QStringLiteral("记录集数据中有未定义的字段“%1”").arg(QString::fromUtf8(name)));
            next = col + 1;
            const FieldDef &field = fieldDefs[col];
            const char *raw = attribute.value();
            bool stored = true;
            switch (field.type) {
            case FieldType::SmallInt:
            case FieldType::Integer:
            case FieldType::BigInt: stored = storeInteger(raw, field.type, col, writer); break;
            case FieldType::String: texts.store(raw, col, writer); break;
            default: stored = storeValue(raw, field, col, writer, texts);
            }
            if (!stored)
                return failWith(error, out, QStringLiteral("字段“%1”的值“%2”不是有效的%3")
                                                .arg(field.name, QString::fromUtf8(raw), fieldTypeName(field.type)));
        }
        writer.commit();
    }
    out = rs;
    return 1;
}
} // namespace
