#pragma once
// The cells of the first sheet of an .xlsx file, read back from its XML (unzip -p): "A1" ->
// text (shared or inline strings, booleans as TRUE/FALSE) or number (dates as day numbers),
// each cell's style index, the merged ranges and how many columns have a width. Texts are
// read as a spreadsheet reads them: _xHHHH_ is the character U+HHHH.
#include <QHash>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QXmlStreamReader>

struct XlsxSheet
{
    QHash<QString, QString> text;
    QHash<QString, double> number;
    QHash<QString, int> style;
    QStringList merged;
    int columnsWithWidth = 0;
    bool opened = false;   // the file is a zip holding the sheet

    static QByteArray member(const QString &file, const QString &name)
    {
        QProcess p;
        p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), file, name});
        p.waitForFinished(30000);
        // A failed unzip gives an empty array, which read() takes as no shared strings or, for the
        // sheet, as not opened.
        return p.exitCode() == 0 ? p.readAllStandardOutput() : QByteArray();
    }

    // The format's escapes, undone from left to right: "_x005F_x0041_" is "_x0041_".
    static QString unescape(const QString &t)
    {
        const auto hex = [](QChar c) {
            return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
        };
        QString out;
        for (qsizetype i = 0; i < t.size();) {
            if (i + 7 <= t.size() && t.at(i) == u'_' && t.at(i + 1) == u'x' && t.at(i + 6) == u'_' && hex(t.at(i + 2))
                && hex(t.at(i + 3)) && hex(t.at(i + 4)) && hex(t.at(i + 5))) {
                out += QChar(char16_t(t.mid(i + 2, 4).toUShort(nullptr, 16)));
                i += 7;
            } else {
                out += t.at(i++);
            }
        }
        return out;
    }

    static XlsxSheet read(const QString &file)
    {
        XlsxSheet s;
        QStringList shared;
        {
            QXmlStreamReader x(member(file, QStringLiteral("xl/sharedStrings.xml")));
            QString cur;
            bool inSi = false;
            while (!x.atEnd()) {
                x.readNext();
                if (x.isStartElement() && x.name() == QLatin1String("si")) {
                    inSi = true;
                    cur.clear();
                } else if (x.isStartElement() && x.name() == QLatin1String("t") && inSi) {
                    cur += x.readElementText();
                } else if (x.isEndElement() && x.name() == QLatin1String("si")) {
                    shared.append(unescape(cur));
                    inSi = false;
                }
            }
        }
        const QByteArray sheet = member(file, QStringLiteral("xl/worksheets/sheet1.xml"));
        s.opened = !sheet.isEmpty();
        QXmlStreamReader x(sheet);
        QString ref, type;
        while (!x.atEnd()) {
            x.readNext();
            if (!x.isStartElement())
                continue;
            if (x.name() == QLatin1String("col")) {
                if (x.attributes().hasAttribute(QLatin1String("width")))
                    ++s.columnsWithWidth;
            } else if (x.name() == QLatin1String("mergeCell")) {
                s.merged.append(x.attributes().value(QLatin1String("ref")).toString());
            } else if (x.name() == QLatin1String("c")) {
                ref = x.attributes().value(QLatin1String("r")).toString();
                type = x.attributes().value(QLatin1String("t")).toString();
                s.style.insert(ref, x.attributes().value(QLatin1String("s")).toInt());
            } else if (x.name() == QLatin1String("v")) {
                const QString v = x.readElementText();
                if (type == QLatin1String("s"))
                    s.text.insert(ref, shared.value(v.toInt()));
                else if (type == QLatin1String("str") || type == QLatin1String("inlineStr"))
                    s.text.insert(ref, unescape(v));
                else if (type == QLatin1String("b"))
                    s.text.insert(ref, v == QLatin1String("1") ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
                else
                    s.number.insert(ref, v.toDouble());
            }
        }
        return s;
    }

    // "A1"-style reference of a 0-based row and column.
    static QString ref(int row, int col)
    {
        QString letters;
        // Column letters have no zero digit, hence the c - 1. For col 27, c = 28 gives B, then c =
        // 27 / 26 = 1 gives A: "AB".
        for (int c = col + 1; c > 0; c = (c - 1) / 26)
            letters.prepend(QChar(u'A' + (c - 1) % 26));
        return letters + QString::number(row + 1);
    }
};
