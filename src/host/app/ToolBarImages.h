#pragma once
// The host's tool-bar image list: 36 x 34 pictures from the Tango icon theme, at the indexes
// the module's actions name (0 delete, 1 verify, 2 cancel verification, 3 close, 8 edit,
// 9 export, 15 new, 17 view and find, 19 print, 20 refresh, 25 generate, 27 roll back); the
// other places hold further common pictures so every index up to 27 has one. A picture the
// theme lacks is drawn as a plain tile, so indexes never shift.
#include <QObject>
#include <QString>
#include <QStringList>

class TImageList;

namespace ToolBarImages {
inline constexpr int Width = 36;
inline constexpr int Height = 34;
inline constexpr int Count = 28;

// Icon names by index (theme-relative, e.g. "actions/edit-delete").
QStringList iconNames();
// The folders searched for the theme's 32 x 32 pictures.
QStringList themeFolders();
// A new list owned by owner; missing pictures are named in *missing when asked.
TImageList *create(QObject *owner, QStringList *missing = nullptr);
}
