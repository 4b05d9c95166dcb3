#include "SettingsStore.h"

#include "SettingsKeys.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QRandomGenerator>
#include <QStringList>
#include <QtDebug>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// The file holds a handful of options and column widths. Anything far larger is not ours, and
// reading it on every lookup would stall the window.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

QString tr(const char* text)
{
    return QCoreApplication::translate("SettingsStore", text);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QByteArray nativePath(const QString& path)
{
    return QFile::encodeName(path);
}

// "\SOFTWARE\Ludrick\" and "Software\Ludrick" name one key.
QString normalizedKeyPath(const QString& keyPath)
{
    return keyPath.split(u'\\', Qt::SkipEmptyParts).join(u'\\');
}

bool sameName(const QString& a, const QString& b)
{
    return QString::compare(a, b, Qt::CaseInsensitive) == 0;
}

std::optional<qint64> integerOf(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger answers its default for a number that is not a whole qint64; two different
    // defaults tell that case apart from a stored value that happens to equal one of them.
    const qint64 a = value.toInteger(0);
    const qint64 b = value.toInteger(1);
    if (a != b)
        return std::nullopt;
    return a;
}

bool isStorableValue(const QJsonValue& value)
{
    return value.isString() || integerOf(value).has_value();
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    // Closes now, so that an error reported by close reaches the caller.
    int close()
    {
        const int result = ::close(m_fd);
        m_fd = -1;
        return result;
    }

private:
    int m_fd;
};

enum class FileState
{
    Missing,
    Valid,
    // The file itself is bad: its content, its type or its permissions. A write moves it aside.
    Damaged,
    // Reading failed for a reason that may pass (no free descriptors, an I/O error). A write gives
    // up rather than discard a file that may be fine.
    Unavailable,
};

struct Document
{
    FileState state = FileState::Missing;
    QJsonObject root;
    QString problem;
};

Document problem(FileState state, QString text)
{
    return {state, {}, std::move(text)};
}

Document parseDocument(const QByteArray& bytes)
{
    QJsonParseError parseError;
    const QJsonDocument json = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return problem(FileState::Damaged,
                       tr("not JSON: %1 at offset %2").arg(parseError.errorString()).arg(parseError.offset));
    if (!json.isObject())
        return problem(FileState::Damaged, tr("not a JSON object"));

    const QJsonObject root = json.object();
    for (auto key = root.begin(); key != root.end(); ++key) {
        if (!key.value().isObject())
            return problem(FileState::Damaged, tr("key \"%1\" is not an object").arg(key.key()));
        const QJsonObject values = key.value().toObject();
        for (auto value = values.begin(); value != values.end(); ++value) {
            if (!isStorableValue(value.value()))
                return problem(
                    FileState::Damaged,
                    tr("value \"%1\" of key \"%2\" is neither text nor an integer").arg(value.key(), key.key()));
        }
    }
    return {FileState::Valid, root, {}};
}

Document readDocument(const QString& path)
{
    // Non-blocking, so that a FIFO put in the file's place cannot stall the program; anything but a
    // regular file is refused below anyway.
    FileDescriptor fd(::open(nativePath(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (fd.get() < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR)
            return {};
        const bool fileIsTheProblem = error == EACCES || error == EPERM || error == ELOOP || error == ENXIO;
        return problem(fileIsTheProblem ? FileState::Damaged : FileState::Unavailable, systemError(error));
    }
    struct stat status;
    if (::fstat(fd.get(), &status) != 0)
        return problem(FileState::Unavailable, systemError(errno));
    if (!S_ISREG(status.st_mode))
        return problem(FileState::Damaged, tr("not a regular file"));
    if (status.st_size > kMaxFileSize)
        return problem(FileState::Damaged, tr("larger than %1 bytes").arg(kMaxFileSize));

    QByteArray bytes;
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return problem(FileState::Unavailable, systemError(errno));
        }
        if (got == 0)
            break;
        bytes.append(buffer, got);
        if (bytes.size() > kMaxFileSize)
            return problem(FileState::Damaged, tr("larger than %1 bytes").arg(kMaxFileSize));
    }
    return parseDocument(bytes);
}

// The member of root that holds keyPath, or "" when there is none.
QString findKey(const QJsonObject& root, const QString& keyPath)
{
    const QString wanted = normalizedKeyPath(keyPath);
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (sameName(normalizedKeyPath(it.key()), wanted))
            return it.key();
    }
    return {};
}

QString findValueName(const QJsonObject& values, const QString& valueName)
{
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (sameName(it.key(), valueName))
            return it.key();
    }
    return {};
}

// The values of a key in a readable file; empty when the file, the key or the file's sense is
// missing.
QJsonObject readKey(const QString& filePath, const QString& keyPath)
{
    const Document document = readDocument(filePath);
    if (document.state != FileState::Valid)
        return {};
    const QString member = findKey(document.root, keyPath);
    return member.isEmpty() ? QJsonObject() : document.root.value(member).toObject();
}

std::optional<QJsonValue> readValue(const QString& filePath, const QString& keyPath, const QString& valueName)
{
    const QJsonObject values = readKey(filePath, keyPath);
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (sameName(it.key(), valueName))
            return it.value();
    }
    return std::nullopt;
}

[[noreturn]] void fail(const QString& filePath, const QString& reason)
{
    throw SettingsError(tr("Cannot store the settings in %1: %2").arg(QDir::toNativeSeparators(filePath), reason));
}

// A symbolic link (dot files kept in a repository, say) stays a link: the file it points to is the
// one replaced.
QString resolvedFilePath(const QString& filePath)
{
    const QFileInfo info(filePath);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.symLinkTarget() : canonical;
}

void makeFolder(const QString& folder, const QString& filePath)
{
    if (QFileInfo(folder).isDir())
        return;
    const QString parent = QFileInfo(folder).path();
    if (parent != folder)
        makeFolder(parent, filePath);
    if (::mkdir(nativePath(folder).constData(), 0700) == 0)
        return;
    const int error = errno;
    // Another process may have created it meanwhile.
    if (error != EEXIST || !QFileInfo(folder).isDir())
        fail(filePath, tr("cannot create the folder %1: %2").arg(folder, systemError(error)));
}

QString temporaryPrefix(const QString& fileName)
{
    return fileName + u".tmp-"_s;
}

// Left behind by writers that were killed half-way. Only called with the folder lock held, when no
// other writer can be busy with one.
void removeStaleTemporaries(const QString& folder, const QString& fileName)
{
    const QString prefix = temporaryPrefix(fileName);
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (it.fileName().startsWith(prefix))
            QFile::remove(it.filePath());
    }
}

bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t written = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += written;
    }
    return true;
}

// Writes bytes to a new private file in folder and makes them durable; returns its path.
QString writeTemporary(const QString& folder, const QString& fileName, const QByteArray& bytes, const QString& filePath)
{
    for (int attempt = 0;; ++attempt) {
        const QString path = folder + u'/' + temporaryPrefix(fileName) + QString::number(::getpid()) + u'-' +
                             QString::number(QRandomGenerator::global()->generate(), 16);
        FileDescriptor fd(::open(nativePath(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.get() < 0) {
            if (errno == EEXIST && attempt < 10)
                continue;
            fail(filePath, systemError(errno));
        }
        const auto discard = [&](int error) {
            QFile::remove(path);
            fail(filePath, systemError(error));
        };
        if (!writeAll(fd.get(), bytes) || ::fsync(fd.get()) != 0)
            discard(errno);
        if (fd.close() != 0)
            discard(errno);
        return path;
    }
}

// Keeps a damaged file under a name of its own, never overwriting an earlier one.
QString moveAside(const QString& filePath)
{
    const QString base = filePath + u".damaged-"_s + QDateTime::currentDateTime().toString(u"yyyyMMdd-HHmmss"_s);
    QString aside = base;
    for (int n = 2; QFileInfo::exists(aside) || QFileInfo(aside).isSymLink(); ++n)
        aside = base + u'-' + QString::number(n);
    if (::rename(nativePath(filePath).constData(), nativePath(aside).constData()) != 0)
        fail(filePath, tr("cannot move the damaged file aside: %1").arg(systemError(errno)));
    return aside;
}

void updateFile(const QString& configuredPath, const std::function<void(QJsonObject& root)>& change)
{
    const QString filePath = resolvedFilePath(configuredPath);
    const QFileInfo info(filePath);
    const QString folder = info.absolutePath();
    const QString fileName = info.fileName();
    makeFolder(folder, filePath);

    FileDescriptor folderFd(::open(nativePath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folderFd.get() < 0)
        fail(filePath, systemError(errno));
    // Two processes writing at once would each start from the same old file and one change would
    // be lost. Where the file system has no locks we go on without: that case is rare and the
    // write itself stays atomic.
    while (::flock(folderFd.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
    removeStaleTemporaries(folder, fileName);

    const Document document = readDocument(filePath);
    if (document.state == FileState::Unavailable)
        fail(filePath, tr("cannot read it: %1").arg(document.problem));
    QJsonObject root = document.state == FileState::Valid ? document.root : QJsonObject();
    change(root);
    const QByteArray bytes = QJsonDocument(root).toJson(QJsonDocument::Indented);

    const QString temporary = writeTemporary(folder, fileName, bytes, filePath);
    QString aside;
    if (document.state == FileState::Damaged) {
        try {
            aside = moveAside(filePath);
        } catch (...) {
            QFile::remove(temporary);
            throw;
        }
    }
    if (::rename(nativePath(temporary).constData(), nativePath(filePath).constData()) != 0) {
        const int error = errno;
        QFile::remove(temporary);
        fail(filePath, systemError(error));
    }
    if (!aside.isEmpty()) {
        qWarning().noquote() << tr("The settings file %1 was damaged (%2); it is kept as %3 and a new one was started.")
                                    .arg(filePath, document.problem, aside);
    }
    // Without this the rename may not survive a power cut. Some file systems cannot sync a folder
    // and say so; the data itself is synced already.
    if (::fsync(folderFd.get()) != 0 && errno != EINVAL && errno != ENOTSUP)
        fail(filePath, systemError(errno));
}

void setValue(QJsonObject& root, const QString& keyPath, const QString& valueName, const QJsonValue& value)
{
    QString member = findKey(root, keyPath);
    if (member.isEmpty())
        member = normalizedKeyPath(keyPath);
    QJsonObject values = root.value(member).toObject();
    const QString existing = findValueName(values, valueName);
    values.insert(existing.isEmpty() ? valueName : existing, value);
    root.insert(member, values);
}

void requireKeyPath(const QString& filePath, const QString& keyPath)
{
    if (normalizedKeyPath(keyPath).isEmpty())
        fail(filePath, tr("the key path \"%1\" names no key").arg(keyPath));
}

} // namespace

SettingsStore::SettingsStore(QString filePath) : m_filePath(std::move(filePath)) {}

QString SettingsStore::defaultFilePath()
{
    const QString overridden = qEnvironmentVariable("PEMVARO_SETTINGS");
    if (!overridden.isEmpty())
        return overridden;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is invalid and would move the settings with the working folder.
    if (configHome.isEmpty() || QDir::isRelativePath(configHome)) {
        const QString home = qEnvironmentVariable("HOME");
        configHome = (home.isEmpty() ? QDir::homePath() : home) + u"/.config"_s;
    }
    return configHome + u"/Ludrick/settings.json"_s;
}

QString SettingsStore::readSetting(const QString& name) const
{
    return readText(SettingsKeys::ProgramKey, name);
}

void SettingsStore::writeSetting(const QString& name, const QString& text)
{
    writeText(SettingsKeys::ProgramKey, name, text);
}

QString SettingsStore::readText(const QString& keyPath, const QString& valueName) const
{
    try {
        const std::optional<QJsonValue> value = readValue(m_filePath, keyPath, valueName);
        return value && value->isString() ? value->toString() : QString();
    } catch (...) {
        return {};
    }
}

std::optional<qint64> SettingsStore::readInteger(const QString& keyPath, const QString& valueName) const
{
    try {
        const std::optional<QJsonValue> value = readValue(m_filePath, keyPath, valueName);
        return value ? integerOf(*value) : std::nullopt;
    } catch (...) {
        return std::nullopt;
    }
}

QHash<QString, qint64> SettingsStore::readIntegers(const QString& keyPath) const
{
    QHash<QString, qint64> result;
    try {
        const QJsonObject values = readKey(m_filePath, keyPath);
        for (auto it = values.begin(); it != values.end(); ++it) {
            if (const std::optional<qint64> number = integerOf(it.value()))
                result.insert(it.key().toCaseFolded(), *number);
        }
    } catch (...) {
        result.clear();
    }
    return result;
}

bool SettingsStore::hasValue(const QString& keyPath, const QString& valueName) const
{
    try {
        return readValue(m_filePath, keyPath, valueName).has_value();
    } catch (...) {
        return false;
    }
}

void SettingsStore::writeText(const QString& keyPath, const QString& valueName, const QString& text)
{
    requireKeyPath(m_filePath, keyPath);
    updateFile(m_filePath, [&](QJsonObject& root) { setValue(root, keyPath, valueName, text); });
}

void SettingsStore::writeIntegers(const QString& keyPath, const QList<std::pair<QString, qint64>>& values,
                                  const std::function<bool(const QString& valueName)>& removeIf)
{
    requireKeyPath(m_filePath, keyPath);
    updateFile(m_filePath, [&](QJsonObject& root) {
        if (removeIf) {
            const QString member = findKey(root, keyPath);
            if (!member.isEmpty()) {
                QJsonObject kept = root.value(member).toObject();
                const QStringList names = kept.keys();
                for (const QString& name : names) {
                    if (removeIf(name))
                        kept.remove(name);
                }
                root.insert(member, kept);
            }
        }
        // Creates the key even when there is nothing to set, as opening it would.
        if (values.isEmpty() && findKey(root, keyPath).isEmpty())
            root.insert(normalizedKeyPath(keyPath), QJsonObject());
        for (const auto& [name, number] : values)
            setValue(root, keyPath, name, QJsonValue(number));
    });
}
