#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

// pemvaro-marketsim in a process of its own on a free port of 127.0.0.1, for as long as the object lives, and the
// plain HTTP requests a test or a benchmark makes to it (control addresses, pages) without our page fetcher.
class MarketSim
{
public:
    // One line of /control/log?times=1.
    struct LoggedRequest
    {
        // From the simulator's start to the request's arrival, on a steady clock.
        qint64 milliseconds = 0;
        QByteArray target;
    };

    // One line of /control/log?cookies=1.
    struct CookieRequest
    {
        QByteArray target;
        // The request's Cookie header; empty when it carried none.
        QByteArray cookies;
    };

    struct Reply
    {
        // 0 when no answer arrived.
        int status = 0;
        QByteArray headers;
        QByteArray body;
        // -1 when the answer named none.
        qsizetype contentLength = -1;
    };

    // program: the pemvaro-marketsim executable.
    explicit MarketSim(QString program);
    ~MarketSim();
    MarketSim(const MarketSim&) = delete;
    MarketSim& operator=(const MarketSim&) = delete;

    // Starts the simulator with these options on a free port and waits until it says where it listens.
    bool start(QStringList arguments);
    // Ends the simulator: from then on nothing answers on its port.
    void stop();

    quint16 port() const { return m_port; }
    // "127.0.0.1:PORT", the host of every absolute link the simulator writes but Autobild's and Pkw's pictures.
    QString hostName() const;
    // "localhost:PORT", the host of the Autobild and Pkw picture addresses.
    QString imageHostName() const;
    // The process, for its id and its resource use.
    const QProcess& process() const { return m_process; }

    // One GET of target ("/control/log") on a connection of its own, read until the server closes it. headers:
    // further header lines, each ending in CR LF ("Cookie: a=1\r\n").
    Reply get(const QByteArray& target, const QByteArray& headers = {}) const;
    QByteArray body(const QByteArray& target) const { return get(target).body; }

    // The answer of /control/add and /control/listings (market=mobile, autoscout24, autobild or pkw): one list of
    // tab-separated fields per listing (number, title, price, mileage, registration, postal code, picture address,
    // picture bytes, phone 1, phone 2).
    static QList<QList<QByteArray>> listings(const QByteArray& text);
    // The answer of /control/log: the request targets, oldest first.
    static QList<QByteArray> loggedTargets(const QByteArray& text);
    // The answer of /control/log?times=1: arrival times and request targets, oldest first.
    static QList<LoggedRequest> loggedRequests(const QByteArray& text);
    // The answer of /control/log?cookies=1: request targets and the cookies each carried, oldest first.
    static QList<CookieRequest> loggedCookies(const QByteArray& text);
    // The Set-Cookie header lines of a reply, without the name of the header: "marketsim_session=s1; Path=/".
    static QList<QByteArray> setCookies(const Reply& reply);

private:
    QString m_program;
    QProcess m_process;
    quint16 m_port = 0;
};
