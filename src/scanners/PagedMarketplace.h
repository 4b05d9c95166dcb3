#pragma once

#include "scanners/MarketplaceRules.h"
#include "scanners/Pattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

class Searcher;

// What the Autobild and Pkw rules share. Both cut a listing into the same seven entries (which are also the lines of
// the notification e-mail), number their result pages and follow a paging link only to a page beyond any the walk
// has reached, and judge a captured search by the vehicle count its result page shows.
namespace PagedMarketplace {

// Both read their pages as Mobile does; only the name differs.
MarketplaceSettings settings(const QString& name);

// "http://" + imageHost + ".*?jpg". The host stands as written, so each of its dots matches any character; any other
// character that means something to the matcher is taken literally, so that an odd host name in pemvaro.ini cannot
// break the pattern or widen it further.
QByteArray picturePattern(const QString& imageHost);

inline QByteArrayView withoutFirst(QByteArrayView text, qsizetype count)
{
    return text.sliced(qMin(count, text.size()));
}

inline QByteArrayView withoutLast(QByteArrayView text, qsizetype count)
{
    return text.chopped(qMin(count, text.size()));
}

QByteArray withoutBlanks(QByteArrayView text);

// A page without a single listing is most likely a page the server did not finish: it says so and asks for the page
// again.
MarketplaceRules::PageOutcome noListings(ExtractionSink& sink);

// Makes a listing of the seven entries (title, detail link, price, mileage, registration, postal code, picture) and
// hands it to the sink; returns what the sink returned. A price or mileage shown but not readable as a number skips
// the listing with a message (and returns true, the rest of the page still counts).
bool handOver(QList<QByteArray>&& entries, ExtractionSink& sink);

// Whether the first run of digits in `numbered` names a page beyond the highest the walk has followed; if so, the walk
// now has followed it. A number too large to be a page number names none.
bool followsFurther(QByteArrayView numbered, WalkState& walk);

// The first match of `pattern` in subject, looked for only around the matches of `anchor`, a rarer text that every
// match holds: a match begins at most `before` bytes ahead of its anchor's start and ends at most `after` bytes past
// it. A pattern that may begin at any digit stops at every digit of the page; its anchor is found many times faster.
// The pattern's matches must come in the order of their anchors and must not look beyond their own text.
QByteArrayView matchByAnchor(Searcher& search, const Pattern& anchor, const Pattern& pattern, QByteArrayView subject,
                             qsizetype before, qsizetype after);

// Both write the mileage alike. Every match ends in "km" after a digit and a blank, which is found fast: the mileage
// is looked for around those.
inline constexpr const char* kMileage = R"([0-9]{0,4}\.?[0-9]{1,3} km)";
inline constexpr const char* kMileageAnchor = R"((?<=[0-9] )km)";

inline QByteArrayView matchMileage(Searcher& search, const Pattern& anchor, const Pattern& mileage,
                                   QByteArrayView subject)
{
    return matchByAnchor(search, anchor, mileage, subject, 9, 2);
}

// The search check of both: the result page's vehicle count, read from the first match of `count` without its last
// `suffixLength` bytes, must be between 1 and 1000. Throws ProbeError when the count shows no digits.
MarketplaceRules::ProbeResult probeVehicleCount(const QByteArray& url, PageSource& source, const Pattern& count,
                                                qsizetype suffixLength);

} // namespace PagedMarketplace
