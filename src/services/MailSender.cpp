#include "MailSender.h"

#include "CurlSupport.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QSysInfo>
#include <QThread>
#include <QUrl>
#include <QUuid>

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Off unless asked for (QT_LOGGING_RULES="pemvaro.mail.debug=true"): a lost notification is not
// reported to the user, but whoever sets up the server wants to see why it was lost.
Q_LOGGING_CATEGORY(lcMail, "pemvaro.mail", QtWarningMsg)

// The three bounds together keep a dead or hostile server from holding the window much longer than
// half a minute: the connection, each answer, and the whole session, the closing QUIT included.
constexpr long kConnectTimeoutMs = 10'000;
constexpr long kResponseTimeoutSeconds = 15;
constexpr std::chrono::milliseconds kSessionLimit = 30s;

// How often the window is serviced while a send waits, and how long each wait for the network lasts.
constexpr std::chrono::milliseconds kServiceInterval = 100ms;
constexpr int kPollMs = 50;

// An encoded word may be 75 characters long; 45 bytes make 60 in Base64, with room for the frame.
constexpr qsizetype kEncodedWordBytes = 45;
// Header lines are folded before this length where a fold is allowed.
constexpr qsizetype kFoldColumn = 76;

const auto kSenderName = "pemvaro robot"_L1;

// Submission with TLS from the first byte (RFC 8314); every other port starts in plain text.
constexpr int kImplicitTlsPort = 465;

// Takes the easy handle out of the multi handle before either is cleaned up.
class MultiAttachment
{
public:
    MultiAttachment(CURLM* multi, CURL* easy) : m_multi(multi), m_easy(easy)
    {
        m_attached = curl_multi_add_handle(m_multi, m_easy) == CURLM_OK;
    }
    ~MultiAttachment()
    {
        if (m_attached)
            curl_multi_remove_handle(m_multi, m_easy);
    }
    MultiAttachment(const MultiAttachment&) = delete;
    MultiAttachment& operator=(const MultiAttachment&) = delete;

    bool attached() const { return m_attached; }

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool m_attached = false;
};

// Keeps the window painted and responsive while a send on the GUI thread waits; does nothing on any
// other thread. The first call services at once, later ones at most every kServiceInterval.
class EventService
{
public:
    EventService() : m_active(onGuiThread()) {}

    void service()
    {
        if (!m_active || (m_sinceLast.isValid() && m_sinceLast.elapsed() < kServiceInterval.count()))
            return;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        m_sinceLast.start();
    }

private:
    bool m_active;
    QElapsedTimer m_sinceLast;
};

struct Address
{
    QString name;
    QString address;
};

// CR and LF would start a new header line or SMTP command; the other control characters have no
// business in a header either.
QString withoutControls(const QString& text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c.unicode() >= 0x20 && c.unicode() != 0x7f)
            result.append(c);
    }
    return result;
}

// Anything that could end the address in the envelope or the header, or start another, is refused.
bool isUsableAddress(const QString& address)
{
    if (address.isEmpty())
        return false;
    for (const QChar c : address) {
        if (c.isSpace() || c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'<' || c == u'>' || c == u'"' ||
            c == u',' || c == u'\\')
            return false;
    }
    return true;
}

QString unquoted(const QString& name)
{
    if (name.size() < 2 || !name.startsWith(u'"') || !name.endsWith(u'"'))
        return name;
    QString result;
    const QStringView inner = QStringView(name).sliced(1, name.size() - 2);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        if (inner[i] == u'\\' && i + 1 < inner.size())
            ++i;
        result.append(inner[i]);
    }
    return result;
}

// "a@b", "Name <a@b>" or "\"Last, First\" <a@b>".
Address parseAddress(const QString& item)
{
    bool quoted = false;
    for (qsizetype i = 0; i < item.size(); ++i) {
        const QChar c = item[i];
        if (quoted && c == u'\\') {
            ++i;
        } else if (c == u'"') {
            quoted = !quoted;
        } else if (c == u'<' && !quoted) {
            const qsizetype close = item.indexOf(u'>', i + 1);
            const QString address = item.sliced(i + 1, (close < 0 ? item.size() : close) - i - 1).trimmed();
            return {unquoted(item.left(i).trimmed()), address};
        }
    }
    return {QString(), item.trimmed()};
}

// Splits at the commas that are neither in a quoted display name nor between angle brackets.
QList<Address> parseRecipients(const QString& recipients)
{
    QList<Address> result;
    const QString text = withoutControls(recipients);
    bool quoted = false;
    bool bracketed = false;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const QChar c = i < text.size() ? text[i] : u',';
        if (quoted && c == u'\\' && i + 1 < text.size()) {
            ++i;
        } else if (c == u'"' && !bracketed) {
            quoted = !quoted;
        } else if (c == u'<' && !quoted) {
            bracketed = true;
        } else if (c == u'>' && !quoted) {
            bracketed = false;
        } else if (c == u',' && ((!quoted && !bracketed) || i == text.size())) {
            const Address address = parseAddress(text.sliced(start, std::min(i, text.size()) - start));
            if (isUsableAddress(address.address))
                result.append(address);
            else if (!address.address.isEmpty())
                qCDebug(lcMail) << "Skipping the unusable address" << address.address;
            start = i + 1;
        }
    }
    return result;
}

bool isPlainAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

// RFC 2047 encoded words, split between characters, folded onto continuation lines.
QByteArray encodedWords(const QString& text)
{
    QByteArray result;
    QByteArray chunk;
    const auto flush = [&] {
        if (!result.isEmpty())
            result += "\r\n ";
        result += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        qsizetype length = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            length = 2;
        const QByteArray character = QStringView(text).sliced(i, length).toUtf8();
        if (chunk.size() + character.size() > kEncodedWordBytes)
            flush();
        chunk += character;
        i += length - 1;
    }
    if (!chunk.isEmpty() || result.isEmpty())
        flush();
    return result;
}

QByteArray headerText(const QString& text)
{
    return isPlainAscii(text) ? text.toLatin1() : encodedWords(text);
}

QByteArray displayName(const QString& name)
{
    if (!isPlainAscii(name))
        return encodedWords(name);
    QByteArray quoted = name.toLatin1();
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + quoted + '"';
}

QByteArray mailbox(const Address& address)
{
    const QByteArray bare = address.address.toUtf8();
    if (address.name.trimmed().isEmpty())
        return bare;
    return displayName(address.name) + " <" + bare + '>';
}

QByteArray addressList(const QList<Address>& addresses)
{
    QByteArray result;
    qsizetype column = 4; // "To: "
    for (const Address& address : addresses) {
        const QByteArray item = mailbox(address);
        if (!result.isEmpty()) {
            if (column + 2 + item.size() > kFoldColumn) {
                result += ",\r\n ";
                column = 1;
            } else {
                result += ", ";
                column += 2;
            }
        }
        result += item;
        column += item.size();
    }
    return result;
}

// A line of the caller may itself hold line breaks; each part becomes a line of its own, so a bare
// CR or LF never reaches the server, where it could be read as the end of the data.
QByteArray bodyText(const QStringList& lines)
{
    QByteArray result;
    for (const QString& line : lines) {
        QString text = line;
        text.remove(QChar(u'\0')).replace("\r\n"_L1, "\n"_L1).replace(u'\r', u'\n');
        for (const QString& part : text.split(u'\n'))
            result += part.toUtf8() + "\r\n";
    }
    return result;
}

QByteArray composeMessage(const QString& sender, const QList<Address>& recipients, const QString& subject,
                          const QStringList& bodyLines)
{
    const qsizetype at = sender.lastIndexOf(u'@');
    const QString domain = at >= 0 && at + 1 < sender.size() ? sender.sliced(at + 1) : u"localhost"_s;
    QByteArray message;
    message += "Date: " + QDateTime::currentDateTime().toString(Qt::RFC2822Date).toLatin1() + "\r\n";
    message += "From: " + mailbox({kSenderName, sender}) + "\r\n";
    message += "To: " + addressList(recipients) + "\r\n";
    message += "Subject: " + headerText(withoutControls(subject)) + "\r\n";
    message +=
        "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' + domain.toUtf8() + ">\r\n";
    message += "Content-Type: text\r\n";
    message += "\r\n";
    message += bodyText(bodyLines);
    return message;
}

// "localhost", 127.0.0.0/8 or ::1: a password sent there never crosses a network. Decided on the
// name alone: a name that merely resolves to a loopback address counts as elsewhere.
bool isLoopbackHost(const QString& host)
{
    if (host.compare("localhost"_L1, Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return ntohl(v4.s_addr) >> 24 == 127;
    in6_addr v6{};
    return inet_pton(AF_INET6, text.constData(), &v6) == 1 && std::memcmp(&v6, &in6addr_loopback, sizeof v6) == 0;
}

bool appendItem(CurlList& list, const QByteArray& item)
{
    curl_slist* grown = curl_slist_append(list.get(), item.constData());
    if (!grown)
        return false;
    list.release();
    list.reset(grown);
    return true;
}

// The name given after EHLO/HELO; curl takes it from the path of the address.
QString greetingName()
{
    const QString name = QSysInfo::machineHostName();
    if (name.isEmpty())
        return u"localhost"_s;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'.' && c != u'-')
            return u"localhost"_s;
    }
    return name;
}

// The state one SMTP session shares with curl's callbacks.
struct Session
{
    const QByteArray* content = nullptr;
    qsizetype sent = 0;
    EventService* events = nullptr;
    QDeadlineTimer deadline;
    // What the last EHLO answer offered; curl keeps this to itself.
    bool authOffered = false;
    bool loginOffered = false;
};

size_t readContent(char* buffer, size_t size, size_t count, void* userdata)
{
    auto* session = static_cast<Session*>(userdata);
    const qsizetype left = session->content->size() - session->sent;
    const qsizetype n = std::min<qsizetype>(left, static_cast<qsizetype>(size * count));
    std::memcpy(buffer, session->content->constData() + session->sent, static_cast<size_t>(n));
    session->sent += n;
    return static_cast<size_t>(n);
}

// Runs also while curl waits inside a call, for the closing QUIT above all.
int onProgress(void* userdata, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* session = static_cast<Session*>(userdata);
    session->events->service();
    return session->deadline.hasExpired() ? 1 : 0;
}

int onProtocolLine(CURL*, curl_infotype type, char* data, size_t size, void* userdata)
{
    auto* session = static_cast<Session*>(userdata);
    const QByteArray line = QByteArray(data, static_cast<qsizetype>(size)).trimmed();
    if (type == CURLINFO_HEADER_OUT && line.toUpper().startsWith("EHLO ")) {
        session->authOffered = false;
        session->loginOffered = false;
    } else if (type == CURLINFO_HEADER_IN && line.size() > 4 && line.startsWith("250") &&
               (line[3] == '-' || line[3] == ' ')) {
        const QList<QByteArray> words = line.sliced(4).toUpper().split(' ');
        if (words.size() > 1 && words.first() == "AUTH") {
            session->authOffered = true;
            session->loginOffered = session->loginOffered || words.contains("LOGIN");
        }
    }
    return 0;
}

struct SessionRequest
{
    QByteArray url;
    QByteArray sender;
    const QList<QByteArray>* recipients = nullptr;
    const QStringList* connectTo = nullptr;
    bool login = false;
    // Ends the session before the login unless the connection is encrypted.
    bool requireTls = false;
    QByteArray user;
    QByteArray password;
};

// One SMTP session through curl's multi interface, so the wait can service the window.
CURLcode runSession(const SessionRequest& request, Session& session)
{
    // Declared first: curl may write to it until the handles are gone.
    char error[CURL_ERROR_SIZE] = {};
    initialiseCurl();
    CurlEasy easy(curl_easy_init());
    CurlMulti multi(curl_multi_init());
    if (!easy || !multi)
        return CURLE_FAILED_INIT;

    CurlList recipients;
    for (const QByteArray& recipient : *request.recipients) {
        if (!appendItem(recipients, '<' + recipient + '>'))
            return CURLE_OUT_OF_MEMORY;
    }
    CurlList connectTo;
    for (const QString& entry : *request.connectTo) {
        if (!appendItem(connectTo, entry.toUtf8()))
            return CURLE_OUT_OF_MEMORY;
    }

    const qint64 remainingMs = std::max<qint64>(1, session.deadline.remainingTime());
    CURL* h = easy.get();
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };
    set(curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error));
    set(curl_easy_setopt(h, CURLOPT_URL, request.url.constData()));
    set(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps"));
    set(curl_easy_setopt(h, CURLOPT_CONNECT_TO, connectTo.get()));
    // pemvaro.ini names the server; a proxy from the environment would send the mail elsewhere.
    set(curl_easy_setopt(h, CURLOPT_PROXY, ""));
    set(curl_easy_setopt(h, CURLOPT_MAIL_FROM, ('<' + request.sender + '>').constData()));
    set(curl_easy_setopt(h, CURLOPT_MAIL_RCPT, recipients.get()));
    set(curl_easy_setopt(h, CURLOPT_UPLOAD, 1L));
    set(curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(session.content->size())));
    set(curl_easy_setopt(h, CURLOPT_READFUNCTION, readContent));
    set(curl_easy_setopt(h, CURLOPT_READDATA, &session));
    if (request.login) {
        set(curl_easy_setopt(h, CURLOPT_USERNAME, request.user.constData()));
        set(curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.constData()));
        set(curl_easy_setopt(h, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN"));
    }
    // Without a password nothing secret travels, and to this computer nothing travels at all: there
    // STARTTLS is used when offered. A required STARTTLS that is missing ends the session before AUTH.
    set(curl_easy_setopt(h, CURLOPT_USE_SSL, static_cast<long>(request.requireTls ? CURLUSESSL_ALL : CURLUSESSL_TRY)));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
    set(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, kConnectTimeoutMs));
    set(curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, kResponseTimeoutSeconds));
    set(curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(remainingMs)));
    set(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
    // Closing right after the message makes curl send QUIT within this session, where the time
    // bound and the event servicing still apply, instead of later in the clean-up.
    set(curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L));
    set(curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress));
    set(curl_easy_setopt(h, CURLOPT_XFERINFODATA, &session));
    // The protocol lines are the only place where the offered AUTH mechanisms can be seen.
    set(curl_easy_setopt(h, CURLOPT_DEBUGFUNCTION, onProtocolLine));
    set(curl_easy_setopt(h, CURLOPT_DEBUGDATA, &session));
    set(curl_easy_setopt(h, CURLOPT_VERBOSE, 1L));
    if (!ok)
        return CURLE_FAILED_INIT;

    MultiAttachment attachment(multi.get(), h);
    if (!attachment.attached())
        return CURLE_FAILED_INIT;

    CURLcode result = CURLE_OPERATION_TIMEDOUT;
    int running = 0;
    CURLMcode status = curl_multi_perform(multi.get(), &running);
    while (status == CURLM_OK && running > 0 && !session.deadline.hasExpired()) {
        session.events->service();
        status = curl_multi_poll(multi.get(), nullptr, 0, kPollMs, nullptr);
        if (status == CURLM_OK)
            status = curl_multi_perform(multi.get(), &running);
    }
    int queued = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == h)
            result = message->data.result;
    }
    if (result != CURLE_OK)
        qCDebug(lcMail).nospace() << "Mail not sent: " << curl_easy_strerror(result) << (*error ? ": " : "") << error;
    return result;
}

} // namespace

MailSender::MailSender(const PemvaroConfig::Mail& settings) : m_settings(settings) {}

MailSender::MailSender(const PemvaroConfig::Mail& settings, const QStringList& connectTo)
    : m_settings(settings), m_connectTo(connectTo)
{}

MailSender::~MailSender() = default;

void MailSender::sendMail(const QStringList& bodyLines, const QString& recipients, const QString& subject)
{
    try {
        const QList<Address> addresses = parseRecipients(recipients);
        if (addresses.isEmpty())
            return;
        Outgoing message;
        for (const Address& address : addresses)
            message.recipients.append(address.address.toUtf8());
        message.content = composeMessage(withoutControls(m_settings.sender), addresses, subject, bodyLines);

        if (!onGuiThread()) {
            const std::lock_guard lock(m_sending);
            deliver(message);
            return;
        }
        if (m_guiThreadSending) {
            m_queuedOnGuiThread.append(message);
            return;
        }
        m_guiThreadSending = true;
        const auto done = qScopeGuard([this] { m_guiThreadSending = false; });
        EventService events;
        while (!m_sending.try_lock_for(std::chrono::milliseconds(kPollMs)))
            events.service();
        const std::lock_guard lock(m_sending, std::adopt_lock);
        deliver(message);
        while (!m_queuedOnGuiThread.isEmpty())
            deliver(m_queuedOnGuiThread.takeFirst());
    } catch (const std::exception& e) {
        qCDebug(lcMail) << "Mail not sent:" << e.what();
    } catch (...) {
        qCDebug(lcMail) << "Mail not sent";
    }
}

void MailSender::deliver(const Outgoing& message)
{
    const QString sender = withoutControls(m_settings.sender);
    if (!isUsableAddress(sender)) {
        qCDebug(lcMail) << "Mail not sent: unusable sender address" << sender;
        return;
    }
    const bool implicitTls = m_settings.smtpPort == kImplicitTlsPort;
    QUrl url;
    url.setScheme(implicitTls ? u"smtps"_s : u"smtp"_s);
    url.setHost(m_settings.smtpHost);
    url.setPort(m_settings.smtpPort);
    url.setPath(u"/"_s + greetingName());
    if (!url.isValid() || url.host().isEmpty()) {
        qCDebug(lcMail) << "Mail not sent: unusable server" << m_settings.smtpHost;
        return;
    }

    EventService events;
    Session session;
    session.content = &message.content;
    session.events = &events;
    session.deadline = QDeadlineTimer(kSessionLimit);

    SessionRequest request;
    request.url = url.toEncoded();
    request.sender = sender.toUtf8();
    request.recipients = &message.recipients;
    request.connectTo = &m_connectTo;
    request.login = !m_settings.user.isEmpty();
    request.requireTls = request.login && !implicitTls && !isLoopbackHost(url.host());
    request.user = m_settings.user.toUtf8();
    request.password = m_settings.password.toUtf8();

    const CURLcode result = runSession(request, session);
    // With TLS required, curl ends with these two when the server has no STARTTLS to offer: missing
    // from the EHLO answer, refused, or no EHLO at all (HELO has no extensions). Unlike a server
    // that is down, this is the user's set-up to change, so it is a warning, not a debug line.
    if (request.requireTls && (result == CURLE_USE_SSL_FAILED || result == CURLE_REMOTE_ACCESS_DENIED)) {
        qCWarning(lcMail).noquote()
            << u"Mail not sent: the mail server %1 offers no encryption (STARTTLS), and the password is not "
               "sent in clear text. Turn on STARTTLS at the server, use port 465 if it speaks TLS there, or "
               "leave user and password in [mail] of pemvaro.ini empty if it takes mail without a login."_s.arg(
                   url.host());
        return;
    }
    // Told to log in with LOGIN only, curl gives up when the server offers other mechanisms alone.
    // Such a server is meant to get the message without a login, so it gets a second session.
    if (result == CURLE_LOGIN_DENIED && request.login && session.authOffered && !session.loginOffered &&
        !session.deadline.hasExpired()) {
        request.login = false;
        session.sent = 0;
        runSession(request, session);
    }
}
