#include "cli/CleanCommand.h"

#include "services/TextCleanup.h"

#include <QFile>
#include <QTextStream>

#include <cstdio>

int CleanCommand::run(const QStringList& arguments)
{
    const QString& path = arguments.at(0);
    QTextStream errors(stderr);
    QFile file(path);
    QByteArray text;
    if (file.open(QIODevice::ReadOnly))
        text = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        errors << "pemvaro-tool clean: cannot read " << path << ": " << file.errorString() << Qt::endl;
        return 1;
    }

    cleanPageText(text);

    // A full disk or a closed pipe must not look like a cleaned page.
    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(text) != text.size() || !output.flush()) {
        errors << "pemvaro-tool clean: cannot write the output: " << output.errorString() << Qt::endl;
        return 1;
    }
    return 0;
}
