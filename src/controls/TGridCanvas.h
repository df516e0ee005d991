#pragma once
// Drawing helpers a data grid hands to its after-paint event (TDBGridEh::OnDrawColumnCell).
#include "qylib_export.h"
#include <QColor>
#include <QRect>
#include <QString>
#include <Qt>

class QPainter;

class QYLIB_EXPORT TGridCanvas
{
public:
    explicit TGridCanvas(QPainter *painter) : m_p(painter) {}
    QPainter *Painter() const { return m_p; }
    QColor BrushColor;
    QColor FontColor;
    bool Bold = false;
    void FillRect(const QRect &r);
    // Text inside r less a 2-pixel margin (TextArea), aligned horizontally; one vertically
    // centred line, cut with "…" when too long, unless wordWrap.
    void TextRect(const QRect &r, const QString &text, Qt::Alignment alignment, bool wordWrap);
    static QRect TextArea(const QRect &cell) { return cell.adjusted(2, 2, -2, -2); }
    // A 13 x 13 box centred in r (r's own edges when r is narrower).
    void DrawCheckBox(const QRect &r, bool checked, bool enabled, bool flat);
    static QRect CheckBoxRect(const QRect &cell);
private:
    QPainter *m_p;
};
