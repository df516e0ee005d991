/*
 * Each handler holds a plain pointer to the frame and passes its event on to one member of it, so
 * the frame must exist for as long as the handler can be called. The names below are shared by the
 * frame's sources to recognise its special columns, fields and menu entry.
 */
#pragma once
// Handlers the frame installs on its grid and menu. Distinct callable types let the frame
// tell its own handler from one a host installed (std::function::target).
#include "Base_ListFrame.h"

struct TBaseListFrame::Handlers
{
    struct TitleBtn
    {
        TBaseListFrame *frame;
        void operator()(int col, TColumnEh *column) const { frame->GridTitleBtnClick(col, column); }
    };
    struct TitleClick
    {
        TBaseListFrame *frame;
        void operator()(TColumnEh *column) const { frame->GridTitleClick(column); }
    };
    struct MouseDown
    {
        TBaseListFrame *frame;
        void operator()(QObject *sender, Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y) const
        {
            frame->GridMouseDown(sender, button, shift, x, y);
        }
    };
    struct Popup
    {
        TBaseListFrame *frame;
        void operator()(QObject *sender) const { frame->GridPopupMenuPopup(sender); }
    };

    template <class H, class F>
    static bool isOurs(const F &fn, const TBaseListFrame *frame)
    {
        // target gives null when the function is empty or holds another type. The pointer
        // comparison then tells this frame's handler from that of another frame on the same grid
        // or menu.
        const H *h = fn.template target<H>();
        return h && h->frame == frame;
    }
};

namespace ListFrameNames {
// Field names of the frame's own columns; isColumn compares them without regard to case.
inline const QString Select = QStringLiteral("_Select");
inline const QString SerialNO = QStringLiteral("_SerialNO");
inline const QString State = QStringLiteral("state");
inline const QString Modifier = QStringLiteral("VC_LLR");
inline const QString Verifier = QStringLiteral("VC_FHR");
inline const QString ShowMenu = QStringLiteral("显示");
}
