/*
 * Reads a small INI-style file into a PemvaroConfig, starting from the struct's built-in defaults
 * and overwriting only the keys the file gives. A static table ties each section and key to a Kind
 * and to a function that returns the field to fill. load walks the file line by line, finds each
 * key in that table, refuses repeats, lets checkValue judge the text and then stores it. loadGiven
 * puts a missing-file check in front of load, and permissionWarning looks at the loaded passwords
 * and the file's read bits. Every fault is thrown as a ConfigError that names the file and, for
 * faults in the text, the line.
 */
#include "PemvaroConfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QUrl>

#include <algorithm>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

// The file is a few dozen lines; a huge one is a mistake, not a configuration.
constexpr qint64 kMaxFileSize = 1024 * 1024;

// Uses "PemvaroConfig" as the translation context, so these messages are looked up apart from
// other classes' texts.
QString tr(const char* text)
{
    return QCoreApplication::translate("PemvaroConfig", text);
}

// Chooses the rule checkValue applies to a value, including whether an empty value is accepted.
enum class Kind
{
    // A host name with an optional ":port".
    Host,
    // The same, but an empty value means the service is not used.
    OptionalHost,
    // A host name alone: the port has a key of its own.
    HostWithoutPort,
    // Decimal digits from 1 to 65535; load stores it as an int, not as text.
    Port,
    // Exactly one '@', not at either end, with no whitespace and no angle brackets.
    MailAddress,
    // Anything but empty.
    Command,
    // Anything, also empty.
    Text,
    // Empty, a host name with an optional ":port", or an ftp:// or https:// address.
    UpdateServer,
    // Empty, or the base64 of a 32-byte public key.
    PublicKey,
    // An http or https address.
    WebAddress,
};

struct Entry
{
    QLatin1StringView section;
    QLatin1StringView key;
    Kind kind;
    // Returns the QString field of the config that the value is written into. It is null for the
    // Port entry, whose value load stores into mail.smtpPort instead.
    std::function<QString*(PemvaroConfig&)> text;
};

const QList<Entry>& entries()
{
    using C = PemvaroConfig;
    // Built once, on the first call. Its order is the order in which namesOf lists known sections
    // and keys in error messages.
    static const QList<Entry> table = {
        {"marketplaces"_L1, "mobile_host"_L1, Kind::Host, [](C& c) { return &c.marketplaces.mobileHost; }},
        {"marketplaces"_L1, "autoscout24_host"_L1, Kind::Host, [](C& c) { return &c.marketplaces.autoscout24Host; }},
        {"marketplaces"_L1, "autobild_host"_L1, Kind::Host, [](C& c) { return &c.marketplaces.autobildHost; }},
        {"marketplaces"_L1, "autobild_image_host"_L1, Kind::Host,
         [](C& c) { return &c.marketplaces.autobildImageHost; }},
        {"marketplaces"_L1, "pkw_host"_L1, Kind::Host, [](C& c) { return &c.marketplaces.pkwHost; }},
        {"marketplaces"_L1, "pkw_image_host"_L1, Kind::Host, [](C& c) { return &c.marketplaces.pkwImageHost; }},
        {"mail"_L1, "smtp_host"_L1, Kind::HostWithoutPort, [](C& c) { return &c.mail.smtpHost; }},
        {"mail"_L1, "smtp_port"_L1, Kind::Port, nullptr},
        {"mail"_L1, "user"_L1, Kind::Text, [](C& c) { return &c.mail.user; }},
        {"mail"_L1, "password"_L1, Kind::Text, [](C& c) { return &c.mail.password; }},
        {"mail"_L1, "sender"_L1, Kind::MailAddress, [](C& c) { return &c.mail.sender; }},
        {"update"_L1, "host"_L1, Kind::UpdateServer, [](C& c) { return &c.update.host; }},
        {"update"_L1, "user"_L1, Kind::Text, [](C& c) { return &c.update.user; }},
        {"update"_L1, "password"_L1, Kind::Text, [](C& c) { return &c.update.password; }},
        {"update"_L1, "public_key"_L1, Kind::PublicKey, [](C& c) { return &c.update.publicKey; }},
        {"phone"_L1, "softphone"_L1, Kind::Command, [](C& c) { return &c.phone.softphone; }},
        {"phone"_L1, "download_url"_L1, Kind::WebAddress, [](C& c) { return &c.phone.downloadUrl; }},
        {"editor"_L1, "maker_domain"_L1, Kind::Host, [](C& c) { return &c.editor.makerDomain; }},
    };
    return table;
}

// Collects the distinct section names (sections true) or key names of the accepted entries, in
// table order. Accepting every entry with sections true gives marketplaces, mail, update, phone,
// editor.
QStringList namesOf(const std::function<bool(const Entry&)>& accept, bool sections)
{
    QStringList names;
    for (const Entry& entry : entries()) {
        const QString name = sections ? QString(entry.section) : QString(entry.key);
        if (accept(entry) && !names.contains(name))
            names.append(name);
    }
    return names;
}

// Empty when the value suits its key, else what is wrong with it.
QString checkValue(Kind kind, const QString& value)
{
    // Empty values are settled here, so the switch below only sees non-empty text.
    if (value.isEmpty()) {
        if (kind == Kind::Text || kind == Kind::OptionalHost || kind == Kind::UpdateServer || kind == Kind::PublicKey)
            return {};
        return tr("the value is empty; remove the line to use the built-in default");
    }
    switch (kind) {
    case Kind::Host:
    case Kind::OptionalHost:
    case Kind::HostWithoutPort: {
        const QUrl url(u"http://"_s + value, QUrl::StrictMode);
        const bool plainHost = url.isValid() && !url.host().isEmpty() && url.userInfo().isEmpty() &&
                               url.path().isEmpty() && !url.hasQuery() && !url.hasFragment();
        if (!plainHost || url.port() == 0)
            return tr("\"%1\" is not a host name (with an optional \":port\")").arg(value);
        if (kind == Kind::HostWithoutPort && url.port() != -1)
            return tr("\"%1\" carries a port; give it in smtp_port").arg(value);
        return {};
    }
    case Kind::Port: {
        bool ok = false;
        const int port = value.toInt(&ok, 10);
        // Refuses any character that is not a digit, such as a sign, even where toInt would parse
        // the text.
        const bool digitsOnly = std::all_of(value.begin(), value.end(), [](QChar c) { return c.isDigit(); });
        if (!ok || !digitsOnly || port < 1 || port > 65535)
            return tr("\"%1\" is not a port number from 1 to 65535").arg(value);
        return {};
    }
    case Kind::MailAddress:
        if (value.count(u'@') != 1 || value.startsWith(u'@') || value.endsWith(u'@') ||
            std::any_of(value.begin(), value.end(), [](QChar c) { return c.isSpace() || c == u'<' || c == u'>'; }))
            return tr("\"%1\" is not a mail address").arg(value);
        return {};
    case Kind::UpdateServer: {
        // Without "://" the value is judged as host[:port], exactly as for Kind::Host.
        if (!value.contains(u"://"_s))
            return checkValue(Kind::Host, value);
        const QUrl url(value, QUrl::StrictMode);
        // An ftp address may carry no path beyond "/", but an https address may have any path.
        const bool ftp = url.scheme() == u"ftp"_s && (url.path().isEmpty() || url.path() == u"/"_s);
        const bool https = url.scheme() == u"https"_s;
        if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() ||
            url.hasFragment() || !(ftp || https))
            return tr("\"%1\" is neither a host name nor an ftp:// or https:// address").arg(value);
        return {};
    }
    case Kind::PublicKey: {
        // Any character outside base64 makes the decoding fail. A 32-byte key encodes to 44
        // characters, ending in one '='.
        const auto decoded = QByteArray::fromBase64Encoding(value.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() != 32)
            return tr("\"%1\" is not the base64 text of a 32-byte public key").arg(value);
        return {};
    }
    case Kind::WebAddress: {
        const QUrl url(value, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty() || (url.scheme() != u"http"_s && url.scheme() != u"https"_s))
            return tr("\"%1\" is not an http or https address").arg(value);
        return {};
    }
    case Kind::Command:
    case Kind::Text:
        return {};
    }
    return {};
}

// The path as it can be pasted into a shell.
QString shellWord(const QString& text)
{
    // Text made only of ASCII letters, digits and the listed punctuation passes unquoted. Anything
    // else is wrapped in single quotes, and each inner ' becomes '\''. For example, /home/a
    // b/pemvaro.ini becomes '/home/a b/pemvaro.ini'.
    const bool plain = !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) {
        return (c.isLetterOrNumber() && c.unicode() < 0x80) || "/._-+,:@%="_L1.contains(c);
    });
    if (plain)
        return text;
    return u'\'' + QString(text).replace(u"'"_s, u"'\\''"_s) + u'\'';
}

} // namespace

QString PemvaroConfig::defaultPath()
{
    // A variable that is set but empty falls back to the executable's folder.
    const QString overridden = qEnvironmentVariable("PEMVARO_CONFIG");
    if (!overridden.isEmpty())
        return overridden;
    return QCoreApplication::applicationDirPath() + u"/pemvaro.ini"_s;
}

PemvaroConfig PemvaroConfig::loadGiven(const QString& path)
{
    // load answers the defaults for a missing path, so this check has to come before it.
    if (!QFileInfo::exists(path))
        throw ConfigError(u"%1: %2"_s.arg(QDir::toNativeSeparators(path), tr("the file does not exist")));
    return load(path);
}

QString PemvaroConfig::permissionWarning(const QString& path, const PemvaroConfig& config)
{
    // Without any password there is nothing to expose, whatever the file's mode.
    if (config.mail.password.isEmpty() && config.update.password.isEmpty())
        return {};
    const QFileInfo info(path);
    // Only the group and other read bits count. A path that is not a regular file gets no warning.
    if (!info.isFile() || !(info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther)))
        return {};
    const QString shown = QDir::toNativeSeparators(info.absoluteFilePath());
    return tr("%1 holds a password and can be read by other users of this computer; make it private with: "
              "chmod 600 %2")
        .arg(shown, shellWord(shown));
}

PemvaroConfig PemvaroConfig::load(const QString& path)
{
    const QString shownPath = QDir::toNativeSeparators(path);
    const auto fileError = [&](const QString& what) { return ConfigError(u"%1: %2"_s.arg(shownPath, what)); };

    PemvaroConfig config;
    const QFileInfo info(path);
    // A missing file yields the untouched defaults.
    if (!info.exists())
        return config;
    // Opening a FIFO for reading would wait for a writer.
    if (!info.isFile())
        throw fileError(tr("not a regular file"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fileError(file.errorString());
    // Reading one byte past the limit tells a file of exactly kMaxFileSize bytes, which is
    // accepted, from a larger one.
    QByteArray bytes = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        throw fileError(file.errorString());
    if (bytes.size() > kMaxFileSize)
        throw fileError(tr("larger than %1 bytes").arg(kMaxFileSize));
    // Dropping the UTF-8 byte order mark keeps it from becoming part of the first line's text.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);

    QString section;
    QHash<QString, int> seenOnLine;
    // Splits on '\n' only. The '\r' of a CRLF line ending is removed by trimmed() below.
    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype index = 0; index < lines.size(); ++index) {
        const int lineNumber = int(index) + 1;
        const auto lineError = [&](const QString& what) {
            return ConfigError(u"%1:%2: %3"_s.arg(shownPath).arg(lineNumber).arg(what));
        };

        // A fresh decoder for each line ties a decoding error to the line it occurs in.
        QStringDecoder decoder(QStringConverter::Utf8);
        const QString line = QString(decoder(lines[index])).trimmed();
        if (decoder.hasError())
            throw lineError(tr("the line is not UTF-8 text"));
        if (line.isEmpty() || line.startsWith(u';') || line.startsWith(u'#'))
            continue;

        if (line.startsWith(u'[') && line.endsWith(u']')) {
            // "[ mail ]" gives "mail". Section names are compared case-sensitively against the
            // table.
            section = line.mid(1, line.size() - 2).trimmed();
            const QStringList known = namesOf([](const Entry&) { return true; }, true);
            if (!known.contains(section))
                throw lineError(tr("unknown section [%1]; known sections: %2").arg(section, known.join(u", "_s)));
            continue;
        }

        const qsizetype equals = line.indexOf(u'=');
        // A result of -1 means there is no '=' at all. A result of 0 means the key is empty, as in
        // "= x".
        if (equals <= 0)
            throw lineError(tr("expected \"[section]\", \"key = value\" or a comment"));
        const QString key = line.left(equals).trimmed();
        const QString value = line.mid(equals + 1).trimmed();
        // Checked after the key is parsed, so the message can name it.
        if (section.isEmpty())
            throw lineError(tr("\"%1\" stands before the first [section]").arg(key));

        const auto entry = std::find_if(entries().begin(), entries().end(),
                                        [&](const Entry& e) { return e.section == section && e.key == key; });
        if (entry == entries().end()) {
            const QStringList known = namesOf([&](const Entry& e) { return e.section == section; }, false);
            throw lineError(tr("unknown key \"%1\" in [%2]; known keys: %3").arg(key, section, known.join(u", "_s)));
        }
        const QString qualified = section + u'/' + key;
        // Keyed by "section/key" and holding the first line number. A key repeated in a second
        // [mail] block counts as a repeat too.
        if (const auto seen = seenOnLine.constFind(qualified); seen != seenOnLine.constEnd())
            throw lineError(
                tr("\"%1\" in [%2] is given a second time (first on line %3)").arg(key, section).arg(*seen));
        seenOnLine.insert(qualified, lineNumber);

        if (const QString problem = checkValue(entry->kind, value); !problem.isEmpty())
            throw lineError(problem);
        // The toInt here cannot fail, because checkValue has already accepted the digits.
        if (entry->kind == Kind::Port)
            config.mail.smtpPort = value.toInt();
        else
            *entry->text(config) = value;
    }
    // Keys the file leaves out keep their built-in defaults.
    return config;
}
