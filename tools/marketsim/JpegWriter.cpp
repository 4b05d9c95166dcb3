#include "JpegWriter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace {

// Position in the zig-zag sequence -> position in the row-by-row block.
constexpr std::array<std::uint8_t, 64> kZigzag{0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                                               12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                                               35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                                               58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

constexpr std::array<std::uint8_t, 64> kLuminanceQuantisation{
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99};

constexpr std::array<std::uint8_t, 64> kChrominanceQuantisation{
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

constexpr std::array<std::uint8_t, 16> kDcLuminanceCounts{0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 16> kDcChrominanceCounts{0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
constexpr std::array<std::uint8_t, 12> kDcValues{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

constexpr std::array<std::uint8_t, 16> kAcLuminanceCounts{0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
constexpr std::array<std::uint8_t, 162> kAcLuminanceValues{
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

constexpr std::array<std::uint8_t, 16> kAcChrominanceCounts{0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
constexpr std::array<std::uint8_t, 162> kAcChrominanceValues{
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct Code
{
    std::uint16_t bits = 0;
    std::uint8_t length = 0;
};
using CodeTable = std::array<Code, 256>;

// Canonical Huffman codes from the counts per code length, as a decoder rebuilds them.
CodeTable codeTable(const std::array<std::uint8_t, 16>& counts, const std::uint8_t* values)
{
    CodeTable table{};
    std::uint16_t code = 0;
    std::size_t k = 0;
    for (std::uint8_t length = 1; length <= 16; ++length) {
        for (int i = 0; i < counts[length - 1]; ++i)
            table[values[k++]] = {code++, length};
        code = static_cast<std::uint16_t>(code << 1);
    }
    return table;
}

class BitWriter
{
public:
    explicit BitWriter(std::string& out) : m_out(out) {}

    void put(std::uint32_t bits, int length)
    {
        m_buffer = (m_buffer << length) | (bits & ((1U << length) - 1));
        m_count += length;
        while (m_count >= 8) {
            const auto byte = static_cast<char>((m_buffer >> (m_count - 8)) & 0xFF);
            m_out.push_back(byte);
            // A 0xFF in the entropy data would read as a marker: stuff a zero after it.
            if (byte == '\xFF')
                m_out.push_back('\0');
            m_count -= 8;
        }
        m_buffer &= (1U << m_count) - 1;
    }

    void put(const Code& code) { put(code.bits, code.length); }

    // The last byte is filled up with one bits.
    void flush()
    {
        if (m_count > 0)
            put((1U << (8 - m_count)) - 1, 8 - m_count);
    }

private:
    std::string& m_out;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
};

void putWord(std::string& out, unsigned value)
{
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
    out.push_back(static_cast<char>(value & 0xFF));
}

void putMarker(std::string& out, unsigned char marker, std::size_t contentLength)
{
    out.push_back('\xFF');
    out.push_back(static_cast<char>(marker));
    putWord(out, static_cast<unsigned>(contentLength + 2));
}

std::array<double, 64> scaledTable(const std::array<std::uint8_t, 64>& base, int quality)
{
    const int scale = quality < 50 ? 5000 / quality : 200 - 2 * quality;
    std::array<double, 64> table{};
    for (std::size_t i = 0; i < 64; ++i)
        table[i] = std::clamp((base[i] * scale + 50) / 100, 1, 255);
    return table;
}

// The DCT basis: row k holds C(k)/2 * cos((2n + 1) k pi / 16) for n = 0..7.
const std::array<std::array<double, 8>, 8>& basis()
{
    static const auto table = [] {
        std::array<std::array<double, 8>, 8> values{};
        for (int k = 0; k < 8; ++k)
            for (int n = 0; n < 8; ++n)
                values[k][n] =
                    (k == 0 ? std::numbers::sqrt2 / 4 : 0.5) * std::cos((2 * n + 1) * k * std::numbers::pi / 16);
        return values;
    }();
    return table;
}

int category(int value)
{
    int magnitude = value < 0 ? -value : value;
    int bits = 0;
    while (magnitude > 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

std::uint32_t amplitudeBits(int value, int bits)
{
    return static_cast<std::uint32_t>(value < 0 ? value - 1 : value) & ((1U << bits) - 1);
}

void encodeBlock(BitWriter& writer, const std::array<double, 64>& samples, const std::array<double, 64>& quantisation,
                 int& previousDc, const CodeTable& dc, const CodeTable& ac)
{
    const auto& c = basis();
    std::array<double, 64> rows{};
    for (int y = 0; y < 8; ++y)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int x = 0; x < 8; ++x)
                sum += samples[y * 8 + x] * c[u][x];
            rows[y * 8 + u] = sum;
        }
    std::array<int, 64> quantised{};
    for (int v = 0; v < 8; ++v)
        for (int u = 0; u < 8; ++u) {
            double sum = 0;
            for (int y = 0; y < 8; ++y)
                sum += rows[y * 8 + u] * c[v][y];
            quantised[v * 8 + u] = static_cast<int>(std::lround(sum / quantisation[v * 8 + u]));
        }

    const int dcValue = quantised[0];
    const int difference = dcValue - previousDc;
    previousDc = dcValue;
    const int dcBits = category(difference);
    writer.put(dc[dcBits]);
    if (dcBits > 0)
        writer.put(amplitudeBits(difference, dcBits), dcBits);

    int run = 0;
    for (std::size_t i = 1; i < 64; ++i) {
        const int value = quantised[kZigzag[i]];
        if (value == 0) {
            ++run;
            continue;
        }
        while (run > 15) {
            writer.put(ac[0xF0]);
            run -= 16;
        }
        const int bits = category(value);
        writer.put(ac[static_cast<std::size_t>((run << 4) | bits)]);
        writer.put(amplitudeBits(value, bits), bits);
        run = 0;
    }
    if (run > 0)
        writer.put(ac[0x00]);
}

void putPadding(std::string& out, std::size_t bytes)
{
    static constexpr std::string_view kText = "pemvaro-marketsim picture ";
    constexpr std::size_t kLargestSegment = 4 + 65533;
    while (bytes > 0) {
        std::size_t segment = std::min(bytes, kLargestSegment);
        // Never leave a rest too small for a segment of its own.
        if (bytes - segment > 0 && bytes - segment < JpegWriter::commentOverhead)
            segment -= JpegWriter::commentOverhead;
        putMarker(out, 0xFE, segment - 4);
        for (std::size_t i = 0; i < segment - 4; ++i)
            out.push_back(kText[i % kText.size()]);
        bytes -= segment;
    }
}

} // namespace

std::string JpegWriter::padded(const std::string& jpeg, std::size_t paddingBytes)
{
    // Start of image and the JFIF segment come first, as JFIF readers expect.
    constexpr std::size_t kHeader = 2 + 4 + 14;
    if (paddingBytes == 0 || jpeg.size() < kHeader || jpeg.compare(0, 4, "\xFF\xD8\xFF\xE0") != 0)
        return jpeg;
    std::string out = jpeg.substr(0, kHeader);
    out.reserve(jpeg.size() + paddingBytes);
    putPadding(out, std::max(paddingBytes, commentOverhead));
    out.append(jpeg, kHeader);
    return out;
}

std::string JpegWriter::encode(const Image& image, int quality)
{
    quality = std::clamp(quality, 1, 100);
    const auto luminanceTable = scaledTable(kLuminanceQuantisation, quality);
    const auto chrominanceTable = scaledTable(kChrominanceQuantisation, quality);

    std::string out;
    out.append("\xFF\xD8", 2);
    putMarker(out, 0xE0, 14);
    out.append("JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 14);

    putMarker(out, 0xDB, 2 * 65);
    for (int table = 0; table < 2; ++table) {
        out.push_back(static_cast<char>(table));
        const auto& values = table == 0 ? luminanceTable : chrominanceTable;
        for (std::size_t i = 0; i < 64; ++i)
            out.push_back(static_cast<char>(static_cast<int>(values[kZigzag[i]])));
    }

    putMarker(out, 0xC0, 15);
    out.push_back(8);
    putWord(out, static_cast<unsigned>(image.height));
    putWord(out, static_cast<unsigned>(image.width));
    out.push_back(3);
    for (char component = 1; component <= 3; ++component) {
        out.push_back(component);
        out.push_back('\x11');
        out.push_back(component == 1 ? '\0' : '\x01');
    }

    const auto putTable = [&out](char id, const auto& counts, const auto& values) {
        out.push_back(id);
        out.append(reinterpret_cast<const char*>(counts.data()), counts.size());
        out.append(reinterpret_cast<const char*>(values.data()), values.size());
    };
    putMarker(out, 0xC4, 4 * 17 + 2 * kDcValues.size() + kAcLuminanceValues.size() + kAcChrominanceValues.size());
    putTable('\x00', kDcLuminanceCounts, kDcValues);
    putTable('\x10', kAcLuminanceCounts, kAcLuminanceValues);
    putTable('\x01', kDcChrominanceCounts, kDcValues);
    putTable('\x11', kAcChrominanceCounts, kAcChrominanceValues);

    putMarker(out, 0xDA, 10);
    out.append("\x03\x01\x00\x02\x11\x03\x11\x00\x3F\x00", 10);

    static const CodeTable dcLuminance = codeTable(kDcLuminanceCounts, kDcValues.data());
    static const CodeTable acLuminance = codeTable(kAcLuminanceCounts, kAcLuminanceValues.data());
    static const CodeTable dcChrominance = codeTable(kDcChrominanceCounts, kDcValues.data());
    static const CodeTable acChrominance = codeTable(kAcChrominanceCounts, kAcChrominanceValues.data());

    BitWriter writer(out);
    int previousY = 0;
    int previousCb = 0;
    int previousCr = 0;
    std::array<double, 64> y{};
    std::array<double, 64> cb{};
    std::array<double, 64> cr{};
    for (int top = 0; top < image.height; top += 8)
        for (int left = 0; left < image.width; left += 8) {
            for (int row = 0; row < 8; ++row)
                for (int column = 0; column < 8; ++column) {
                    // Blocks reaching past the edge repeat the last row and column.
                    const int py = std::min(top + row, image.height - 1);
                    const int px = std::min(left + column, image.width - 1);
                    const std::size_t at = (static_cast<std::size_t>(py) * static_cast<std::size_t>(image.width) +
                                            static_cast<std::size_t>(px)) *
                                           3;
                    const double r = image.rgb[at];
                    const double g = image.rgb[at + 1];
                    const double b = image.rgb[at + 2];
                    const int i = row * 8 + column;
                    y[i] = 0.299 * r + 0.587 * g + 0.114 * b - 128;
                    cb[i] = -0.168736 * r - 0.331264 * g + 0.5 * b;
                    cr[i] = 0.5 * r - 0.418688 * g - 0.081312 * b;
                }
            encodeBlock(writer, y, luminanceTable, previousY, dcLuminance, acLuminance);
            encodeBlock(writer, cb, chrominanceTable, previousCb, dcChrominance, acChrominance);
            encodeBlock(writer, cr, chrominanceTable, previousCr, dcChrominance, acChrominance);
        }
    writer.flush();
    out.append("\xFF\xD9", 2);
    return out;
}
