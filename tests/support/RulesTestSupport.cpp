/*
 * Lets googletest print a ScannedListing readably when an assertion fails, since googletest calls
 * a function of this name and signature. The fields are separated by bars, a missing price or
 * mileage shows as "none", and the extra fields are joined with "; ".
 */
#include "support/RulesTestSupport.h"

#include <string>

void PrintTo(const ScannedListing& listing, std::ostream* out)
{
    const auto number = [](std::optional<qint32> value) { return value ? std::to_string(*value) : "none"; };
    *out << "{" << listing.title.toStdString() << " | " << listing.manufacturer.toStdString() << " | "
         << listing.detailUrl.toStdString() << " | " << number(listing.price) << " | " << number(listing.mileage)
         << " | " << listing.firstRegistration.toStdString() << " | " << listing.postalCode.toStdString() << " | "
         << listing.pictureUrl.toStdString() << " | fields: " << listing.fields.join("; ").toStdString() << "}";
}
