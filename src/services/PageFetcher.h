#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Where fetchPage writes a body: the bytes and the position the next body starts at. The scanners reuse one buffer
// for every page and picture; rewinding it (position 0) before a fetch leaves exactly the new body in it.
struct FetchBuffer
{
    QByteArray bytes;
    qsizetype position = 0;

    void rewind() { position = 0; }
};

// The largest body fetchPage keeps: a server that sends more is hostile or broken.
inline constexpr qsizetype kMaxPageBody = 64 * 1024 * 1024;

// Knobs for the tests and the simulated marketplaces; the program uses the defaults (except for stopping).
struct FetchOptions
{
    // Entries "HOST:PORT:ADDRESS" that answer the name look-up for HOST:PORT, so that several host names can lead
    // to one local server.
    QStringList resolve;
    // The longest silence while the status line, the headers or the body are awaited.
    std::chrono::milliseconds readTimeout{5000};
    // The same for the body of a redirect, which is thrown away anyway.
    std::chrono::milliseconds redirectBodyTimeout{4000};
    // The whole fetch, redirects included: a server that trickles a byte now and then ends here.
    std::chrono::milliseconds totalTimeout{60000};
    // The largest body kept; a longer one fails the fetch as soon as it is longer.
    qsizetype maxBody = kMaxPageBody;
    // Asked at least every 100 ms while the fetch waits: true ends it at once as a failed fetch.
    std::function<bool()> cancelled;
};

// GETs an http or https address, following up to 14 redirects (a response with a Location header, or a 3xx other
// than 304) with the cookies of CookieJar, and returns the status code of the last response: the second
// blank-separated word of its status line as a decimal number, -1 when none arrived or the word is no number.
// statusLine receives that line without its line end, empty with -1.
//
// The buffer:
// - a 2xx body is written from the position on; the buffer then ends where the body ends and the position stands
//   there. A transfer that breaks during the body keeps the part that arrived (the 2xx status is returned);
// - any other final status leaves the buffer as it was;
// - a followed redirect cuts the buffer back to the position the call began with;
// - a body larger than options.maxBody ends the fetch with -1, the buffer cut back to the starting position;
// - so does a fetch that runs past options.totalTimeout or is cancelled.
// A position outside the buffer counts as its end.
//
// Returns -1 when the address, or a redirect's target, is not http or https, the name cannot be resolved, the
// connection fails, or the response of the last request did not get as far as its status line. Certificates of
// https servers are verified. No proxy is ever used and no connection is kept for the next call.
//
// Whenever it returns -1, failureReason (when given) receives why, in a few words with the server, e.g.
// "connection refused (127.0.0.1:18799)"; it is cleared otherwise.
//
// Blocks until done; on the GUI thread the window's events are served at least every 250 ms meanwhile, so event
// handlers can run during the call. Throws only what does not come from the network, such as std::bad_alloc.
// Safe to call from any number of threads at once.
int fetchPage(const QString& url, FetchBuffer& sink, QByteArray& statusLine, const FetchOptions& options = {},
              QString* failureReason = nullptr);

// fetchPage keeps the curl handles of a thread (never a connection) for the thread's next fetch. A thread that will
// not fetch for a while gives them back with this; its next fetch makes new ones. Does nothing during a fetch.
void releaseFetchHandles();
