#include "PictureDelegate.h"

#include "ListingColumnsModel.h"

#include <QApplication>
#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QStyle>

namespace {

// Thumbnails of a few thousand rows; a grid shows a few dozen at a time.
constexpr int kCacheKiB = 16 * 1024;

// Marketplaces send thumbnails; a header claiming more than this is damaged or hostile, and even
// a decode at an eighth of its size would take a noticeable moment on every paint.
constexpr qint64 kMaxPixels = 100'000'000;

} // namespace

PictureDelegate::PictureDelegate(QObject* parent) : QStyledItemDelegate(parent), m_cache(kCacheKiB) {}

QImage PictureDelegate::decodeScaled(const QByteArray& bytes, const QSize& box)
{
    if (bytes.isEmpty() || box.isEmpty())
        return QImage();
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return QImage();
    QImageReader reader(&buffer, QByteArrayLiteral("jpg"));
    reader.setAutoTransform(false);
    const QSize original = reader.size();
    if (original.isEmpty() || qint64(original.width()) * original.height() > kMaxPixels)
        return QImage();
    // Decoding straight to the cell's size lets the JPEG decoder skip most of the work and never
    // allocates a picture of the size a hostile header claims.
    QSize target = original.scaled(box, Qt::KeepAspectRatio);
    target = target.expandedTo(QSize(1, 1));
    reader.setScaledSize(target);
    QImage image;
    if (!reader.read(&image))
        return QImage();
    return image;
}

void PictureDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const QByteArray bytes = index.data(ListingColumnsModel::PictureRole).toByteArray();
    const QRect box = option.rect.adjusted(1, 1, -1, -1);
    if (bytes.isEmpty() || box.isEmpty())
        return;

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
    const QSize pixelBox = (QSizeF(box.size()) * ratio).toSize();
    const Key key{index.data(ListingColumnsModel::RowIdRole).toLongLong(), bytes.size(), qHash(bytes), pixelBox};
    QPixmap pixmap;
    if (const QPixmap* cached = m_cache.object(key)) {
        pixmap = *cached;
    } else {
        ++m_decodeCount;
        pixmap = QPixmap::fromImage(decodeScaled(bytes, pixelBox));
        pixmap.setDevicePixelRatio(ratio);
        const qsizetype cost = qMax<qsizetype>(1, qsizetype(pixmap.width()) * pixmap.height() * 4 / 1024);
        m_cache.insert(key, new QPixmap(pixmap), cost);
    }
    if (pixmap.isNull())
        return;
    const QSizeF shown = pixmap.deviceIndependentSize();
    const QPointF topLeft(box.x() + (box.width() - shown.width()) / 2, box.y() + (box.height() - shown.height()) / 2);
    painter->drawPixmap(topLeft, pixmap);
}
