/*
 * Parses a pemvaro-tool subcommand's arguments into the flags seen, the option values and the
 * positional arguments, then, for the marketplace commands, loads the configuration and builds
 * that marketplace's rules. A command constructs one object, calls parse or parseWithRules once,
 * and reads positional(), value(), hasFlag() and rules() only after that call returned no exit
 * status. badUsage and failed print the reason after the command's name and hand back status 2 or
 * 1 for the caller to return. outputLine and textLine build tab-separated UTF-8 lines, and write
 * sends the collected output to standard output in one piece.
 */
#include "cli/MarketplaceArguments.h"

#include "scanners/ScannerFactory.h"
#include "store/DatabaseConnection.h"
#include "store/Windows1252.h"

#include <QFile>
#include <QLatin1StringView>

#include <algorithm>
#include <cstdio>

using namespace Qt::StringLiterals;

MarketplaceArguments::MarketplaceArguments(QString command, QString usage, QStringList positionalNames,
                                           QStringList flags, QList<ValueOption> valueOptions)
    : m_command(std::move(command)), m_usage(std::move(usage)), m_positionalNames(std::move(positionalNames)),
      m_flags(std::move(flags)), m_valueOptions(std::move(valueOptions))
{}

int MarketplaceArguments::badUsage(QTextStream& errors, const QString& reason) const
{
    // The usage line follows the reason so the correct form is shown next to the fault.
    errors << "pemvaro-tool " << m_command << ": " << reason << "\nusage: pemvaro-tool " << m_usage << Qt::endl;
    return kBadUsage;
}

int MarketplaceArguments::failed(QTextStream& errors, const QString& reason) const
{
    errors << "pemvaro-tool " << m_command << ": " << reason << Qt::endl;
    return kFailed;
}

std::optional<int> MarketplaceArguments::parse(const QStringList& arguments, QTextStream& errors)
{
    // One pass in any order: a known flag is recorded, a value option is matched, any other word
    // starting with '-' is refused, and the rest are positional. A lone "-" is one character long,
    // so it stays positional.
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (m_flags.contains(argument)) {
            m_flagsSeen.append(argument);
            continue;
        }
        const auto option = std::find_if(m_valueOptions.cbegin(), m_valueOptions.cend(), [&](const ValueOption& o) {
            // The '=' is part of the prefix, so "--config=x" matches --config while "--configx"
            // matches no option and is refused as unknown.
            return argument == o.name || argument.startsWith(o.name + u'=');
        });
        if (option != m_valueOptions.cend()) {
            // Longer than the name means the NAME=VALUE form. For "--db=a.fdb" the value starts
            // one past the 4 characters of "--db", giving "a.fdb"; "--db=" gives an empty value.
            if (argument.size() > option->name.size()) {
                // insert replaces an earlier value, so the last occurrence of an option counts.
                m_values.insert(option->name, argument.mid(option->name.size() + 1));
            } else {
                if (index + 1 == arguments.size())
                    return badUsage(errors, option->name + u" needs "_s + option->value);
                // The next word is taken whatever it looks like, so in "--db --config" the file is
                // "--config". The index is stepped past it so it is not read again.
                m_values.insert(option->name, arguments.at(++index));
            }
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return badUsage(errors, u"unknown option \""_s + argument + u'"');
        } else {
            m_positional.append(argument);
        }
    }
    // Only the count of positional arguments is checked here; their contents are left to the
    // command.
    if (m_positional.size() != m_positionalNames.size()) {
        // With no positional names, the sizes can only differ through extra arguments, so first()
        // exists.
        if (m_positionalNames.isEmpty())
            return badUsage(errors, u"unexpected argument \""_s + m_positional.first() + u'"');
        // This message also covers too many arguments. Example: "MARKETPLACE and FILE are needed".
        return badUsage(errors, m_positionalNames.join(u" and "_s) +
                                    (m_positionalNames.size() == 1 ? u" is needed"_s : u" are needed"_s));
    }
    return std::nullopt;
}

std::optional<QString> MarketplaceArguments::value(const QString& option) const
{
    const auto found = m_values.constFind(option);
    if (found == m_values.cend())
        return std::nullopt;
    return *found;
}

QString MarketplaceArguments::databasePath() const
{
    return value(u"--db"_s).value_or(DatabaseConnection::defaultDatabasePath());
}

std::optional<int> MarketplaceArguments::parseWithRules(const QStringList& arguments, QTextStream& errors)
{
    if (const std::optional<int> exitCode = parse(arguments, errors))
        return exitCode;
    // The name first, a bad command line before a bad configuration; the rules (compiled patterns) only once.
    const QString& marketplace = m_positional.at(0);
    if (!marketplaceNames().contains(marketplace))
        return badUsage(errors, u"unknown marketplace \""_s + marketplace + u"\" (one of "_s +
                                    marketplaceNames().join(u", "_s) + u")"_s);
    // Only ConfigError is caught; it ends with status 1, not 2, because the command line itself
    // was valid.
    try {
        const std::optional<QString> configPath = value(u"--config"_s);
        m_config =
            configPath ? PemvaroConfig::loadGiven(*configPath) : PemvaroConfig::load(PemvaroConfig::defaultPath());
    } catch (const ConfigError& error) {
        return failed(errors, QString::fromUtf8(error.what()));
    }
    // m_rules is set only here, so every earlier return leaves rules() null.
    m_rules = createRules(marketplace, m_config);
    return std::nullopt;
}

bool MarketplaceArguments::write(const QByteArray& output, QTextStream& errors) const
{
    // A full disk or a closed pipe must not look like a complete answer.
    QFile file;
    // The steps are checked in order: opening stdout, whether every byte was accepted, and the
    // flush. Any of them failing reports errorString.
    if (!file.open(stdout, QIODevice::WriteOnly) || file.write(output) != output.size() || !file.flush()) {
        failed(errors, u"cannot write the output: "_s + file.errorString());
        return false;
    }
    return true;
}

QByteArray MarketplaceArguments::outputLine(const QList<QByteArray>& fields)
{
    QStringList texts;
    texts.reserve(fields.size());
    // Page bytes are read as Windows-1252 so that textLine can write them out as UTF-8.
    for (const QByteArray& field : fields)
        texts.append(Windows1252::decode(field));
    return textLine(texts);
}

QByteArray MarketplaceArguments::textLine(const QStringList& fields)
{
    QString line;
    for (qsizetype index = 0; index < fields.size(); ++index) {
        if (index > 0)
            line += u'\t';
        QString field = fields.at(index);
        // "\r\n" is replaced first so that a CRLF becomes one blank, not two. Example: "a\r\nb\tc"
        // becomes "a b c".
        field.replace(u"\r\n"_s, u" "_s).replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        line += field;
    }
    // Every line ends in a single '\n'; an empty field list gives just "\n".
    return line.toUtf8() + '\n';
}
