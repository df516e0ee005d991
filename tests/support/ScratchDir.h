#pragma once
// A temporary folder for the files a test writes itself; removed with the object.
#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

class ScratchDir
{
public:
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    // Writes bytes to the named file (replacing it); its path, or empty when it cannot be written.
    QString write(const QString &name, const QByteArray &bytes) const;

private:
    QTemporaryDir m_dir;
};
