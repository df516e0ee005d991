#pragma once
// Open- and save-file dialogs. Filter texts use the "description|pattern|description|pattern"
// form ("Excel文件(*.xls)|*.xls|DBF文件(*.dbf)|*.dbf"); FilterIndex counts from 1. After a
// successful Execute, FileName holds the first chosen path, Files all of them, FilterIndex the
// filter the first path matches, and the chosen folder becomes the process's current folder.
// A save dialog with no InitialDir and a bare file name opens in the folder the last save
// dialog of the process saved into, else in the user's documents folder (the home folder
// when there is none); the folder is remembered for the process only.
// The dialogs are shown through a replaceable function (tests answer with paths).
#include "qylib_export.h"
#include <QObject>
#include <QStringList>
#include <functional>

class QWidget;

enum TOpenOption { ofAllowMultiSelect = 1, ofFileMustExist = 2, ofOverwritePrompt = 4 };
using TOpenOptions = int;

struct QYLIB_EXPORT FileDialogRequest
{
    bool save = false;
    QWidget *parent = nullptr;
    QString title;
    QString filter;          // Qt form: "Excel文件(*.xls) (*.xls);;..."
    QString selectedFilter;  // one entry of filter
    QString defaultExt;
    QString initialDir;
    QString fileName;
    bool multiSelect = false;
};

// Returns the chosen paths; empty = cancelled.
using FileDialogFunc = std::function<QStringList(const FileDialogRequest &request)>;
// Replaces the dialog (empty restores QFileDialog); returns the previous function.
QYLIB_EXPORT FileDialogFunc setFileDialogFunc(FileDialogFunc f);

// Turns a "text|pattern|..." filter into Qt's form, one entry per pair.
QYLIB_EXPORT QStringList qtFilterList(const QString &filter);

class QYLIB_EXPORT TOpenDialog : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString Filter MEMBER Filter)
    Q_PROPERTY(QString Title MEMBER Title)
    Q_PROPERTY(QString DefaultExt MEMBER DefaultExt)
    Q_PROPERTY(int FilterIndex MEMBER FilterIndex)
    Q_PROPERTY(QString FileName MEMBER FileName)
    Q_PROPERTY(QString InitialDir MEMBER InitialDir)
public:
    explicit TOpenDialog(QObject *owner = nullptr, const QString &name = QString());
    // Shows the dialog; true when something was chosen.
    virtual bool Execute();

    QString Filter;
    QString Title;
    QString DefaultExt;      // without the dot
    int FilterIndex = 1;
    QString FileName;
    QStringList Files;
    QString InitialDir;
    TOpenOptions Options = ofFileMustExist;

protected:
    bool run(bool save);
};

class QYLIB_EXPORT TSaveDialog : public TOpenDialog
{
    Q_OBJECT
public:
    explicit TSaveDialog(QObject *owner = nullptr, const QString &name = QString());
    bool Execute() override;
};
