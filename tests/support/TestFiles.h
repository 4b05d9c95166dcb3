#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// Files the tests write and read back: a program folder, a release on a server, a configuration.
namespace TestFiles {

// Writes bytes to path, replacing it; a failure is a test failure.
void write(const QString& path, const QByteArray& bytes);
// The bytes of path; "<missing>" when it cannot be read.
QByteArray read(const QString& path);
// Every entry below folder, hidden ones too, by relative path, with its bytes ("<dir>" for a folder): what
// "the folder is untouched" is measured by.
QMap<QString, QByteArray> contents(const QString& folder);

} // namespace TestFiles
