/*
 * Opens a shared library with dlopen and looks up two exports by name, so a missing library or
 * export becomes a readable text instead of a failed start. load comes first: it fills the handle,
 * the function pointers and the problem list that windowProblem and listProblem read. A missing
 * export closes just its own entry, while a missing library closes both.
 */
#include "ModuleLibrary.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <link.h>

ModuleLibrary::~ModuleLibrary() = default;

QStringList ModuleLibrary::candidates(const QString &fileName)
{
    if (fileName.contains(QLatin1Char('/')))
        return {fileName};
    const QDir program(QCoreApplication::applicationDirPath());
    return {fileName, program.filePath(fileName), program.filePath(QStringLiteral("../lib/") + fileName),
            program.filePath(QStringLiteral("../lib/qyarcls/") + fileName)};
}

bool ModuleLibrary::load(const QString &fileName)
{
    m_problems.clear();
    m_arcls = nullptr;
    m_showList = nullptr;
    QStringList reasons;
    for (const QString &c : candidates(fileName)) {
        // A path that does not exist is skipped without a reason, so the report holds texts of
        // real attempts. The bare name has no slash and goes to the loader's own search.
        if (c.contains(QLatin1Char('/')) && !QFileInfo::exists(c))
            continue;
        dlerror();
        // RTLD_NOW makes an unresolved symbol fail here rather than at a later call; RTLD_LOCAL
        // keeps the library's symbols out of the lookups of libraries loaded after it.
        void *h = dlopen(QFile::encodeName(c).constData(), RTLD_NOW | RTLD_LOCAL);
        if (h) {
            m_handle = h;
            m_path = c;
            // The file the loader took, when it searched for a bare name.
            link_map *map = nullptr;
            if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && *map->l_name)
                m_path = QFileInfo(QString::fromLocal8Bit(map->l_name)).absoluteFilePath();
            break;
        }
        const char *why = dlerror();
        reasons << (why ? QString::fromLocal8Bit(why) : c);
    }
    if (!m_handle) {
        // The reasons are empty when a path was given and no file exists there, because dlopen was
        // then not tried.
        m_loadError = reasons.isEmpty() ? QStringLiteral("%1: not found").arg(fileName) : reasons.join(QStringLiteral("; "));
        m_problems << QStringLiteral("未能加载模块库 %1（%2）").arg(fileName, m_loadError);
        return false;
    }
    const auto resolve = [&](const char *symbol) -> void * {
        dlerror();
        void *f = dlsym(m_handle, symbol);
        if (!f)
            m_problems << QStringLiteral("模块库 %1 中没有导出函数 %2").arg(m_path, QString::fromLatin1(symbol));
        return f;
    };
    m_arcls = reinterpret_cast<ARCLSFunc>(resolve("ARCLS"));
    m_showList = reinterpret_cast<SHOW_ARCLS_ListFunc>(resolve("SHOW_ARCLS_List"));
    // False can still leave one of the two entries usable; the two problem methods tell which.
    return m_problems.isEmpty();
}

QString ModuleLibrary::windowProblem() const
{
    if (!m_handle)
        return m_problems.value(0);
    if (!m_arcls)
        return QStringLiteral("模块库 %1 中没有导出函数 ARCLS，无法打开资产重分类窗口。").arg(m_path);
    return QString();
}

QString ModuleLibrary::listProblem() const
{
    if (!m_handle)
        return m_problems.value(0);
    if (!m_showList)
        return QStringLiteral("模块库 %1 中没有导出函数 SHOW_ARCLS_List，无法嵌入资产重分类列表。").arg(m_path);
    return QString();
}
