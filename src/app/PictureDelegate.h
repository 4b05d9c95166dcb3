#pragma once

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QStyledItemDelegate>

// Draws a listing's stored JPEG scaled into its cell. Pictures are decoded only when their cell
// is painted, straight to the cell's size, and kept decoded so that scrolling back and forth does
// not decode them again. A picture that cannot be decoded leaves the cell empty.
class PictureDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit PictureDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The picture decoded to fit `box`, keeping its aspect ratio; null when the bytes are no picture.
    static QImage decodeScaled(const QByteArray& bytes, const QSize& box);

    // How many pictures this delegate has decoded so far.
    int decodeCount() const { return m_decodeCount; }

private:
    struct Key
    {
        qint64 rowId;
        qsizetype byteCount;
        size_t bytesHash; // guards against a row id met again in another database
        QSize size;

        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.rowId, key.byteCount, key.bytesHash, key.size.width(), key.size.height());
        }
    };

    mutable QCache<Key, QPixmap> m_cache; // cost in KiB; undecodable pictures are kept as null pixmaps
    mutable int m_decodeCount = 0;
};
