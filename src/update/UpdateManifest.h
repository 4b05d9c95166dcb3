#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVersionNumber>

#include <stdexcept>

class Ed25519Key;

// A control file that is not to be trusted or not to be read. The message says which of the two, for the
// status text.
class ManifestError : public std::runtime_error
{
public:
    enum class Kind
    {
        Unsigned,
        BadSignature,
        Malformed,
    };
    ManifestError(Kind kind, const QString& message) : std::runtime_error(message.toStdString()), kind(kind) {}
    const Kind kind;
};

// The update control file "ludrick.INF": which version the server offers, its files with their sizes and
// SHA-256 sums, and what to do after installing them. Lines of "key=value" under [update] and one [file]
// section per file, then a [signature] section whose "ed25519" line signs every byte before it:
//
//     [update]
//     version=1.4.0
//     restart=1            the program must start again to use the new files
//     ask=0                ask the user before that restart
//     [file]
//     name=pemvaro
//     size=1234567
//     sha256=<64 hex digits>
//     executable=1
//     [signature]
//     ed25519=<base64 of the 64-byte signature>
//
// Nothing but the signature is read before the signature is verified. Unknown keys in a signed file are
// ignored, so a later publisher may add some.
struct UpdateManifest
{
    struct File
    {
        QString name;
        qint64 size = 0;
        QByteArray sha256; // 32 bytes
        bool executable = false;

        bool operator==(const File&) const = default;
    };

    QVersionNumber version;
    bool restart = false;
    bool ask = false;
    QList<File> files;

    bool operator==(const UpdateManifest&) const = default;

    static constexpr const char* kFileName = "ludrick.INF";
    // The largest control file read, and the largest file it may name.
    static constexpr qint64 kMaxControlFileSize = 1024 * 1024;
    static constexpr qint64 kMaxFileSize = qint64(1) << 32;

    // Whether name may be installed: a plain file name in the program folder, neither hidden nor one of the
    // files that hold the user's own data or settings there.
    static bool isInstallableName(const QString& name);

    // The signed control file.
    QByteArray signedText(const Ed25519Key& key) const;
    // Verifies bytes with publicKey and reads them. Throws ManifestError.
    static UpdateManifest read(const QByteArray& bytes, const QByteArray& publicKey);
};
