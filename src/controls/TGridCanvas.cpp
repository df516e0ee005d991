/*
 * Paints the parts of a grid cell on a borrowed QPainter: background, text and check box. Colours
 * and weight come from the public fields, which the caller sets before drawing; an invalid colour
 * falls back to white for the background and black for text. Text and check box drawing save and
 * restore the painter, so their pen, font and clip do not reach later drawing.
 */
#include "TGridCanvas.h"
#include <QPainter>

void TGridCanvas::FillRect(const QRect &r)
{
    m_p->fillRect(r, BrushColor.isValid() ? BrushColor : QColor(Qt::white));
}

void TGridCanvas::TextRect(const QRect &r, const QString &text, Qt::Alignment alignment, bool wordWrap)
{
    if (text.isEmpty())
        return;
    const QRect inner = TextArea(r);
    if (inner.width() <= 0 || inner.height() <= 0)
        return;
    m_p->save();
    m_p->setClipRect(r);
    QFont f = m_p->font();
    // The weight is set before the text is measured, so the elision below fits the glyphs actually
    // drawn.
    f.setBold(Bold);
    m_p->setFont(f);
    m_p->setPen(FontColor.isValid() ? FontColor : QColor(Qt::black));
    // Only the horizontal part of the alignment is kept; wordWrap alone decides the vertical one,
    // top for wrapped text and centred for a single line.
    int flags = int(alignment & Qt::AlignHorizontal_Mask);
    if (!(flags & Qt::AlignHorizontal_Mask))
        flags |= Qt::AlignLeft;
    flags |= wordWrap ? (Qt::TextWordWrap | Qt::AlignTop) : (Qt::TextSingleLine | Qt::AlignVCenter);
    // A line that does not fit ends in "…" rather than in a cut glyph; where not even its first
    // character fits beside the "…" (a narrow state column), its start shows cut, which still
    // tells one text from another.
    QString shown = text;
    if (!wordWrap) {
        const QString elided = m_p->fontMetrics().elidedText(text, Qt::ElideRight, inner.width());
        // Any result beyond a bare "…" is used, including the unchanged text when it fits. A text
        // that itself is "…" equals its elision and keeps its alignment.
        if (!elided.isEmpty() && elided != QStringLiteral("…"))
            shown = elided;
        else if (elided != text)   // cut: from its start, whatever the column's alignment
            flags = (flags & ~int(Qt::AlignHorizontal_Mask)) | Qt::AlignLeft;
    }
    m_p->drawText(inner, flags, shown);
    m_p->restore();
}

// Right and bottom are exclusive until the return. A cell 40 wide at left 100 gives 100 + 20 - 6 =
// 114 to 127, so pixels 114 to 126. At width 13 the box fills the cell exactly; below that it
// takes the cell's own edges. Height works the same way.
QRect TGridCanvas::CheckBoxRect(const QRect &cell)
{
    int left, right, top, bottom;
    if (cell.width() < 13) {
        left = cell.left();
        right = cell.right() + 1;
    } else {
        left = cell.left() + cell.width() / 2 - 6;
        right = left + 13;
    }
    if (cell.height() < 13) {
        top = cell.top();
        bottom = cell.bottom() + 1;
    } else {
        top = cell.top() + cell.height() / 2 - 6;
        bottom = top + 13;
    }
    return QRect(QPoint(left, top), QPoint(right - 1, bottom - 1));
}

void TGridCanvas::DrawCheckBox(const QRect &r, bool checked, bool enabled, bool flat)
{
    const QRect b = CheckBoxRect(r);
    m_p->save();
    // Off for the straight edges, which would blur; turned on again for the slanted tick.
    m_p->setRenderHint(QPainter::Antialiasing, false);
    m_p->fillRect(b, enabled ? QColor(Qt::white) : QColor(0xE4, 0xE4, 0xE4));
    if (flat) {
        m_p->setPen(enabled ? QColor(0x50, 0x50, 0x50) : QColor(0xA8, 0xA8, 0xA8));
        m_p->drawRect(b.adjusted(0, 0, -1, -1));
    } else {
        // Sunken: dark upper-left, light lower-right.
        m_p->setPen(QColor(0x80, 0x80, 0x80));
        m_p->drawLine(b.topLeft(), b.topRight());
        m_p->drawLine(b.topLeft(), b.bottomLeft());
        m_p->setPen(enabled ? QColor(0x40, 0x40, 0x40) : QColor(0xA0, 0xA0, 0xA0));
        m_p->drawLine(b.left() + 1, b.top() + 1, b.right() - 1, b.top() + 1);
        m_p->drawLine(b.left() + 1, b.top() + 1, b.left() + 1, b.bottom() - 1);
        // Drawn last, so the light lines also take the top-right and bottom-left corners that the
        // dark ones already covered.
        m_p->setPen(QColor(0xE0, 0xE0, 0xE0));
        m_p->drawLine(b.bottomLeft(), b.bottomRight());
        m_p->drawLine(b.topRight(), b.bottomRight());
    }
    if (checked) {
        m_p->setRenderHint(QPainter::Antialiasing, true);
        QPen pen(enabled ? QColor(Qt::black) : QColor(0x90, 0x90, 0x90));
        pen.setWidthF(1.8);
        m_p->setPen(pen);
        // The tick's points are offsets within the 13-pixel box: down from the left to its lowest
        // point at 9, then up to the right.
        const QPointF pts[3] = {QPointF(b.left() + 3, b.top() + 6.5), QPointF(b.left() + 5.5, b.top() + 9),
                                QPointF(b.left() + 10, b.top() + 3.5)};
        m_p->drawPolyline(pts, 3);
    }
    m_p->restore();
}
