/*
 * Carries out the installation with POSIX calls where Qt offers no control over durability:
 * rename, hard link, lstat and fsync. install() first fixes the permissions of each staged file
 * and syncs it. It then records in the journal which targets are new and which are replaced, links
 * each old file into backup and renames the staged one over it. recover() runs through
 * prepareStaging() before any download; it reads that journal and either finishes the renames
 * (forward) or undoes them (back). removeWorkFolder() deletes the journal before the rest of the
 * work folder, and the version file is written only after the folder's renames have been synced.
 */
#include "update/UpdateInstaller.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr QLatin1StringView kStaging = "staging"_L1;
constexpr QLatin1StringView kBackup = "backup"_L1;
// The journal's first line is forward or back, a tab and the version; each further line is new or
// replace, a tab and a file name, as writeJournal() writes them and recover() reads them.
constexpr QLatin1StringView kJournal = "journal"_L1;
constexpr QLatin1StringView kForward = "forward"_L1;
constexpr QLatin1StringView kBack = "back"_L1;
constexpr QLatin1StringView kNewFile = "new"_L1;
constexpr QLatin1StringView kReplacedFile = "replace"_L1;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Paths reach the POSIX calls in the file system's encoding, the same one QFile uses for them.
QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// Makes what was written to path (a file, or a folder's entries) survive a power cut.
void sync(const QString& path)
{
    // A read-only descriptor is enough for fsync and also opens a folder, which cannot be opened
    // for writing; a failed open and a failed fsync both throw.
    const int descriptor = ::open(encoded(path).constData(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // The reason is taken before close(), which could change errno.
        const QString reason = systemError();
        if (descriptor >= 0)
            ::close(descriptor);
        throw InstallError(u"%1: %2"_s.arg(path, reason));
    }
    ::close(descriptor);
}

void renameFile(const QString& from, const QString& to)
{
    // rename() puts the new file in place of an existing target in one step; this is what makes
    // each single replacement atomic.
    if (::rename(encoded(from).constData(), encoded(to).constData()) != 0)
        throw InstallError(u"cannot move %1 to %2: %3"_s.arg(from, to, systemError()));
}

bool exists(const QString& path)
{
    struct stat info;
    // lstat does not follow a symbolic link, so a dangling link still counts as present.
    return ::lstat(encoded(path).constData(), &info) == 0;
}

} // namespace

UpdateInstaller::UpdateInstaller(QString programFolder) : m_programFolder(std::move(programFolder)) {}

QString UpdateInstaller::workPath(const QString& name) const
{
    const QString folder = m_programFolder + u'/' + QString::fromLatin1(kWorkFolder);
    // With an empty name this is the work folder itself; for example, /opt/p with journal gives
    // /opt/p/.pemvaro-update/journal.
    return name.isEmpty() ? folder : folder + u'/' + name;
}

QString UpdateInstaller::stagedPath(const QString& name) const
{
    return workPath(kStaging + u'/' + name);
}

void UpdateInstaller::recover()
{
    // Without a work folder nothing was left behind and there is nothing to do.
    if (!exists(workPath()))
        return;
    QFile journal(workPath(kJournal));
    if (journal.exists()) {
        if (!journal.open(QIODevice::ReadOnly))
            throw InstallError(u"%1: %2"_s.arg(journal.fileName(), journal.errorString()));
        // Empty parts are dropped, so the final newline gives no blank entry.
        const QStringList lines = QString::fromUtf8(journal.readAll()).split(u'\n', Qt::SkipEmptyParts);
        journal.close();
        QStringList names;
        QStringList newFiles;
        for (const QString& line : lines.mid(1)) {
            // lines.mid(1) skips the state line; section from field 1 is everything after the
            // first tab.
            const QString name = line.section(u'\t', 1);
            // The journal is ours, but a name that leads out of the folder is never followed.
            if (!UpdateManifest::isInstallableName(name))
                throw InstallError(u"%1: \"%2\" is no file of the program"_s.arg(journal.fileName(), name));
            names.append(name);
            if (line.section(u'\t', 0, 0) == kNewFile)
                newFiles.append(name);
        }
        // Any state other than back, an empty journal included, rolls forward.
        const QString state = lines.value(0).section(u'\t', 0, 0);
        if (state == kBack)
            rollBack(names, newFiles);
        else
            rollForward(QVersionNumber::fromString(lines.value(0).section(u'\t', 1)), names);
    }
    // Reached after a journal was acted on and also when only a download without journal was left,
    // which is then discarded.
    removeWorkFolder();
}

void UpdateInstaller::prepareStaging()
{
    // A journal from an interrupted installation is acted on before its staging folder could be
    // emptied or reused.
    recover();
    if (!QDir().mkpath(workPath(kStaging)))
        throw InstallError(u"cannot create %1"_s.arg(workPath(kStaging)));
}

bool UpdateInstaller::stagedFileMatches(const UpdateManifest::File& file) const
{
    QFile staged(stagedPath(file.name));
    // An unreadable file or one of the wrong size fails before any hashing.
    if (!staged.open(QIODevice::ReadOnly) || staged.size() != file.size)
        return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // addData reads the whole device, and a read error gives false.
    return hash.addData(&staged) && hash.result() == file.sha256;
}

void UpdateInstaller::install(const UpdateManifest& manifest)
{
    QStringList names;
    QStringList newFiles;
    // This pass changes only staging: it fixes permissions, syncs each staged file and notes which
    // targets do not exist yet, so a rollback removes those instead of restoring them.
    for (const UpdateManifest::File& file : manifest.files) {
        const QString staged = stagedPath(file.name);
        const QString target = m_programFolder + u'/' + file.name;
        // A folder under the target name would make the rename fail half-way, so it is refused
        // before anything changes.
        if (QFileInfo(target).isDir())
            throw InstallError(u"%1 is a folder"_s.arg(target));
        // 0644, or 0755 when the file is marked executable.
        const QFileDevice::Permissions mode =
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther |
            (file.executable ? QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther
                             : QFileDevice::Permissions());
        if (!QFile::setPermissions(staged, mode))
            throw InstallError(u"cannot set the permissions of %1"_s.arg(staged));
        sync(staged);
        names.append(file.name);
        if (!exists(target))
            newFiles.append(file.name);
    }
    // backup exists before the journal is written, so the replacement loop can link into it.
    if (!QDir().mkpath(workPath(kBackup)))
        throw InstallError(u"cannot create %1"_s.arg(workPath(kBackup)));
    // The staged entries are made durable before the journal claims they are there.
    sync(workPath(kStaging));

    // From here on, recover() completes this installation instead of discarding it.
    writeJournal(manifest.version, names, newFiles, false);
    int replaced = 0;
    try {
        for (const QString& name : names) {
            const QString target = m_programFolder + u'/' + name;
            // The old file is kept by a hard link, not a copy; an existing entry of that name in
            // backup is accepted as it is.
            if (!newFiles.contains(name) &&
                ::link(encoded(target).constData(), encoded(workPath(kBackup + u'/' + name)).constData()) != 0 &&
                errno != EEXIST)
                throw InstallError(u"cannot keep %1: %2"_s.arg(target, systemError()));
            renameFile(stagedPath(name), target);
            // The hook gets 0 after the first file, 1 after the second, and so on.
            if (m_afterEachReplacement)
                m_afterEachReplacement(replaced);
            ++replaced;
        }
        // All renames are made durable before the version is noted.
        sync(m_programFolder);
        noteVersion(manifest.version);
    } catch (const InstallError&) {
        // The journal is switched to back first, so a crash during the rollback makes recover() go
        // on undoing rather than redo the installation.
        writeJournal(manifest.version, names, newFiles, true);
        rollBack(names, newFiles);
        removeWorkFolder();
        throw;
    }
    removeWorkFolder();
}

void UpdateInstaller::writeJournal(const QVersionNumber& version, const QStringList& names, const QStringList& newFiles,
                                   bool rollback)
{
    // For version 1.4.0 replacing pemvaro and adding helper: forward, tab, 1.4.0; replace, tab,
    // pemvaro; new, tab, helper; each line ending in a newline.
    QByteArray text = (rollback ? kBack : kForward).toString().toUtf8() + '\t' + version.toString().toUtf8() + '\n';
    for (const QString& name : names)
        text += (newFiles.contains(name) ? kNewFile : kReplacedFile).toString().toUtf8() + '\t' + name.toUtf8() + '\n';
    const QString path = workPath(kJournal);
    // Written to journal.new, synced and renamed over journal, so the journal is either the
    // previous one or the complete new one; the final folder sync makes that rename durable.
    const QString written = path + u".new"_s;
    QFile file(written);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(text) != text.size() || !file.flush())
        throw InstallError(u"%1: %2"_s.arg(written, file.errorString()));
    file.close();
    sync(written);
    renameFile(written, path);
    sync(workPath());
}

void UpdateInstaller::rollForward(const QVersionNumber& version, const QStringList& names)
{
    for (const QString& name : names) {
        const QString staged = stagedPath(name);
        // A file already moved is no longer in staging and is skipped, so running this again after
        // a partial run moves nothing twice.
        if (exists(staged))
            renameFile(staged, m_programFolder + u'/' + name);
    }
    sync(m_programFolder);
    noteVersion(version);
}

void UpdateInstaller::noteVersion(const QVersionNumber& version)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a half-written
    // version file is never seen.
    QSaveFile file(m_programFolder + u'/' + QString::fromLatin1(kVersionFile));
    const QByteArray text = version.toString().toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        throw InstallError(u"%1: %2"_s.arg(file.fileName(), file.errorString()));
}

QVersionNumber UpdateInstaller::installedVersion() const
{
    QFile file(m_programFolder + u'/' + QString::fromLatin1(kVersionFile));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // At most 64 bytes are read; a missing or unreadable file gives a null version.
    return QVersionNumber::fromString(QString::fromUtf8(file.read(64)).trimmed());
}

void UpdateInstaller::rollBack(const QStringList& names, const QStringList& newFiles)
{
    for (const QString& name : names) {
        const QString target = m_programFolder + u'/' + name;
        if (newFiles.contains(name)) {
            // Moved in when it is no longer staged.
            if (!exists(stagedPath(name)) && exists(target) && !QFile::remove(target))
                throw InstallError(u"cannot remove %1"_s.arg(target));
        } else if (const QString backup = workPath(kBackup + u'/' + name); exists(backup)) {
            // The hard link from backup is renamed back over the new file; without a backup entry
            // this file had not been replaced yet.
            renameFile(backup, target);
        }
    }
    sync(m_programFolder);
}

void UpdateInstaller::removeWorkFolder()
{
    // The journal goes first: without it, whatever is left is only an unfinished download.
    if (QFile::exists(workPath(kJournal))) {
        if (!QFile::remove(workPath(kJournal)))
            throw InstallError(u"cannot remove %1"_s.arg(workPath(kJournal)));
        sync(workPath());
    }
    // Reached only once the journal is gone, so an interruption here leaves a folder that
    // recover() discards.
    if (!QDir(workPath()).removeRecursively())
        throw InstallError(u"cannot remove %1"_s.arg(workPath()));
}
