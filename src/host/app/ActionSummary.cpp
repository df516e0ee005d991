/*
 * Turns the calls and reports of one action into its status text. addCall picks out the operations
 * it knows by name, reads dates and counts from the request's XML and the outcome from the reply,
 * and files them under a Kind; addReport does the same for exports. note() records the order in
 * which kinds first appear, and line() asks part() for the text of each in that order. A kind that
 * was not noted stays silent. State adds up until clear(), so a summary must be cleared between
 * actions.
 */
#include "ActionSummary.h"
#include "DayNumber.h"
#include "qyDate.h"
#include <QHash>
#include <QXmlStreamReader>

namespace {

const QString ImportPrefix = QStringLiteral("ARCLS_HandworkValuate_");

// The attributes of the parameter's root element (empty for a text that is not XML).
QHash<QString, QString> rootAttributes(const QString &param)
{
    QHash<QString, QString> out;
    QXmlStreamReader xml(param);
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement) {
            for (const QXmlStreamAttribute &a : xml.attributes())
                out.insert(a.name().toString(), a.value().toString());
            break;
        }
    }
    return out;
}

// The values of one attribute of every element with this name below the root.
QStringList childAttributes(const QString &param, const QString &element, const QString &attribute)
{
    // Elements read before an XML error are kept, and one without the attribute adds an empty
    // string, so the size of the list counts elements, not values.
    QStringList out;
    QXmlStreamReader xml(param);
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType t = xml.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (++depth > 1 && xml.name() == element)
                out << xml.attributes().value(attribute).toString();
        } else if (t == QXmlStreamReader::EndElement) {
            --depth;
        }
    }
    return out;
}

// Blank pieces do not count: "12, ,15," gives 2.
int idCount(const QString &idList)
{
    int n = 0;
    for (const QString &id : idList.split(u','))
        n += !id.trimmed().isEmpty();
    return n;
}

// A date as the host writes it; the text as it stands when it is not one.
QString dateText(const QString &text)
{
    const QDateTime d = qyStrToDateTime(text.trimmed(), QDateTime());
    return d.isValid() ? qyDateToStr(d.date()) : text.trimmed();
}

QString withError(const QString &text, const QString &error)
{
    return error.trimmed().isEmpty() ? text : text + QStringLiteral("；") + error.trimmed();
}

} // namespace

// A kind enters once, at its first call, so three generation calls still make one part.
void ActionSummary::note(Kind kind)
{
    if (!m_order.contains(kind))
        m_order << kind;
}

void ActionSummary::addCall(const ServiceRequest &request, const ServiceReply &reply)
{
    const QString &op = request.operation;
    const bool ok = reply.result >= 0;
    if (op == QLatin1String("ARCLS_List")) {
        // Remembered but not noted: only the roll-back part shows this date, and the latest
        // successful load wins.
        if (ok)
            m_listDate = dateText(rootAttributes(request.parameter).value(QStringLiteral("RQ")));
        return;
    }
    // Calls of one action add up. If the ids "4,5,6" succeed and "7" then fails, done stays 3,
    // failed is set and the part reads as broken off after 3 records. A later success raises done
    // but does not reset failed.
    if (op == QLatin1String("CreateData_ARCLS") || op == QLatin1String("UndoData_ARCLS")) {
        const bool generate = op == QLatin1String("CreateData_ARCLS");
        IdRun &run = generate ? m_generate : m_rollBack;
        note(generate ? Kind::Generate : Kind::RollBack);
        const QHash<QString, QString> a = rootAttributes(request.parameter);
        if (generate) {
            // sdate arrives as a day number. If it does not convert, the date of an earlier call
            // stays; without one, the part shows the date as unknown.
            bool isNumber = false;
            const qint64 day = a.value(QStringLiteral("sdate")).toLongLong(&isNumber);
            if (const std::optional<QDate> d = isNumber ? DayNumber::toDate(day) : std::nullopt)
                run.date = *d;
        }
        if (ok) {
            run.done += idCount(a.value(QStringLiteral("idstr")));
        } else {
            run.failed = true;
            run.error = reply.errorText;
        }
        return;
    }
    // A read, but a verdict the person asked for.
    if (op == QLatin1String("ARCLS_AuditVerify")) {
        note(Kind::AuditCheck);
        m_auditCheck = reply.result;
        m_auditError = reply.errorText;
        return;
    }
    if (op == QLatin1String("ARCLS_create")) {
        note(Kind::Create);
        m_create.date = dateText(rootAttributes(request.parameter).value(QStringLiteral("rq")));
        // -1 marks failure for part(), so a successful call that created 0 records still reads as
        // completed.
        m_create.created = ok ? reply.result : -1;
        m_create.error = ok ? QString() : reply.errorText;
        return;
    }
    if (op.startsWith(ImportPrefix)) {
        note(Kind::Import);
        // Any operation with the prefix can mark the import as failed, but here only if the reply
        // has text; the upload itself counts as failed below even without one.
        if (!ok && !reply.errorText.trimmed().isEmpty()) {
            m_import.failed = true;
            m_import.error = reply.errorText;
        }
        if (op != QLatin1String("ARCLS_HandworkValuate_Import"))
            return;
        if (!ok) {
            m_import.failed = true;
            return;
        }
        const QStringList days = childAttributes(request.parameter, QStringLiteral("Item"), QStringLiteral("HQRQ"));
        ++m_import.uploads;
        // Items without a readable date count as lines but leave the range alone: dates of the
        // 5th, blank and the 3rd give 3 lines, from the 3rd to the 5th.
        m_import.lines += int(days.size());
        for (const QString &text : days) {
            const QDateTime d = qyStrToDateTime(text.trimmed(), QDateTime());
            if (!d.isValid())
                continue;
            if (!m_import.first.isValid() || d.date() < m_import.first)
                m_import.first = d.date();
            if (!m_import.last.isValid() || d.date() > m_import.last)
                m_import.last = d.date();
        }
    }
}

void ActionSummary::addReport(const QString &path, int records)
{
    note(Kind::Export);
    m_reports << Report{path, records};
}

QString ActionSummary::part(Kind kind) const
{
    switch (kind) {
    case Kind::Generate: {
        const QString date = m_generate.date.isValid() ? qyDateToStr(m_generate.date) : QStringLiteral("未知");
        if (!m_generate.failed)
            return QStringLiteral("生成重分类完成：%1 条记录，日期 %2").arg(m_generate.done).arg(date);
        return withError(QStringLiteral("生成重分类中止：已生成 %1 条记录，日期 %2").arg(m_generate.done).arg(date),
                         m_generate.error);
    }
    case Kind::RollBack: {
        // Taken from the list load, because only generation stores a date in its IdRun.
        const QString date = m_listDate.isEmpty() ? QString() : QStringLiteral("，列表日期 %1").arg(m_listDate);
        if (!m_rollBack.failed)
            return QStringLiteral("回退完成：%1 条记录%2").arg(m_rollBack.done).arg(date);
        return withError(QStringLiteral("回退中止：已回退 %1 条记录%2").arg(m_rollBack.done).arg(date), m_rollBack.error);
    }
    case Kind::Create:
        if (m_create.created >= 0)
            return QStringLiteral("生成资产重分类数据完成：新增 %1 条记录，日期 %2").arg(m_create.created).arg(m_create.date);
        return withError(QStringLiteral("生成资产重分类数据失败，日期 %1").arg(m_create.date), m_create.error);
    case Kind::Import: {
        QString dates;
        if (m_import.first.isValid())
            dates = m_import.first == m_import.last
                        ? QStringLiteral("，日期 %1").arg(qyDateToStr(m_import.first))
                        : QStringLiteral("，日期 %1 至 %2").arg(qyDateToStr(m_import.first), qyDateToStr(m_import.last));
        const QString files = m_import.uploads > 1 ? QStringLiteral("，%1 个文件").arg(m_import.uploads) : QString();
        // No upload succeeded, so there are no counts to show, even when failed is not set.
        if (m_import.uploads == 0)
            return withError(QStringLiteral("导入行情未完成：没有导入行情"), m_import.error);
        const QString done = QStringLiteral("上传 %1 条行情%2%3").arg(m_import.lines).arg(dates, files);
        if (!m_import.failed)
            return QStringLiteral("导入行情完成：") + done;
        return withError(QStringLiteral("导入行情中止：已") + done, m_import.error);
    }
    case Kind::AuditCheck:
        if (m_auditCheck < 0)
            return withError(QStringLiteral("审计日志校验未执行"), m_auditError);
        return m_auditCheck > 0 ? QStringLiteral("审计日志校验通过") : QStringLiteral("审计日志校验未通过");
    case Kind::Export: {
        QStringList parts;
        // The path goes in last, so a "%1" within it is not replaced.
        for (const Report &r : m_reports)
            parts << QStringLiteral("导出完成：%1 条记录，文件 %2").arg(r.records).arg(r.path);
        return parts.join(QStringLiteral("；"));
    }
    }
    return QString();
}

QString ActionSummary::line() const
{
    QStringList parts;
    for (Kind k : m_order)
        parts << part(k);
    return parts.join(QStringLiteral("；"));
}

// Also drops the list date, which isEmpty() does not look at.
void ActionSummary::clear()
{
    *this = ActionSummary();
}
