/*
 * Runs open and save dialogs through one shared routine. The component's settings are packed into
 * a request, a replacement function or else QFileDialog answers it with paths, and a non-empty
 * answer is written back into the component; a cancelled one changes nothing there. The
 * replacement function, the last save folder and the current folder are process-wide state shared
 * by the dialogs.
 */
#include "TOpenDialog.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <utility>

namespace {

QStringList productDialog(const FileDialogRequest &r)
{
    QFileDialog dlg(r.parent ? r.parent : QApplication::activeWindow(), r.title, r.initialDir);
    dlg.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dlg.setFileMode(r.save ? QFileDialog::AnyFile : (r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
    dlg.setNameFilters(r.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
    if (!r.selectedFilter.isEmpty())
        dlg.selectNameFilter(r.selectedFilter);
    if (!r.defaultExt.isEmpty())
        dlg.setDefaultSuffix(r.defaultExt);
    if (!r.fileName.isEmpty())
        dlg.selectFile(r.fileName);
    if (dlg.exec() != QDialog::Accepted)
        return {};
    return dlg.selectedFiles();
}

FileDialogFunc &current()
{
    static FileDialogFunc f;
    return f;
}

// Patterns of each "text|pattern" pair.
QList<QStringList> patternsOf(const QString &filter)
{
    QList<QStringList> r;
    // Patterns sit at the odd positions: "A|*.xls;*.xlt|B|*.dbf" gives [*.xls, *.xlt] and [*.dbf].
    // A last description without a pattern adds nothing, here as in qtFilterList, so both number
    // the pairs alike.
    const QStringList parts = filter.split(QLatin1Char('|'));
    for (qsizetype i = 1; i < parts.size(); i += 2)
        r.append(parts.at(i).split(QLatin1Char(';'), Qt::SkipEmptyParts));
    return r;
}

// The folder the last save dialog of the process saved into.
QString &lastSaveFolder()
{
    static QString folder;
    return folder;
}

// Where a save dialog without a folder of its own opens: never the program's working folder,
// which is wherever it was started from.
QString saveStartFolder(const QString &fileName)
{
    const QString own = QFileInfo(fileName).path();
    if (!fileName.isEmpty() && own != QLatin1String("."))
        return QString();   // the file name's own folder decides
    // The remembered folder may have been removed since the last save, so it is checked again.
    const QString last = lastSaveFolder();
    if (!last.isEmpty() && QDir(last).exists())
        return last;
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QDir(documents).exists())
        return documents;
    return QDir::homePath();
}

} // namespace

FileDialogFunc setFileDialogFunc(FileDialogFunc f)
{
    return std::exchange(current(), std::move(f));
}

QStringList qtFilterList(const QString &filter)
{
    QStringList r;
    const QStringList parts = filter.split(QLatin1Char('|'));
    // "Excel|*.xls;*.xlt" becomes "Excel (*.xls *.xlt)", because Qt separates patterns by spaces.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts.at(i + 1);
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        r.append(parts.at(i) + QStringLiteral(" (") + patterns + QLatin1Char(')'));
    }
    return r;
}

TOpenDialog::TOpenDialog(QObject *owner, const QString &name) : QObject(owner)
{
    setObjectName(name);
}

bool TOpenDialog::Execute()
{
    return run(false);
}

bool TOpenDialog::run(bool save)
{
    FileDialogRequest r;
    r.save = save;
    r.parent = qobject_cast<QWidget *>(parent());
    r.title = Title;
    const QStringList filters = qtFilterList(Filter);
    r.filter = filters.join(QStringLiteral(";;"));
    // FilterIndex 1 is entry 0; an index outside the list yields an empty string, and then no
    // filter is preselected.
    r.selectedFilter = filters.value(FilterIndex - 1);
    r.defaultExt = DefaultExt;
    r.initialDir = save && InitialDir.isEmpty() ? saveStartFolder(FileName) : InitialDir;
    r.fileName = FileName;
    // A save request never asks for several files, even with the option set.
    r.multiSelect = !save && (Options & ofAllowMultiSelect);
    const QStringList chosen = current() ? current()(r) : productDialog(r);
    if (chosen.isEmpty())
        return false;
    Files.clear();
    for (QString p : chosen) {
        // QFileDialog applies the default suffix itself; this covers paths from a replacement
        // function. With "xls", "report" becomes "report.xls" while "report.v2" stays as it is.
        if (save && !DefaultExt.isEmpty() && QFileInfo(p).suffix().isEmpty())
            p += QLatin1Char('.') + DefaultExt;
        Files.append(p);
    }
    FileName = Files.first();
    // The filter the chosen file matches.
    const QList<QStringList> pats = patternsOf(Filter);
    const QString base = QFileInfo(FileName).fileName();
    // Pairs are tried in order and the first hit wins: "A.DBF" against "X|*.xls|D|*.dbf" sets
    // FilterIndex to 2. Without a hit it keeps its value.
    for (int i = 0; i < pats.size(); ++i) {
        bool hit = false;
        for (const QString &pat : pats.at(i))
            if (QRegularExpression(QRegularExpression::wildcardToRegularExpression(pat),
                                   QRegularExpression::CaseInsensitiveOption)
                    .match(base)
                    .hasMatch()) {
                hit = true;
                break;
            }
        if (hit) {
            FilterIndex = i + 1;
            break;
        }
    }
    // Resolved before setCurrent, since a relative path would mean another folder afterwards.
    const QString dir = QFileInfo(FileName).absolutePath();
    if (QDir(dir).exists())
        QDir::setCurrent(dir);
    if (save)
        lastSaveFolder() = dir;
    return true;
}

TSaveDialog::TSaveDialog(QObject *owner, const QString &name) : TOpenDialog(owner, name)
{
    Options = ofOverwritePrompt;
}

bool TSaveDialog::Execute()
{
    return run(true);
}
