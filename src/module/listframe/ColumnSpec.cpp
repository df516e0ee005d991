/*
 * Turns a short text such as "WIDTH=80;ALIGN=RIGHT" into settings of a grid column, and finds or
 * adds the column for a field name. The text is upper-cased, split into items and cut at the first
 * equals sign, after which the value is converted for its key. Items are applied from left to
 * right, so a later one overrides an earlier one with the same key. Unknown keys and unreadable
 * values are skipped without an error.
 */
#include "ColumnSpec.h"
#include "TColumnEh.h"
#include "TDBGridEh.h"
#include "qyUtils.h"

#include <string>

namespace {

bool isBlank(QChar c)
{
    // Control characters and the space count as blank; the null character and the non-breaking
    // space do not.
    return c.unicode() >= 1 && c.unicode() <= 32;
}

QString latinUpper(const QString &s)
{
    QString r = s;
    // Only a to z change, so letters of other scripts keep their case.
    for (QChar &c : r)
        if (c.unicode() >= 'a' && c.unicode() <= 'z')
            c = QChar(c.unicode() - 'a' + 'A');
    return r;
}

std::optional<int> toInt(const QString &s)
{
    int v = 0;
    if (!parseInteger(s, v))
        return std::nullopt;
    return v;
}

} // namespace

// A blank ends an unquoted item even when the delimiter is a semicolon: TITLE=UNIT PRICE;WIDTH=80
// gives three items, and only quotes around the whole first item keep it together.
QStringList splitDelimitedText(const QString &text, QChar delimiter)
{
    // Items end at the delimiter or at a blank; an item starting with a double quote runs to
    // the closing quote ("" inside is one quote).
    QStringList out;
    const qsizetype n = text.size();
    qsizetype i = 0;
    auto skipBlanks = [&] {
        while (i < n && isBlank(text.at(i)))
            ++i;
    };
    skipBlanks();
    while (i < n) {
        QString item;
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            // Without a closing quote the item runs to the end of the text.
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        item += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                item += text.at(i++);
            }
        } else {
            const qsizetype start = i;
            while (i < n && !isBlank(text.at(i)) && text.at(i) != delimiter)
                ++i;
            item = text.mid(start, i - start);
        }
        out.append(item);
        skipBlanks();
        if (i < n && text.at(i) == delimiter) {
            // A delimiter as the very last character adds an empty item, so "a;" gives "a" and "".
            // In "a;;b" the empty item comes from the unquoted branch, which stops at once on the
            // second delimiter.
            if (i + 1 >= n)
                out.append(QString());
            do {
                ++i;
            } while (i < n && isBlank(text.at(i)));
        }
    }
    return out;
}

std::optional<bool> textToBool(const QString &text)
{
    const QString t = text.trimmed();
    if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // Any number is accepted: "0" and "0.0" are false, "1" and "-2" are true. Other words, such as
    // "yes", give no value, and the caller leaves its setting alone.
    const double d = t.toDouble(&ok);
    if (ok)
        return d != 0;
    return std::nullopt;
}

TColumnEh *FindColumn(TDBGridEh *grid, const QString &fieldName, bool autoCreate)
{
    if (!grid)
        return nullptr;
    for (TColumnEh *c : grid->columnList())
        if (c->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    if (!autoCreate)
        return nullptr;
    TColumnEh *c = grid->AddColumn(fieldName);
    // Only a column added here gets the centred title; an existing one is returned untouched.
    c->Title()->setAlignment(Qt::AlignHCenter);
    return c;
}

void ApplyColumnSpec(TColumnEh *column, const QString &spec)
{
    if (!column || spec.isEmpty())
        return;
    // One semicolon anywhere makes it the separator, and commas then belong to the values, as in
    // TITLE=A,B;WIDTH=80.
    const QChar sep = spec.contains(QLatin1Char(';')) ? QLatin1Char(';') : QLatin1Char(',');
    // Upper-casing covers the values too, so title=Name sets the caption NAME.
    const QStringList items = splitDelimitedText(latinUpper(spec), sep);
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = item.left(eq);
        const QString value = item.mid(eq + 1).trimmed();
        // An empty value changes nothing, so "TITLE=" keeps the present caption.
        if (value.isEmpty())
            continue;
        if (key == QLatin1String("WIDTH")) {
            if (const auto w = toInt(value))
                column->setWidth(*w);
        } else if (key == QLatin1String("TITLE")) {
            column->Title()->setCaption(value);
        } else if (key == QLatin1String("ALIGNMENT") || key == QLatin1String("ALIGN")) {
            // Matching part of the value lets longer names work: TALEFTJUSTIFY contains LEFT.
            if (value.contains(QLatin1String("LEFT")))
                column->setAlignment(Qt::AlignLeft);
            else if (value.contains(QLatin1String("RIGHT")))
                column->setAlignment(Qt::AlignRight);
            else if (value.contains(QLatin1String("CENTER")))
                column->setAlignment(Qt::AlignHCenter);
        } else if (key == QLatin1String("WORDWRAP")) {
            if (const auto b = textToBool(value))
                column->setWordWrap(*b);
        } else if (key == QLatin1String("CHECKBOX") || key == QLatin1String("CHECKBOXS")) {
            if (const auto b = textToBool(value))
                column->setCheckboxes(*b);
        } else if (key == QLatin1String("AUTOWIDTH")) {
            if (const auto b = textToBool(value))
                column->setAutoFitColWidth(*b);
        } else if (key == QLatin1String("INDEX")) {
            const auto idx = toInt(value);
            TDBGridEh *grid = column->Grid();
            // With 5 columns, 0 to 4 are accepted; other positions are ignored.
            if (idx && grid && *idx >= 0 && *idx < grid->ColumnCount())
                column->setIndex(*idx);
        }
    }
}
