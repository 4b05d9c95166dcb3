#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One vehicle on offer. Members ending in Html are the bytes the pages carry (UTF-8 umlauts, entities); the others
// are plain UTF-8, as a reader of the page sees them after decoding.
struct Listing
{
    enum class Picture
    {
        None,
        LowerCaseJpg,
        UpperCaseJpg
    };

    // The marketplace's listing number, in detail and picture addresses.
    std::uint64_t id = 0;
    // Order of appearance: the newest listing has the highest.
    std::uint64_t sequence = 0;

    // The manufacturer, as the title begins: "VW", "Alfa Romeo".
    std::string make;
    std::string titleHtml;
    std::string title;
    // Only a leading run of blanks in front of the title text, as sloppy page templates produce.
    bool indentedTitle = false;
    std::string detailsHtml;
    std::optional<int> price;
    std::optional<int> mileage;
    // "03/2005"
    std::string firstRegistration;
    std::string postalCode;
    std::string cityHtml;
    std::string sellerHtml;
    bool dealer = false;
    // As printed on the detail page: "+49 (0)171 1234567".
    std::vector<std::string> phones;

    Picture picture = Picture::None;
    std::size_t pictureBytes = 0;
    // 0xRRGGBB, the car's paint in its picture.
    std::uint32_t colour = 0;
};
