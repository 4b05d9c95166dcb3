#pragma once

#include <QStringList>

// pemvaro-tool fetch URL [--body]: fetches URL exactly as the scanners do (same headers, redirects, time-outs) and
// prints "status<TAB>status line<TAB>body size in bytes", then with --body the body itself, byte for byte. Handy
// when a marketplace changes its pages.
class FetchCommand
{
public:
    // arguments holds URL and optionally --body, in either order. Returns the exit status: 0 when a response
    // arrived (whatever its status), 1 when none did or the output cannot be written, 2 for bad arguments; the
    // reason on standard error.
    static int run(const QStringList& arguments);
};
