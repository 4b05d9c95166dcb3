#pragma once

#include <memory>

struct curl_slist;

// What the page fetcher and the mail sender share in their use of libcurl. curl.h stays in the
// files that talk to curl: its easy and multi handles are plain pointers (void in curl.h).

// Sets libcurl up once for the process, whichever thread gets there first: its global set-up is
// not safe to run on two threads at once, and curl_easy_init would otherwise run it unguarded.
void initialiseCurl();

struct CurlEasyDeleter
{
    void operator()(void* handle) const;
};
struct CurlMultiDeleter
{
    void operator()(void* handle) const;
};
struct CurlListDeleter
{
    void operator()(curl_slist* list) const;
};
using CurlEasy = std::unique_ptr<void, CurlEasyDeleter>;
using CurlMulti = std::unique_ptr<void, CurlMultiDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// Whether the caller is the GUI thread, whose window is served while the network is waited for.
bool onGuiThread();
