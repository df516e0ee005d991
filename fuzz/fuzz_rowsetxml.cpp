// A rowset text in: read it; what was read is written and read again, and must come back with
// the same fields and the same values (the writer drops only characters XML cannot carry).
// The bytes read as they are (the UTF-8 entry) must give what their decoded text gives, and
// the writer's UTF-8 must be its text.
#include "RowsetXml.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {
[[noreturn]] void fault(const char *what, const QString &detail = QString())
{
    std::fprintf(stderr, "fuzz_rowsetxml: %s %s\n", what, qPrintable(detail));
    std::abort();
}

QString xmlCarried(const QString &s)
{
    QString out;
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFE || u == 0xFFFF)
            continue;
        out += c;
    }
    return out;
}

bool sameValue(const QVariant &a, const QVariant &b, FieldType t)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (t == FieldType::String)
        return xmlCarried(a.toString()) == b.toString();
    if (t == FieldType::Float) {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y && std::signbit(x) == std::signbit(y);
    }
    if (t == FieldType::BCD)
        return a.value<Decimal>().toString() == b.value<Decimal>().toString();
    return a == b;
}
// The same value, read from the same text: same type, same text, a decimal with its scale.
bool identical(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull();
    if (a.metaType() != b.metaType() || valueToText(a) != valueToText(b))
        return false;
    if (a.metaType() == QMetaType::fromType<Decimal>())
        return a.value<Decimal>().toString() == b.value<Decimal>().toString();
    if (a.metaType() == QMetaType::fromType<double>())
        return std::signbit(a.toDouble()) == std::signbit(b.toDouble()) && a.toDouble() == b.toDouble();
    return a == b;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    RecordSet::Ptr rs;
    QString error;
    const int r = readRowsetXml(text, rs, &error);
    RecordSet::Ptr raw;
    QString rawError;
    const int rr = readRowsetXml(QByteArrayView(reinterpret_cast<const char *>(data), qsizetype(size)), raw, &rawError);
    if (rr != r)
        fault("the UTF-8 entry answers otherwise:", QStringLiteral("%1 / %2 %3").arg(r).arg(rr).arg(rawError));
    if (r != 1) {
        if (rs || error.isEmpty() || (r != 0 && r != -1))
            fault("a refusal without its error text or with a record set");
        if (raw || rawError.isEmpty())
            fault("a refusal of the UTF-8 entry without its error text or with a record set");
        return 0;
    }
    if (!rs || !raw)
        fault("success without a record set");
    if (raw->fieldCount() != rs->fieldCount() || raw->liveCount() != rs->liveCount())
        fault("the UTF-8 entry read other fields or rows");
    for (int c = 0; c < rs->fieldCount(); ++c) {
        if (raw->field(c).name != rs->field(c).name || raw->field(c).type != rs->field(c).type)
            fault("the UTF-8 entry read another field:", raw->field(c).name);
        for (int row = 0; row < rs->rowCapacity(); ++row)
            if (!identical(rs->value(row, c), raw->value(row, c)))
                fault("the UTF-8 entry read another value:", valueToText(raw->value(row, c)));
    }
    const QString written = writeRowsetXml(*rs);
    if (writeRowsetXmlUtf8(*rs) != written.toUtf8())
        fault("the writer's UTF-8 is not its text");
    RecordSet::Ptr back;
    if (readRowsetXml(written, back, &error) != 1)
        fault("the writer's text is refused:", error + QStringLiteral("\n") + written);
    if (back->fieldCount() != rs->fieldCount() || back->liveCount() != rs->liveCount())
        fault("fields or rows lost", written);
    for (int c = 0; c < rs->fieldCount(); ++c) {
        const FieldDef &a = rs->field(c), &b = back->field(c);
        // A name keeps what XML carries of it; with nothing left it reads as its attribute name.
        const QString name = xmlCarried(a.name);
        if ((name != b.name && !name.isEmpty()) || a.type != b.type || a.scale != b.scale)
            fault("field changed:", a.name + QStringLiteral(" / ") + b.name);
    }
    for (int row = 0; row < rs->rowCapacity(); ++row)
        for (int c = 0; c < rs->fieldCount(); ++c)
            if (!sameValue(rs->value(row, c), back->value(row, c), rs->field(c).type))
                fault("value changed:", QStringLiteral("row %1 field %2: %3 / %4").arg(row).arg(rs->field(c).name,
                      valueToText(rs->value(row, c)), valueToText(back->value(row, c))));
    // Writing is stable once names and values have been through the writer (a name that lost
    // a character may now be an XML name and be written as one).
    const QString again = writeRowsetXml(*back);
    RecordSet::Ptr third;
    if (readRowsetXml(again, third, &error) != 1)
        fault("the second write is refused:", error);
    if (const QString last = writeRowsetXml(*third); last != again)
        fault("a third write differs:", again + QStringLiteral("\n---\n") + last);
    return 0;
}
