#pragma once

#include "Catalogue.h"
#include "FaultTable.h"
#include "Pictures.h"
#include "RequestLog.h"

#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace httplib {
class Server;
struct Request;
struct Response;
} // namespace httplib

class MobilePages;

// The simulated marketplace on 127.0.0.1: Mobile result pages, detail pages and pictures, and the control
// addresses under /control/ through which tests add listings, read the request log and switch faults on.
class MarketServer
{
public:
    struct Options
    {
        // Host (and port) that absolute links name; empty: "127.0.0.1:" and the bound port.
        std::string hostName;
        // New listings per minute on top of the initial ones; 0: none.
        double ratePerMinute = 0;
        int pageSize = 20;
    };

    MarketServer(Catalogue& catalogue, Options options);
    ~MarketServer();
    MarketServer(const MarketServer&) = delete;
    MarketServer& operator=(const MarketServer&) = delete;

    // Listens on 127.0.0.1:port (0: a free port chosen by the system). Returns the port, or -1 when it cannot.
    int bind(int port);
    // Answers requests until stop(); false when it could not serve at all.
    bool serve();
    void stop();

private:
    void handle(const httplib::Request& request, httplib::Response& response);
    void handleControl(const httplib::Request& request, httplib::Response& response);
    void addListings(const httplib::Request& request, httplib::Response& response);
    void setFault(const httplib::Request& request, httplib::Response& response);
    std::string describe(const Listing& listing) const;
    void addAtRate(std::stop_token stop);

    Catalogue& m_catalogue;
    Options m_options;
    std::unique_ptr<MobilePages> m_pages;
    Pictures m_pictures;
    FaultTable m_faults;
    RequestLog m_log;
    std::unique_ptr<httplib::Server> m_server;
    std::jthread m_rateThread;
};
