/*
 * Converts between Windows-1252 bytes and UTF-16 text. Bytes outside 80 to 9F stand for the code
 * point of the same value. Bytes in that range go through kHighControls: decode looks them up by
 * index, and encode finds them by a linear search.
 */
#include "Windows1252.h"

#include <array>

namespace {

// Code points of the bytes 80 to 9F; every other byte is its own code point.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, // 98-9F
};

char encodeOne(char16_t unit)
{
    // A unit below 80 or from A0 to FF is its own byte. A unit found at index i of the table gives
    // byte 80 + i, so index 3 gives 83.
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (std::size_t i = 0; i < kHighControls.size(); ++i) {
        if (kHighControls[i] == unit)
            return static_cast<char>(0x80 + i);
    }
    // A unit in neither range nor the table, including a lone surrogate, becomes '?'.
    return '?';
}

} // namespace

namespace Windows1252 {

char16_t codePoint(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? kHighControls[byte - 0x80] : char16_t(byte);
}

QString decode(QByteArrayView bytes)
{
    // The text gets exactly one unit per byte and is filled in place, without growing.
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        out[i] = codePoint(static_cast<unsigned char>(bytes[i]));
    }
    return text;
}

QByteArray encode(QStringView text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i; // one character outside the Basic Multilingual Plane: one '?'
            bytes.append('?');
            continue;
        }
        bytes.append(encodeOne(c.unicode()));
    }
    return bytes;
}

} // namespace Windows1252
