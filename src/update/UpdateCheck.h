#pragma once

#include "services/PemvaroConfig.h"
#include "update/UpdateInstaller.h"
#include "update/UpdateManifest.h"
#include "update/UpdateServer.h"

#include <QByteArray>
#include <QString>
#include <QVersionNumber>

#include <functional>
#include <optional>

// The check for a newer version of the program, run once at start-up. It fetches the signed control file from
// the update server, and when that offers a newer version, downloads its files, checks them and puts them into
// the program folder (UpdateInstaller). Each step is reported as a status: a text, a status code and an error
// code. The window and pemvaro-tool update-check run the same check; what happens after an installation
// (starting again, asking first) is theirs to do.
class UpdateCheck
{
public:
    enum StatusCode
    {
        Progress = 0,
        // Nothing installed: no connection, a refused or damaged control file, a damaged download, ...
        Failed = 1,
        // A file the update needs is missing on the server or could not be downloaded.
        FileMissing = 2,
    };
    using StatusHandler = std::function<void(const QString& text, int statusCode, int errorCode)>;

    enum class Outcome
    {
        NothingInstalled,
        Installed,
    };

    // The project's own update key (base64 of the Ed25519 public key), for control files of the project's
    // update server; [update] public_key names another.
    static const char* const kProjectPublicKey;

    void setProxy(const QString& server, const QString& user, const QString& password);
    void setSettings(const PemvaroConfig::Update& settings) { m_settings = settings; }
    // Where the program's files are; the folder of the running executable unless set.
    void setProgramFolder(const QString& folder) { m_programFolder = folder; }
    // The version the offered one must be newer than; the program's own unless set.
    void setRunningVersion(const QVersionNumber& version) { m_runningVersion = version; }
    void setStatusHandler(StatusHandler handler) { m_report = std::move(handler); }

    // Runs the whole check; an empty host means no check at all (and no status). Never throws for what the
    // network, the server or the files do.
    Outcome run();

    // What the control file of the last run asked for after an installation.
    bool restartRequested() const { return m_restart; }
    bool askBeforeRestart() const { return m_ask; }
    QVersionNumber installedVersion() const { return m_installedVersion; }

private:
    bool fetchControlFile(UpdateServer& server, QByteArray& bytes);
    std::optional<UpdateManifest> readControlFile(const QByteArray& bytes);
    bool download(UpdateServer& server, const UpdateInstaller& installer, const UpdateManifest& manifest);
    QByteArray publicKey() const;
    void report(const QString& text, int statusCode = Progress, int errorCode = 0);

    PemvaroConfig::Update m_settings;
    UpdateServer::Proxy m_proxy;
    QString m_programFolder;
    QVersionNumber m_runningVersion;
    StatusHandler m_report;
    bool m_restart = false;
    bool m_ask = false;
    QVersionNumber m_installedVersion;
};
