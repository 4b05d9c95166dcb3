#pragma once

#include <QStringList>

// pemvaro-tool clean FILE: prints the bytes of FILE as the scanners see them after cleanPageText, so a saved
// marketplace page can be checked against an extraction pattern by hand.
class CleanCommand
{
public:
    // arguments holds FILE alone. Returns the exit status: 0, or 1 when FILE cannot be read or the output
    // cannot be written, with the reason on standard error.
    static int run(const QStringList& arguments);
};
