/*
 * Generates a fresh key, stores its private half at the first argument and prints the public half
 * as base64; only a KeyError becomes status 1.
 */
#include "cli/UpdateKeyCommand.h"

#include "update/Ed25519Key.h"

#include <QTextStream>

#include <cstdio>

int UpdateKeyCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    try {
        const Ed25519Key key = Ed25519Key::generate();
        key.writePrivateKey(arguments.at(0));
        QTextStream(stdout) << key.publicKey().toBase64() << '\n';
        return 0;
    } catch (const KeyError& error) {
        errors << "pemvaro-tool update-key: " << error.what() << Qt::endl;
        return 1;
    }
}
