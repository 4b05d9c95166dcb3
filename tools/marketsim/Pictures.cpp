/*
 * Draws a simple side view of each listing's car in its paint colour and encodes it as a JPEG of
 * exactly the requested byte size. Canvas holds an RGB pixel buffer that clips every write, and
 * drawCar paints sky, road and car onto it. Pictures::draw searches sizes and qualities for an
 * encoding small enough to be padded up to the target. jpeg() keeps recent results in a
 * byte-bounded cache shared by all callers under one mutex, evicting the oldest first.
 */
#include "Pictures.h"

#include "JpegWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Plain ints rather than bytes, so that shading can exceed 255 before it is clamped.
struct Colour
{
    int r;
    int g;
    int b;
};

// Splits 0xRRGGBB into its channels, for example 0x336699 becomes {51, 102, 153}.
Colour fromRgb(std::uint32_t rgb)
{
    return {static_cast<int>((rgb >> 16) & 0xFF), static_cast<int>((rgb >> 8) & 0xFF), static_cast<int>(rgb & 0xFF)};
}

// Scales each channel by percent with integer division and clamps to 0 to 255; {200, 100, 50} at
// 90 gives {180, 90, 45}.
Colour shade(Colour colour, int percent)
{
    return {std::clamp(colour.r * percent / 100, 0, 255), std::clamp(colour.g * percent / 100, 0, 255),
            std::clamp(colour.b * percent / 100, 0, 255)};
}

class Canvas
{
public:
    // The buffer holds three bytes per pixel, row by row, and starts all zero.
    Canvas(int width, int height)
    {
        m_image.width = width;
        m_image.height = height;
        m_image.rgb.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    }

    int width() const { return m_image.width; }
    int height() const { return m_image.height; }

    // Writes outside the image are dropped, so shapes may overhang the edges without any checks by
    // the caller.
    void set(int x, int y, Colour colour)
    {
        if (x < 0 || y < 0 || x >= m_image.width || y >= m_image.height)
            return;
        const std::size_t at =
            (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_image.width) + static_cast<std::size_t>(x)) * 3;
        m_image.rgb[at] = static_cast<std::uint8_t>(colour.r);
        m_image.rgb[at + 1] = static_cast<std::uint8_t>(colour.g);
        m_image.rgb[at + 2] = static_cast<std::uint8_t>(colour.b);
    }

    // Half-open: right and bottom are excluded, and nothing is drawn when right <= left or bottom
    // <= top.
    void rectangle(int left, int top, int right, int bottom, Colour colour)
    {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                set(x, y, colour);
    }

    // Covers the inclusive square around the centre and keeps the points whose squared distance is
    // at most radius squared.
    void disc(int cx, int cy, int radius, Colour colour)
    {
        for (int y = cy - radius; y <= cy + radius; ++y)
            for (int x = cx - radius; x <= cx + radius; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius)
                    set(x, y, colour);
    }

    const JpegWriter::Image& image() const { return m_image; }

private:
    JpegWriter::Image m_image;
};

// Sky, road, and a car seen from the side; its length and cabin vary a little with the listing number.
Canvas drawCar(const Listing& listing, int width, int height)
{
    Canvas canvas(width, height);
    // The sky fades row by row towards the horizon; since y stays below horizon, every channel
    // stays at or below 255.
    const int horizon = height * 62 / 100;
    for (int y = 0; y < horizon; ++y) {
        const Colour sky{170 + 65 * y / horizon, 200 + 42 * y / horizon, 235 + 15 * y / horizon};
        canvas.rectangle(0, y, width, y + 1, sky);
    }
    canvas.rectangle(0, horizon, width, height, {104, 106, 110});
    canvas.rectangle(0, height * 88 / 100, width, height * 90 / 100, {220, 220, 210});

    const Colour paint = fromRgb(listing.colour);
    // The body spans 70 to 78 percent of the width, centred; with id 20 that is 72, and at width
    // 160 left is 22 and right 138.
    const int length = 70 + static_cast<int>(listing.id % 9);
    const int left = width * (100 - length) / 200;
    const int right = width - left;
    const int sill = height * 74 / 100;
    const int belt = height * 50 / 100;
    // The roof sits at 28 to 32 percent of the height; id 20 gives 20 / 9 % 5 = 2, so 30 percent.
    const int roof = height * (28 + static_cast<int>(listing.id / 9 % 5)) / 100;
    const int cabinLeft = left + (right - left) * 22 / 100;
    const int cabinRight = left + (right - left) * 70 / 100;
    canvas.rectangle(left, belt, right, sill, paint);
    canvas.rectangle(cabinLeft, roof, cabinRight, belt, shade(paint, 90));
    // At least one pixel, so the 24-pixel-high picture still shows window frames where height / 40
    // would be 0.
    const int pane = std::max(1, height / 40);
    const int pillar = (cabinLeft + cabinRight) / 2;
    canvas.rectangle(cabinLeft + pane, roof + pane, pillar - pane, belt, {196, 214, 230});
    canvas.rectangle(pillar + pane, roof + pane, cabinRight - pane, belt, {196, 214, 230});
    canvas.rectangle(left, (belt + sill) / 2, right, (belt + sill) / 2 + pane, shade(paint, 70));
    canvas.rectangle(right - pane * 3, belt + pane * 2, right, belt + pane * 5, {250, 240, 200});

    const int wheel = height * 11 / 100;
    // Wheels at 20 and 80 percent of the body length, centred on the sill, each with a hub half
    // the wheel's radius.
    for (const int x : {left + (right - left) * 20 / 100, left + (right - left) * 80 / 100}) {
        canvas.disc(x, sill, wheel, {28, 28, 30});
        canvas.disc(x, sill, wheel / 2, {170, 172, 176});
    }
    return canvas;
}

} // namespace

std::string Pictures::draw(const Listing& listing)
{
    // Requests below smallestBytes or above largestBytes are moved to the nearest limit.
    const std::size_t wanted = std::clamp(listing.pictureBytes, smallestBytes, largestBytes);
    static constexpr std::array<std::array<int, 2>, 4> kSizes{{{160, 120}, {120, 90}, {80, 60}, {32, 24}}};
    std::string smallest;
    for (const auto& size : kSizes) {
        const Canvas canvas = drawCar(listing, size[0], size[1]);
        // Lower the quality, then the size, until the bare picture leaves room for a padding segment.
        for (int quality = 85; quality >= 25; quality -= 5) {
            std::string bare = JpegWriter::encode(canvas.image(), quality);
            // An encoding that failed is skipped, and the next quality is tried.
            if (bare.empty())
                continue;
            if (bare.size() == wanted)
                return bare;
            // A picture smaller than wanted but without room for the comment segment cannot be
            // padded, so a lower quality is tried next.
            if (bare.size() + JpegWriter::commentOverhead <= wanted)
                return JpegWriter::padded(bare, wanted - bare.size());
            smallest = std::move(bare);
        }
    }
    // Reached only when no encoding fits; the last non-empty one is returned, larger than wanted,
    // or an empty string if every encoding failed.
    return smallest;
}

std::shared_ptr<const std::string> Pictures::jpeg(const Listing& listing)
{
    {
        std::lock_guard lock(m_mutex);
        if (const auto kept = m_kept.find(listing.id); kept != m_kept.end())
            return kept->second;
    }
    // Drawn outside the lock: two threads may draw the same picture once each, which is harmless.
    auto picture = std::make_shared<const std::string>(draw(listing));
    std::lock_guard lock(m_mutex);
    // If another thread stored this id first, its copy stays kept and this one is only returned.
    if (m_kept.emplace(listing.id, picture).second) {
        m_order.push_back(listing.id);
        m_keptSize += picture->size();
        // Evicts the oldest entries until the total fits, but always keeps the newest one, even
        // when it alone exceeds keptBytes.
        while (m_keptSize > keptBytes && m_order.size() > 1) {
            // m_order and m_kept hold the same ids, so the front id is always present in the map.
            m_keptSize -= m_kept[m_order.front()]->size();
            m_kept.erase(m_order.front());
            m_order.pop_front();
        }
    }
    return picture;
}
