#include "scanners/KnownListings.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

using KnownListingsTest = FreshDatabaseTest;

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
