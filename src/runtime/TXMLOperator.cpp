/*
 * Holds an XML document as a pugixml tree, reads and sets attributes by element path, and writes
 * the tree back as text; free functions turn values into XML text and fill templates. The
 * constructor parses and cleans the input once. If that fails, m_doc stays null and the reading
 * and writing methods return empty or false. Both ways into the tree, parsing and SetElement, drop
 * characters XML cannot carry, so that the saved text can be loaded again. The path methods share
 * resolve, which creates missing elements only for SetElement.
 */
#include "TXMLOperator.h"
#include "Decimal.h"
#include "qyUtils.h"
#include <QDate>
#include <QDateTime>
#include <QStringDecoder>
#include <QTime>
#include <pugixml.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>

struct TXMLOperator::Doc
{
    pugi::xml_document doc;
};

namespace {
// Surrogates are refused here because callers pass single UTF-16 units; stripInvalid lets complete
// pairs through before asking.
bool xmlAllowed(char32_t c)
{
    if (c < 0x20)
        return c == 0x09 || c == 0x0A || c == 0x0D;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    return c != 0xFFFE && c != 0xFFFF;
}

// Removes what XML cannot carry and keeps the rest in order: a, U+0001, b becomes "ab". A
// surrogate without its partner is dropped.
QString stripInvalid(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out.append(ch);
            out.append(text.at(++i));
            continue;
        }
        if (xmlAllowed(ch.unicode()))
            out.append(ch);
    }
    return out;
}

// Length of the character XML cannot carry at p (UTF-8), 0 when it may stay: controls other
// than tab, line feed and carriage return, surrogates (ED A0..BF ..), U+FFFE and U+FFFF.
int invalidAt(const unsigned char *p)
{
    if (*p < 0x20 && *p != 0x09 && *p != 0x0A && *p != 0x0D)
        return 1;
    // The mask accepts A0 to BF as second byte, so ED A0 80 is a surrogate while ED 9F BF, U+D7FF,
    // stays. Testing p[2] keeps the caller's step of three from jumping over the terminating zero.
    if (*p == 0xED && (p[1] & 0xE0) == 0xA0 && p[2])
        return 3;
    if (*p == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF))
        return 3;
    return 0;
}

// Serves nodes and attributes alike, as both offer value and set_value. The first loop only looks,
// so a value without bad characters is not rewritten. Otherwise the good start is copied and the
// rest filtered into a separate string, because s points into the value being replaced.
template<class Item>
void stripValue(Item item)
{
    const auto *s = reinterpret_cast<const unsigned char *>(item.value());
    const unsigned char *p = s;
    while (*p && !invalidAt(p))
        ++p;
    if (!*p)
        return;
    std::string out(reinterpret_cast<const char *>(s), size_t(p - s));
    while (*p) {
        if (const int n = invalidAt(p)) {
            p += n;
        } else {
            out += char(*p);
            ++p;
        }
    }
    item.set_value(out.c_str());
}

// pugixml writes a carriage return in text as it is, and a reader then takes it for a line
// end: a text's carriage returns (from references) become the line feeds they read back as.
void normaliseLineEnds(pugi::xml_node n)
{
    if (n.type() != pugi::node_pcdata || !std::strchr(n.value(), '\r'))
        return;
    std::string v = n.value();
    std::string out;
    out.reserve(v.size());
    // A carriage return with its line feed becomes one line feed, and a lone one becomes a line
    // feed too: "a\r\nb\rc" turns into "a\nb\nc".
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\r') {
            out += '\n';
            if (i + 1 < v.size() && v[i + 1] == '\n')
                ++i;
        } else {
            out += v[i];
        }
    }
    n.set_value(out.c_str());
}

// A text left empty or blank by the above is one the parser would not keep: drop it, so the
// saved document loads as itself.
bool blankText(pugi::xml_node n)
{
    if (n.type() != pugi::node_pcdata)
        return false;
    for (const char *p = n.value(); *p; ++p)
        if (*p != ' ' && *p != '\t' && *p != '\n' && *p != '\r')
            return false;
    return true;
}

void stripTree(pugi::xml_node root)
{
    // Iterative walk: a deeply nested document must not exhaust the stack.
    for (pugi::xml_node n = root; n;) {
        stripValue(n);
        normaliseLineEnds(n);
        for (pugi::xml_attribute a : n.attributes())
            stripValue(a);
        // Tested after the cleaning above, since a text made only of dropped characters becomes
        // blank through it.
        const bool drop = blankText(n);
        pugi::xml_node next = n.first_child();
        if (!next) {
            // Without a child, climb to the nearest ancestor that has a next sibling, stopping at
            // root. With b holding c, and d following b, the walk goes from c up to b and on to d.
            next = n;
            while (next && next != root && !next.next_sibling())
                next = next.parent();
            next = (!next || next == root) ? pugi::xml_node() : next.next_sibling();
        }
        // The successor must be known before the removal, because a removed node no longer leads
        // to its siblings. Only text nodes are dropped, and they have no children the walk could
        // be heading for.
        if (drop)
            n.parent().remove_child(n);
        n = next;
    }
}

bool isNameStart(QChar c)
{
    return c.isLetter() || c == u'_' || c == u':';
}

// The first character must be a letter, underscore or colon, while later ones may also be digits,
// hyphens or dots: "x-1" passes, "1x" does not.
bool isXmlName(const QString &n)
{
    if (n.isEmpty() || !isNameStart(n.at(0)))
        return false;
    for (QChar c : n)
        if (!(isNameStart(c) || c.isDigit() || c == u'-' || c == u'.'))
            return false;
    return true;
}

// QString::fromUtf8 drops a byte-order mark at the start; in a value it is a character.
QString fromUtf8(const char *s)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return d(QByteArrayView(s));
}

std::string utf8(const QString &s)
{
    return s.toStdString();
}

// Finds the element for a path. A leading slash means the path starts with the root's own name,
// otherwise it starts below the root: with root R, "/R/A" and "A" are the same element. An empty
// path is the root, while "/" alone or a wrong root name gives a null node. Among siblings of
// equal name the first is taken.
pugi::xml_node resolve(pugi::xml_document &doc, const QString &path, bool create)
{
    pugi::xml_node node = doc.document_element();
    if (!node)
        return {};
    if (path.isEmpty())
        return node;
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (path.startsWith(u'/')) {
        if (parts.isEmpty() || parts.first() != fromUtf8(node.name()))
            return {};
        parts.removeFirst();
    }
    for (const QString &p : parts) {
        const std::string name = utf8(p);
        pugi::xml_node child = node.child(name.c_str());
        if (!child) {
            if (!create)
                return {};
            // pugixml does not check names itself, so a bad one would end up in the saved text.
            // Only elements about to be created need the test.
            if (!isXmlName(p))
                throw std::invalid_argument("TXMLOperator: not an element name: " + name);
            child = node.append_child(name.c_str());
        }
        node = child;
    }
    return node;
}

// pugixml delivers its output in pieces, so each call appends.
struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override { out.append(static_cast<const char *>(data), size); }
};

QString shortestDouble(double v)
{
    if (!std::isfinite(v))
        return QString();
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return QString::fromLatin1(buf, r.ptr - buf);
}
}

QString xmlValueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QString();
    const int id = value.metaType().id();
    if (id == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    // Unsigned 64-bit values take their own path, since those above 9223372036854775807 do not fit
    // the signed one.
    if (isIntegerType(id))
        return id == QMetaType::ULongLong ? QString::number(value.toULongLong()) : QString::number(value.toLongLong());
    if (id == QMetaType::Double || id == QMetaType::Float)
        return shortestDouble(value.toDouble());
    if (id == QMetaType::QDate)
        return value.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    if (id == QMetaType::QDateTime)
        return value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    if (id == QMetaType::QTime)
        return value.toTime().toString(QStringLiteral("hh:mm:ss"));
    if (value.metaType() == QMetaType::fromType<Decimal>())
        return value.value<Decimal>().toString();
    return stripInvalid(value.toString());
}

// For values between double quotes, which is why the apostrophe stays as it is. Tab and line
// breaks become references because a parser turns the plain characters into spaces inside an
// attribute.
QString xmlEscapeAttribute(const QString &text)
{
    const QString clean = stripInvalid(text);
    QString out;
    out.reserve(clean.size() + 16);
    for (QChar c : clean) {
        switch (c.unicode()) {
        case '&': out += QStringLiteral("&amp;"); break;
        case '<': out += QStringLiteral("&lt;"); break;
        case '>': out += QStringLiteral("&gt;"); break;
        case '"': out += QStringLiteral("&quot;"); break;
        case '\t': out += QStringLiteral("&#9;"); break;
        case '\n': out += QStringLiteral("&#10;"); break;
        case '\r': out += QStringLiteral("&#13;"); break;
        default: out += c;
        }
    }
    return out;
}

// Fills %s and %d from args in order, with %% for a percent sign: the template "%d%%" with 5 gives
// "5%". The template's own text is copied unescaped, as it is the markup; %s values are escaped.
// The number of arguments must match exactly, and each mismatch throws.
QString FormatXmlTemplate(const QString &tmpl, const QVariantList &args)
{
    QString out;
    out.reserve(tmpl.size() + 32 * args.size());
    qsizetype next = 0;
    for (qsizetype i = 0; i < tmpl.size(); ++i) {
        const QChar c = tmpl.at(i);
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 >= tmpl.size())
            throw std::invalid_argument("FormatXmlTemplate: '%' at the end of the template");
        const QChar spec = tmpl.at(++i);
        if (spec == u'%') {
            out += u'%';
            continue;
        }
        if (spec != u's' && spec != u'd')
            throw std::invalid_argument("FormatXmlTemplate: unsupported place holder");
        if (next >= args.size())
            throw std::invalid_argument("FormatXmlTemplate: too few arguments");
        const QVariant &a = args.at(next++);
        if (spec == u's') {
            out += xmlEscapeAttribute(xmlValueText(a));
            continue;
        }
        const int id = a.metaType().id();
        if (isIntegerType(id)) {
            out += id == QMetaType::ULongLong ? QString::number(a.toULongLong()) : QString::number(a.toLongLong());
        } else if (id == QMetaType::Double || id == QMetaType::Float) {
            const double d = a.toDouble();
            // The bound lies below the largest qint64, about 9.22e18, so the cast below is
            // defined. 3.0 gives "3", while 2.5 throws.
            if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.0e18)
                throw std::invalid_argument("FormatXmlTemplate: %d needs a whole number");
            out += QString::number(qint64(d));
        } else if (id == QMetaType::QString) {
            qint64 v = 0;
            if (!parseInteger(a.toString(), v))
                throw std::invalid_argument("FormatXmlTemplate: %d needs a whole number");
            out += QString::number(v);
        } else {
            throw std::invalid_argument("FormatXmlTemplate: %d needs a whole number");
        }
    }
    if (next != args.size())
        throw std::invalid_argument("FormatXmlTemplate: too many arguments");
    return out;
}

TXMLOperator::TXMLOperator(const QString &xml) : m_doc(std::make_unique<Doc>())
{
    const QByteArray bytes = xml.toUtf8();
    // The encoding is stated because the bytes are UTF-8 whatever the text's own declaration says.
    const pugi::xml_parse_result r = m_doc->doc.load_buffer(bytes.constData(), size_t(bytes.size()),
                                                            pugi::parse_default, pugi::encoding_utf8);
    // A text that parses but has no root counts as a failure as well. Resetting m_doc is what
    // makes Loaded return false.
    if (!r || !m_doc->doc.document_element()) {
        m_error = r ? QStringLiteral("没有根元素") : QString::fromUtf8(r.description());
        m_doc.reset();
        return;
    }
    // References in the text may decode to characters XML cannot carry, which pugixml would
    // write back as references no reader accepts: drop them from the values, once.
    stripTree(m_doc->doc);
}

// Defined here, where Doc is complete, as the unique_ptr needs that to delete it.
TXMLOperator::~TXMLOperator() = default;

bool TXMLOperator::Loaded() const
{
    return m_doc != nullptr;
}

// Sets the attributes names[i] to values[i], creating missing elements on the path. All names are
// checked before the tree is touched, so a bad attribute name changes nothing; these checks throw
// even when no document is loaded.
bool TXMLOperator::SetElement(const QString &path, const QStringList &names, const QVariantList &values)
{
    if (names.size() != values.size())
        throw std::invalid_argument("TXMLOperator::SetElement: names and values differ in number");
    for (const QString &n : names)
        if (!isXmlName(n))
            throw std::invalid_argument("TXMLOperator::SetElement: not an attribute name: " + n.toStdString());
    if (!m_doc)
        return false;
    pugi::xml_node node = resolve(m_doc->doc, path, true);
    if (!node)
        return false;
    for (qsizetype i = 0; i < names.size(); ++i) {
        const std::string name = utf8(names.at(i));
        // An existing attribute keeps its place and gets the new value, a new one goes to the end.
        // If a name occurs twice in the list, the later value wins.
        pugi::xml_attribute a = node.attribute(name.c_str());
        if (!a)
            a = node.append_attribute(name.c_str());
        // The value goes in unescaped, because pugixml escapes when saving; escaping here too
        // would turn an ampersand into a doubled reference.
        a.set_value(utf8(xmlValueText(values.at(i))).c_str());
    }
    return true;
}

// A missing element, a missing attribute and an empty value all give an empty text; HasElementAttr
// tells them apart.
QString TXMLOperator::GetElementAttr(const QString &path, const QString &attr) const
{
    if (!m_doc)
        return QString();
    const pugi::xml_node node = resolve(m_doc->doc, path, false);
    if (!node)
        return QString();
    return fromUtf8(node.attribute(utf8(attr).c_str()).value());
}

bool TXMLOperator::HasElementAttr(const QString &path, const QString &attr) const
{
    if (!m_doc)
        return false;
    const pugi::xml_node node = resolve(m_doc->doc, path, false);
    return node && node.attribute(utf8(attr).c_str());
}

QString TXMLOperator::XML() const
{
    if (!m_doc)
        return QString();
    StringWriter w;
    // Raw format adds no indentation or line breaks, and no declaration is generated, as the
    // result is a QString and not encoded bytes.
    m_doc->doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return QString::fromStdString(w.out);
}
