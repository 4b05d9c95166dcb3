#pragma once

#include "services/PemvaroConfig.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

class MarketplaceRules;

// The arguments the commands of pemvaro-tool share: the positional ones (MARKETPLACE first for the marketplace
// commands), the flags a command allows and its options with a value ("--config FILE", also "--config=FILE"), in
// any order.
class MarketplaceArguments
{
public:
    static constexpr int kFailed = 1;
    static constexpr int kBadUsage = 2;

    // An option that takes a value, and what the value is for the message when it is missing: {"--db", "a file"}.
    struct ValueOption
    {
        QString name;
        QString value;
    };

    // command: "extract", for messages; usage: its usage line; positionalNames: "MARKETPLACE" and "FILE", the
    // positional arguments it needs; flags: the options without a value it knows ("--watch"); valueOptions: those
    // with one (by default --config).
    MarketplaceArguments(QString command, QString usage, QStringList positionalNames, QStringList flags = {},
                         QList<ValueOption> valueOptions = {configOption()});

    static ValueOption configOption() { return {QStringLiteral("--config"), QStringLiteral("a file")}; }
    static ValueOption databaseOption() { return {QStringLiteral("--db"), QStringLiteral("a file")}; }

    // Reads the arguments; on a fault says why on errors and returns the exit status to end with.
    std::optional<int> parse(const QStringList& arguments, QTextStream& errors);

    // Says on errors why the arguments are wrong, with the usage line; returns kBadUsage.
    int badUsage(QTextStream& errors, const QString& reason) const;
    // Says on errors what failed, after the command's name; returns kFailed.
    int failed(QTextStream& errors, const QString& reason) const;

    // parse, then the configuration and the rules of the marketplace named first: on a fault says why and returns
    // the exit status to end with; rules() is then null.
    std::optional<int> parseWithRules(const QStringList& arguments, QTextStream& errors);
    // With the host names of the configuration.
    const std::shared_ptr<const MarketplaceRules>& rules() const { return m_rules; }

    const QStringList& positional() const { return m_positional; }
    bool hasFlag(const QString& flag) const { return m_flagsSeen.contains(flag); }
    // The value given last for an option; none when it was not given.
    std::optional<QString> value(const QString& option) const;
    // The listing database: --db, or the one beside the program that the window opens.
    QString databasePath() const;
    const PemvaroConfig& config() const { return m_config; }

    // One line of output, UTF-8: the fields (page bytes) separated by tabs. A line break inside a field becomes a
    // blank, and so do tabs, so the line format holds whatever a page or a host name carries.
    static QByteArray outputLine(const QList<QByteArray>& fields);
    // The same for texts.
    static QByteArray textLine(const QStringList& fields);

    // Writes the whole output to standard output; false after saying why.
    bool write(const QByteArray& output, QTextStream& errors) const;

private:
    QString m_command;
    QString m_usage;
    QStringList m_positionalNames;
    QStringList m_flags;
    QList<ValueOption> m_valueOptions;
    QStringList m_flagsSeen;
    QStringList m_positional;
    QHash<QString, QString> m_values;
    PemvaroConfig m_config;
    std::shared_ptr<const MarketplaceRules> m_rules;
};
