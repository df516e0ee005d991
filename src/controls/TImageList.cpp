/*
 * Keeps pixmaps fitted to the list's size and hands them out by index; the size applies when an
 * image is added.
 */
#include "TImageList.h"

TImageList::TImageList(QObject *owner, int width, int height)
    : QObject(owner), m_width(width), m_height(height)
{
}

int TImageList::Add(const QPixmap &image)
{
    // A null image still takes an index. Others keep their proportions: 32x16 becomes 16x8 in a
    // 16x16 list.
    if (image.isNull() || (image.width() == m_width && image.height() == m_height))
        m_images.append(image);
    else
        m_images.append(image.scaled(m_width, m_height, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return int(m_images.size()) - 1;
}

QPixmap TImageList::Image(int index) const
{
    if (index < 0 || index >= m_images.size())
        return {};
    return m_images.at(index);
}

QIcon TImageList::Icon(int index) const
{
    const QPixmap p = Image(index);
    return p.isNull() ? QIcon() : QIcon(p);
}
