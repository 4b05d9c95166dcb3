#pragma once

#include "services/PemvaroConfig.h"

#include <QByteArray>
#include <QString>

#include <chrono>
#include <memory>

class QIODevice;

// The update server: the folder "ludrick3010" on the FTP host of [update] (or under an https address written
// there), logged in with its account, through the proxy the window hands over. One connection serves every
// download of a check.
//
// Downloads block; on the GUI thread the window is repainted meanwhile, but no input reaches it, since start-up
// is not finished while the check runs.
class UpdateServer
{
public:
    struct Proxy
    {
        QString server; // empty: no proxy, whatever the environment says
        QString user;
        QString password;
    };

    struct Result
    {
        enum class Outcome
        {
            Done,
            NotFound,    // the server says the file (or its folder) is not there
            Unreachable, // no connection: nothing can be fetched from this server now
            LoginRefused,
            Failed, // the server is there, but this file did not arrive whole
        };
        Outcome outcome = Outcome::Failed;
        int errorCode = 0; // libcurl's code, 0 when done
        QString reason;
    };

    static constexpr const char* kFolder = "ludrick3010";
    // How long a server that does not answer may hold up the control file: start-up waits for it.
    static constexpr std::chrono::milliseconds kControlFileTimeout{8000};
    static constexpr std::chrono::milliseconds kConnectTimeout{5000};
    // For the update files, which may be large: only a stalled transfer is given up.
    static constexpr std::chrono::seconds kStallTimeout{15};

    UpdateServer(PemvaroConfig::Update settings, Proxy proxy);
    ~UpdateServer();

    // The address of a file of the update folder, for messages.
    QString addressOf(const QString& name) const;

    // The control file into bytes; at most maxBytes, more is a failure.
    Result fetchControlFile(const QString& name, QByteArray& bytes, qint64 maxBytes);
    // An update file into target; at most maxBytes, more is a failure.
    Result fetchFile(const QString& name, QIODevice& target, qint64 maxBytes);

private:
    struct Transfer;
    Result fetch(const QString& name, Transfer& transfer, std::chrono::milliseconds totalLimit);

    PemvaroConfig::Update m_settings;
    Proxy m_proxy;
    struct Handles;
    std::unique_ptr<Handles> m_handles;
};
