#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// JPEG files from RGB pixels, through libjpeg-turbo, and padded to an exact size.
class JpegWriter
{
public:
    struct Image
    {
        int width = 0;
        int height = 0;
        // width * height pixels, three bytes each (red, green, blue), row by row.
        std::vector<std::uint8_t> rgb;
    };

    // Bytes of the smallest comment segment (marker and length, no text).
    static constexpr std::size_t commentOverhead = 4;

    // The image as a baseline JFIF file; empty when it cannot be encoded. quality: 1 to 100 as in the usual
    // encoders.
    static std::string encode(const Image& image, int quality);

    // The JPEG made exactly paddingBytes longer by comment segments after its JFIF header, so a picture can have any
    // size wanted. paddingBytes: 0, or at least commentOverhead.
    static std::string padded(const std::string& jpeg, std::size_t paddingBytes);
};
