/*
 * Implements fetch. The arguments are parsed by hand, the page is fetched once through fetchPage,
 * and a summary line, with the body when asked, is written to standard output before the status is
 * judged.
 */
#include "cli/FetchCommand.h"

#include "services/PageFetcher.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

using namespace Qt::StringLiterals;

int FetchCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    QString url;
    bool withBody = false;
    for (const QString& argument : arguments) {
        // A second --body, a second address or any other word starting with a dash is a usage
        // error.
        if (argument == "--body"_L1 && !withBody) {
            withBody = true;
        } else if (url.isEmpty() && !argument.startsWith(u'-')) {
            url = argument;
        } else {
            errors << "usage: pemvaro-tool fetch URL [--body]" << Qt::endl;
            return 2;
        }
    }
    if (url.isEmpty()) {
        errors << "usage: pemvaro-tool fetch URL [--body]" << Qt::endl;
        return 2;
    }

    FetchBuffer buffer;
    QByteArray statusLine;
    const int status = fetchPage(url, buffer, statusLine);

    // For example a status of 200, the status line and 5120 for a 5120-byte body, joined by tabs.
    QByteArray text =
        QByteArray::number(status) + '\t' + statusLine + '\t' + QByteArray::number(buffer.bytes.size()) + '\n';
    if (withBody)
        text += buffer.bytes;
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(text) != text.size() || !output.flush()) {
        errors << "pemvaro-tool fetch: cannot write the output: " << output.errorString() << Qt::endl;
        return 1;
    }
    // Status -1 means no response. Its summary line is already written, so both the output and the
    // error appear.
    if (status == -1) {
        errors << "pemvaro-tool fetch: no response from " << url
               << " (not an http or https address, unknown host, refused or broken connection, time-out, or a body "
                  "over 64 MiB)"
               << Qt::endl;
        return 1;
    }
    return 0;
}
