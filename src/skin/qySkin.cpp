// The suite's dialog look: a white head band over a grey rule, the description in the
// suite's blue, the foot band in the face colour, and flat buttons of one size.
#include "qyskin_export.h"
#include "qySkinApi.h"
#include <QWidget>
#include <type_traits>

extern "C" QYSKIN_EXPORT void SkinDialogForm(QWidget *form, int value);

static_assert(std::is_same_v<decltype(&SkinDialogForm), SkinDialogFormFunc>);

namespace {
const char *const dialogSheet =
    "QFrame#PanelHead { background-color: #ffffff; }\n"
    "QLabel#LabelDesc { color: #1f4e8c; }\n"
    "QLabel#lblSubTitleBottomLine { background-color: #a0a0a0; }\n"
    "QFrame#PanelFoot { background-color: palette(window); }\n"
    "QFrame#PanelFoot QPushButton { min-height: 23px; padding: 0 8px; }\n";
}

void SkinDialogForm(QWidget *form, int value)
{
    if (!form)
        return;
    // Only the plain dialog look (0) exists; other values keep the dialog as it is.
    if (value != 0)
        return;
    form->setStyleSheet(QString::fromLatin1(dialogSheet));
}
