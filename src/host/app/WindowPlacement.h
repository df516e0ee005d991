#pragma once
// Where the host's windows go: wholly inside the available area of the screen they are on, in
// device-independent pixels (what QScreen reports at any scale factor). A window whose frame
// does not fit the area is maximised, with a normal geometry that fits, so restoring it never
// leaves a part off the screen. The pure functions take client rectangles and the frame the
// window manager adds around them; place() applies them to a window about to be shown.
#include <QMargins>
#include <QRect>
#include <QSize>

class QByteArray;
class QWidget;

namespace WindowPlacement {

struct Place
{
    QRect geometry;   // the client rectangle (the normal geometry when maximised)
    bool maximized = false;
    bool operator==(const Place &o) const { return geometry == o.geometry && maximized == o.maximized; }
};

// The frame assumed around a window that has none yet (not shown, no window to copy it from).
QMargins assumedFrame();

// A client rectangle (and whether it was maximised) made to fit the area: moved inside it
// when it fits, else maximised. An empty rectangle is maximised; without an area (no screen)
// the rectangle stays as it is.
Place fit(const QRect &geometry, bool maximized, const QRect &available, const QMargins &frame);

// A new window of this client size centred on anchor (the frame of the window it opens from;
// the area itself when there is none), made to fit the area.
Place placeNew(const QSize &size, const QRect &anchor, const QRect &available, const QMargins &frame);

// Before a window is first shown: restores the saved geometry (QWidget::saveGeometry bytes)
// clamped to the screen that holds it now (the anchor's screen, or the primary one, when no
// screen does), or, with nothing saved, opens it at its design size on the anchor's screen
// (the primary one without an anchor), centred on the anchor.
void place(QWidget *window, const QByteArray &saved, const QSize &designSize, const QWidget *anchor);

}
