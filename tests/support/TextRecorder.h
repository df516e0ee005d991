#pragma once
// A paint device that keeps the texts painted on it, in order, with where they were put: a
// widget rendered onto it (QWidget::render) shows what it wrote, whatever font or style drew it.
#include <QPaintDevice>
#include <QRectF>
#include <QStringList>
#include <memory>

class QWidget;

class TextRecorder : public QPaintDevice
{
public:
    struct Text
    {
        QString text;
        QRectF rect;   // the text item's box, in device coordinates
    };

    explicit TextRecorder(QSize size);
    ~TextRecorder() override;

    // Renders w (and its children) here; returns the texts painted.
    static QList<Text> render(QWidget *w);
    // The texts w paints run together (a line breaks into items where its font changes), in
    // one box.
    static Text joined(QWidget *w);

    const QList<Text> &texts() const;
    QStringList strings() const;
    QPaintEngine *paintEngine() const override;

protected:
    int metric(PaintDeviceMetric metric) const override;

private:
    class Engine;
    QSize m_size;
    std::unique_ptr<Engine> m_engine;
};
