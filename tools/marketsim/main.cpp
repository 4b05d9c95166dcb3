// pemvaro-marketsim: a made-up used-car marketplace on 127.0.0.1 for the tests, the demo and the benchmarks, so
// that none of them depends on the real sites (which are out of reach here and change their pages anyway).

#include "MarketServer.h"
#include "PagePadding.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Printed in full by --help and after every message from fail, so this is the one place the
// options and control addresses are listed.
constexpr std::string_view kUsage =
    "usage: pemvaro-marketsim --port N [--seed S] [--listings K] [--rate PER_MINUTE] [--page-size P]\n"
    "                         [--host-name NAME] [--image-host-name NAME] [--padding BYTES]\n"
    "Plays four marketplaces on one port, told apart by path: Mobile (/fahrzeuge/...), Autoscout24 (/List.aspx,\n"
    "/Details.aspx), Autobild (/autobild/...) and Pkw (/fahrzeugsuche, /fahrzeug/...); pictures under /pictures/.\n"
    "  --port N                port on 127.0.0.1; 0 picks a free one (default 0)\n"
    "  --seed S                the listings are made up from this number (default 1)\n"
    "  --listings K            listings each marketplace offers at start, 0 to 200000 (default 50)\n"
    "  --rate PER_MINUTE       new listings per minute on top, for each marketplace, up to 60000 (default 0)\n"
    "  --page-size P           listings per result page, 1 to 1000 (default 20; Autoscout24: results=N)\n"
    "  --host-name NAME        host[:port] named in absolute links (default 127.0.0.1:PORT)\n"
    "  --image-host-name NAME  host[:port] of the Autobild and Pkw picture addresses; must differ from the\n"
    "                          link host (default localhost:PORT)\n"
    "  --padding BYTES         extra bytes of script and white space right after <body> in every result page,\n"
    "                          as real pages carry; 0 to 4000000 (default 0)\n"
    "Prints \"listening on 127.0.0.1:PORT\" when ready. Control addresses (GET, or POST with a Content-Length);\n"
    "market=mobile|autoscout24|autobild|pkw picks the marketplace (default mobile):\n"
    "  /control/add?count=N[&market=M][&copies=C][&title=T][&price=EUR|none][&mileage=KM|none]\n"
    "              [&picture=jpg|JPG|none][&picture-size=BYTES][&phones=0|1|2]   adds listings, answers them\n"
    "                         one per line\n"
    "  /control/listings[?market=M]  every listing, newest first: id, title, price, mileage, registration,\n"
    "                         postal code, picture address, picture bytes, phone 1, phone 2 (tab-separated)\n"
    "  /control/log[?times=1] one line per request: [milliseconds since start,] method and target;\n"
    "                         /control/reset-log empties it\n"
    "  /control/fault?mode=500|stall|reset|empty|none[&count=N][&path=PREFIX]\n";

// Parses the whole text as one T within [lowest, highest]. Trailing characters ("12x"), a sign on
// an unsigned type and out-of-range values give nullopt. The bound test is negated as a whole, so
// a double parsed from "nan", which compares false with everything, is rejected too. "1e3" passes
// as 1000.
template <typename T> std::optional<T> number(std::string_view text, T lowest, T highest)
{
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !(value >= lowest && value <= highest))
        return std::nullopt;
    return value;
}

// Accepts 1 to 255 letters, digits and the characters of a host name, a :port and a bracketed IPv6
// literal. A slash, blank, quote or any other character is refused, since the name ends up in
// absolute links.
bool usableHostName(std::string_view name)
{
    if (name.empty() || name.size() > 255)
        return false;
    for (const char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                             c == '-' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

// Returns 2, the exit status main passes on for any bad command line, after the message and the
// usage.
int fail(const std::string& message)
{
    std::cerr << "pemvaro-marketsim: " << message << "\n" << kUsage;
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int port = 0;
    MarketServer::Options options;

    // Every option except --help takes the next argument as its value, so options come in pairs
    // and i skips over the value.
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::cout << kUsage;
            return 0;
        }
        // This catches an option at the very end without a value, and also an unknown word at the
        // end. An unknown option earlier is caught in the last branch, after its supposed value
        // has been consumed.
        if (i + 1 >= argc)
            return fail("unknown option or missing value: " + std::string(option));
        const std::string_view value = argv[++i];
        if (option == "--port") {
            const auto parsed = number<int>(value, 0, 65535);
            if (!parsed)
                return fail("--port needs a number from 0 to 65535");
            port = *parsed;
        } else if (option == "--seed") {
            // Covers the whole range of uint64_t, so only the parse itself can fail.
            const auto parsed = number<std::uint64_t>(value, 0, UINT64_MAX);
            if (!parsed)
                return fail("--seed needs a whole number");
            options.seed = *parsed;
        } else if (option == "--listings") {
            const auto parsed = number<std::size_t>(value, 0, 200000);
            if (!parsed)
                return fail("--listings needs a number from 0 to 200000");
            options.listings = *parsed;
        } else if (option == "--rate") {
            const auto parsed = number<double>(value, 0.0, 60000.0);
            if (!parsed)
                return fail("--rate needs a number of listings per minute from 0 to 60000");
            options.ratePerMinute = *parsed;
        } else if (option == "--page-size") {
            const auto parsed = number<int>(value, 1, 1000);
            if (!parsed)
                return fail("--page-size needs a number from 1 to 1000");
            options.pageSize = *parsed;
        } else if (option == "--padding") {
            const auto parsed = number<std::size_t>(value, 0, PagePadding::largestBytes);
            if (!parsed)
                return fail("--padding needs a number of bytes from 0 to 4000000");
            options.paddingBytes = *parsed;
        } else if (option == "--host-name") {
            if (!usableHostName(value))
                return fail("--host-name needs a host name, optionally with :port");
            options.hostName = std::string(value);
        } else if (option == "--image-host-name") {
            if (!usableHostName(value))
                return fail("--image-host-name needs a host name, optionally with :port");
            options.imageHostName = std::string(value);
        } else {
            return fail("unknown option: " + std::string(option));
        }
    }

    // A client that hangs up mid-answer must not end the simulator.
    std::signal(SIGPIPE, SIG_IGN);

    if (!options.hostName.empty() && options.hostName == options.imageHostName)
        return fail("--image-host-name must differ from --host-name");
    MarketServer server(options);
    // bind gives the port it listens on, or a negative number on failure. With --port 0 that is
    // the free port it picked.
    const int bound = server.bind(port);
    if (bound < 0) {
        std::cerr << "pemvaro-marketsim: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    // std::endl flushes, so a process reading this output sees the ready line, with the real port,
    // right away.
    std::cout << "listening on 127.0.0.1:" << bound << std::endl;
    // false from serve ends with a message and status 1, true with status 0.
    if (!server.serve()) {
        std::cerr << "pemvaro-marketsim: the server stopped unexpectedly\n";
        return 1;
    }
    return 0;
}
