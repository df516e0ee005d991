/*
 * Writes a test's file into the scratch folder, treating a short write as a failure too.
 */
#include "ScratchDir.h"
#include <QFile>

QString ScratchDir::write(const QString &name, const QByteArray &bytes) const
{
    const QString path = m_dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        return QString();
    return path;
}
