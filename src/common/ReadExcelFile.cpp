/*
 * Runs a worksheet query against a file and returns the cells as a record set of string fields.
 * ReadExcelFile parses the query, has the sheet read into a table of ragged rows, and
 * tableToRecordSet pads these to a full grid. It returns 1 on success and 0 on failure, when the
 * record set is left empty and the error text, if the caller passed one, is filled.
 */
#include "ReadExcelFile.h"
#include "XlsFile.h"
#include "qyCommonApi.h"

#include <QSet>

#include <exception>

// Keeps the export's signature in step with the type callers load it as.
static_assert(std::is_same_v<decltype(&ReadExcelFile), ReadExcelFileFunc>);

bool tableToRecordSet(const Biff8Reader::Table &table, bool headings, RecordSet::Ptr &rs, QString &error)
{
    const int cols = table.columnCount;
    const qsizetype dataRows = qMax<qsizetype>(0, table.rows.size() - (headings ? 1 : 0));
    // A few cells far apart (A1 and IU65535) would make a grid of millions of values.
    const qint64 grid = qint64(dataRows) * cols;
    // The limit is 2^20 values or 32 per non-empty cell, whichever is larger. Two cells at A1 and
    // IU65535 with headings would need 65534 * 255, about 16.7 million, and are refused.
    if (grid > qMax<qint64>(qint64(1) << 20, qint64(table.cellCount) * 32)) {
        error = QStringLiteral("Excel工作表的数据区域过大且大部分为空，无法读取");
        return false;
    }
    QVector<FieldDef> fields;
    fields.reserve(cols);
    QSet<QString> used;
    const QStringList head = headings && !table.rows.isEmpty() ? table.rows.first() : QStringList();
    for (int c = 0; c < cols; ++c) {
        QString name = c < head.size() ? head[c].trimmed() : QString();
        if (name.isEmpty() || used.contains(name.toLower()))
            name = QStringLiteral("F%1").arg(c + 1);
        // A generated name can clash with a real heading. If column 1 is headed "F2" and column 2
        // has none, column 2 becomes "F2_2". Names are compared without regard to case.
        for (int k = 2; used.contains(name.toLower()); ++k)
            name = QStringLiteral("F%1_%2").arg(c + 1).arg(k);
        used.insert(name.toLower());
        fields.append(FieldDef(name, FieldType::String));
    }
    rs = RecordSet::create(fields);
    QVariantList values;
    for (qsizetype r = headings ? 1 : 0; r < table.rows.size(); ++r) {
        const QStringList &row = table.rows[r];
        values.clear();
        // Rows end at their last non-empty cell, so missing trailing cells, like empty ones,
        // become null values.
        for (int c = 0; c < cols; ++c)
            values.append(c < row.size() && !row[c].isEmpty() ? QVariant(row[c]) : QVariant());
        rs->appendRow(values);
    }
    return true;
}

extern "C" int ReadExcelFile(const QString *query, const QString *fileName, unsigned char flag,
                             RecordSet::Ptr *recordSet, QString *errorText)
{
    // Nothing may escape into a caller that loaded us by name.
    try {
        if (recordSet)
            recordSet->reset();
        if (errorText)
            errorText->clear();
        QString error;
        if (!query || !fileName || !recordSet) {
            if (errorText)
                *errorText = QStringLiteral("读取Excel文件的参数无效");
            return 0;
        }
        ExcelArea area;
        Biff8Reader::Table table;
        RecordSet::Ptr rs;
        // Each step needs the result of the one before, and the first to fail leaves its text in
        // error. A flag of 0 takes the first row as headings; other values keep it as data.
        if (!ExcelArea::fromQuery(*query, area, error) || !XlsFile::readSheet(*fileName, area, table, error)
            || !tableToRecordSet(table, flag == 0, rs, error)) {
            if (errorText)
                *errorText = error;
            return 0;
        }
        *recordSet = std::move(rs);
        return 1;
    } catch (const std::bad_alloc &) {
        if (errorText)
            *errorText = QStringLiteral("内存不足，无法读取Excel文件");
    } catch (const std::exception &e) {
        if (errorText)
            *errorText = QStringLiteral("读取Excel文件失败：") + QString::fromUtf8(e.what());
    } catch (...) {
        if (errorText)
            *errorText = QStringLiteral("读取Excel文件失败");
    }
    // Reached only after an exception.
    if (recordSet)
        recordSet->reset();
    return 0;
}
