/*
 * Asks the server for a preview of the given records in chunks and gathers the answers into one
 * record set for the screen. start resets the state, each next handles one chunk, and run drives
 * both to the end. Record rows are added as they arrive, while book totals are summed across the
 * chunks in m_books and added as rows after the last one.
 */
#include "PostingPreview.h"
#include "BussinessMethod.h"
#include "Decimal.h"
#include "qyDate.h"
#include <map>

namespace {

const QStringList Money = {QStringLiteral("D_SL"), QStringLiteral("D_AMORTISED"), QStringLiteral("D_PRICE"),
                           QStringLiteral("D_FAIR"), QStringLiteral("D_GAIN"), QStringLiteral("D_DEBIT"),
                           QStringLiteral("D_CREDIT")};

// L_KIND must stay the first column, because the row builders below write the row kind to
// values[0]. D_PRICE and D_SL are defined with 4 as the last argument, the other Money columns
// with 2.
RecordSet::Ptr screenRows()
{
    QVector<FieldDef> f = {
        {QStringLiteral("L_KIND"), FieldType::Integer},
        {QStringLiteral("L_ID"), FieldType::Integer},
        {QStringLiteral("L_ZTBH"), FieldType::Integer},
        {QStringLiteral("ZQDM"), FieldType::String, 32},
        {QStringLiteral("ZQJC"), FieldType::String, 200},
        {QStringLiteral("D_HQRQ"), FieldType::Date},
        {QStringLiteral("L_HQJSFS"), FieldType::Integer},
    };
    for (const QString &m : Money)
        f.append(FieldDef(m, FieldType::BCD, 0, 20, m == QLatin1String("D_PRICE") || m == QLatin1String("D_SL") ? 4 : 2));
    f.append({QStringLiteral("L_RECORDS"), FieldType::Integer});
    f.append({QStringLiteral("L_REFUSED"), FieldType::Integer});
    f.append({QStringLiteral("VC_REFUSAL"), FieldType::String});
    return RecordSet::create(f);
}

// An exact Decimal is returned untouched; other types go through their text, and text that does
// not parse counts as zero.
Decimal decimalOf(const QVariant &v)
{
    if (v.canConvert<Decimal>() && v.metaType() == QMetaType::fromType<Decimal>())
        return v.value<Decimal>();
    return Decimal::parse(v.toString()).value_or(Decimal(0, 2));
}

} // namespace

// Ids 12 and 15 give idstr="12,15"; the date goes out as a day number.
QString PostingPreview::param(const QStringList &ids, const QDate &date)
{
    return QStringLiteral("<param   idstr=\"%1\" sdate=\"%2\"/>").arg(ids.join(u','), QString::number(dateToDayNumber(date)));
}

// Stops at the first failed call, leaving the rows of the earlier chunks in place. Progress is
// reported after each chunk that succeeded.
bool PostingPreview::run(const QVariantList &ids, const QDate &date, const Progress &progress)
{
    start(ids, date);
    while (!atEnd()) {
        if (!next())
            return false;
        if (progress)
            progress(done(), total());
    }
    return true;
}

void PostingPreview::start(const QVariantList &ids, const QDate &date)
{
    m_ids = ids;
    m_date = date;
    m_done = 0;
    m_recordRow = -1;
    m_books.clear();
    m_rows = screenRows();
    m_error.clear();
    m_toPost = m_refused = 0;
    if (ids.isEmpty())
        appendBookTotals();
}

// Handles up to PerCall ids. If PerCall were 100, 250 ids would go out as 100, 100 and 50. On
// failure nothing has been added and m_done has not moved, so another call asks for the same
// chunk.
bool PostingPreview::next()
{
    if (atEnd())
        return true;
    const qsizetype from = m_done, to = std::min<qsizetype>(from + PerCall, m_ids.size());
    QStringList chunk;
    for (qsizetype i = from; i < to; ++i)
        chunk << m_ids[i].toString();
    QVariant data;
    QByteArray errorText;
    const int result = BussinessMethod(QByteArrayLiteral("CreateData_ARCLS_Preview"), toGbk(param(chunk, m_date)),
                                       data, errorText);
    RecordSet::Ptr answer;
    // A refused call carries the server's own text; an answer that cannot be decoded gets the
    // fixed one.
    if (result < 0 || DataToRecordSet(data, answer) < 0 || !answer) {
        m_error = result < 0 ? fromGbk(errorText) : QStringLiteral("预览的应答不可读");
        return false;
    }
    const auto col = [&](const char *name) { return answer->fieldIndex(QString::fromLatin1(name)); };
    const int kind = col("L_KIND"), book = col("L_ZTBH"), debit = col("D_DEBIT"), credit = col("D_CREDIT");
    for (int r = 0; r < answer->rowCapacity(); ++r) {
        if (answer->isDeleted(r))
            continue;
        // Kind 1 is a record, kind 2 a line of the record before it, kind 3 a book's totals. The
        // order of rows matters, since a line carries its sums to the last record row added.
        const int k = answer->value(r, kind).toInt();
        if (k == 1) {
            QVariantList values;
            for (const FieldDef &f : m_rows->fields()) {
                const int c = answer->fieldIndex(f.name);
                // Debit and credit start out null because the lines are added up on this row;
                // copying a value here would count it on top of them.
                values << (c >= 0 && f.name != QLatin1String("D_DEBIT") && f.name != QLatin1String("D_CREDIT")
                               ? answer->value(r, c) : QVariant());
            }
            values[0] = int(RecordRow);
            m_recordRow = m_rows->appendRow(values);
            if (answer->value(r, col("VC_REFUSAL")).toString().isEmpty())
                ++m_toPost;
            else
                ++m_refused;
        } else if (k == 2 && m_recordRow >= 0) {
            // A record's lines, summed on its row.
            for (const int c : {debit, credit}) {
                const int own = m_rows->fieldIndex(answer->field(c).name);
                const QVariant before = m_rows->value(m_recordRow, own);
                // Lines of 100.00 and 50.00 turn the null cell into 100.00, then 150.00.
                const Decimal sum = (before.isNull() ? Decimal(0, 2) : decimalOf(before)) + decimalOf(answer->value(r, c));
                m_rows->setValue(m_recordRow, own, QVariant::fromValue(sum));
            }
        } else if (k == 3) {
            // A book whose records fall into two chunks gets a totals row in each: 3 records and
            // then 2 make 5.
            BookSums &t = m_books[answer->value(r, book).toInt()];
            t.records += answer->value(r, col("L_RECORDS")).toInt();
            t.refused += answer->value(r, col("L_REFUSED")).toInt();
            for (const char *name : {"D_AMORTISED", "D_FAIR", "D_GAIN", "D_DEBIT", "D_CREDIT"}) {
                const QString key = QString::fromLatin1(name);
                const QVariant v = answer->value(r, col(name));
                // Nulls are skipped, so a column that never had a value stays empty in the total
                // instead of showing zero.
                if (v.isNull())
                    continue;
                auto it = t.sums.find(key);
                if (it == t.sums.end())
                    t.sums.emplace(key, decimalOf(v));
                else
                    it->second = it->second + decimalOf(v);
            }
        }
    }
    // Moved only after the whole answer is taken in. Reaching the end adds the totals once, as
    // later calls return at the top.
    m_done = to;
    if (atEnd())
        appendBookTotals();
    return true;
}

// Columns not set here stay null. Each name in the sums must be a column of screenRows, as it is
// looked up by name.
void PostingPreview::appendBookTotals()
{
    for (const auto &[book, t] : m_books) {
        QVariantList values(m_rows->fieldCount());
        values[0] = int(BookTotalRow);
        values[m_rows->fieldIndex(u"L_ZTBH")] = book;
        values[m_rows->fieldIndex(u"ZQJC")] = QStringLiteral("账套合计");
        values[m_rows->fieldIndex(u"L_RECORDS")] = t.records;
        values[m_rows->fieldIndex(u"L_REFUSED")] = t.refused;
        for (const auto &[name, sum] : t.sums)
            values[m_rows->fieldIndex(name)] = QVariant::fromValue(sum);
        m_rows->appendRow(values);
    }
}
