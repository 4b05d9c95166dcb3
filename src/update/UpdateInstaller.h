#pragma once

#include "update/UpdateManifest.h"

#include <QString>

#include <functional>
#include <stdexcept>

// The program folder could not be changed as planned. The message says why; the folder is as it was.
class InstallError : public std::runtime_error
{
public:
    explicit InstallError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Puts the files of an update into the program folder so that the folder holds either the old program or the
// new one, whole, also when the process dies half-way.
//
// Everything happens in the work folder ".pemvaro-update" inside the program folder (the same file system, so a
// rename is atomic): the files are downloaded into "staging" and checked there; then the list of files is
// written to "journal", and that moment decides. Before it, the folder was never touched and the leftovers are
// simply removed. After it, every staged file is known good, so an interrupted installation is completed
// (recover()). Each file is replaced by one rename, its old version kept as a hard link in "backup" until the
// end, so a rename that fails puts back the files already replaced.
class UpdateInstaller
{
public:
    explicit UpdateInstaller(QString programFolder);

    // Completes an installation whose journal was written, or removes what an unfinished one left. Run before
    // anything else of the update. Throws InstallError.
    void recover();

    // An empty staging folder. Throws InstallError.
    void prepareStaging();
    // Where the named file is to be downloaded.
    QString stagedPath(const QString& name) const;
    // Whether the staged file has the size and the SHA-256 sum the control file gives it.
    bool stagedFileMatches(const UpdateManifest::File& file) const;

    // Replaces the program's files by the staged ones, all or none, and notes the version. Throws InstallError.
    void install(const UpdateManifest& manifest);

    // The version the last installation into the folder brought; null when none is known. An update that
    // forgets to bring a program of its version must not be installed again at every start.
    QVersionNumber installedVersion() const;

    // For tests: called after each file has been replaced, with its position.
    void setAfterEachReplacement(std::function<void(int)> hook) { m_afterEachReplacement = std::move(hook); }

    static constexpr const char* kWorkFolder = ".pemvaro-update";
    static constexpr const char* kVersionFile = ".pemvaro-version";

private:
    QString workPath(const QString& name = {}) const;
    void writeJournal(const QVersionNumber& version, const QStringList& names, const QStringList& newFiles,
                      bool rollback);
    void rollForward(const QVersionNumber& version, const QStringList& names);
    void noteVersion(const QVersionNumber& version);
    void rollBack(const QStringList& names, const QStringList& newFiles);
    void removeWorkFolder();

    QString m_programFolder;
    std::function<void(int)> m_afterEachReplacement;
};
