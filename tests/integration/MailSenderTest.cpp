/*
 * Tests MailSender against SmtpTestServer and against SilentListener. SmtpTestServer is an SMTP
 * server in a child process that logs each command it answers as an event. SilentListener is a raw
 * socket that never answers. Each test builds settings with mailSettings, sends, then reads the
 * server's events by kind (auth, ehlo, helo, data, tls, quit) and decodes stored messages with
 * received. Two parameterized suites go through the login and encryption decisions case by case,
 * with MailWarnings collecting the sender's warnings. The last tests require concurrent or nested
 * sends to run as whole sessions one after the other.
 */
#include "services/MailSender.h"
#include "support/SmtpTestServer.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <thread>
#include <utility>

using namespace Qt::StringLiterals;

// Readable failure messages.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
// Goes through std::string, so gtest prints non-printable bytes escaped.
void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << ::testing::PrintToString(bytes.toStdString());
}

namespace {

// A socket listening on 127.0.0.1 that never accepts: the kernel completes every connection, and
// nobody ever says a word on it.
class SilentListener
{
public:
    // Binds port 0 on the loopback address so the kernel picks a free port, then reads that port
    // back with getsockname. After any failure m_port stays 0, which each test checks with
    // ASSERT_NE.
    SilentListener()
    {
        m_socket = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_socket, 8) != 0 || ::getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { stop(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    quint16 port() const { return m_port; }

    // A connection that was made is waiting in the backlog by the time its client returns.
    bool wasContacted() const
    {
        // A zero timeout makes this a check that does not wait. A readable listening socket has a
        // connection queued, and nothing ever accepts it, so once true this stays true.
        pollfd entry{m_socket, POLLIN, 0};
        return ::poll(&entry, 1, 0) == 1 && (entry.revents & POLLIN);
    }

    // After this the port refuses connections.
    void stop()
    {
        // The check lets the destructor run after an explicit stop without closing a second time.
        if (m_socket >= 0)
            ::close(m_socket);
        m_socket = -1;
    }

private:
    int m_socket = -1;
    quint16 m_port = 0;
};

// aiosmtpd in a process of its own (tests/support/smtp_server.py); every command it answered is in
// its event log by the time the client has its answer.
using SmtpServer = SmtpTestServer;

// The default user and password are the values the auth events are compared against; the host is
// the IPv4 loopback address.
PemvaroConfig::Mail mailSettings(quint16 port, const QString& user = u"robot"_s, const QString& password = u"geheim"_s)
{
    PemvaroConfig::Mail settings;
    settings.smtpHost = u"127.0.0.1"_s;
    settings.smtpPort = port;
    settings.user = user;
    settings.password = password;
    settings.sender = u"wache@pemvaro.test"_s;
    return settings;
}

// One message as the server stored it, the headers unfolded.
struct ReceivedMail
{
    QString sender;
    QStringList recipients;
    QList<std::pair<QByteArray, QByteArray>> headers;
    QByteArray body;

    // An absent header gives "(missing)", so a failure shows it apart from a header whose value is
    // empty.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& [key, value] : headers) {
            if (key == name)
                return value;
        }
        return "(missing)";
    }

    QList<QByteArray> headerNames() const
    {
        QList<QByteArray> names;
        for (const auto& header : headers)
            names.append(header.first);
        return names;
    }
};

// The stored message arrives base64-encoded in the event, and its headers end at the first CRLF
// CRLF. Without that blank line the mail keeps no headers and an empty body.
ReceivedMail received(const QJsonObject& event)
{
    ReceivedMail mail;
    mail.sender = event[u"sender"_s].toString();
    for (const auto& recipient : event[u"recipients"_s].toArray())
        mail.recipients.append(recipient.toString());
    const QByteArray content = QByteArray::fromBase64(event[u"content"_s].toString().toLatin1());
    const qsizetype end = content.indexOf("\r\n\r\n");
    if (end < 0)
        return mail;
    mail.body = content.sliced(end + 4);
    for (const QByteArray& line : content.left(end).split('\n')) {
        const QByteArray text = line.endsWith('\r') ? line.chopped(1) : line;
        // A line starting with a blank or tab continues the previous header. It is appended with
        // its leading whitespace; only the line break is dropped.
        if ((text.startsWith(' ') || text.startsWith('\t')) && !mail.headers.isEmpty()) {
            mail.headers.last().second += text;
        } else {
            const qsizetype colon = text.indexOf(':');
            // The name is the text before the first colon and the value is the rest, trimmed.
            mail.headers.append({text.left(colon), text.sliced(colon + 1).trimmed()});
        }
    }
    return mail;
}

// The exact headers, in order, that every message must carry. Any extra header, such as an
// injected Bcc, makes the name list differ.
const QList<QByteArray> kHeaderNames = {"Date", "From", "To", "Subject", "Message-ID", "Content-Type"};

TEST(MailSenderTest, LoginAcceptedDeliversTheMessageExactly)
{
    SmtpServer server(u"login"_s);
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    // The lines test transparency: a leading dot, an empty line, non-ASCII text, bare LF and bare
    // CR breaks, and a lone dot.
    sender.sendMail({u"VW Golf 1.4"_s, u".beginnt mit Punkt"_s, u""_s, u"Preis: 12.500 € – Grüße"_s,
                     u"zwei\nZeilen\r\nund\rdrei"_s, u"."_s},
                    u"kunde@example.test"_s, u"Fahrzeug gefunden"_s);

    const QList<QJsonObject> logins = server.events(u"auth"_s);
    ASSERT_EQ(logins.size(), 1);
    EXPECT_EQ(logins[0][u"mechanism"_s].toString(), u"LOGIN"_s);
    EXPECT_EQ(logins[0][u"user"_s].toString(), u"robot"_s);
    EXPECT_EQ(logins[0][u"password"_s].toString(), u"geheim"_s);
    EXPECT_FALSE(server.events(u"ehlo"_s).value(0)[u"hostname"_s].toString().isEmpty());

    const QList<QJsonObject> messages = server.events(u"data"_s);
    ASSERT_EQ(messages.size(), 1);
    const ReceivedMail mail = received(messages[0]);
    EXPECT_EQ(mail.sender, u"wache@pemvaro.test"_s);
    EXPECT_EQ(mail.recipients, QStringList{u"kunde@example.test"_s});
    EXPECT_EQ(mail.headerNames(), kHeaderNames);
    EXPECT_EQ(mail.header("From"), "\"pemvaro robot\" <wache@pemvaro.test>");
    EXPECT_EQ(mail.header("To"), "kunde@example.test");
    EXPECT_EQ(mail.header("Subject"), "Fahrzeug gefunden");
    EXPECT_EQ(mail.header("Content-Type"), "text");
    EXPECT_TRUE(mail.header("Message-ID").endsWith("@pemvaro.test>"));
    // Each list element becomes one CRLF-terminated line. The bare LF and bare CR in the fifth
    // become CRLF, the dotted lines arrive unchanged, the lone "." does not end the message early,
    // and non-ASCII arrives as UTF-8 bytes.
    EXPECT_EQ(mail.body,
              "VW Golf 1.4\r\n.beginnt mit Punkt\r\n\r\nPreis: 12.500 \xe2\x82\xac \xe2\x80\x93 Gr\xc3\xbc\xc3\x9f"
              "e\r\nzwei\r\nZeilen\r\nund\r\ndrei\r\n.\r\n");
    // The session must end with QUIT.
    EXPECT_EQ(server.kinds().last(), u"quit"_s);
}

struct LoginCase
{
    const char* name;
    const char* mode;
    const char* user;
    const char* expectedLogin; // the mechanism the server saw, "" for none
    bool delivered;
    // The event kind the server must have recorded for the greeting: "ehlo", or "helo" when EHLO
    // was refused.
    const char* greeting;
};

void PrintTo(const LoginCase& c, std::ostream* out)
{
    *out << c.name;
}

class MailSenderLoginTest : public ::testing::TestWithParam<LoginCase>
{
};

TEST_P(MailSenderLoginTest, LogsInOnlyWithLoginOfferedAndSendsUnlessRefused)
{
    const LoginCase& c = GetParam();
    // The mode string decides what the server offers and whether it refuses.
    SmtpServer server(QLatin1StringView(c.mode));
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port(), QLatin1StringView(c.user)));

    sender.sendMail({u"Audi A4"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s);

    QStringList mechanisms;
    for (const QJsonObject& login : server.events(u"auth"_s))
        mechanisms.append(login[u"mechanism"_s].toString());
    EXPECT_EQ(mechanisms.join(u','), QLatin1StringView(c.expectedLogin));
    EXPECT_FALSE(server.events(QLatin1StringView(c.greeting)).isEmpty());
    const QList<QJsonObject> messages = server.events(u"data"_s);
    ASSERT_EQ(messages.size(), c.delivered ? 1 : 0);
    if (c.delivered) {
        EXPECT_EQ(received(messages[0]).body, "Audi A4\r\n");
    }
}

// refuse: LOGIN is tried, rejected, and nothing is sent. noauth: no AUTH is offered and the mail
// goes out without login. plainonly: only PLAIN is offered, the sender does not use it and still
// sends. noUserSet: no login without a user even though LOGIN is offered. helo: after EHLO is
// refused the sender greets with HELO and sends without AUTH. Each case's name becomes its test
// name, so names must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(MailSender, MailSenderLoginTest,
                         ::testing::Values(LoginCase{"refused", "refuse", "robot", "LOGIN", false, "ehlo"},
                                           LoginCase{"noAuthOffered", "noauth", "robot", "", true, "ehlo"},
                                           LoginCase{"onlyPlainOffered", "plainonly", "robot", "", true, "ehlo"},
                                           LoginCase{"noUserSet", "login", "", "", true, "ehlo"},
                                           LoginCase{"ehloRefused", "helo", "robot", "", true, "helo"}),
                         [](const ::testing::TestParamInfo<LoginCase>& info) { return std::string(info.param.name); });

// The warnings of the mail sender while it lives; other messages go where they went before.
class MailWarnings
{
public:
    MailWarnings()
    {
        // s_current is set before the handler is installed, so a warning arriving right after
        // installation is already collected. Both pointers are static, so only one instance may
        // live at a time.
        s_current = this;
        s_previous = qInstallMessageHandler(&MailWarnings::handle);
    }
    ~MailWarnings()
    {
        // The previous handler is restored before s_current is cleared, so no message reaches
        // handle after the instance is gone.
        qInstallMessageHandler(s_previous);
        s_current = nullptr;
    }
    MailWarnings(const MailWarnings&) = delete;
    MailWarnings& operator=(const MailWarnings&) = delete;

    QStringList texts;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        // Only warnings in the "pemvaro.mail" category are kept; every other message goes to the
        // handler that was installed before.
        if (s_current && type == QtWarningMsg && qstrcmp(context.category, "pemvaro.mail") == 0)
            s_current->texts.append(text);
        else if (s_previous)
            s_previous(type, context, text);
    }

    static inline MailWarnings* s_current = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

struct TlsCase
{
    const char* name;
    const char* mode;
    const char* host; // as in pemvaro.ini; every session is led to the local server whatever it names
    int port;         // 0: the server's own
    const char* user;
    const char* expectedLogin; // the mechanism the server saw, "" for none
    bool tlsBegun;             // the server saw a TLS handshake for mail.test
    bool delivered;
    bool warned;
};

void PrintTo(const TlsCase& c, std::ostream* out)
{
    *out << c.name;
}

class MailSenderTlsTest : public ::testing::TestWithParam<TlsCase>
{
};

// The local test server stands in for a server elsewhere through the connect-to entries: the
// sender decides on the configured name ("mail.test" is not this computer) and curl still reaches
// 127.0.0.1. No certificate of the TLS modes is trusted, so a TLS session never gets to AUTH.
TEST_P(MailSenderTlsTest, PasswordTravelsEncryptedUnlessTheServerIsThisComputer)
{
    const TlsCase& c = GetParam();
    SmtpServer server(QLatin1StringView(c.mode));
    ASSERT_NE(server.port(), 0);
    PemvaroConfig::Mail settings = mailSettings(server.port(), QLatin1StringView(c.user));
    settings.smtpHost = QLatin1StringView(c.host);
    settings.smtpPort = c.port != 0 ? c.port : server.port();
    // An IPv6 literal must be bracketed in a connect-to entry; for example "::1" gives "[::1]".
    const QString host = settings.smtpHost.contains(u':') ? u'[' + settings.smtpHost + u']' : settings.smtpHost;
    MailSender sender(settings, {u"%1:%2:127.0.0.1:%3"_s.arg(host).arg(settings.smtpPort).arg(server.port())});

    // Installed just before sending, so only warnings from this send are counted.
    MailWarnings warnings;
    sender.sendMail({u"Audi A4"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s);

    QStringList mechanisms;
    for (const QJsonObject& login : server.events(u"auth"_s))
        mechanisms.append(login[u"mechanism"_s].toString());
    EXPECT_EQ(mechanisms.join(u','), QLatin1StringView(c.expectedLogin));
    const QList<QJsonObject> handshakes = server.events(u"tls"_s);
    ASSERT_EQ(handshakes.size(), c.tlsBegun ? 1 : 0);
    if (c.tlsBegun) {
        EXPECT_EQ(handshakes[0][u"server_name"_s].toString(), u"mail.test"_s);
    }
    EXPECT_EQ(server.events(u"data"_s).size(), c.delivered ? 1 : 0);
    // Failure output lists every collected warning, one per line.
    ASSERT_EQ(warnings.texts.size(), c.warned ? 1 : 0) << warnings.texts.join(u'\n').toStdString();
    if (c.warned) {
        EXPECT_TRUE(warnings.texts[0].contains(u"mail server mail.test offers no encryption"_s));
        EXPECT_TRUE(warnings.texts[0].contains(u"password is not sent in clear text"_s));
    }
}

INSTANTIATE_TEST_SUITE_P(
    MailSender, MailSenderTlsTest,
    ::testing::Values(
        TlsCase{"elsewhereWithoutStartTls", "login", "mail.test", 0, "robot", "", false, false, true},
        TlsCase{"elsewhereWithoutEhlo", "helo", "mail.test", 0, "robot", "", false, false, true},
        TlsCase{"elsewhereWithoutUser", "login", "mail.test", 0, "", "", false, true, false},
        TlsCase{"elsewhereUntrustedStartTls", "starttls", "mail.test", 0, "robot", "", true, false, false},
        TlsCase{"elsewhereUntrustedImplicitTls", "smtps", "mail.test", 465, "robot", "", true, false, false},
        TlsCase{"localhost", "login", "localhost", 0, "robot", "LOGIN", false, true, false},
        TlsCase{"loopbackNetwork", "login", "127.0.0.2", 0, "robot", "LOGIN", false, true, false},
        TlsCase{"loopbackIpv6", "login", "::1", 0, "robot", "LOGIN", false, true, false}),
    [](const ::testing::TestParamInfo<TlsCase>& info) { return std::string(info.param.name); });

TEST(MailSenderTest, SeveralRecipientsGetOneMessage)
{
    SmtpServer server(u"noauth"_s);
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    // Three entries: a display name without quotes, a quoted name holding a comma, and a bare
    // address with no blank after its comma.
    sender.sendMail({u"Opel Astra"_s},
                    u"Anna Schmidt <anna@example.test>, \"Müller, Hans\" <hans@example.test>,bernd@example.test"_s,
                    u"Fahrzeug gefunden"_s);

    const QList<QJsonObject> messages = server.events(u"data"_s);
    ASSERT_EQ(messages.size(), 1);
    const ReceivedMail mail = received(messages[0]);
    // The envelope gets the bare addresses in the order they were given.
    EXPECT_EQ(mail.recipients, (QStringList{u"anna@example.test"_s, u"hans@example.test"_s, u"bernd@example.test"_s}));
    // In the To header the plain name is quoted, the quoted name comes back as a UTF-8 encoded
    // word because it holds a comma and non-ASCII text, and the bare address stays bare.
    EXPECT_EQ(mail.header("To"), "\"Anna Schmidt\" <anna@example.test>, =?UTF-8?B?TcO8bGxlciwgSGFucw==?= "
                                 "<hans@example.test>, bernd@example.test");
}

TEST(MailSenderTest, LineBreaksCannotAddHeadersOrRecipients)
{
    SmtpServer server(u"noauth"_s);
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    sender.sendMail({u"Ford Focus"_s},
                    u"kunde@example.test\r\n, Eve\r\nBcc: evil@example.test <eve@example.test>,\nevil2@example.test "
                    "Bcc: x@example.test"_s,
                    u"Fahrzeug gefunden\r\nBcc: evil3@example.test\r\n\r\nfake body"_s);

    const QList<QJsonObject> messages = server.events(u"data"_s);
    ASSERT_EQ(messages.size(), 1);
    const ReceivedMail mail = received(messages[0]);
    EXPECT_EQ(mail.recipients, (QStringList{u"kunde@example.test"_s, u"eve@example.test"_s}));
    EXPECT_EQ(mail.headerNames(), kHeaderNames);
    EXPECT_EQ(mail.header("To"), "kunde@example.test, \"EveBcc: evil@example.test\" <eve@example.test>");
    // The subject keeps its text with the breaks removed, no Bcc header appears, and the body is
    // only the given line.
    EXPECT_EQ(mail.header("Subject"), "Fahrzeug gefundenBcc: evil3@example.testfake body");
    EXPECT_EQ(mail.body, "Ford Focus\r\n");
}

TEST(MailSenderTest, NoRecipientContactsNothing)
{
    SilentListener server;
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    // No string yields a usable address: empty, blanks, separators only, a line break only, empty
    // angle brackets, or a blank inside the address.
    for (const QString& recipients : {u""_s, u"   "_s, u" , ,"_s, u"\r\n"_s, u"Name <>"_s, u"a b@example.test"_s}) {
        SCOPED_TRACE(recipients.toStdString());
        sender.sendMail({u"Audi A4"_s}, recipients, u"Fahrzeug gefunden"_s);
        // A queued connection would keep this true, so each check also covers every string tried
        // before it.
        EXPECT_FALSE(server.wasContacted());
    }
}

TEST(MailSenderTest, DeadServerIsGivenUpQuietly)
{
    SilentListener silent;
    ASSERT_NE(silent.port(), 0);
    MailSender toSilent(mailSettings(silent.port()));
    // The listener completes the connection but never greets; sendMail must still come back
    // without throwing.
    EXPECT_NO_THROW(toSilent.sendMail({u"Audi A4"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s));
    EXPECT_TRUE(silent.wasContacted());

    SilentListener closed;
    ASSERT_NE(closed.port(), 0);
    // The port is closed before use, so the connection is refused.
    closed.stop();
    MailSender toClosed(mailSettings(closed.port()));
    EXPECT_NO_THROW(toClosed.sendMail({u"Audi A4"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s));
}

// Each session must run from its connection to its QUIT before the next one connects.
QStringList bodiesOfSessionsInTurn(const SmtpServer& server)
{
    // In noauth mode a session is exactly these four events. Overlapping sessions would interleave
    // them, for example connect, connect, ehlo.
    const QStringList session = {u"connect"_s, u"ehlo"_s, u"data"_s, u"quit"_s};
    EXPECT_EQ(server.kinds(), session + session);
    QStringList bodies;
    for (const QJsonObject& message : server.events(u"data"_s))
        bodies.append(QString::fromUtf8(received(message).body));
    return bodies;
}

TEST(MailSenderTest, SendsFromTwoThreadsDoNotOverlap)
{
    SmtpServer server(u"noauth"_s);
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    // The two sends race, so their order is unknown and the bodies are sorted before comparing.
    std::thread scanner([&] { sender.sendMail({u"vom Scanner"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s); });
    sender.sendMail({u"vom Fenster"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s);
    scanner.join();

    QStringList bodies = bodiesOfSessionsInTurn(server);
    bodies.sort();
    EXPECT_EQ(bodies, (QStringList{u"vom Fenster\r\n"_s, u"vom Scanner\r\n"_s}));
}

TEST(MailSenderTest, SendAskedForDuringASendOnTheGuiThreadFollowsIt)
{
    SmtpServer server(u"noauth"_s);
    ASSERT_NE(server.port(), 0);
    MailSender sender(mailSettings(server.port()));

    // Runs in the event servicing of the first send, as a second scanner's notification would.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [&] { sender.sendMail({u"zweite"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s); }, Qt::QueuedConnection);
    sender.sendMail({u"erste"_s}, u"kunde@example.test"_s, u"Fahrzeug gefunden"_s);

    // Here the order is fixed: the send already running finishes first.
    EXPECT_EQ(bodiesOfSessionsInTurn(server), (QStringList{u"erste\r\n"_s, u"zweite\r\n"_s}));
}

} // namespace
