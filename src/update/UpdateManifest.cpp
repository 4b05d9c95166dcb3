/*
 * Writes and reads the signed control file. read() finds the last [signature] section and checks
 * its single ed25519 line with Ed25519Key::verify over every byte before it. Only then does it
 * hand those bytes to readBody(), which parses the sections line by line and throws a Malformed
 * ManifestError for anything it does not accept. signedText() builds a body in the layout
 * readBody() reads, with restart, ask and executable as 0 or 1, and appends the signature computed
 * over exactly that body.
 */
#include "update/UpdateManifest.h"

#include "update/Ed25519Key.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr QByteArrayView kSignatureSection = "[signature]\n";
constexpr QByteArrayView kSignatureKey = "ed25519=";

// readFlag() accepts exactly these two strings.
QByteArray flag(bool on)
{
    return on ? "1" : "0";
}

ManifestError malformed(const QString& what)
{
    return ManifestError(ManifestError::Kind::Malformed, what);
}

bool readFlag(const QByteArray& value)
{
    // Anything else, such as true, 01 or an empty value, is refused.
    if (value != "0" && value != "1")
        throw malformed(u"\"%1\" is not 0 or 1"_s.arg(QString::fromUtf8(value)));
    return value == "1";
}

// The body after its signature was found good: the sections and their keys.
UpdateManifest readBody(const QByteArray& body)
{
    UpdateManifest manifest;
    QByteArray section;
    bool restartSeen = false;
    bool askSeen = false;
    QSet<QString> names;
    // Runs when a [file] section ends, at the next header or at the end of the body, and checks
    // the file just completed; a missing sha256 leaves the sum empty and fails the 32-byte test.
    const auto finishFile = [&] {
        if (section != "[file]")
            return;
        const UpdateManifest::File& file = manifest.files.last();
        if (!UpdateManifest::isInstallableName(file.name))
            throw malformed(u"\"%1\" is not a file the update may install"_s.arg(file.name));
        if (file.sha256.size() != 32)
            throw malformed(u"no SHA-256 sum for \"%1\""_s.arg(file.name));
        if (names.contains(file.name))
            throw malformed(u"\"%1\" is named twice"_s.arg(file.name));
        names.insert(file.name);
    };

    for (const QByteArray& line : body.split('\n')) {
        if (line.isEmpty() || line.startsWith(';'))
            continue;
        if (line.startsWith('[')) {
            // finishFile() looks at the section being left, so it must run before section is
            // overwritten.
            finishFile();
            section = line;
            if (section == "[file]")
                manifest.files.append({u""_s, -1, {}, false});
            else if (section != "[update]")
                throw malformed(u"unknown section %1"_s.arg(QString::fromUtf8(line)));
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        // equals <= 0 rejects a line without = as well as one that starts with it; a key before
        // any header is refused too.
        if (equals <= 0 || section.isEmpty())
            throw malformed(u"line \"%1\" is not key=value in a section"_s.arg(QString::fromUtf8(line)));
        const QByteArray key = line.left(equals);
        // Only the first = splits the line, so a value may contain more of them.
        const QByteArray value = line.mid(equals + 1);
        if (section == "[update]") {
            if (key == "version") {
                const QString text = QString::fromUtf8(value);
                qsizetype suffix = 0;
                // suffix tells where parsing stopped; for 1.4.0-beta it stops at 5 of 10
                // characters and the line is refused.
                manifest.version = QVersionNumber::fromString(text, &suffix);
                if (suffix != text.size())
                    throw malformed(u"\"%1\" is not a version number"_s.arg(text));
            }
            if (key == "restart") {
                manifest.restart = readFlag(value);
                restartSeen = true;
            }
            if (key == "ask") {
                manifest.ask = readFlag(value);
                askSeen = true;
            }
            // A key of [update] other than these three passes every test and is ignored; a
            // repeated key overwrites the earlier value.
            continue;
        }
        // A key of a [file] section belongs to the file appended at its header, the last in the
        // list.
        UpdateManifest::File& file = manifest.files.last();
        if (key == "name") {
            file.name = QString::fromUtf8(value);
        } else if (key == "size") {
            bool ok = false;
            file.size = value.toLongLong(&ok);
            // The upper bound is 2^32 bytes; text that is no number and a negative size land here
            // too.
            if (!ok || file.size < 0 || file.size > UpdateManifest::kMaxFileSize)
                throw malformed(u"size \"%1\" out of range"_s.arg(QString::fromUtf8(value)));
        } else if (key == "sha256") {
            file.sha256 = QByteArray::fromHex(value);
            // fromHex skips characters that are no hex digits, so the round trip through toHex
            // refuses them; comparing with the lower-cased input lets upper-case digits pass.
            if (value.size() != 64 || file.sha256.toHex() != value.toLower())
                throw malformed(u"\"%1\" is not a SHA-256 sum"_s.arg(QString::fromUtf8(value)));
        } else if (key == "executable") {
            file.executable = readFlag(value);
        }
    }
    finishFile();
    // Only the presence of the keys is checked here; their values were checked as they were read.
    if (manifest.version.isNull())
        throw malformed(u"no version"_s);
    if (!restartSeen || !askSeen)
        throw malformed(u"restart or ask is missing"_s);
    for (const UpdateManifest::File& file : manifest.files) {
        if (file.size < 0)
            throw malformed(u"no size for \"%1\""_s.arg(file.name));
    }
    return manifest;
}

} // namespace

bool UpdateManifest::isInstallableName(const QString& name)
{
    // The control file's own name is refused too, so an update cannot overwrite it.
    static const QStringList userFiles = {u"fahrzeug.fdb"_s, u"pemvaro.ini"_s, QString::fromLatin1(kFileName)};
    // A leading dot covers hidden files, . and .., and the work and version folders; slashes and
    // backslashes keep the name inside the program folder.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\\') ||
        name.contains(QChar(0)))
        return false;
    for (const QChar c : name) {
        // Control characters such as a newline would split a line of the control file or of the
        // journal.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    // The database keeps companions beside it (fahrzeug.fdb-journal, -wal, -shm).
    return !userFiles.contains(name) && !name.startsWith(u"fahrzeug.fdb"_s);
}

// Files are written in list order; the signature covers the body including its leading comment
// line, and the [signature] header follows it directly.
QByteArray UpdateManifest::signedText(const Ed25519Key& key) const
{
    QByteArray body = "; Pemvaro update control file, written by pemvaro-tool sign-update\n[update]\nversion=" +
                      version.toString().toUtf8() + "\nrestart=" + flag(restart) + "\nask=" + flag(ask) + '\n';
    for (const File& file : files) {
        body += "[file]\nname=" + file.name.toUtf8() + "\nsize=" + QByteArray::number(file.size) +
                "\nsha256=" + file.sha256.toHex() + "\nexecutable=" + flag(file.executable) + '\n';
    }
    return body + kSignatureSection.toByteArray() + kSignatureKey.toByteArray() + key.sign(body).toBase64() + '\n';
}

UpdateManifest UpdateManifest::read(const QByteArray& bytes, const QByteArray& publicKey)
{
    // The signature section is the last one; what stands before it is what was signed.
    const qsizetype section = bytes.lastIndexOf(kSignatureSection);
    // The header must start a line, at the very beginning or after a newline, so a [signature]
    // inside a value is not taken for it.
    if (section < 0 || (section > 0 && bytes[section - 1] != '\n'))
        throw ManifestError(ManifestError::Kind::Unsigned, u"no signature"_s);
    // Exactly one line may follow the header, with or without its final newline; anything more
    // makes the file unsigned.
    QByteArray line = bytes.mid(section + kSignatureSection.size());
    if (line.endsWith('\n'))
        line.chop(1);
    if (!line.startsWith(kSignatureKey) || line.contains('\n'))
        throw ManifestError(ManifestError::Kind::Unsigned, u"no ed25519 signature"_s);
    const auto signature =
        QByteArray::fromBase64Encoding(line.mid(kSignatureKey.size()), QByteArray::AbortOnBase64DecodingErrors);
    // The body stops right before the header, which is not itself signed.
    const QByteArray body = bytes.left(section);
    if (!signature || !Ed25519Key::verify(publicKey, body, signature.decoded))
        throw ManifestError(ManifestError::Kind::BadSignature, u"the signature does not match"_s);
    return readBody(body);
}
