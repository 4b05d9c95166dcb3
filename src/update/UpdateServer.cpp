/*
 * Downloads single files from the update folder of the configured host through one reusable
 * libcurl easy handle that a multi handle drives. The constructor sets the options shared by every
 * transfer. fetch() then sets the address, the Transfer sink and the total time limit, and loops
 * over curl_multi_perform and curl_multi_poll until the transfer ends, letting the Qt event loop
 * run between polls when onGuiThread() holds. Transfer::onData counts bytes against a limit and
 * feeds either a byte array (the control file) or a device (a staged file). Failures are sorted
 * into NotFound, LoginRefused, Unreachable or Failed.
 */
#include "update/UpdateServer.h"

#include "services/CurlSupport.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QUrl>

#include <curl/curl.h>

using namespace Qt::StringLiterals;

namespace {

using Clock = std::chrono::steady_clock;

// Often enough that the window repaints smoothly while a file arrives.
constexpr std::chrono::milliseconds kEventInterval{100};

// The base of the update folder's addresses, from the host of [update].
QString folderAddress(const QString& host)
{
    QString base = host.contains(u"://"_s) ? host : u"ftp://"_s + host;
    while (base.endsWith(u'/'))
        base.chop(1);
    return base + u'/' + QString::fromLatin1(UpdateServer::kFolder) + u'/';
}

// Failures that say nothing about the file: the server could not be reached or would not let us in.
bool unreachable(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_GOT_NOTHING:
    case CURLE_PROXY:
        return true;
    default:
        return false;
    }
}

} // namespace

struct UpdateServer::Handles
{
    CurlEasy easy;
    CurlMulti multi;
};

// Where the bytes of one download go, and how many may come.
struct UpdateServer::Transfer
{
    // One of bytes and device is set; when bytes is set, device is not used.
    QByteArray* bytes = nullptr;
    QIODevice* device = nullptr;
    qint64 limit = 0;
    qint64 received = 0;
    bool tooLarge = false;
    bool writeFailed = false;

    static size_t onData(char* data, size_t size, size_t count, void* user)
    {
        auto& transfer = *static_cast<Transfer*>(user);
        const qint64 length = qint64(size * count);
        // A chunk that would pass the limit is refused whole. For example, with a limit of
        // 1048576, 1048000 bytes received and 1000 more arriving, the total 1049000 is too large.
        // Returning fewer bytes than given makes libcurl abort the transfer with a write error,
        // and fetch() then reports the reason through tooLarge or writeFailed.
        if (transfer.received + length > transfer.limit) {
            transfer.tooLarge = true;
            return 0;
        }
        if (transfer.bytes) {
            transfer.bytes->append(data, length);
        } else if (transfer.device->write(data, length) != length) {
            transfer.writeFailed = true;
            return 0;
        }
        transfer.received += length;
        return size_t(length);
    }
};

UpdateServer::UpdateServer(PemvaroConfig::Update settings, Proxy proxy)
    : m_settings(std::move(settings)), m_proxy(std::move(proxy)), m_handles(std::make_unique<Handles>())
{
    initialiseCurl();
    m_handles->easy.reset(curl_easy_init());
    m_handles->multi.reset(curl_multi_init());
    // Without both handles no transfer can run, so the failure is treated as a failed allocation.
    if (!m_handles->easy || !m_handles->multi)
        throw std::bad_alloc();

    CURL* easy = m_handles->easy.get();
    // NOSIGNAL keeps libcurl from using signals, which it would otherwise raise for
    // name-resolution timeouts.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // Only FTP and HTTPS are used, and a redirect may lead only to HTTPS, at most five times.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "ftp,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L);
    // FAILONERROR turns an HTTP status of 400 or above into CURLE_HTTP_RETURNED_ERROR, whose
    // status fetch() reads for 404 and 410.
    curl_easy_setopt(easy, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(easy, CURLOPT_USERAGENT, "TWebUpdate");
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(kConnectTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(kStallTimeout.count()));
    // A transfer that stays below 1 byte per second for the stall time is aborted, as is a server
    // that does not answer within it.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(kStallTimeout.count()));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::onData);
    if (!m_settings.user.isEmpty()) {
        // libcurl copies string options, so the temporary byte arrays may go away after each call.
        curl_easy_setopt(easy, CURLOPT_USERNAME, m_settings.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, m_settings.password.toUtf8().constData());
    }
    if (m_proxy.server.isEmpty()) {
        // An empty proxy also overrides ftp_proxy and friends of the environment.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
    } else {
        curl_easy_setopt(easy, CURLOPT_PROXY, m_proxy.server.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, m_proxy.user.toUtf8().constData());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, m_proxy.password.toUtf8().constData());
    }
}

UpdateServer::~UpdateServer() = default;

QString UpdateServer::addressOf(const QString& name) const
{
    return folderAddress(m_settings.host) + name;
}

UpdateServer::Result UpdateServer::fetchControlFile(const QString& name, QByteArray& bytes, qint64 maxBytes)
{
    // Cleared so that nothing of an earlier control file is mixed into the new bytes.
    bytes.clear();
    Transfer transfer;
    transfer.bytes = &bytes;
    transfer.limit = maxBytes;
    return fetch(name, transfer, kControlFileTimeout);
}

UpdateServer::Result UpdateServer::fetchFile(const QString& name, QIODevice& target, qint64 maxBytes)
{
    Transfer transfer;
    transfer.device = &target;
    transfer.limit = maxBytes;
    // A total limit of zero means none in libcurl, so a large file may take as long as it keeps
    // arriving; only the stall limits apply.
    return fetch(name, transfer, std::chrono::milliseconds::zero());
}

UpdateServer::Result UpdateServer::fetch(const QString& name, Transfer& transfer, std::chrono::milliseconds totalLimit)
{
    CURL* easy = m_handles->easy.get();
    CURLM* multi = m_handles->multi.get();
    // The name is percent-encoded, so spaces and similar characters in it stay part of the path.
    const QByteArray address = folderAddress(m_settings.host).toUtf8() + QUrl::toPercentEncoding(name);
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(totalLimit.count()));

    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return {Result::Outcome::Failed, 0, u"cannot start the transfer"_s};
    const bool serveEvents = onGuiThread();
    CURLcode code = CURLE_OK;
    for (;;) {
        int running = 0;
        // An error of the multi handle is reported as CURLE_OUT_OF_MEMORY, which ends up as
        // Failed.
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            code = CURLE_OUT_OF_MEMORY;
            break;
        }
        int queued = 0;
        // With only this easy handle added, the first DONE message carries the result of this
        // transfer.
        if (CURLMsg* message = curl_multi_info_read(multi, &queued); message && message->msg == CURLMSG_DONE) {
            code = message->data.result;
            break;
        }
        // Waits at most kEventInterval for activity, so events are served about ten times a second
        // even while no data arrives.
        curl_multi_poll(multi, nullptr, 0, int(kEventInterval.count()), nullptr);
        if (serveEvents)
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The handle is removed so that the next fetch can add it again.
    curl_multi_remove_handle(multi, easy);
    // transfer lives only for this call, while the easy handle is reused.
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, nullptr);

    if (code == CURLE_OK)
        return {Result::Outcome::Done, 0, {}};
    long httpStatus = 0;
    // Only an HTTP transfer gives a status here; it stays 0 otherwise.
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &httpStatus);
    QString reason = QString::fromUtf8(curl_easy_strerror(code));
    // A refused chunk or a failed write is reported more precisely than libcurl's generic write
    // error.
    if (transfer.tooLarge)
        reason = u"larger than %1 bytes"_s.arg(transfer.limit);
    else if (transfer.writeFailed)
        reason = transfer.device->errorString();
    Result result{Result::Outcome::Failed, int(code), reason};
    // A missing file comes from FTP as REMOTE_FILE_NOT_FOUND or REMOTE_ACCESS_DENIED and from
    // HTTPS as status 404 or 410; each counts as NotFound.
    if (code == CURLE_REMOTE_FILE_NOT_FOUND || code == CURLE_REMOTE_ACCESS_DENIED ||
        (code == CURLE_HTTP_RETURNED_ERROR && (httpStatus == 404 || httpStatus == 410)))
        result.outcome = Result::Outcome::NotFound;
    else if (code == CURLE_LOGIN_DENIED)
        result.outcome = Result::Outcome::LoginRefused;
    else if (unreachable(code))
        result.outcome = Result::Outcome::Unreachable;
    return result;
}
