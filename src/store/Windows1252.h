#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The one place where page bytes (Windows-1252) meet the database and the window (Unicode).
//
// The five bytes that Windows-1252 leaves undefined (81, 8D, 8F, 90, 9D) map to the C1 control
// characters of the same value, as Windows itself does, so every byte survives a round trip.
namespace Windows1252 {

QString decode(QByteArrayView bytes);

// The Unicode code point of one byte.
char16_t codePoint(unsigned char byte);

// Characters without a Windows-1252 byte become '?'.
QByteArray encode(QStringView text);

} // namespace Windows1252
