/*
 * Finds functions in shared libraries opened by name, asks the server for an operator's rights to
 * a window, and holds a few values for the whole process. Those values live in function-local
 * statics handed out by reference, so the setters write through the same accessors the getters
 * read. The widget form of the rights question reduces to the name form, which sends an XML
 * parameter through BussinessMethod.
 */
#include "qyvaLib.h"
#include "BussinessMethod.h"
#include "SuiteOperations.h"
#include "TImageList.h"
#include "TXMLOperator.h"
#include "qyvaLibLog.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <cmath>
#include <climits>
#include <dlfcn.h>
#include <unistd.h>

namespace {
QString programDir()
{
    const QFileInfo exe(QStringLiteral("/proc/self/exe"));
    return QFileInfo(exe.symLinkTarget()).absolutePath();
}

QString thisLibraryDir()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&GetLibProcAddress), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QString();
}

void *openLibrary(const QString &name)
{
    // Handles are kept under the name asked for, not the path that worked, so a later request
    // skips the search. A failure is not kept: the next request tries again.
    static QHash<QString, void *> opened;
    if (void *h = opened.value(name))
        return h;
    QStringList candidates{name};
    if (!name.contains(u'/')) {
        for (const QString &dir : {programDir(), thisLibraryDir()})
            if (!dir.isEmpty())
                candidates << QDir(dir).filePath(name);
    }
    QStringList errors;
    for (const QString &c : candidates) {
        // RTLD_NOW makes a library with unresolved symbols fail here, where the next candidate can
        // be tried, instead of at a later call.
        if (void *h = dlopen(QFile::encodeName(c).constData(), RTLD_NOW | RTLD_LOCAL)) {
            opened.insert(name, h);
            return h;
        }
        errors << QString::fromLocal8Bit(dlerror());
    }
    // Absence is not an error for the caller, but say why once per name.
    static QSet<QString> reported;
    if (!reported.contains(name)) {
        reported.insert(name);
        qCWarning(lcQyvaLib).noquote() << "cannot load library" << name << "by name:" << errors.join(QStringLiteral("; "));
    }
    return nullptr;
}

int &currentUser()
{
    static int id = 0;
    return id;
}

qint64 &handleOverride()
{
    static qint64 h = 0;
    return h;
}
}

void *GetLibProcAddress(const QString &libFileName, const QString &funcName)
{
    if (libFileName.isEmpty() || funcName.isEmpty())
        return nullptr;
    void *h = openLibrary(libFileName);
    if (!h)
        return nullptr;
    dlerror();
    return dlsym(h, funcName.toLatin1().constData());
}

int CurrentUserID()
{
    return currentUser();
}

void setCurrentUserID(int id)
{
    currentUser() = id;
}

qint64 ApplicationHandle()
{
    return handleOverride() != 0 ? handleOverride() : qint64(getpid());
}

void setApplicationHandle(qint64 handle)
{
    handleOverride() = handle;
}

int GetFormGrantFunc(QWidget *form)
{
    if (!form)
        return 0;
    QString name = form->window()->objectName();
    if (name.startsWith(QLatin1String("Frm")))
        name = name.mid(3);
    return GetFormGrantFunc(name);
}

int GetFormGrantFunc(const QString &formName)
{
    if (formName.isEmpty())
        return 0;
    TXMLOperator op(QStringLiteral("<Param/>"));
    op.SetElementAttr(QString(), QStringLiteral("Form"), formName);
    QVariant data;
    QString error;
    const int r = BussinessMethod(QString::fromLatin1(SuiteOps::FormGrant), op.XML(), data, error);
    return r < 0 ? 0 : r;
}

int Trunc(double value)
{
    if (std::isnan(value))
        return 0;
    const double t = std::trunc(value);
    // The range is tested as a double because converting an out-of-range value to int is
    // undefined: 3e9 gives INT_MAX, while -2.7 becomes -2.
    if (t >= double(INT_MAX))
        return INT_MAX;
    if (t <= double(INT_MIN))
        return INT_MIN;
    return int(t);
}

QVariant GetVarValue(const QVariantList &args, int index)
{
    return index >= 0 && index < args.size() ? args.at(index) : QVariant();
}

namespace {
QPointer<TImageList> &hostImages()
{
    // A QPointer turns null when the list is destroyed, so a getter call after that gives null,
    // not a stale address.
    static QPointer<TImageList> images;
    return images;
}
}

TImageList *HostImageList()
{
    return hostImages();
}

void setHostImageList(TImageList *images)
{
    hostImages() = images;
}
