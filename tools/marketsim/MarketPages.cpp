#include "MarketPages.h"

#include <charconv>

std::string MarketPages::registration(const Listing& listing) const
{
    return listing.firstRegistration;
}

std::vector<std::string> MarketPages::phones(const Listing& listing) const
{
    return listing.phones;
}

std::string MarketPages::notFoundPage() const
{
    return std::string(documentStart) +
           "<title>Nicht gefunden</title>\r\n</head>\r\n<body>\r\n"
           "<h1>Dieses Fahrzeug ist leider nicht mehr verf&uuml;gbar.</h1>\r\n" +
           std::string(documentEnd);
}

std::string MarketPages::serverErrorPage() const
{
    return std::string(documentStart) +
           "<title>Fehler</title>\r\n</head>\r\n<body>\r\n"
           "<h1>Es ist ein technischer Fehler aufgetreten. Bitte versuchen Sie es sp&auml;ter erneut.</h1>\r\n" +
           std::string(documentEnd);
}

std::string MarketPages::groupedNumber(long long value)
{
    std::string digits = std::to_string(value < 0 ? -value : value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text.push_back('.');
        text.push_back(digits[i]);
    }
    return value < 0 ? "-" + text : text;
}

std::string MarketPages::pictureAddress(const std::string& host, const Listing& listing)
{
    switch (listing.picture) {
    case Listing::Picture::None:
        break;
    case Listing::Picture::LowerCaseJpg:
        return "http://" + host + "/pictures/" + std::to_string(listing.id) + ".jpg";
    case Listing::Picture::UpperCaseJpg:
        return "http://" + host + "/pictures/" + std::to_string(listing.id) + ".JPG";
    }
    return {};
}

std::uint64_t MarketPages::listingNumber(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}
