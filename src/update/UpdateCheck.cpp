/*
 * Runs one update cycle. It first completes any interrupted installation, then fetches the control
 * file and checks its signature. It downloads each listed file into staging, checks each one and
 * installs. Every step reports through the optional m_report callback with a status and error
 * code, and any failure ends the run with NothingInstalled. The restart and ask flags and the
 * installed version are reset at the start and set only after a successful install.
 */
#include "update/UpdateCheck.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>

using namespace Qt::StringLiterals;

// The private half is kept by whoever publishes the project's releases, never in the repository.
const char* const UpdateCheck::kProjectPublicKey = "mLyi/lx5M6JpHQflGKGzju6/mkr59IngDhaYlMoznX4=";

void UpdateCheck::setProxy(const QString& server, const QString& user, const QString& password)
{
    m_proxy = {server, user, password};
}

void UpdateCheck::report(const QString& text, int statusCode, int errorCode)
{
    // With no callback set, messages are simply dropped.
    if (m_report)
        m_report(text, statusCode, errorCode);
}

QByteArray UpdateCheck::publicKey() const
{
    // A configured key replaces the built-in one. Either is base64 text, decoded to the raw bytes
    // that UpdateManifest::read checks against.
    const QString key = m_settings.publicKey.isEmpty() ? QString::fromLatin1(kProjectPublicKey) : m_settings.publicKey;
    return QByteArray::fromBase64(key.toLatin1());
}

UpdateCheck::Outcome UpdateCheck::run()
{
    m_restart = m_ask = false;
    m_installedVersion = {};
    // An unset program folder or running version falls back to the application directory and the
    // version built in.
    const QString folder = m_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : m_programFolder;
    const QVersionNumber running =
        m_runningVersion.isNull() ? QVersionNumber::fromString(QStringLiteral(PEMVARO_VERSION)) : m_runningVersion;

    // An installation cut short last time is completed first, whether or not a server is configured now.
    UpdateInstaller installer(folder);
    try {
        // A failure here ends the run before any server is contacted.
        installer.recover();
    } catch (const InstallError& error) {
        report(u"Cannot install update : "_s + QString::fromUtf8(error.what()), Failed);
        return Outcome::NothingInstalled;
    }
    if (m_settings.host.isEmpty())
        return Outcome::NothingInstalled;
    // The comparison uses the newer of the running and the installed version. With 2.1 running,
    // 2.3 installed and a manifest of 2.3, the result is "No new version found", and nothing is
    // fetched again.
    const QVersionNumber newest = std::max(running, installer.installedVersion());

    report(u"Connecting to update server"_s);
    UpdateServer server(m_settings, m_proxy);
    QByteArray bytes;
    if (!fetchControlFile(server, bytes))
        return Outcome::NothingInstalled;
    const std::optional<UpdateManifest> manifest = readControlFile(bytes);
    if (!manifest)
        return Outcome::NothingInstalled;
    if (manifest->version <= newest) {
        report(u"No new version found"_s);
        return Outcome::NothingInstalled;
    }
    report(u"New version found : "_s + manifest->version.toString());

    try {
        installer.prepareStaging();
        if (!download(server, installer, *manifest)) {
            // recover runs again, as at the start, before giving up. An InstallError it throws is
            // caught below.
            installer.recover();
            return Outcome::NothingInstalled;
        }
        report(u"Installing new version : "_s + manifest->version.toString());
        installer.install(*manifest);
    } catch (const InstallError& error) {
        report(u"Cannot install update : "_s + QString::fromUtf8(error.what()), Failed);
        return Outcome::NothingInstalled;
    }
    report(u"New version installed : "_s + manifest->version.toString());
    m_restart = manifest->restart;
    m_ask = manifest->ask;
    m_installedVersion = manifest->version;
    return Outcome::Installed;
}

bool UpdateCheck::fetchControlFile(UpdateServer& server, QByteArray& bytes)
{
    const UpdateServer::Result result = server.fetchControlFile(QString::fromLatin1(UpdateManifest::kFileName), bytes,
                                                                UpdateManifest::kMaxControlFileSize);
    // Every outcome but Done reports and returns false. Failed falls out of the switch and reports
    // the server's reason.
    switch (result.outcome) {
    case UpdateServer::Result::Outcome::Done:
        report(u"Update control file found"_s);
        return true;
    case UpdateServer::Result::Outcome::NotFound:
        report(u"Update control file not found"_s, FileMissing, result.errorCode);
        return false;
    case UpdateServer::Result::Outcome::Unreachable:
        report(u"Cannot open Internet connection"_s, Failed, result.errorCode);
        return false;
    case UpdateServer::Result::Outcome::LoginRefused:
        report(u"Update server refused the log-in"_s, Failed, result.errorCode);
        return false;
    case UpdateServer::Result::Outcome::Failed:
        break;
    }
    report(u"Cannot download update control file : "_s + result.reason, Failed, result.errorCode);
    return false;
}

std::optional<UpdateManifest> UpdateCheck::readControlFile(const QByteArray& bytes)
{
    try {
        // Signature checking and parsing both happen in UpdateManifest::read. Each ManifestError
        // kind gets its own message.
        return UpdateManifest::read(bytes, publicKey());
    } catch (const ManifestError& error) {
        switch (error.kind) {
        case ManifestError::Kind::Unsigned:
            report(u"Update control file not signed"_s, Failed);
            break;
        case ManifestError::Kind::BadSignature:
            report(u"Update control file has a bad signature"_s, Failed);
            break;
        case ManifestError::Kind::Malformed:
            report(u"Update control file damaged : "_s + QString::fromUtf8(error.what()), Failed);
            break;
        }
        return std::nullopt;
    }
}

bool UpdateCheck::download(UpdateServer& server, const UpdateInstaller& installer, const UpdateManifest& manifest)
{
    for (const UpdateManifest::File& file : manifest.files) {
        report(u"Downloading file : "_s + file.name);
        // Truncation overwrites whatever an earlier attempt left in staging.
        QFile staged(installer.stagedPath(file.name));
        if (!staged.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw InstallError(u"%1: %2"_s.arg(staged.fileName(), staged.errorString()));
        const UpdateServer::Result result = server.fetchFile(file.name, staged, file.size);
        // Flushing and closing before the checks lets stagedFileMatches read everything written. A
        // flush error is a local disk error, so it throws instead of being reported as a download
        // failure.
        if (!staged.flush()) {
            staged.close();
            throw InstallError(u"%1: %2"_s.arg(staged.fileName(), staged.errorString()));
        }
        staged.close();
        if (result.outcome == UpdateServer::Result::Outcome::NotFound) {
            report(u"File not found : "_s + file.name, FileMissing, result.errorCode);
            return false;
        }
        if (result.outcome != UpdateServer::Result::Outcome::Done) {
            // Any other outcome, such as Unreachable, is also reported with the FileMissing
            // status.
            report(u"Cannot download update file : "_s + file.name, FileMissing, result.errorCode);
            return false;
        }
        // A file that downloaded but does not match its manifest entry ends the loop, and the
        // files after it are not fetched.
        if (!installer.stagedFileMatches(file)) {
            report(u"Update file damaged : "_s + file.name, Failed);
            return false;
        }
    }
    return true;
}
