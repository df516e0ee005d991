/*
 * Turns the XML text of a request into a root element and its direct children, and reads typed
 * values from their attributes. scanParamShape counts attributes in the raw text; parse does not
 * call it, so a caller that sets limits has to run it first. After parse, handlers use the
 * ParamElement getters, and parseIdList for lists. Bad input leaves as a ServiceError with the
 * operator's text, so a value that is returned has passed its check.
 */
#include "ServiceParams.h"
#include "ServerTexts.h"
#include <QSet>
#include <QXmlStreamReader>
#include <algorithm>
#include <string_view>
#include <unordered_map>

// Ids keep the order of their first appearance: "3,5,3" gives 3 and 5. One bad entry refuses the
// whole list.
QList<int> parseIdList(const QString &text, const QString &attr, bool allowEmpty)
{
    QList<int> ids;
    const QString t = text.trimmed();
    // Blank text counts as empty, so a value of spaces means "none given".
    if (t.isEmpty()) {
        if (!allowEmpty)
            throw ServiceError(Texts::missingParameter(attr));
        return ids;
    }
    // A batch may name tens of thousands of records: repeats are found through a set.
    QSet<int> seen;
    for (const QString &part : t.split(QLatin1Char(','))) {
        int id = 0;
        if (!parseInteger(part, id))
            throw ServiceError(Texts::notANumber(attr, text));
        if (!seen.contains(id)) {
            seen.insert(id);
            ids.append(id);
        }
    }
    return ids;
}

bool ParamElement::has(const QString &attr) const
{
    for (const auto &a : attributes)
        if (a.first.compare(attr, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString ParamElement::value(const QString &attr, const QString &fallback) const
{
    // XML treats ID and id as two attributes, so both may be present; the first in document order
    // wins.
    for (const auto &a : attributes)
        if (a.first.compare(attr, Qt::CaseInsensitive) == 0)
            return a.second;
    return fallback;
}

// Presence is tested on its own, because value() returns an empty text both for an absent
// attribute and for an empty one.
QString ParamElement::required(const QString &attr) const
{
    if (!has(attr))
        throw ServiceError(Texts::missingParameter(attr));
    return value(attr);
}

int ParamElement::integer(const QString &attr) const
{
    const QString v = required(attr);
    int out = 0;
    if (!parseInteger(v, out))
        throw ServiceError(Texts::notANumber(attr, v));
    return out;
}

int ParamElement::integerOr(const QString &attr, int fallback) const
{
    // No fallback is passed on, so absent, empty and blank attributes all arrive here as empty
    // text.
    const QString v = value(attr).trimmed();
    if (v.isEmpty())
        return fallback;
    int out = 0;
    if (!parseInteger(v, out))
        throw ServiceError(Texts::notANumber(attr, v));
    return out;
}

int ParamElement::flag(const QString &attr, int fallback) const
{
    // The fallback goes through the same test, so it must be 0 or 1 itself or an absent attribute
    // is refused.
    const int v = integerOr(attr, fallback);
    if (v != 0 && v != 1)
        throw ServiceError(Texts::badValue(attr, value(attr)));
    return v;
}

QDate ParamElement::date(const QString &attr) const
{
    const QString v = required(attr);
    const QDate d = parseDateText(v);
    if (!d.isValid())
        throw ServiceError(Texts::notADate(attr, v));
    return d;
}

// Works on text that may be malformed and reports no error, leaving that to parse. A root with two
// attributes and one child with a single attribute give 3 in all and 2 as the maximum.
ParamShape scanParamShape(QStringView xml)
{
    ParamShape shape;
    const qsizetype n = xml.size();
    const auto skipTo = [&](qsizetype from, QStringView end) {
        const qsizetype at = xml.indexOf(end, from);
        // A missing end mark yields the text's length, which ends the scan instead of repeating
        // it.
        return at < 0 ? n : at + end.size();
    };
    qsizetype i = 0;
    while (i < n) {
        if (xml[i] != QLatin1Char('<')) {
            ++i;
            continue;
        }
        const QStringView rest = xml.mid(i);
        // Comments and CDATA must be tested before the general "<!" case, which matches them too
        // and would stop at the first ">" inside them. The steps of 4 and 9 are the lengths of the
        // opening marks.
        if (rest.startsWith(u"<!--")) {
            i = skipTo(i + 4, u"-->");
        } else if (rest.startsWith(u"<![CDATA[")) {
            i = skipTo(i + 9, u"]]>");
        } else if (rest.startsWith(u"<?") || rest.startsWith(u"<!") || rest.startsWith(u"</")) {
            i = skipTo(i + 1, u">");
        } else {
            // A start tag: every "=" outside quotes starts an attribute value.
            qint64 count = 0;
            QChar quote;
            ++i;
            for (; i < n; ++i) {
                const QChar c = xml[i];
                // Inside quotes only the same quote character ends the value, so a value like
                // a=b>c counts as one attribute and does not close the tag.
                if (!quote.isNull()) {
                    if (c == quote)
                        quote = QChar();
                } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                    quote = c;
                } else if (c == QLatin1Char('=')) {
                    ++count;
                } else if (c == QLatin1Char('>')) {
                    ++i;
                    break;
                }
            }
            // Also reached when the text ends inside a tag, so an unclosed tag still counts
            // towards the limits.
            shape.attributes += count;
            shape.maxElementAttributes = std::max(shape.maxElementAttributes, count);
        }
    }
    return shape;
}

namespace {
// Element and attribute names repeat from item to item: one shared copy of each instead of
// an allocation per attribute. Bounded, so a parameter of ever new names costs no more than
// plain copies.
class NamePool
{
public:
    QString get(QStringView v)
    {
        const std::u16string_view key(v.utf16(), size_t(v.size()));
        // The lookup uses a view of the reader's text and allocates nothing for a name already
        // known.
        if (const auto it = m_names.find(key); it != m_names.end())
            return it->second;
        QString s = v.toString();
        if (m_names.size() < 512)
            m_names.emplace(std::u16string_view(reinterpret_cast<const char16_t *>(s.utf16()), size_t(s.size())), s);
        return s;
    }
private:
    std::unordered_map<std::u16string_view, QString> m_names;
};
}

// Elements below the root's children are read, so their syntax is checked, but they are not kept.
ServiceParams ServiceParams::parse(const QString &xml)
{
    ServiceParams p;
    NamePool names;
    QXmlStreamReader r(xml);
    int depth = 0;
    bool seenRoot = false;
    while (!r.atEnd()) {
        const auto tok = r.readNext();
        switch (tok) {
        case QXmlStreamReader::DTD:
            // No document type declarations: entity expansion is not something a parameter needs.
            throw ServiceError(Texts::badXml(QStringLiteral("DTD")));
        case QXmlStreamReader::StartElement: {
            ParamElement e;
            // An element's name is kept without its namespace prefix, an attribute's name with it.
            e.name = names.get(r.name());
            const QXmlStreamAttributes attrs = r.attributes();
            e.attributes.reserve(attrs.size());
            for (const QXmlStreamAttribute &a : attrs)
                e.attributes.append({names.get(a.qualifiedName()), a.value().toString()});
            if (depth == 0) {
                if (seenRoot)
                    throw ServiceError(Texts::badXml(QStringLiteral("more than one root element")));
                seenRoot = true;
                p.root = e;
            } else if (depth == 1) {
                p.children.append(std::move(e));
            }
            // Raised after the element is filed, so the root is seen at depth 0 and its children
            // at depth 1.
            ++depth;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    // The reader also reports its end on an error, so without this test a text cut off half-way
    // would come back as a partial parameter.
    if (r.hasError())
        throw ServiceError(Texts::badXml(r.errorString()));
    if (!seenRoot)
        throw ServiceError(Texts::badXml(QStringLiteral("no element")));
    return p;
}
