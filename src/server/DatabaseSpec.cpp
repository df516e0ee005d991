#include "DatabaseSpec.h"
#include <QUrl>

bool DatabaseSpec::parse(const QString &text, DatabaseSpec &out, QString *error)
{
    out = DatabaseSpec();
    const QString t = text.trimmed();
    if (t.isEmpty()) {
        if (error) *error = QStringLiteral("no database given");
        return false;
    }
    const bool pg = t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
                    || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
    if (!pg) {
        out.kind = Kind::SQLite;
        out.path = t;
        return true;
    }
    out.kind = Kind::PostgreSQL;
    QString rest = t.mid(t.indexOf(QLatin1String("://")) + 3);
    QString query;
    if (int q = rest.indexOf(QLatin1Char('?')); q >= 0) {
        query = rest.mid(q + 1);
        rest.truncate(q);
    }
    QString authority = rest;
    if (int s = rest.indexOf(QLatin1Char('/')); s >= 0) {
        authority = rest.left(s);
        out.database = QUrl::fromPercentEncoding(rest.mid(s + 1).toUtf8());
    }
    if (int at = authority.lastIndexOf(QLatin1Char('@')); at >= 0) {
        const QString userInfo = authority.left(at);
        authority = authority.mid(at + 1);
        const int colon = userInfo.indexOf(QLatin1Char(':'));
        out.user = QUrl::fromPercentEncoding(userInfo.left(colon).toUtf8());
        if (colon >= 0)
            out.password = QUrl::fromPercentEncoding(userInfo.mid(colon + 1).toUtf8());
    }
    QString hostPart = authority;
    if (int colon = authority.lastIndexOf(QLatin1Char(':')); colon >= 0 && !authority.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535) {
            if (error) *error = QStringLiteral("invalid port in database URL");
            return false;
        }
        out.port = port;
        hostPart = authority.left(colon);
    }
    out.host = QUrl::fromPercentEncoding(hostPart.toUtf8());
    for (const QString &kv : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = kv.indexOf(QLatin1Char('='));
        const QString k = kv.left(eq), v = QUrl::fromPercentEncoding(kv.mid(eq + 1).toUtf8());
        if (k == QLatin1String("host")) out.host = v;
        else if (k == QLatin1String("port")) out.port = v.toInt();
        else if (k == QLatin1String("user")) out.user = v;
        else if (k == QLatin1String("dbname")) out.database = v;
    }
    if (out.database.isEmpty()) {
        if (error) *error = QStringLiteral("database URL names no database");
        return false;
    }
    return true;
}
