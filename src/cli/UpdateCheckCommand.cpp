/*
 * Runs one update check from the command line: it parses the two optional flags, loads the
 * configuration, fills an UpdateCheck with its [update] settings, the program folder and the three
 * proxy fields of the stored settings, and writes each status text to standard output as the check
 * reports it.
 */
#include "cli/UpdateCheckCommand.h"

#include "services/PemvaroConfig.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "update/UpdateCheck.h"

#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// What the window's proxy field shows: "@" is what the window stores for an empty field.
QString proxyField(const SettingsStore& settings, QLatin1StringView key, QLatin1StringView valueName)
{
    // A stored "@" yields an empty string; any other text passes unchanged.
    const QString text = settings.readText(key, valueName);
    return text == u"@"_s ? QString() : text;
}

} // namespace

int UpdateCheckCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    std::optional<QString> configPath;
    QString folder;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments[index];
        // A flag needs a following value; "--dir" as the last argument, or any unknown argument,
        // ends in the usage text and status 1, and a repeated flag keeps its last value.
        const bool hasValue = index + 1 < arguments.size();
        if (argument == u"--config"_s && hasValue) {
            configPath = arguments[++index];
        } else if (argument == u"--dir"_s && hasValue) {
            folder = arguments[++index];
        } else {
            errors << "usage: pemvaro-tool " << kUsage << Qt::endl;
            return 1;
        }
    }
    // An empty folder is not checked here and is handed on as it is.
    if (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        errors << "pemvaro-tool update-check: " << folder << " is not a folder" << Qt::endl;
        return 1;
    }

    PemvaroConfig config;
    try {
        config = configPath ? PemvaroConfig::loadGiven(*configPath) : PemvaroConfig::load(PemvaroConfig::defaultPath());
    } catch (const ConfigError& error) {
        errors << "pemvaro-tool update-check: " << error.what() << Qt::endl;
        return 1;
    }

    const SettingsStore settings;
    UpdateCheck check;
    check.setSettings(config.update);
    check.setProgramFolder(folder);
    check.setProxy(proxyField(settings, SettingsKeys::ProxyServerKey, SettingsKeys::ProxyServerValue),
                   proxyField(settings, SettingsKeys::ProxyUserKey, SettingsKeys::ProxyUserValue),
                   proxyField(settings, SettingsKeys::ProxyPasswordKey, SettingsKeys::ProxyPasswordValue));
    QTextStream output(stdout);
    // The two numbers of each report are ignored; only the text is printed.
    check.setStatusHandler([&](const QString& text, int, int) { output << text << Qt::endl; });
    check.run();
    return 0;
}
