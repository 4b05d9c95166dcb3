/*
 * Invents the listings of one simulated marketplace from a seed and keeps them in a list that page
 * requests read and callers of add extend. invent draws each listing from a Random stream keyed by
 * the seed and the listing's sequence number, then adapt fits it to the pages of the marketplace.
 * As long as the draws keep their order, a seed and a position give the same car each time. add
 * appends under an exclusive lock, keeps each listing number equal to the first number plus the
 * list position, and keeps title, price, mileage and registration apart between made-up cars.
 * page, find, size and newestFirst read under a shared lock, and page filters, orders and slices
 * the list into one result page.
 */
#include "Catalogue.h"

#include "Random.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <mutex>
#include <string_view>

namespace {

// The first listing number of each marketplace, in the order of Marketplace.
constexpr std::array<std::uint64_t, 4> kFirstIds{210000001, 310000001, 410000001, 510000001};

// A make with up to five models. Empty slots may only come at the end, because invent counts the
// models up to the first empty one.
struct Make
{
    std::string_view name;
    std::array<std::string_view, 5> models;
};

// Empty model slots are skipped. Umlauts and accents are the UTF-8 bytes the real pages carry.
constexpr std::array<Make, 16> kMakes{{
    {"VW", {"Golf 1.6", "Golf V 1.9 TDI", "Passat Variant 2.0 TDI", "Polo 1.4", "Touran 1.9 TDI"}},
    {"Opel", {"Astra 1.6 Caravan", "Corsa 1.2", "Vectra 2.2 DTI", "Zafira 1.8", "Meriva 1.6"}},
    {"BMW", {"318i", "320d Touring", "525d", "X3 2.0d", "116i"}},
    {"Mercedes-Benz", {"C 200 CDI", "E 220 CDI Avantgarde", "A 150 Classic", "SLK 200 Kompressor", "Vito 111 CDI"}},
    {"Audi", {"A3 1.9 TDI", "A4 Avant 2.0 TDI", "A6 2.4 quattro", "TT Coupé 1.8T", "A2 1.4"}},
    {"Ford", {"Focus 1.6 Turnier", "Fiesta 1.3", "Mondeo 2.0 TDCi", "Galaxy 1.9 TDI", "Ka 1.3"}},
    {"Renault", {"Clio 1.2", "Mégane 1.6 Grandtour", "Scénic 1.9 dCi", "Twingo 1.2", "Kangoo 1.5 dCi"}},
    {"Peugeot", {"206 1.4", "307 SW 2.0 HDi", "407 2.0", "Partner 1.6 HDi", ""}},
    {"Toyota", {"Corolla 1.4", "Yaris 1.0", "Avensis Combi 2.0 D-4D", "RAV4 2.0", ""}},
    {"Skoda", {"Octavia Combi 1.9 TDI", "Fabia 1.2", "Superb 2.5 TDI", "", ""}},
    {"Fiat", {"Punto 1.2", "Panda 1.1", "Doblo 1.9 JTD", "", ""}},
    {"Alfa Romeo", {"147 1.6 TS", "156 Sportwagon 1.9 JTD", "", "", ""}},
    {"Smart", {"fortwo coupé pulse", "", "", "", ""}},
    {"Seat", {"Leon 1.9 TDI", "Ibiza 1.4", "", "", ""}},
    {"Citroen", {"C3 1.4", "Xsara Picasso 1.8", "", "", ""}},
    {"Mazda", {"6 Kombi 2.0", "323 F 1.5", "", "", ""}},
}};

// The same phrase as it goes into titleHtml and into title, for example "Navi &amp; Xenon" and
// "Navi & Xenon".
struct Phrase
{
    std::string_view html;
    std::string_view plain;
};

// Titles must never hold a digit followed by " EUR" or "Euro": the price is read from the first such text of a row.
constexpr std::array<Phrase, 30> kExtras{{
    {"Klima", "Klima"},
    {"Klimaautomatik", "Klimaautomatik"},
    {"TÜV neu", "TÜV neu"},
    {"T&#220;V und AU neu", "TÜV und AU neu"},
    {"Scheckheftgepflegt", "Scheckheftgepflegt"},
    {"Anhängerkupplung", "Anhängerkupplung"},
    {"Navi &amp; Xenon", "Navi & Xenon"},
    {"Sitzheizung", "Sitzheizung"},
    {"Top&nbsp;Zustand", "Top Zustand"},
    {"Garagenfahrzeug", "Garagenfahrzeug"},
    {"1. Hand", "1. Hand"},
    {"Automatik", "Automatik"},
    {"Leder", "Leder"},
    {"Schiebedach", "Schiebedach"},
    {"Alufelgen", "Alufelgen"},
    {"Standheizung", "Standheizung"},
    {"Einparkhilfe", "Einparkhilfe"},
    {"Sportpaket", "Sportpaket"},
    {"Winterräder", "Winterräder"},
    {"Nichtraucher", "Nichtraucher"},
    {"Unfallfrei", "Unfallfrei"},
    {"Grüne Plakette", "Grüne Plakette"},
    {"Sch&#246;ner Zustand", "Schöner Zustand"},
    {"Tempomat", "Tempomat"},
    {"el. Fensterheber", "el. Fensterheber"},
    {"Zahnriemen neu", "Zahnriemen neu"},
    {"Motor überholt", "Motor überholt"},
    {"Außenspiegel elektr.", "Außenspiegel elektr."},
    {"Radio/CD", "Radio/CD"},
    {"Isofix", "Isofix"},
}};

// Separators between later extras; the first extra always follows a single blank.
constexpr std::array<std::string_view, 4> kSeparators{" ", ", ", " * ", " - "};

// Autoscout24 quotes its script arguments with single quotes: titles that hold one show whether they are read back.
constexpr std::array<std::string_view, 4> kQuotedPhrases{"Edition O'Neill", "Rock'n'Roll", "Sondermodell 'Sport'",
                                                         "Fahrer's Liebling"};

struct Place
{
    std::string_view postalCode;
    std::string_view city;
};

constexpr std::array<Place, 20> kPlaces{{
    {"10115", "Berlin"},    {"20095", "Hamburg"},   {"80331", "München"},    {"50667", "Köln"},
    {"60311", "Frankfurt"}, {"70173", "Stuttgart"}, {"40213", "Düsseldorf"}, {"01067", "Dresden"},
    {"04109", "Leipzig"},   {"30159", "Hannover"},  {"90402", "Nürnberg"},   {"28195", "Bremen"},
    {"44135", "Dortmund"},  {"45127", "Essen"},     {"68159", "Mannheim"},   {"76133", "Karlsruhe"},
    {"24103", "Kiel"},      {"18055", "Rostock"},   {"99084", "Erfurt"},     {"66111", "Saarbrücken"},
}};

constexpr std::array<std::string_view, 8> kDealers{
    "Autohaus Müller GmbH", "Auto Schäfer",     "Gebrauchtwagen Zentrum Nord", "KFZ Weber &amp; Söhne",
    "Autohandel Öztürk",    "Autopark am Ring", "Fahrzeughandel Krüger",       "Autohaus Sonnenschein"};

struct Paint
{
    std::string_view name;
    std::uint32_t rgb;
};

constexpr std::array<Paint, 8> kPaints{{{"Schwarz", 0x1c1c1e},
                                        {"Silber", 0xb8bcc2},
                                        {"Blau", 0x1f4e9a},
                                        {"Rot", 0xb3202a},
                                        {"Weiß", 0xf2f2f0},
                                        {"Grau", 0x6b6e73},
                                        {"Grün", 0x2e6b3a},
                                        {"Gelb", 0xe8c22a}}};

constexpr std::array<std::string_view, 7> kBodies{
    "Limousine", "Kombi", "Kleinwagen", "Cabrio", "Van/Kleinbus", "Sportwagen/Coupé", "SUV/Geländewagen"};
constexpr std::array<std::string_view, 3> kFuels{"Benzin", "Diesel", "Autogas (LPG)"};

constexpr std::array<std::string_view, 12> kMobilePrefixes{"151", "160", "170", "171", "172", "173",
                                                           "174", "175", "176", "177", "178", "179"};
constexpr std::array<std::string_view, 10> kAreaCodes{"30", "40", "89", "221", "69", "711", "341", "511", "911", "421"};
constexpr std::array<std::string_view, 5> kAustrianPrefixes{"664", "676", "699", "1", "316"};

// One draw of below(N) picks the index into the array.
template <typename T, std::size_t N> const T& pick(Random& random, const std::array<T, N>& items)
{
    return items[random.below(N)];
}

// The first digit is drawn without zero, so no number starts with one.
std::string digits(Random& random, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text.push_back(static_cast<char>('0' + (i == 0 ? random.between(1, 9) : random.between(0, 9))));
    return text;
}

std::string phoneNumber(Random& random)
{
    // One draw per statement: the order of the draws is part of what a seed means.
    const bool austrian = random.chance(20);
    std::string_view prefix;
    if (austrian)
        prefix = pick(random, kAustrianPrefixes);
    else
        prefix = random.chance(65) ? pick(random, kMobilePrefixes) : pick(random, kAreaCodes);
    // Austrian numbers draw their length from a narrower range than German ones.
    const int length = austrian ? random.between(6, 7) : random.between(6, 8);
    const std::string number = digits(random, length);
    // Example: "+49 (0)171 1234567". The single blank between the prefix and the subscriber digits
    // is what AutobildPages::phones looks for.
    return (austrian ? "+43 (0)" : "+49 (0)") + std::string(prefix) + " " + number;
}

std::string twoDigits(int value)
{
    // Two digits for a value from 0 to 99; for example, 5 gives "05".
    return std::string{static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
}

std::size_t inventPictureBytes(Random& random)
{
    // The exact values 9999 and 10000 lie between the two drawn ranges, 4000 to 9900 and 10100 to
    // 28000.
    const int kind = random.between(0, 99);
    if (kind < 5)
        return 9999;
    if (kind < 10)
        return 10000;
    if (kind < 65)
        return static_cast<std::size_t>(random.between(4000, 9900));
    return static_cast<std::size_t>(random.between(10100, 28000));
}

} // namespace

// Mobile uses the seed as given. Every other marketplace XORs it with a multiple of a constant
// picked by its index, so the same seed gives each marketplace different cars. Each marketplace
// also starts its numbers from its own entry in kFirstIds.
Catalogue::Catalogue(std::uint64_t seed, Marketplace marketplace)
    : m_marketplace(marketplace),
      m_seed(marketplace == Marketplace::Mobile ? seed
                                                : seed ^ (0x6A09E667F3BCC908ULL * (marketplaceIndex(marketplace) + 1))),
      m_firstId(kFirstIds[marketplaceIndex(marketplace)])
{}

Listing Catalogue::invent(std::uint64_t sequence) const
{
    // One stream per sequence number, so no listing depends on the draws made for any other.
    Random random(m_seed, sequence);
    Listing listing;
    listing.sequence = sequence;
    // The number is the first number plus the sequence, and find inverts this.
    listing.id = m_firstId + sequence;

    const Make& make = pick(random, kMakes);
    std::size_t modelCount = 0;
    // Counts the models before the first empty slot, so that below(modelCount) picks only among
    // real models.
    while (modelCount < make.models.size() && !make.models[modelCount].empty())
        ++modelCount;
    const std::string_view model = make.models[random.below(modelCount)];
    listing.make = std::string(make.name);
    listing.titleHtml = std::string(make.name) + " " + std::string(model);
    listing.title = listing.titleHtml;
    // Now and then a title longer than any sensible column, to show how it is cut.
    const int extraCount = random.chance(8) ? random.between(7, 9) : random.between(0, 3);
    std::vector<std::size_t> used;
    for (int i = 0; i < extraCount; ++i) {
        const std::size_t extra = random.below(kExtras.size());
        // A repeated phrase is skipped without a new draw, so a title may get fewer extras than
        // extraCount.
        if (std::find(used.begin(), used.end(), extra) != used.end())
            continue;
        used.push_back(extra);
        // The first step can never be a repeat, because used is still empty, so the first extra
        // always follows a blank.
        const std::string_view separator = i == 0 ? std::string_view(" ") : pick(random, kSeparators);
        listing.titleHtml.append(separator).append(kExtras[extra].html);
        listing.title.append(separator).append(kExtras[extra].plain);
    }
    listing.indentedTitle = random.chance(15);

    const Paint& paint = pick(random, kPaints);
    listing.colour = paint.rgb;
    const std::string_view body = pick(random, kBodies);
    const std::string_view fuel = pick(random, kFuels);
    const int kilowatts = random.between(40, 190);
    const bool automatic = random.chance(25);
    // Example: 100 kW gives (13600 + 50) / 100 = 136 PS, the kW value times 1.36 rounded to the
    // nearest whole number.
    listing.detailsHtml = std::string(body) + ", " + std::string(fuel) + ", " + std::to_string(kilowatts) +
                          "&nbsp;kW (" + std::to_string((kilowatts * 136 + 50) / 100) + "&nbsp;PS), " +
                          (automatic ? "Automatik" : "Schaltgetriebe") + ", " + std::string(paint.name);

    // Some listings get no price. The others get either round thousands from 40000 up or whole
    // hundreds, sometimes less 50; for example, 123 hundreds gives 12300 or 12250.
    if (!random.chance(8)) {
        if (random.chance(5)) {
            listing.price = random.between(40, 120) * 1000;
        } else {
            const int hundreds = random.between(5, 450);
            listing.price = hundreds * 100 - 50 * random.between(0, 1);
        }
    }
    // Some listings have no mileage, and besides the usual range a few small values from 5 to 900
    // are drawn.
    if (!random.chance(5))
        listing.mileage = random.chance(3) ? random.between(5, 900) : random.between(5000, 280000);
    const int month = random.between(1, 12);
    const int year = random.between(1995, 2011);
    // Example: month 5 and year 2004 give "05/2004", with the slash that the Autobild pages split
    // at.
    listing.firstRegistration = twoDigits(month) + "/" + std::to_string(year);

    const Place& place = pick(random, kPlaces);
    listing.postalCode = std::string(place.postalCode);
    listing.cityHtml = std::string(place.city);
    listing.dealer = random.chance(70);
    listing.sellerHtml = listing.dealer ? std::string(pick(random, kDealers)) : std::string("Privatanbieter");

    // One or two numbers, each drawn by phoneNumber from this listing's stream.
    const int phoneCount = random.chance(45) ? 2 : 1;
    for (int i = 0; i < phoneCount; ++i)
        listing.phones.push_back(phoneNumber(random));

    // Without this branch the listing keeps its default picture fields. With it, the picture gets
    // one of the two file-name cases and a size from inventPictureBytes.
    if (!random.chance(10)) {
        listing.picture = random.chance(40) ? Listing::Picture::UpperCaseJpg : Listing::Picture::LowerCaseJpg;
        listing.pictureBytes = inventPictureBytes(random);
    }
    // adapt runs last and draws from its own stream, so every draw above is the same on every
    // marketplace.
    adapt(listing);
    return listing;
}

void Catalogue::adapt(Listing& listing) const
{
    // Draws of a stream of their own, so that the listings of every marketplace share the meaning of the seed.
    Random random(m_seed ^ 0x3C6EF372FE94F82BULL, listing.sequence);
    switch (m_marketplace) {
    case Marketplace::Mobile:
    case Marketplace::Pkw:
        break;
    // Example: a missing price with a draw of 123 becomes 12290.
    case Marketplace::Autoscout24:
        // Its script always names a price and a mileage.
        if (!listing.price)
            listing.price = random.between(5, 450) * 100 - 10;
        if (!listing.mileage)
            listing.mileage = random.between(5000, 280000);
        // Now and then a phrase with a single quote joins both titles, to test the quoting of the
        // script strings.
        if (random.chance(12)) {
            const std::string_view phrase = pick(random, kQuotedPhrases);
            listing.titleHtml.append(" ").append(phrase);
            listing.title.append(" ").append(phrase);
        }
        // After this, only Mobile and Pkw listings can keep an indented title.
        listing.indentedTitle = false;
        break;
    // Example: "Golf 1.6, Klima" becomes "Golf 1.6 - Klima". The search goes on from the blank
    // just written, which is no comma.
    case Marketplace::Autobild:
        // Its title attribute is the title, a comma and the vehicle details: the title itself holds no comma.
        for (std::string* title : {&listing.titleHtml, &listing.title})
            for (std::size_t at = title->find(','); at != std::string::npos; at = title->find(',', at))
                title->replace(at, 1, " -");
        listing.indentedTitle = false;
        break;
    }
}

Catalogue::Key Catalogue::keyOf(const Listing& listing)
{
    // An absent price or mileage counts as -1, so it never equals a real value of zero.
    return {listing.title, listing.price.value_or(-1), listing.mileage.value_or(-1), listing.firstRegistration};
}

std::vector<Listing> Catalogue::add(std::size_t count)
{
    return add(count, Overrides{});
}

std::vector<Listing> Catalogue::add(std::size_t count, const Overrides& overrides)
{
    // The exclusive lock covers the whole batch, so readers under the shared lock wait until every
    // listing of it is in place.
    std::unique_lock lock(m_mutex);
    std::vector<Listing> added;
    // A copies value below 1 still adds one listing, and one above maximumCopies adds
    // maximumCopies.
    const int copies = std::clamp(overrides.copies, 1, maximumCopies);
    for (std::size_t i = 0; i < count; ++i) {
        // The list size is the sequence, so the first copy's number already matches its position.
        Listing listing = invent(m_listings.size());
        // An override title replaces both texts. Each make that the title starts with, ignoring
        // case and followed by a blank or the end, then sets make, and the last match in kMakes
        // wins.
        if (overrides.titleHtml) {
            listing.titleHtml = *overrides.titleHtml;
            listing.title = *overrides.titleHtml;
            listing.indentedTitle = false;
            // A title that begins with a known make is that make's car, as a seller would have chosen it.
            for (const Make& make : kMakes)
                if (Filter{std::string(make.name), std::nullopt}.matches(listing))
                    listing.make = std::string(make.name);
        }
        // withoutPrice takes precedence over a given price, and withoutMileage does the same
        // below.
        if (overrides.withoutPrice)
            listing.price.reset();
        else if (overrides.price)
            listing.price = overrides.price;
        if (overrides.withoutMileage)
            listing.mileage.reset();
        else if (overrides.mileage)
            listing.mileage = overrides.mileage;
        // A size given without a picture kind gives a listing without a picture a lower-case one,
        // so that the size has a picture to belong to.
        if (overrides.picture)
            listing.picture = *overrides.picture;
        else if (overrides.pictureBytes && listing.picture == Listing::Picture::None)
            listing.picture = Listing::Picture::LowerCaseJpg;
        // A listing without a picture always ends with zero bytes, and one with a picture but no
        // size gets 8000.
        if (listing.picture == Listing::Picture::None)
            listing.pictureBytes = 0;
        else if (overrides.pictureBytes)
            listing.pictureBytes = *overrides.pictureBytes;
        else if (listing.pictureBytes == 0)
            listing.pictureBytes = 8000;
        if (!overrides.phones.empty())
            listing.phones = overrides.phones;
        // phoneCount trims or pads the list. Given numbers stay in front, and padding is drawn
        // from yet another stream of this sequence.
        if (overrides.phoneCount) {
            listing.phones.resize(static_cast<std::size_t>(*overrides.phoneCount));
            Random random(m_seed ^ 0x5A5A5A5AULL, listing.sequence);
            for (std::string& phone : listing.phones)
                if (phone.empty())
                    phone = phoneNumber(random);
        }
        // A watcher tells cars apart by title, price, mileage and registration: two different made-up cars must
        // differ there, or the second would pass for the first. Values a test fixed are left as they are.
        const bool mileageFixed = overrides.withoutMileage || overrides.mileage.has_value();
        // Example: if a key with mileage 50000 exists, the new car gets 50001, or 50002 if that is
        // taken as well. A car without a mileage becomes 1. A fixed mileage is kept even when the
        // key repeats.
        while (!mileageFixed && m_keys.contains(keyOf(listing)))
            listing.mileage = listing.mileage.value_or(0) + 1;
        // The key goes in once per batch item, so all copies of an item share it.
        m_keys.insert(keyOf(listing));

        // Copies after the first take the next positions and are renumbered, so a number minus
        // m_firstId is still the index.
        for (int copy = 0; copy < copies; ++copy) {
            if (copy > 0) {
                listing.sequence = m_listings.size();
                listing.id = m_firstId + listing.sequence;
            }
            m_listings.push_back(listing);
            added.push_back(listing);
        }
    }
    // Reversed so that the newest listing comes first, as in Order::NewestFirst.
    std::reverse(added.begin(), added.end());
    return added;
}

std::size_t Catalogue::size() const
{
    std::shared_lock lock(m_mutex);
    return m_listings.size();
}

bool Catalogue::Filter::matches(const Listing& listing) const
{
    // With a maximum price, a listing without a price never matches.
    if (maximumPrice && (!listing.price || *listing.price > *maximumPrice))
        return false;
    if (make.empty())
        return true;
    const std::string& title = listing.title;
    // Example: make "VW" matches "vw Golf" and "VW" but not "VWX Golf". The bytes are compared one
    // by one, ignoring case.
    if (title.size() < make.size() || (title.size() > make.size() && title[make.size()] != ' '))
        return false;
    return std::equal(make.begin(), make.end(), title.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

Catalogue::Page Catalogue::page(Order order, int pageNumber, int pageSize, const Filter& filter) const
{
    std::shared_lock lock(m_mutex);
    // Without a filter the listings are used in place: the scanners' benchmarks page through large catalogues.
    const bool all = filter.empty();
    std::vector<const Listing*> chosen;
    if (!all)
        for (const Listing& listing : m_listings)
            if (filter.matches(listing))
                chosen.push_back(&listing);
    // Oldest first, like m_listings.
    const auto at = [&](std::size_t i) -> const Listing& { return all ? m_listings[i] : *chosen[i]; };

    Page page;
    // A page size below 1 counts as 1.
    const std::size_t size = static_cast<std::size_t>(std::max(pageSize, 1));
    page.total = all ? m_listings.size() : chosen.size();
    page.pageNumber = std::max(pageNumber, 1);
    page.forwardPageNumber = page.pageNumber + 1;
    // Example: 45 listings at 20 a page give 3 pages, and an empty list still counts as one page.
    page.pageCount = static_cast<int>(std::max<std::size_t>((page.total + size - 1) / size, 1));
    const std::size_t begin = static_cast<std::size_t>(page.pageNumber - 1) * size;
    // A page past the end keeps the totals but has no listings, and hasNext keeps its initial
    // value.
    if (begin >= page.total)
        return page;
    const std::size_t end = std::min(begin + size, page.total);
    page.hasNext = end < page.total;

    switch (order) {
    // Example: 45 listings, page 3 of size 20: begin is 40 and end is 45, so positions 4 down to
    // 0, the five oldest, are taken.
    case Order::NewestFirst:
        for (std::size_t i = begin; i < end; ++i)
            page.listings.push_back(at(page.total - 1 - i));
        break;
    case Order::OldestFirst:
        for (std::size_t i = begin; i < end; ++i)
            page.listings.push_back(at(i));
        break;
    case Order::CheapestFirst:
    case Order::DearestFirst: {
        // Listings without a price come last either way; equal prices newest first.
        const bool dearest = order == Order::DearestFirst;
        std::vector<const Listing*> sorted;
        sorted.reserve(page.total);
        for (std::size_t i = 0; i < page.total; ++i)
            sorted.push_back(&at(i));
        // Only the first end entries are put in order, which is enough for the requested page.
        std::partial_sort(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(end), sorted.end(),
                          [dearest](const Listing* a, const Listing* b) {
                              if (a->price.has_value() != b->price.has_value())
                                  return a->price.has_value();
                              if (a->price != b->price)
                                  return dearest ? *a->price > *b->price : *a->price < *b->price;
                              // Among equal prices, the higher sequence, which is the newer
                              // listing, comes first.
                              return a->sequence > b->sequence;
                          });
        for (std::size_t i = begin; i < end; ++i)
            page.listings.push_back(*sorted[i]);
        break;
    }
    }
    return page;
}

std::optional<Listing> Catalogue::find(std::uint64_t id) const
{
    std::shared_lock lock(m_mutex);
    // The first test keeps the subtraction from wrapping below zero.
    if (id < m_firstId || id - m_firstId >= m_listings.size())
        return std::nullopt;
    // The listing is returned by value, so it stays valid after the lock is released.
    return m_listings[id - m_firstId];
}

std::vector<Listing> Catalogue::newestFirst() const
{
    std::shared_lock lock(m_mutex);
    // A copy of the whole list in reverse order, newest first.
    return {m_listings.rbegin(), m_listings.rend()};
}

std::vector<std::string> Catalogue::makes()
{
    std::vector<std::string> names;
    for (const Make& make : kMakes)
        names.emplace_back(make.name);
    // Names sorted by byte value, so "Alfa Romeo" comes before "Audi".
    std::sort(names.begin(), names.end());
    return names;
}
