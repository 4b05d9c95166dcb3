/*
 * Builds the signed control file of an update folder: run checks the arguments, reads the private
 * key, turns each other entry of the folder into a manifest line through describe, and writes the
 * text that UpdateManifest::signedText makes. The first entry describe refuses throws, and the
 * handler returns 1 before anything is written.
 */
#include "cli/SignUpdateCommand.h"

#include "update/Ed25519Key.h"
#include "update/UpdateManifest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Carries a message as a std::exception, so run's one handler catches it with the other errors.
struct Failure : std::runtime_error
{
    explicit Failure(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// Checks run in order: plain file, installable name, readable, then size; the whole file is hashed
// before its size is compared.
UpdateManifest::File describe(const QFileInfo& info)
{
    const QString name = info.fileName();
    if (!info.isFile())
        throw Failure(u"%1 is not a file; an update carries plain files only"_s.arg(info.filePath()));
    if (!UpdateManifest::isInstallableName(name))
        throw Failure(u"%1 may not be part of an update (hidden, or the user's own database or configuration)"_s.arg(
            info.filePath()));
    QFile file(info.filePath());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        throw Failure(u"%1: %2"_s.arg(info.filePath(), file.errorString()));
    if (file.size() > UpdateManifest::kMaxFileSize)
        throw Failure(u"%1 is larger than %2 bytes"_s.arg(info.filePath()).arg(UpdateManifest::kMaxFileSize));
    return {name, file.size(), hash.result(), info.isExecutable()};
}

} // namespace

int SignUpdateCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    QStringList positional;
    bool restart = false;
    bool ask = false;
    // --ask sets restart too; any other argument, unknown flags included, counts as positional.
    for (const QString& argument : arguments) {
        if (argument == u"--restart"_s)
            restart = true;
        else if (argument == u"--ask"_s)
            ask = restart = true;
        else
            positional.append(argument);
    }
    qsizetype suffix = 0;
    const QVersionNumber version =
        positional.size() == 3 ? QVersionNumber::fromString(positional[2], &suffix) : QVersionNumber();
    // Parsing stops at the first character outside a version, so "4.1.0" leaves suffix 5, its
    // length, while "4.1.0b" leaves 5 against 6 and is refused; without exactly three positionals
    // version is null and positional[2] is never read.
    if (version.isNull() || suffix != positional[2].size()) {
        errors << "usage: pemvaro-tool " << kUsage << "\n(VERSION is a version number such as 4.1.0)" << Qt::endl;
        return 2;
    }
    const QString& keyFile = positional[0];
    const QDir folder(positional[1]);

    try {
        if (!folder.exists())
            throw Failure(u"%1 is not a folder"_s.arg(folder.path()));
        const Ed25519Key key = Ed25519Key::readPrivateKey(keyFile);
        UpdateManifest manifest{version, restart, ask, {}};
        const QString controlFile = QString::fromLatin1(UpdateManifest::kFileName);
        // Hidden and system entries are listed so describe refuses them instead of their being
        // left out; name order keeps the manifest the same on every run.
        const QFileInfoList entries =
            folder.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QFileInfo& info : entries) {
            if (info.fileName() != controlFile)
                manifest.files.append(describe(info));
        }
        QSaveFile output(folder.filePath(controlFile));
        const QByteArray text = manifest.signedText(key);
        if (!output.open(QIODevice::WriteOnly) || output.write(text) != text.size() || !output.commit())
            throw Failure(u"%1: %2"_s.arg(output.fileName(), output.errorString()));
        return 0;
    } catch (const std::exception& error) {
        errors << "pemvaro-tool sign-update: " << error.what() << Qt::endl;
        return 1;
    }
}
