/*
 * Reads settings from t_setting, one key per query or several in one, and turns their texts into
 * whole numbers; both routes share wholeOr, so they fall back alike.
 */
#include "ServerSettings.h"
#include "ServerDb.h"
#include "ServiceParams.h"

QString readSetting(ServerDb &db, const char *key)
{
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT vc_value FROM t_setting WHERE vc_key = ?"), {QString::fromLatin1(key)});
    return q.next() ? q.value(0).toString() : QString();
}

namespace {
int wholeOr(const QString &t, int fallback)
{
    int v = 0;
    // Zero is accepted, but a negative number is not: "-5" with fallback 10 gives 10.
    return !t.isNull() && parseInteger(t, v) && v >= 0 ? v : fallback;
}
} // namespace

int readSettingInt(ServerDb &db, const char *key, int fallback)
{
    return wholeOr(readSetting(db, key), fallback);
}

QHash<QString, QString> readSettings(ServerDb &db, std::initializer_list<const char *> keys)
{
    QHash<QString, QString> out;
    QStringList texts;
    for (const char *k : keys)
        texts << QString::fromLatin1(k);
    ServerDb::Cursor q = db.query(QStringLiteral("SELECT vc_key, vc_value FROM t_setting WHERE ")
                                      + db.inTexts(QStringLiteral("vc_key")),
                                  {db.textsValue(texts)});
    while (q.next())
        out.insert(q.text(0), q.text(1));
    return out;
}

int settingInt(const QHash<QString, QString> &read, const char *key, int fallback)
{
    // A key missing from the hash yields a null QString, so one left out of the readSettings call
    // silently gets the fallback even when a value is stored.
    return wholeOr(read.value(QString::fromLatin1(key)), fallback);
}
