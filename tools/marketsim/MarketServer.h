#pragma once

#include "Catalogue.h"
#include "FaultTable.h"
#include "MarketPages.h"
#include "Marketplace.h"
#include "PagePadding.h"
#include "Pictures.h"
#include "RequestLog.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

// The simulated marketplaces on 127.0.0.1, all four on one port and told apart by path: result pages, detail
// pages, search forms and pictures, and the control addresses under /control/ through which tests add listings, read
// the request log and switch faults on.
class MarketServer
{
public:
    struct Options
    {
        std::uint64_t seed = 1;
        // Listings each marketplace offers at the start.
        std::size_t listings = 50;
        // Host (and port) that absolute links name; empty: "127.0.0.1:" and the bound port.
        std::string hostName;
        // Host (and port) of the Autobild and Pkw picture addresses; empty: "localhost:" and the bound port.
        std::string imageHostName;
        // New listings per minute on top of the initial ones, for each marketplace; 0: none.
        double ratePerMinute = 0;
        int pageSize = 20;
        // Extra bytes of script and white space in every result page, as real pages carry; 0: none.
        std::size_t paddingBytes = 0;
    };

    explicit MarketServer(Options options);
    ~MarketServer();
    MarketServer(const MarketServer&) = delete;
    MarketServer& operator=(const MarketServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port chosen by the system). Returns the port, or -1 when it cannot.
    int bind(int port);
    // Answers requests until stop(); false when it could not serve at all.
    bool serve();
    void stop();

private:
    struct Market
    {
        std::unique_ptr<Catalogue> catalogue;
        std::unique_ptr<MarketPages> pages;
    };

    void handle(const httplib::Request& request, httplib::Response& response);
    // Set-Cookie with the session the request carried, or a new one.
    void setSessionCookie(const httplib::Request& request, httplib::Response& response);
    void handlePicture(const httplib::Request& request, httplib::Response& response, FaultTable::Mode fault);
    void handleControl(const httplib::Request& request, httplib::Response& response);
    void addListings(const httplib::Request& request, httplib::Response& response, Market& market);
    void setFault(const httplib::Request& request, httplib::Response& response);
    static std::string describe(const Listing& listing, const MarketPages& pages);
    void addAtRate(std::stop_token stop);

    Options m_options;
    RequestLog m_log;
    std::array<Market, allMarketplaces.size()> m_markets;
    Pictures m_pictures;
    FaultTable m_faults;
    PagePadding m_padding;
    std::unique_ptr<httplib::Server> m_server;
    std::jthread m_rateThread;
    std::atomic<std::uint64_t> m_sessions = 0;
};
