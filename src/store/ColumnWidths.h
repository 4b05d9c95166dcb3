#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The widths of the text columns of the listing database. SQLite does not enforce them, so every
// value is cut to its column's width when it is stored, and compared in that form.
namespace ColumnWidths {

// Width in characters of a text column; 0 for columns without a limit (blobs, numbers, unknown).
int widthOf(QStringView table, QStringView column);

// The first `width` bytes (one byte is one character in Windows-1252); all of it for width 0.
QByteArray cut(QByteArrayView value, int width);
QString cut(QStringView value, int width);

} // namespace ColumnWidths
