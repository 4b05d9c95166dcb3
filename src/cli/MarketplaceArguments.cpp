#include "cli/MarketplaceArguments.h"

#include "scanners/ScannerFactory.h"
#include "store/Windows1252.h"

#include <QFile>
#include <QLatin1StringView>

#include <cstdio>

using namespace Qt::StringLiterals;

MarketplaceArguments::MarketplaceArguments(QString command, QString usage, QStringList positionalNames,
                                           QStringList flags)
    : m_command(std::move(command)), m_usage(std::move(usage)), m_positionalNames(std::move(positionalNames)),
      m_flags(std::move(flags))
{}

int MarketplaceArguments::badUsage(QTextStream& errors, const QString& reason) const
{
    errors << "pemvaro-tool " << m_command << ": " << reason << "\nusage: pemvaro-tool " << m_usage << Qt::endl;
    return kBadUsage;
}

std::optional<int> MarketplaceArguments::parse(const QStringList& arguments, QTextStream& errors)
{
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (m_flags.contains(argument)) {
            m_flagsSeen.append(argument);
        } else if (argument == "--config"_L1) {
            if (index + 1 == arguments.size())
                return badUsage(errors, u"--config needs a file"_s);
            m_configPath = arguments.at(++index);
        } else if (argument.startsWith("--config="_L1)) {
            m_configPath = argument.mid(9);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return badUsage(errors, u"unknown option \""_s + argument + u'"');
        } else {
            m_positional.append(argument);
        }
    }
    if (m_positional.size() != m_positionalNames.size())
        return badUsage(errors, m_positionalNames.join(u" and "_s) + u" are needed"_s);
    return std::nullopt;
}

std::shared_ptr<const MarketplaceRules> MarketplaceArguments::rules(QTextStream& errors, int& exitCode) const
{
    const QString& marketplace = m_positional.at(0);
    if (!createRules(marketplace, PemvaroConfig())) {
        exitCode = badUsage(errors, u"unknown marketplace \""_s + marketplace +
                                        u"\" (one of Mobile, Autoscout24, Autobild, Pkw)"_s);
        return nullptr;
    }
    try {
        m_config =
            m_configPath ? PemvaroConfig::loadGiven(*m_configPath) : PemvaroConfig::load(PemvaroConfig::defaultPath());
    } catch (const ConfigError& error) {
        errors << "pemvaro-tool " << m_command << ": " << QString::fromUtf8(error.what()) << Qt::endl;
        exitCode = kFailed;
        return nullptr;
    }
    return createRules(marketplace, m_config);
}

bool MarketplaceArguments::write(const QByteArray& output, QTextStream& errors) const
{
    // A full disk or a closed pipe must not look like a complete answer.
    QFile file;
    if (!file.open(stdout, QIODevice::WriteOnly) || file.write(output) != output.size() || !file.flush()) {
        errors << "pemvaro-tool " << m_command << ": cannot write the output: " << file.errorString() << Qt::endl;
        return false;
    }
    return true;
}

QByteArray MarketplaceArguments::outputLine(const QList<QByteArray>& fields)
{
    QByteArray line;
    for (qsizetype index = 0; index < fields.size(); ++index) {
        if (index > 0)
            line += '\t';
        QByteArray field = fields.at(index);
        field.replace("\r\n", " ").replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
        line += Windows1252::decode(field).toUtf8();
    }
    return line + '\n';
}
