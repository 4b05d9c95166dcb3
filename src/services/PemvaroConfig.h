#pragma once

#include <QString>

#include <stdexcept>

// pemvaro.ini could not be read or has a fault. The message names the file and, for a fault in
// the text, the line ("path:line: what is wrong"); it is UTF-8 text.
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The settings a user does not change in the window: where the marketplaces, the mail and update
// servers are, how to start the softphone. Read from pemvaro.ini beside the executable; every key
// has a built-in default, so the file may be missing or list only what differs.
struct PemvaroConfig
{
    // Host names, each with an optional ":port".
    struct Marketplaces
    {
        QString mobileHost = QStringLiteral("suchen.mobile.de");
        QString autoscout24Host = QStringLiteral("www.autoscout24.de");
        QString autobildHost = QStringLiteral("www.autobild.de");
        QString autobildImageHost = QStringLiteral("img.autobild.de");
        QString pkwHost = QStringLiteral("www.pkw.de");
        QString pkwImageHost = QStringLiteral("images.pkw.de");

        bool operator==(const Marketplaces&) const = default;
    };
    struct Mail
    {
        QString smtpHost = QStringLiteral("localhost");
        int smtpPort = 25;
        QString user;
        QString password;
        QString sender = QStringLiteral("pemvaro@localhost");

        bool operator==(const Mail&) const = default;
    };
    struct Update
    {
        // Empty: no check. "host[:port]" or "ftp://host[:port]" for FTP, "https://host[:port][/path]" for https.
        QString host;
        QString user;
        QString password;
        // Base64 of the 32 bytes of an Ed25519 public key that control files must be signed with;
        // empty means the project's own key, built into the program.
        QString publicKey;

        bool operator==(const Update&) const = default;
    };
    struct Phone
    {
        // The command that places a call with the softphone.
        QString softphone = QStringLiteral("twinkle --call");
        // Where the user gets the softphone, named when it is not installed.
        QString downloadUrl = QStringLiteral("https://www.twinklephone.com/");

        bool operator==(const Phone&) const = default;
    };
    struct Editor
    {
        QString makerDomain = QStringLiteral("pemvaro.de");

        bool operator==(const Editor&) const = default;
    };

    Marketplaces marketplaces;
    Mail mail;
    Update update;
    Phone phone;
    Editor editor;

    bool operator==(const PemvaroConfig&) const = default;

    // $PEMVARO_CONFIG, else pemvaro.ini in the executable's folder.
    static QString defaultPath();

    // The built-in defaults when the file does not exist. Throws ConfigError when it cannot be read
    // or has a fault: a line that is neither blank, a comment (";" or "#"), "[section]" nor
    // "key = value"; an unknown section or key; a key outside any section or given twice; a value
    // that is not valid for its key.
    static PemvaroConfig load(const QString& path);
    // The same for a file the user named (--config): there a missing file is a mistake, not a
    // wish for the defaults, and throws ConfigError.
    static PemvaroConfig loadGiven(const QString& path);

    // Empty, or the warning to give at start-up when config, read from path, holds a password (of
    // the mail or the update server) and the file can be read by its group or by others: then
    // every other user of the computer can read the password. Names the command that fixes it.
    static QString permissionWarning(const QString& path, const PemvaroConfig& config);
};
