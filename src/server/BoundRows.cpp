#include "BoundRows_p.h"
#include <QJsonDocument>
#include <QStringList>

void BoundRows::add(std::initializer_list<QVariant> values)
{
    if (values.size() != m_columns.size())
        throw std::logic_error("a bound row of the wrong width");
    QJsonArray row;
    for (const QVariant &v : values) {
        if (v.isNull())
            row.append(QJsonValue::Null);
        else if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong)
            row.append(v.toLongLong());
        else
            row.append(v.toString());
    }
    m_rows.append(row);
}

QVariant BoundRows::value() const
{
    return QString::fromUtf8(QJsonDocument(m_rows).toJson(QJsonDocument::Compact));
}

QString BoundRows::table(const ServerDb &db, const QString &alias) const
{
    QStringList cols;
    for (std::size_t i = 0; i < m_columns.size(); ++i) {
        const QString name = QLatin1String(m_columns[i].name);
        cols << (db.isPostgres() ? QStringLiteral("CAST(e.v->>%1 AS %2) AS %3").arg(i).arg(QLatin1String(m_columns[i].pgType), name)
                                 : QStringLiteral("json_extract(e.value, '$[%1]') AS %2").arg(i).arg(name));
    }
    return db.isPostgres()
        ? QStringLiteral("(SELECT %1, e.n - 1 AS qy_n FROM json_array_elements(CAST(? AS json)) WITH ORDINALITY AS e(v, n)) %2")
              .arg(cols.join(QStringLiteral(", ")), alias)
        : QStringLiteral("(SELECT %1, e.key AS qy_n FROM json_each(?) e) %2").arg(cols.join(QStringLiteral(", ")), alias);
}
