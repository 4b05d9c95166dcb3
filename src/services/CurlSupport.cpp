/*
 * Wraps libcurl's one-time global set-up, the clean-up calls behind the smart-pointer deleters,
 * and the GUI-thread check.
 */
#include "CurlSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <curl/curl.h>

#include <mutex>

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

void CurlEasyDeleter::operator()(void* handle) const
{
    curl_easy_cleanup(handle);
}

void CurlMultiDeleter::operator()(void* handle) const
{
    curl_multi_cleanup(handle);
}

void CurlListDeleter::operator()(curl_slist* list) const
{
    curl_slist_free_all(list);
}

bool onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    // Without a QCoreApplication no thread counts as the GUI thread.
    return application && QThread::currentThread() == application->thread();
}
