#pragma once

#include <QStringList>

// pemvaro-tool remove-query ID [--db FILE]: deletes the saved query with that ID as the window's Delete does; the
// listings it found stay. Prints "removed" TAB ID.
class RemoveQueryCommand
{
public:
    // Returns the exit status: 0, 1 when there is no such query or the database refuses, 2 for bad arguments; the
    // reason on standard error.
    static int run(const QStringList& arguments);

    static constexpr const char* kUsage = "remove-query ID [--db FILE]";
};
