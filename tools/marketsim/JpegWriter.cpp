#include "JpegWriter.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <jpeglib.h>

namespace {

// libjpeg ends the process on an error unless error_exit leaves the library some other way; it is written in C, so
// the way out is a long jump back into compress(), which holds nothing that needs destroying.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void leave(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

void stayQuiet(j_common_ptr /*info*/, int /*level*/) {}

// Everything the long jump may skip over lives here, outside compress()'s own frame.
struct Compression
{
    jpeg_compress_struct info{};
    ErrorManager errors{};
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
};

bool compress(Compression& job, const JpegWriter::Image& image, int quality)
{
    job.info.err = jpeg_std_error(&job.errors.base);
    job.errors.base.error_exit = leave;
    job.errors.base.emit_message = stayQuiet;
    if (setjmp(job.errors.jump) != 0)
        return false;
    jpeg_create_compress(&job.info);
    jpeg_mem_dest(&job.info, &job.buffer, &job.size);
    job.info.image_width = static_cast<JDIMENSION>(image.width);
    job.info.image_height = static_cast<JDIMENSION>(image.height);
    job.info.input_components = 3;
    job.info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&job.info);
    jpeg_set_quality(&job.info, quality, TRUE);
    jpeg_start_compress(&job.info, TRUE);
    const std::size_t stride = static_cast<std::size_t>(image.width) * 3;
    while (job.info.next_scanline < job.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.rgb.data() + job.info.next_scanline * stride);
        jpeg_write_scanlines(&job.info, &row, 1);
    }
    jpeg_finish_compress(&job.info);
    return true;
}

void putMarker(std::string& out, unsigned char marker, std::size_t payload)
{
    const std::size_t length = payload + 2;
    out.push_back(static_cast<char>(0xFF));
    out.push_back(static_cast<char>(marker));
    out.push_back(static_cast<char>((length >> 8) & 0xFF));
    out.push_back(static_cast<char>(length & 0xFF));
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

std::string JpegWriter::encode(const Image& image, int quality)
{
    if (image.width <= 0 || image.height <= 0 ||
        image.rgb.size() != static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3)
        return {};
    Compression job;
    const bool done = compress(job, image, std::clamp(quality, 1, 100));
    jpeg_destroy_compress(&job.info);
    std::string out;
    if (done && job.buffer != nullptr)
        out.assign(reinterpret_cast<const char*>(job.buffer), job.size);
    std::free(job.buffer);
    return out;
}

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
