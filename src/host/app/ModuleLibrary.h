#pragma once
// The module library, loaded by file name after the settings block is published: dlopen, then
// the exports ARCLS and SHOW_ARCLS_List by name. What is missing is kept as a text for the
// person (which file, which export, the loader's reason); nothing is called that is not there.
#include "qyARCLSApi.h"
#include <QString>
#include <QStringList>

class ModuleLibrary
{
public:
    static QString defaultFileName() { return QStringLiteral("libqyARCLS.so"); }

    ModuleLibrary() = default;
    ~ModuleLibrary();   // the library stays loaded: its windows may outlive this object
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    // A bare file name is tried through the loader's search path, then beside the program,
    // then in ../lib and ../lib/qyarcls beside it (an installed program); a path as it stands.
    bool load(const QString &fileName);

    bool loaded() const { return m_handle != nullptr; }
    QString path() const { return m_path; }
    ARCLSFunc arcls() const { return m_arcls; }
    SHOW_ARCLS_ListFunc showList() const { return m_showList; }
    // Empty when everything was found; otherwise one line per missing piece.
    QString problem() const { return m_problems.join(QLatin1Char('\n')); }
    // Why the module window / the list cannot be opened (empty when it can).
    QString windowProblem() const;
    QString listProblem() const;

    static QStringList candidates(const QString &fileName);

private:
    void *m_handle = nullptr;
    QString m_path;
    ARCLSFunc m_arcls = nullptr;
    SHOW_ARCLS_ListFunc m_showList = nullptr;
    QStringList m_problems;
    QString m_loadError;
};
