#pragma once

#include <QStringList>

// pemvaro-tool update-key KEYFILE: makes a new update signing key, writes its private half to KEYFILE (a new
// file of mode 0600; an existing one is never overwritten) and prints the public half as one line of base64,
// the value of [update] public_key.
class UpdateKeyCommand
{
public:
    // 0 when the key was written, 1 when it could not be (the reason on standard error).
    static int run(const QStringList& arguments);
};
