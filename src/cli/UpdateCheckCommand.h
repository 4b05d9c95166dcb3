#pragma once

#include <QStringList>

// pemvaro-tool update-check [--config FILE] [--dir PROGRAM_FOLDER]: runs the window's update check against
// [update] of the configuration, with the proxy fields of the window's settings, installing into
// PROGRAM_FOLDER (the tool's own folder unless given). Prints every status text on a line of its own, as it
// comes. Never starts anything again.
class UpdateCheckCommand
{
public:
    // 0 whatever the check found; 1 for bad arguments or a configuration that cannot be read.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "update-check [--config FILE] [--dir PROGRAM_FOLDER]";
};
