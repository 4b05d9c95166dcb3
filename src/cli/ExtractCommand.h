#pragma once

#include <QStringList>

// pemvaro-tool extract MARKETPLACE FILE [--watch] [--config FILE]: reads a saved result page as a scanner of that
// marketplace would (page preparation, then the listings, then the next-page link) and prints, UTF-8, one line per
// item: "listing" with title, manufacturer, price, mileage, first registration, postal code, detail and picture
// address; "message" with each line the rules put into the scanner panel; last "next" with the next page's address.
// Fields are separated by tabs. Host names come from pemvaro.ini, or from the --config file.
class ExtractCommand
{
public:
    // arguments: MARKETPLACE and FILE, with the options before, between or after them. Returns the exit status: 0,
    // 1 when the page or the configuration cannot be read or the output cannot be written, 2 for bad arguments or
    // an unknown marketplace; the reason on standard error.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "extract MARKETPLACE FILE [--watch] [--config FILE]";
};
