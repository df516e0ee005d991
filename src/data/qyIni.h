#pragma once
// Ini files: QSettings in INI format, UTF-8. Sections and keys as given (a key may not contain
// '/' or '\\', which QSettings reads as groups). The host's file is IniFilename(): the host
// program's path with its extension replaced by ".ini".
#include "qydata_export.h"
#include <QString>
#include <QStringList>
#include <QVariant>
#include <memory>

class QSettings;

class QYDATA_EXPORT TqyIniFile
{
public:
    explicit TqyIniFile(const QString &fileName);
    ~TqyIniFile();
    TqyIniFile(const TqyIniFile &) = delete;
    TqyIniFile &operator=(const TqyIniFile &) = delete;

    QString FileName() const { return m_fileName; }

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // The default when the key is absent or not a whole number.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    QVariant ReadVariant(const QString &section, const QString &key, const QVariant &def) const;

    void WriteString(const QString &section, const QString &key, const QString &value);
    void WriteInteger(const QString &section, const QString &key, int value);
    void WriteBool(const QString &section, const QString &key, bool value);
    void WriteVariant(const QString &section, const QString &key, const QVariant &value);

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    QStringList ReadSection(const QString &section) const;   // the keys
    void EraseSection(const QString &section);
    void DeleteKey(const QString &section, const QString &key);
    // Writes pending changes to disk; false when the file cannot be written.
    bool UpdateFile();

private:
    QString m_fileName;
    std::unique_ptr<QSettings> m_settings;
};

// The host program's path with ".ini" for its extension, or the path set for it.
QYDATA_EXPORT QString IniFilename();
// An empty path restores the default.
QYDATA_EXPORT void setIniFilename(const QString &path);

// The variable holds the default beforehand and keeps it when the key is absent (or, for
// integers, not a whole number).
QYDATA_EXPORT void ReadIniValue(const QString &file, const QString &section, const QString &key, int &value);
QYDATA_EXPORT void ReadIniValue(const QString &file, const QString &section, const QString &key, QString &value);
QYDATA_EXPORT void ReadIniValue(const QString &file, const QString &section, const QString &key, QVariant &value);
// Written to disk before returning; false when the file cannot be written.
QYDATA_EXPORT bool WriteIniValue(const QString &file, const QString &section, const QString &key, int value);
QYDATA_EXPORT bool WriteIniValue(const QString &file, const QString &section, const QString &key, const QString &value);
QYDATA_EXPORT bool WriteIniValue(const QString &file, const QString &section, const QString &key, const char *value);
QYDATA_EXPORT bool WriteIniValue(const QString &file, const QString &section, const QString &key, const QVariant &value);
