#include "scanners/KnownListings.h"
#include "scanners/SharedStoredListings.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using KnownListingsTest = FreshDatabaseTest;

namespace {

void store(QSqlDatabase& db, const QByteArray& title)
{
    ListingRecord record;
    record.marketplace = "Mobile";
    record.title = title;
    record.mileage = 1000;
    record.firstRegistration = "01/2020";
    record.price = 5000;
    record.found = QDateTime::currentDateTime();
    insertListing(db, record);
}

bool knows(const KnownListings& known, const QByteArray& title)
{
    return known.contains("Mobile", title, 1000, "01/2020", 5000);
}

} // namespace

TEST_F(KnownListingsTest, AListingIsKnownByItsFiveColumnsAsStored)
{
    QSqlDatabase db = DatabaseConnection::open(u"known"_s, m_path);
    const QByteArray longTitle = QByteArray("Gr\xFCner VW Golf ") + QByteArray(100, 'x'); // stored cut to 75
    ListingRecord stored;
    stored.marketplace = "Mobile";
    stored.title = longTitle;
    stored.mileage = 125000;
    stored.firstRegistration = "03/2005";
    stored.price = 12500;
    stored.found = QDateTime::currentDateTime();
    insertListing(db, stored);
    ListingRecord noPrice = stored;
    noPrice.title = "Ohne Preis";
    noPrice.price.reset();
    insertListing(db, noPrice);

    KnownListings known;
    known.load(db);
    EXPECT_EQ(known.size(), 2u);
    const struct
    {
        const char* what;
        QByteArray marketplace;
        QByteArray title;
        std::optional<qint32> mileage;
        QByteArray registration;
        std::optional<qint32> price;
        bool expected;
    } cases[] = {
        {"the stored listing, its long title as found on the page", "Mobile", longTitle, 125000, "03/2005", 12500,
         true},
        {"another marketplace", "Pkw", longTitle, 125000, "03/2005", 12500, false},
        {"a new price", "Mobile", longTitle, 125000, "03/2005", 12400, false},
        {"another mileage", "Mobile", longTitle, 125001, "03/2005", 12500, false},
        {"another registration", "Mobile", longTitle, 125000, "04/2005", 12500, false},
        {"title case differs", "Mobile", longTitle.toUpper(), 125000, "03/2005", 12500, false},
        {"no price is not price 0", "Mobile", "Ohne Preis", 125000, "03/2005", 0, false},
        {"no price matches no price", "Mobile", "Ohne Preis", 125000, "03/2005", std::nullopt, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(known.contains(c.marketplace, c.title, c.mileage, c.registration, c.price), c.expected) << c.what;

    known.insert("Pkw", "Neu", 1, "01/2020", 2);
    EXPECT_TRUE(known.contains("Pkw", "Neu", 1, "01/2020", 2));
    DatabaseConnection::close(db);
}

// Scanners of one search share one reading of the table, made when the first of them needs it, and still each knows
// exactly what was stored before it started, plus its own: as if each had read the table itself at its start.
TEST_F(KnownListingsTest, ScannersSharingTheSearchsReadingKnowWhatWasStoredBeforeEachStarted)
{
    QSqlDatabase db = DatabaseConnection::open(u"known"_s, m_path);
    store(db, "before the search");
    SharedStoredListings search;

    KnownListings first;
    first.start(db, search); // the search's listings are those stored now
    store(db, "after the first scanner started");
    KnownListings second;
    second.start(db, search);
    store(db, "after both started");
    // The search's listings are read only now, when the first scanner needs them.
    first.finishLoading(db);
    second.finishLoading(db);
    first.insert("Mobile", "the first scanner's own", 1000, "01/2020", 5000);

    const struct
    {
        QByteArray title;
        bool knownToFirst;
        bool knownToSecond;
    } cases[] = {
        {"before the search", true, true},
        {"after the first scanner started", false, true},
        {"after both started", false, false},
        {"the first scanner's own", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(knows(first, c.title), c.knownToFirst) << c.title.constData();
        EXPECT_EQ(knows(second, c.title), c.knownToSecond) << c.title.constData();
    }
    // One reading for the search: the second scanner got the first one's, not a newer one.
    EXPECT_EQ(search.get(db).get(), search.get(db).get());
    DatabaseConnection::close(db);
}
