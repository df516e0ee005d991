#include "ServerSettings.h"
#include "ServerDb.h"
#include "ServiceParams.h"
#include <QSqlQuery>

QString readSetting(ServerDb &db, const char *key)
{
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT vc_value FROM t_setting WHERE vc_key = ?"), {QString::fromLatin1(key)});
    return q.next() ? q.value(0).toString() : QString();
}

int readSettingInt(ServerDb &db, const char *key, int fallback)
{
    int v = 0;
    const QString t = readSetting(db, key);
    return !t.isNull() && parseInteger(t, v) && v >= 0 ? v : fallback;
}
