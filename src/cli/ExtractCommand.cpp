#include "cli/ExtractCommand.h"

#include "scanners/MobileRules.h"
#include "services/PemvaroConfig.h"
#include "store/Windows1252.h"

#include <QFile>
#include <QLatin1StringView>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

constexpr int kFailed = 1;
constexpr int kBadUsage = 2;

struct Call
{
    QString marketplace;
    QString page;
    bool watchPass = false;
    std::optional<QString> config;
};

// Collects the lines in the order the rules produce them.
class LinePrinter final : public ExtractionSink
{
public:
    explicit LinePrinter(bool showMessages) : m_showMessages(showMessages) {}

    bool listing(ScannedListing&& listing) override
    {
        const auto number = [](std::optional<qint32> value) {
            return value ? QByteArray::number(*value) : QByteArray();
        };
        line({"listing", listing.title, listing.manufacturer, number(listing.price), number(listing.mileage),
              listing.firstRegistration, listing.postalCode, listing.detailUrl, listing.pictureUrl});
        return true;
    }

    void message(const QByteArray& text) override
    {
        if (m_showMessages)
            line({"message", text});
    }

    void line(const QList<QByteArray>& fields)
    {
        for (qsizetype index = 0; index < fields.size(); ++index) {
            if (index > 0)
                m_output += '\t';
            QByteArray field = fields.at(index);
            // A tab or line break inside a field would break the line format; a cleaned page holds none, but a
            // host name from the configuration might.
            field.replace('\t', ' ').replace('\n', ' ').replace('\r', ' ');
            m_output += Windows1252::decode(field).toUtf8();
        }
        m_output += '\n';
    }

    const QByteArray& output() const { return m_output; }

private:
    bool m_showMessages;
    QByteArray m_output;
};

int badUsage(QTextStream& errors, const QString& reason)
{
    errors << "pemvaro-tool extract: " << reason << "\nusage: pemvaro-tool " << ExtractCommand::kUsage << Qt::endl;
    return kBadUsage;
}

} // namespace

int ExtractCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    Call call;
    QStringList positional;
    for (qsizetype index = 0; index < arguments.size(); ++index) {
        const QString& argument = arguments.at(index);
        if (argument == "--watch"_L1) {
            call.watchPass = true;
        } else if (argument == "--config"_L1) {
            if (index + 1 == arguments.size())
                return badUsage(errors, u"--config needs a file"_s);
            call.config = arguments.at(++index);
        } else if (argument.startsWith("--config="_L1)) {
            call.config = argument.mid(9);
        } else if (argument.startsWith(u'-') && argument.size() > 1) {
            return badUsage(errors, u"unknown option \""_s + argument + u'"');
        } else {
            positional.append(argument);
        }
    }
    if (positional.size() != 2)
        return badUsage(errors, u"MARKETPLACE and FILE are needed"_s);
    call.marketplace = positional.at(0);
    call.page = positional.at(1);

    if (call.marketplace == "Autoscout24"_L1 || call.marketplace == "Autobild"_L1 || call.marketplace == "Pkw"_L1) {
        errors << "pemvaro-tool extract: " << call.marketplace << " is not supported yet (only Mobile)" << Qt::endl;
        return kBadUsage;
    }
    if (call.marketplace != "Mobile"_L1)
        return badUsage(errors, u"unknown marketplace \""_s + call.marketplace +
                                    u"\" (one of Mobile, Autoscout24, Autobild, Pkw)"_s);

    PemvaroConfig config;
    try {
        config = PemvaroConfig::load(call.config.value_or(PemvaroConfig::defaultPath()));
    } catch (const ConfigError& error) {
        errors << "pemvaro-tool extract: " << QString::fromUtf8(error.what()) << Qt::endl;
        return kFailed;
    }
    const std::unique_ptr<MarketplaceRules> rules = std::make_unique<MobileRules>(config.marketplaces.mobileHost);

    QFile file(call.page);
    QByteArray page;
    if (file.open(QIODevice::ReadOnly))
        page = file.readAll();
    if (!file.isOpen() || file.error() != QFileDevice::NoError) {
        errors << "pemvaro-tool extract: cannot read " << call.page << ": " << file.errorString() << Qt::endl;
        return kFailed;
    }

    rules->preparePage(page);
    LinePrinter printer(call.watchPass || !rules->settings().messageOnlyOnWatchPasses);
    rules->extractListings(page, printer);
    const QByteArray next = rules->nextPageUrl(page, &printer);
    printer.line({"next", next});

    QFile output;
    if (!output.open(stdout, QIODevice::WriteOnly) || output.write(printer.output()) != printer.output().size() ||
        !output.flush()) {
        errors << "pemvaro-tool extract: cannot write the output: " << output.errorString() << Qt::endl;
        return kFailed;
    }
    return 0;
}
