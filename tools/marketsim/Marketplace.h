#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

// The four marketplaces the simulator plays at once, each with its own catalogue, pages and listing numbers.
enum class Marketplace
{
    Mobile,
    Autoscout24,
    Autobild,
    Pkw
};

inline constexpr std::array<Marketplace, 4> allMarketplaces{Marketplace::Mobile, Marketplace::Autoscout24,
                                                            Marketplace::Autobild, Marketplace::Pkw};

// The name in the control addresses' market parameter: "mobile", "autoscout24", "autobild", "pkw".
constexpr std::string_view marketplaceName(Marketplace marketplace)
{
    switch (marketplace) {
    case Marketplace::Mobile:
        return "mobile";
    case Marketplace::Autoscout24:
        return "autoscout24";
    case Marketplace::Autobild:
        return "autobild";
    case Marketplace::Pkw:
        return "pkw";
    }
    return {};
}

constexpr std::optional<Marketplace> marketplaceNamed(std::string_view name)
{
    for (const Marketplace marketplace : allMarketplaces)
        if (marketplaceName(marketplace) == name)
            return marketplace;
    return std::nullopt;
}

constexpr std::size_t marketplaceIndex(Marketplace marketplace)
{
    return static_cast<std::size_t>(marketplace);
}
