#include "cli/CleanCommand.h"

#include "cli/InputFile.h"
#include "services/PageFetcher.h"
#include "services/TextCleanup.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>
#include <optional>

int CleanCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    // No page the scanners fetch is larger, so a larger file is not a page.
    QString error;
    std::optional<QByteArray> page = readInputFile(arguments.at(0), kMaxPageBody, error);
    if (!page) {
        errors << "pemvaro-tool clean: " << error << Qt::endl;
        return 1;
    }
    QByteArray& text = *page;

    cleanPageText(text);

    // A full disk or a closed pipe must not look like a cleaned page.
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(text) != text.size() || !output.flush()) {
        errors << "pemvaro-tool clean: cannot write the output: " << output.errorString() << Qt::endl;
        return 1;
    }
    return 0;
}
