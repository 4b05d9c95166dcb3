#pragma once

#include "Listing.h"
#include "Marketplace.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <tuple>
#include <vector>

// Every listing one simulated marketplace offers, made up from a seed: listing n of a seed always looks the same,
// whenever it is added. Each marketplace has listing numbers of its own, so one picture address serves all four.
// Safe to use from the server's threads at once.
class Catalogue
{
public:
    enum class Order
    {
        NewestFirst,
        OldestFirst,
        CheapestFirst,
        DearestFirst
    };

    // What a test may fix about the listings it adds; everything left open is made up as usual.
    struct Overrides
    {
        // Put into the page as given, and reported as given.
        std::optional<std::string> titleHtml;
        std::optional<int> price;
        bool withoutPrice = false;
        std::optional<int> mileage;
        bool withoutMileage = false;
        std::optional<Listing::Picture> picture;
        std::optional<std::size_t> pictureBytes;
        std::optional<int> phoneCount;
        // The numbers as the seller gave them ("+49 (0)171 1234567"), in place of made-up ones.
        std::vector<std::string> phones;
        // The same car offered this many times (dealers do), each with its own listing number.
        int copies = 1;
    };

    // Which listings a search asks for; empty: all.
    struct Filter
    {
        // The title starts with it (any letter case), followed by a blank or nothing: "Alfa Romeo", "VW".
        std::string make;
        // Listings without a price are left out once a highest price is asked for.
        std::optional<int> maximumPrice;

        bool empty() const { return make.empty() && !maximumPrice; }
        bool matches(const Listing& listing) const;
    };

    struct Page
    {
        std::vector<Listing> listings;
        std::size_t total = 0;
        int pageNumber = 1;
        int pageCount = 1;
        bool hasNext = false;
        // Where the page's forward link leads, when it has one.
        int forwardPageNumber = 2;
    };

    static constexpr int maximumPrice = 999999;
    static constexpr int maximumMileage = 999999;
    static constexpr int maximumCopies = 10;

    // The Mobile catalogue uses the seed as it is; the others one derived from it.
    explicit Catalogue(std::uint64_t seed, Marketplace marketplace = Marketplace::Mobile);

    Marketplace marketplace() const { return m_marketplace; }

    // Adds count new listings (count * copies with copies), newest last; returns them newest first.
    std::vector<Listing> add(std::size_t count);
    std::vector<Listing> add(std::size_t count, const Overrides& overrides);

    std::size_t size() const;
    // total and pageCount count the listings that pass the filter.
    Page page(Order order, int pageNumber, int pageSize, const Filter& filter = {}) const;
    std::optional<Listing> find(std::uint64_t id) const;
    std::vector<Listing> newestFirst() const;

    // The manufacturers that made-up listings come from, in alphabetical order.
    static std::vector<std::string> makes();

private:
    // What makes two listings the same car for a watcher: title, price, mileage, registration.
    using Key = std::tuple<std::string, int, int, std::string>;
    static Key keyOf(const Listing& listing);

    Listing invent(std::uint64_t sequence) const;
    // What the marketplace's own pages need of a made-up listing.
    void adapt(Listing& listing) const;

    Marketplace m_marketplace;
    std::uint64_t m_seed;
    std::uint64_t m_firstId;
    mutable std::shared_mutex m_mutex;
    std::vector<Listing> m_listings;
    std::set<Key> m_keys;
};
