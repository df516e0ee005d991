#pragma once
// A list of equally sized images addressed by index, as tool bars and actions use them.
#include "qylib_export.h"
#include <QIcon>
#include <QObject>
#include <QPixmap>
#include <QVector>

class QYLIB_EXPORT TImageList : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(int Height READ Height WRITE setHeight)
public:
    explicit TImageList(QObject *owner = nullptr, int width = 16, int height = 16);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    void setWidth(int w) { m_width = w; }
    void setHeight(int h) { m_height = h; }
    int Count() const { return int(m_images.size()); }
    // Appends the image scaled to the list's size; returns its index.
    int Add(const QPixmap &image);
    void Clear() { m_images.clear(); }
    // Null pixmap / icon for an index outside the list.
    QPixmap Image(int index) const;
    QIcon Icon(int index) const;
private:
    int m_width;
    int m_height;
    QVector<QPixmap> m_images;
};
