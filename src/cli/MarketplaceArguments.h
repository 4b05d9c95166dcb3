#pragma once

#include "services/PemvaroConfig.h"

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <optional>

class MarketplaceRules;

// The arguments the marketplace commands of pemvaro-tool share: MARKETPLACE, further positional arguments, the
// --config FILE option and the flags a command allows, in any order.
class MarketplaceArguments
{
public:
    static constexpr int kFailed = 1;
    static constexpr int kBadUsage = 2;

    // command: "extract", for messages; usage: its usage line; positionalNames: "MARKETPLACE and FILE", the
    // positional arguments it needs; flags: the options without a value it knows ("--watch").
    MarketplaceArguments(QString command, QString usage, QStringList positionalNames, QStringList flags = {});

    // Reads the arguments; on a fault says why on errors and returns the exit status to end with.
    std::optional<int> parse(const QStringList& arguments, QTextStream& errors);

    // The rules of the marketplace named first, with the host names of the configuration; null after saying why.
    std::shared_ptr<const MarketplaceRules> rules(QTextStream& errors, int& exitCode) const;

    const QStringList& positional() const { return m_positional; }
    bool hasFlag(const QString& flag) const { return m_flagsSeen.contains(flag); }
    const PemvaroConfig& config() const { return m_config; }

    // One line of output, UTF-8: the fields (page bytes) separated by tabs. A line break inside a field becomes a
    // blank, and so do tabs, so the line format holds whatever a page or a host name carries.
    static QByteArray outputLine(const QList<QByteArray>& fields);

    // Writes the whole output to standard output; false after saying why.
    bool write(const QByteArray& output, QTextStream& errors) const;

private:
    int badUsage(QTextStream& errors, const QString& reason) const;

    QString m_command;
    QString m_usage;
    QStringList m_positionalNames;
    QStringList m_flags;
    QStringList m_flagsSeen;
    QStringList m_positional;
    std::optional<QString> m_configPath;
    mutable PemvaroConfig m_config;
};
