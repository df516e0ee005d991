#include "RowsetXml.h"
#include "qyUtils.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QTime>
#include <pugixml.hpp>
#include <charconv>
#include <cmath>
#include <limits>

namespace {
const char kNsS[] = "uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882";
const char kNsDt[] = "uuid:C2F41010-65B3-11d1-A29F-00AA00C14882";
const char kNsRs[] = "urn:schemas-microsoft-com:rowset";
const char kNsZ[] = "#RowsetSchema";

void appendEscaped(QString &out, QStringView s)
{
    for (QChar c : s) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        case u'\'': out += u"&apos;"; break;
        case u'\t': out += u"&#9;"; break;
        case u'\n': out += u"&#10;"; break;
        case u'\r': out += u"&#13;"; break;
        default:
            // Characters XML 1.0 cannot carry are dropped rather than written as invalid references.
            if (u < 0x20 || u == 0xFFFE || u == 0xFFFF)
                break;
            out += c;
        }
    }
}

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
    QSet<QString> taken;
    QStringList names;
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const QString &n = rs.field(i).name;
        if (isNcName(n) && !taken.contains(n))
            taken.insert(n);
    }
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

QString doubleText(double d)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    return QString::fromLatin1(buf, int(r.ptr - buf));
}

QString rowValueText(const QVariant &v, FieldType t)
{
    switch (t) {
    case FieldType::Float: return doubleText(v.toDouble());
    case FieldType::BCD: return v.value<Decimal>().toString();
    case FieldType::Date: return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case FieldType::Time: {
        // Milliseconds only when there are some, as the reader takes both forms.
        const QTime time = v.toTime();
        return time.toString(time.msec() ? QStringLiteral("HH:mm:ss.zzz") : QStringLiteral("HH:mm:ss"));
    }
    case FieldType::DateTime: {
        const QDateTime dt = v.toDateTime();
        return dt.toString(dt.time().msec() ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz") : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    }
    case FieldType::Boolean: return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: return QString::number(v.toLongLong());
    case FieldType::String: return v.toString();
    }
    return {};
}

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
        return QStringLiteral("<s:datatype dt:type=\"number\" rs:dbtype=\"numeric\" dt:maxLength=\"19\" rs:scale=\"%1\" rs:precision=\"%2\" rs:fixedlength=\"true\"/>")
            .arg(f.scale).arg(f.precision > 0 ? f.precision : 18);
    case FieldType::Date:
        return QStringLiteral("<s:datatype dt:type=\"date\" dt:maxLength=\"6\" rs:fixedlength=\"true\"/>");
    case FieldType::Time:
        return QStringLiteral("<s:datatype dt:type=\"time\" dt:maxLength=\"6\" rs:fixedlength=\"true\"/>");
    case FieldType::DateTime:
        return QStringLiteral("<s:datatype dt:type=\"dateTime\" rs:dbtype=\"timestamp\" dt:maxLength=\"16\" rs:scale=\"3\" rs:precision=\"23\" rs:fixedlength=\"true\"/>");
    case FieldType::String:
        return QStringLiteral("<s:datatype dt:type=\"string\" rs:dbtype=\"str\" dt:maxLength=\"%1\"/>").arg(f.size > 0 ? f.size : 4000);
    case FieldType::Boolean:
        return QStringLiteral("<s:datatype dt:type=\"boolean\" dt:maxLength=\"2\" rs:fixedlength=\"true\"/>");
    }
    return {};
}
} // namespace

QString writeRowsetXml(const RecordSet &rs)
{
    QString out;
    out.reserve(512 + rs.liveCount() * rs.fieldCount() * 16);
    out += QStringLiteral("<xml xmlns:s=\"%1\" xmlns:dt=\"%2\" xmlns:rs=\"%3\" xmlns:z=\"%4\">\n")
               .arg(QLatin1String(kNsS), QLatin1String(kNsDt), QLatin1String(kNsRs), QLatin1String(kNsZ));
    out += u"<s:Schema id=\"RowsetSchema\">\n<s:ElementType name=\"row\" content=\"eltOnly\">\n";
    const QStringList attrNames = attributeNames(rs);
    for (int i = 0; i < rs.fieldCount(); ++i) {
        const FieldDef &f = rs.field(i);
        const QString &attr = attrNames[i];
        out += u"<s:AttributeType name=\"";
        appendEscaped(out, attr);
        out += u"\"";
        if (attr != f.name) {
            out += u" rs:name=\"";
            appendEscaped(out, f.name);
            out += u"\"";
        }
        out += QStringLiteral(" rs:number=\"%1\" rs:nullable=\"true\" rs:maybenull=\"true\">").arg(i + 1);
        out += datatypeElement(f);
        out += u"</s:AttributeType>\n";
    }
    out += u"<s:extends type=\"rs:rowbase\"/>\n</s:ElementType>\n</s:Schema>\n<rs:data>\n";
    for (int r = 0; r < rs.rowCapacity(); ++r) {
        if (rs.isDeleted(r))
            continue;
        out += u"<z:row";
        for (int c = 0; c < rs.fieldCount(); ++c) {
            const QVariant &v = rs.value(r, c);
            if (v.isNull())
                continue;
            out += u' ';
            out += attrNames[c];
            out += u"=\"";
            appendEscaped(out, rowValueText(v, rs.field(c).type));
            out += u'"';
        }
        out += u"/>\n";
    }
    out += u"</rs:data>\n</xml>\n";
    return out;
}

namespace {
struct Prefixes
{
    QByteArray s = "s", dt = "dt", rs = "rs", z = "z";
};

QByteArray qname(const QByteArray &prefix, const char *local)
{
    return prefix.isEmpty() ? QByteArray(local) : prefix + ':' + local;
}

// QString::fromUtf8 drops a byte-order mark at the start; in a value it is a character.
QString fromUtf8(const char *s)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return d(QByteArrayView(s));
}

bool parseStrictDouble(const char *s, double &out)
{
    const char *e = s + std::strlen(s);
    if (s != e && *s == '+')
        ++s;
    auto r = std::from_chars(s, e, out);
    return r.ec == std::errc() && r.ptr == e && s != e && std::isfinite(out);
}

bool parseValue(const char *raw, const FieldDef &f, QVariant &out)
{
    const QString text = fromUtf8(raw);
    switch (f.type) {
    case FieldType::SmallInt:
    case FieldType::Integer:
    case FieldType::BigInt: {
        qint64 n = 0;
        if (!parseInteger(raw, n))
            return false;
        if (f.type == FieldType::SmallInt && (n < -32768 || n > 32767))
            return false;
        if (f.type == FieldType::Integer && (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max()))
            return false;
        out = f.type == FieldType::BigInt ? QVariant(qlonglong(n)) : QVariant(int(n));
        return true;
    }
    case FieldType::Float: {
        double d = 0;
        if (!parseStrictDouble(raw, d))
            return false;
        out = d;
        return true;
    }
    case FieldType::BCD: {
        auto d = Decimal::parse(text);
        if (!d)
            return false;
        if (f.scale > 0 && d->scale() != f.scale) {
            d = d->rescaled(f.scale);
            // Widened to the field's scale, the value must still be one a decimal text can
            // carry (18 digits), or the writer would write what this reader refuses.
            constexpr qint64 kLimit = 1000000000000000000LL;
            if (!d || d->units() >= kLimit || d->units() <= -kLimit)
                return false;
        }
        out = QVariant::fromValue(*d);
        return true;
    }
    case FieldType::Date: {
        QDate d = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
        if (!d.isValid())
            return false;
        if (text.size() > 10) {
            // A date written with its (midnight) time: the time must still be a time.
            const QString t = text.mid(11);
            if (text[10] != u'T'
                || !(QTime::fromString(t, QStringLiteral("HH:mm:ss")).isValid()
                     || QTime::fromString(t, QStringLiteral("HH:mm:ss.zzz")).isValid()))
                return false;
        }
        out = d;
        return true;
    }
    case FieldType::Time: {
        QTime t = QTime::fromString(text, QStringLiteral("HH:mm:ss"));
        if (!t.isValid())
            t = QTime::fromString(text, QStringLiteral("HH:mm:ss.zzz"));
        if (!t.isValid())
            return false;
        out = t;
        return true;
    }
    case FieldType::DateTime: {
        QDateTime dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
        if (!dt.isValid())
            dt = QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
            if (d.isValid())
                dt = QDateTime(d, QTime(0, 0));
        }
        if (!dt.isValid())
            return false;
        out = dt;
        return true;
    }
    case FieldType::Boolean: {
        const QString s = text.toLower();
        if (s == u"true" || s == u"1" || s == u"-1")
            out = true;
        else if (s == u"false" || s == u"0")
            out = false;
        else
            return false;
        return true;
    }
    case FieldType::String:
        out = text;
        return true;
    }
    return false;
}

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

int failWith(QString *error, RecordSet::Ptr &out, const QString &msg)
{
    out.reset();
    if (error)
        *error = msg;
    return -1;
}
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
    const QByteArray utf8 = text.toUtf8();
    pugi::xml_document doc;
    const pugi::xml_parse_result pr = doc.load_buffer(utf8.constData(), size_t(utf8.size()),
                                                      pugi::parse_default & ~pugi::parse_wconv_attribute,
                                                      pugi::encoding_utf8);
    if (!pr)
        return failWith(error, out, QStringLiteral("数据不是有效的 XML：%1（位置 %2）")
                                        .arg(QString::fromUtf8(pr.description())).arg(pr.offset));
    pugi::xml_node root = doc.document_element();
    if (!root || std::strcmp(root.name(), "xml") != 0)
        return failWith(error, out, QStringLiteral("数据不是记录集格式：根元素应为 xml"));

    Prefixes px;
    for (pugi::xml_attribute a : root.attributes()) {
        const QByteArray n = a.name();
        if (!n.startsWith("xmlns:"))
            continue;
        const QByteArray p = n.mid(6);
        const char *v = a.value();
        if (std::strcmp(v, kNsS) == 0) px.s = p;
        else if (std::strcmp(v, kNsDt) == 0) px.dt = p;
        else if (std::strcmp(v, kNsRs) == 0) px.rs = p;
        else if (std::strcmp(v, kNsZ) == 0) px.z = p;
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
        FieldDef f;
        const QByteArray dtType = dtn.attribute(dtTypeAttr.constData()).value();
        const QByteArray dbType = QByteArray(dtn.attribute(rsDbType.constData()).value()).toLower();
        if (!typeFromSchema(dtType, dbType, f.type))
            return failWith(error, out, QStringLiteral("记录集字段“%1”的类型“%2”不受支持")
                                            .arg(QString::fromUtf8(name), QString::fromUtf8(dtType)));
        if (f.type == FieldType::BCD && dbType == "currency")
            f.scale = 4;
        qint64 n = 0;
        if (const char *s = dtn.attribute(rsScale.constData()).value(); *s) {
            if (!parseInteger(s, n) || n < 0 || n > 18)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的小数位数无效").arg(QString::fromUtf8(name)));
            if (f.type == FieldType::BCD)
                f.scale = int(n);
        }
        if (const char *s = dtn.attribute(rsPrecision.constData()).value(); *s) {
            if (!parseInteger(s, n) || n < 0 || n > 1000)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的精度无效").arg(QString::fromUtf8(name)));
            if (f.type == FieldType::BCD)
                f.precision = int(n);
        }
        if (const char *s = dtn.attribute(dtMaxLen.constData()).value(); *s && f.type == FieldType::String) {
            if (!parseInteger(s, n) || n < 0)
                return failWith(error, out, QStringLiteral("记录集字段“%1”的长度无效").arg(QString::fromUtf8(name)));
            f.size = int(std::min<qint64>(n, std::numeric_limits<int>::max()));
        }
        const char *display = at.attribute(rsName.constData()).value();
        f.name = fromUtf8(*display ? display : name.constData());
        colOf.insert(name, int(fields.size()));
        attrNames << name;
        fields << f;
    }
    if (fields.isEmpty())
        return failWith(error, out, QStringLiteral("记录集没有字段"));

    pugi::xml_node data = root.child(qname(px.rs, "data").constData());
    if (!data)
        return failWith(error, out, QStringLiteral("记录集缺少数据部分（data）"));

    RecordSet::Ptr rs = RecordSet::create(fields);
    const QByteArray rowName = qname(px.z, "row");
    QVariantList values;
    for (pugi::xml_node row : data.children()) {
        if (row.type() != pugi::node_element)
            continue;
        if (rowName != row.name())
            return failWith(error, out, QStringLiteral("记录集数据中有未知元素“%1”").arg(QString::fromUtf8(row.name())));
        values.clear();
        for (int i = 0; i < fields.size(); ++i)
            values << QVariant();
        for (pugi::xml_attribute a : row.attributes()) {
            const auto it = colOf.constFind(QByteArray(a.name()));
            if (it == colOf.constEnd())
                return failWith(error, out, QStringLiteral("记录集数据中有未定义的字段“%1”").arg(QString::fromUtf8(a.name())));
            QVariant v;
            if (!parseValue(a.value(), fields[*it], v))
                return failWith(error, out, QStringLiteral("字段“%1”的值“%2”不是有效的%3")
                                                .arg(fields[*it].name, QString::fromUtf8(a.value()),
                                                     fieldTypeName(fields[*it].type)));
            values[*it] = v;
        }
        rs->appendRow(values);
    }
    out = rs;
    return 1;
}
