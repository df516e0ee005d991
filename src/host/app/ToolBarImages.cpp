/*
 * Builds the tool-bar image list by walking a fixed list of icon names and searching the theme
 * folders for each one. A picture that is found is centred on the common canvas, and one that is
 * not is replaced by a numbered tile. Either way exactly one image is added per name, which keeps
 * an image's index equal to its name's position.
 */
#include "ToolBarImages.h"
#include "TImageList.h"
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QStandardPaths>

namespace ToolBarImages {

// The position in this list is the image index that actions refer to. Inserting or removing a line
// shifts all later pictures, so replace a name in place and keep the length equal to Count.
QStringList iconNames()
{
    return {
        QStringLiteral("actions/edit-delete"),                // 0 delete
        QStringLiteral("emblems/emblem-readonly"),            // 1 verify
        QStringLiteral("actions/edit-undo"),                  // 2 cancel verification
        QStringLiteral("actions/system-log-out"),             // 3 close
        QStringLiteral("actions/document-open"),              // 4
        QStringLiteral("actions/document-save"),              // 5
        QStringLiteral("actions/edit-copy"),                  // 6
        QStringLiteral("actions/edit-paste"),                 // 7
        QStringLiteral("apps/accessories-text-editor"),       // 8 edit
        QStringLiteral("mimetypes/x-office-spreadsheet"),     // 9 export
        QStringLiteral("actions/go-first"),                   // 10
        QStringLiteral("actions/go-previous"),                // 11
        QStringLiteral("actions/go-next"),                    // 12
        QStringLiteral("actions/go-last"),                    // 13
        QStringLiteral("actions/edit-select-all"),            // 14
        QStringLiteral("actions/document-new"),               // 15 new
        QStringLiteral("actions/document-properties"),        // 16
        QStringLiteral("actions/edit-find"),                  // 17 view, find
        QStringLiteral("actions/document-print-preview"),     // 18
        QStringLiteral("actions/document-print"),             // 19 print
        QStringLiteral("actions/view-refresh"),               // 20 refresh
        QStringLiteral("actions/list-add"),                   // 21
        QStringLiteral("actions/list-remove"),                // 22
        QStringLiteral("apps/office-calendar"),               // 23
        QStringLiteral("actions/document-save-as"),           // 24
        QStringLiteral("actions/go-jump"),                    // 25 generate reclassification
        QStringLiteral("actions/process-stop"),               // 26
        QStringLiteral("actions/edit-redo"),                  // 27 roll back
    };
}

// The order is the search order: locateAll puts the user's own data folder before the system ones,
// so a user's copy of the theme wins.
QStringList themeFolders()
{
    QStringList folders;
    const QStringList roots = QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                                        QStandardPaths::LocateDirectory);
    for (const QString &root : roots)
        folders << QDir(root).filePath(QStringLiteral("Tango/32x32"));
    // Covers a session whose data paths leave out /usr/share; the test avoids searching that
    // folder twice.
    if (!folders.contains(QStringLiteral("/usr/share/icons/Tango/32x32")))
        folders << QStringLiteral("/usr/share/icons/Tango/32x32");
    return folders;
}

namespace {
// Draws the index as a number on a rounded box, so a missing picture can be identified on screen.
QPixmap tile(int index)
{
    QPixmap p(Width, Height);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QColor(90, 110, 140));
    painter.setBrush(QColor(220, 228, 240));
    // The half-pixel offsets put the one-pixel outline on pixel centres, which keeps it sharp
    // under antialiasing. The box is 29 x 29, from 3.5 to 32.5 across and 2.5 to 31.5 down.
    painter.drawRoundedRect(QRectF(3.5, 2.5, Width - 7, Height - 5), 4, 4);
    painter.drawText(p.rect(), Qt::AlignCenter, QString::number(index));
    return p;
}

// The picture centred on a 36 x 34 transparent canvas, so it is not stretched.
QPixmap framed(const QPixmap &icon)
{
    QPixmap p(Width, Height);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    // Pictures are only ever made smaller. A 48 x 24 icon becomes 32 x 16 and is drawn at (2, 9);
    // a 16 x 16 icon keeps its size and is drawn at (10, 9).
    const QPixmap s = icon.width() > 32 || icon.height() > 32
                          ? icon.scaled(32, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation) : icon;
    painter.drawPixmap((Width - s.width()) / 2, (Height - s.height()) / 2, s);
    return p;
}
}

// The missing names are appended to the caller's list, which is not cleared first.
TImageList *create(QObject *owner, QStringList *missing)
{
    auto *list = new TImageList(owner, Width, Height);
    list->setObjectName(QStringLiteral("ImageList"));
    const QStringList names = iconNames();
    const QStringList folders = themeFolders();
    for (int i = 0; i < names.size(); ++i) {
        QPixmap icon;
        for (const QString &folder : folders) {
            const QString file = QDir(folder).filePath(names[i] + QStringLiteral(".png"));
            // A file that exists but cannot be decoded leaves the pixmap null, so the search goes
            // on in the next folder.
            if (QFile::exists(file) && icon.load(file))
                break;
        }
        if (icon.isNull()) {
            if (missing)
                *missing << names[i];
            // The tile takes the missing picture's place; skipping the Add would move every later
            // image down by one.
            list->Add(tile(i));
        } else {
            list->Add(framed(icon));
        }
    }
    return list;
}

}
