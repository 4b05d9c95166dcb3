#pragma once

#include <gtest/gtest.h>
#include <QByteArray>
#include <QFile>
#include <QString>

// A stand-in for the user's SIP softphone, as a shell script. With --call it records its arguments
// one per line into `record` (written whole, then renamed into place), with --fail it complains and
// fails, and else it runs until it is ended, like the instance the user keeps open.
inline QByteArray standInSoftphoneScript(const QString& record)
{
    const QByteArray path = QFile::encodeName(record);
    return "#!/bin/sh\n"
           "case \"$1\" in\n"
           "--call) printf '%s\\n' \"$@\" > '" +
           path + ".part' && mv '" + path + ".part' '" + path +
           "'; exit 0;;\n"
           "--fail) echo 'no line to the exchange' >&2; exit 3;;\n"
           "esac\n"
           "trap 'exit 0' TERM\n"
           "while :; do sleep 0.2; done\n";
}

inline void writeScript(const QString& path, const QByteArray& text, bool executable = true)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
}
