/*
 * Reads and writes settings in an INI file through QSettings, addressing each value as
 * section/key. Typed reads fetch a variant, flatten it to text and parse that, returning the
 * caller's default when the key is missing or the text does not parse. The ReadIniValue and
 * WriteIniValue functions open the file for a single call, and the writers report whether the sync
 * succeeded. IniFilename supplies a path derived from the program file unless an override is set.
 */
#include "qyIni.h"
#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace {
QString keyPath(const QString &section, const QString &key)
{
    return section + u'/' + key;
}

// QSettings reads an unquoted value with commas ("12,21", as people write id lists by hand)
// as a list; as text it is the pieces joined again.
QString iniText(const QVariant &v)
{
    if (v.metaType().id() == QMetaType::QStringList)
        return v.toStringList().join(u',');
    return v.toString();
}

QString &iniOverride()
{
    // A local static is built on first use, so the override can be set or read during the start-up
    // of other files as well.
    static QString path;
    return path;
}
}

TqyIniFile::TqyIniFile(const QString &fileName)
    : m_fileName(fileName), m_settings(std::make_unique<QSettings>(fileName, QSettings::IniFormat))
{
}

TqyIniFile::~TqyIniFile()
{
    // Flushes pending writes, but a destructor cannot return the outcome; call UpdateFile when it
    // matters.
    m_settings->sync();
}

QString TqyIniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    // No default is passed, so an invalid variant means the key is missing. A key that is present
    // but empty yields the empty text, not def.
    const QVariant v = m_settings->value(keyPath(section, key));
    return v.isValid() ? iniText(v) : def;
}

int TqyIniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    const QVariant v = m_settings->value(keyPath(section, key));
    if (!v.isValid())
        return def;
    bool ok = false;
    // The whole trimmed text must be a number: " 42 " gives 42, "42x" gives def.
    const int n = iniText(v).trimmed().toInt(&ok);
    return ok ? n : def;
}

bool TqyIniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    const QVariant v = m_settings->value(keyPath(section, key));
    if (!v.isValid())
        return def;
    const QString t = iniText(v).trimmed();
    if (t.compare(u"true", Qt::CaseInsensitive) == 0)
        return true;
    if (t.compare(u"false", Qt::CaseInsensitive) == 0)
        return false;
    bool ok = false;
    // Other texts count as numbers, any nonzero one being true: "2" is true, "0" is false, and
    // "yes" gives def.
    const int n = t.toInt(&ok);
    return ok ? n != 0 : def;
}

QVariant TqyIniFile::ReadVariant(const QString &section, const QString &key, const QVariant &def) const
{
    // The variant is returned as QSettings delivers it, so an unquoted value with commas arrives
    // here as a string list, unlike in ReadString.
    return m_settings->value(keyPath(section, key), def);
}

void TqyIniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    m_settings->setValue(keyPath(section, key), value);
}

void TqyIniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    m_settings->setValue(keyPath(section, key), QString::number(value));
}

void TqyIniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    // Stored as digits, which ReadBool takes through its numeric branch and ReadInteger can read
    // too.
    m_settings->setValue(keyPath(section, key), value ? QStringLiteral("1") : QStringLiteral("0"));
}

void TqyIniFile::WriteVariant(const QString &section, const QString &key, const QVariant &value)
{
    m_settings->setValue(keyPath(section, key), value);
}

bool TqyIniFile::SectionExists(const QString &section) const
{
    // childGroups() lists top-level groups only, so a nested name such as "A/B" is not found.
    return m_settings->childGroups().contains(section);
}

bool TqyIniFile::ValueExists(const QString &section, const QString &key) const
{
    return m_settings->contains(keyPath(section, key));
}

QStringList TqyIniFile::ReadSection(const QString &section) const
{
    // The group becomes a prefix for all later calls on m_settings, so it must be closed before
    // returning or keyPath would resolve inside this section.
    m_settings->beginGroup(section);
    QStringList keys = m_settings->childKeys();
    m_settings->endGroup();
    return keys;
}

void TqyIniFile::EraseSection(const QString &section)
{
    m_settings->remove(section);
}

void TqyIniFile::DeleteKey(const QString &section, const QString &key)
{
    m_settings->remove(keyPath(section, key));
}

bool TqyIniFile::UpdateFile()
{
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString IniFilename()
{
    // An empty override counts as none, so setIniFilename with an empty text restores the derived
    // path.
    if (!iniOverride().isEmpty())
        return iniOverride();
    const QFileInfo program(QCoreApplication::applicationFilePath());
    const QString suffix = program.suffix();
    QString path = program.absoluteFilePath();
    // Cuts the last suffix and its dot: for "/opt/tool.exe" the suffix has 3 characters, 4 are
    // removed, and the result is "/opt/tool.ini". A program without a suffix just gains ".ini".
    if (!suffix.isEmpty())
        path.chop(suffix.size() + 1);
    return path + QStringLiteral(".ini");
}

void setIniFilename(const QString &path)
{
    iniOverride() = path;
}

void ReadIniValue(const QString &file, const QString &section, const QString &key, int &value)
{
    // The variable's current content serves as the default, so set it before the call; it keeps
    // that value when the key is missing or not a number.
    value = TqyIniFile(file).ReadInteger(section, key, value);
}

void ReadIniValue(const QString &file, const QString &section, const QString &key, QString &value)
{
    value = TqyIniFile(file).ReadString(section, key, value);
}

void ReadIniValue(const QString &file, const QString &section, const QString &key, QVariant &value)
{
    value = TqyIniFile(file).ReadVariant(section, key, value);
}

bool WriteIniValue(const QString &file, const QString &section, const QString &key, int value)
{
    TqyIniFile ini(file);
    ini.WriteInteger(section, key, value);
    return ini.UpdateFile();
}

bool WriteIniValue(const QString &file, const QString &section, const QString &key, const QString &value)
{
    TqyIniFile ini(file);
    ini.WriteString(section, key, value);
    return ini.UpdateFile();
}

bool WriteIniValue(const QString &file, const QString &section, const QString &key, const char *value)
{
    // A string literal converts equally well to QString and QVariant, so without this overload
    // such a call would be ambiguous. The bytes are taken as UTF-8.
    return WriteIniValue(file, section, key, QString::fromUtf8(value));
}

bool WriteIniValue(const QString &file, const QString &section, const QString &key, const QVariant &value)
{
    TqyIniFile ini(file);
    ini.WriteVariant(section, key, value);
    return ini.UpdateFile();
}
