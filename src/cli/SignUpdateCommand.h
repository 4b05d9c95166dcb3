#pragma once

#include <QStringList>

// pemvaro-tool sign-update KEYFILE FOLDER VERSION [--restart] [--ask]: writes the control file "ludrick.INF"
// into FOLDER, signed with the private key of KEYFILE, naming every other file of FOLDER with its size and
// SHA-256 sum as the files of VERSION. --restart: the program starts again after installing them; --ask: it
// asks the user first (implies --restart).
class SignUpdateCommand
{
public:
    // 0 when the control file was written; 1 when it was not (the reason on standard error), for example when
    // FOLDER holds a folder, a hidden file or a file that belongs to the user (the database, pemvaro.ini);
    // 2 for bad arguments.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "sign-update KEYFILE FOLDER VERSION [--restart] [--ask]";
};
