/*
 * Dispatches the pemvaro-tool command line. main handles a missing command, --help or -h, and
 * --version itself, then looks up the first argument in a fixed table of subcommands. Each row
 * holds the name, the argument synopsis, the summary, the allowed argument count and the run
 * function. main checks only how many arguments remain before calling run and leaves their
 * contents to the command. The same table builds the help text, so a row added there shows up in
 * both places.
 */
#include "cli/AddQueryCommand.h"
#include "cli/CleanCommand.h"
#include "cli/ExtractCommand.h"
#include "cli/FetchCommand.h"
#include "cli/ProbeCommand.h"
#include "cli/QueriesCommand.h"
#include "cli/RemoveQueryCommand.h"
#include "cli/SignUpdateCommand.h"
#include "cli/UpdateCheckCommand.h"
#include "cli/UpdateKeyCommand.h"

#include <QCoreApplication>
#include <QLatin1StringView>
#include <QStringList>
#include <QTextStream>

#include <array>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// What main knows of a subcommand. A new one is a class with a static run and a row here.
struct Subcommand
{
    QLatin1StringView name;
    QLatin1StringView arguments;
    QLatin1StringView summary;
    // These bounds count the words after the command name, and an option with a separate value
    // counts as two. extract's 5 is MARKETPLACE FILE --watch --config FILE; add-query's 10 is two
    // positionals plus four options with values.
    qsizetype fewestArguments;
    qsizetype mostArguments;
    // run receives the arguments without the command name, and its result becomes main's exit
    // status.
    int (*run)(const QStringList& arguments);
    // The exit status for a wrong number of arguments.
    int usageStatus = 2;
};

// Rows are listed in help-text order. update-check alone passes 1 as usageStatus, so a wrong count
// there exits with 1 rather than 2.
const std::array kSubcommands{
    Subcommand{"clean"_L1, "FILE"_L1, "print FILE with its page text cleaned up, as the scanners read it"_L1, 1, 1,
               &CleanCommand::run},
    Subcommand{"fetch"_L1, "URL [--body]"_L1, "fetch URL as the scanners do; print status, status line, body size"_L1,
               1, 2, &FetchCommand::run},
    Subcommand{"extract"_L1, "MARKETPLACE FILE [--watch] [--config FILE]"_L1,
               "print the listings, messages and next page the rules read from a saved result page"_L1, 2, 5,
               &ExtractCommand::run},
    Subcommand{"probe"_L1, "MARKETPLACE URL [--config FILE]"_L1,
               "run the search check of the query editor on URL; print its messages and verdict"_L1, 2, 4,
               &ProbeCommand::run},
    Subcommand{"queries"_L1, "[--db FILE]"_L1,
               "list the saved queries: ID, marketplace, description, status, address"_L1, 0, 2, &QueriesCommand::run},
    Subcommand{"add-query"_L1, "MARKETPLACE URL [--description TEXT] [--email ADDR] [--db FILE] [--config FILE]"_L1,
               "save a query for URL as New Query does, after the same search check; print its ID"_L1, 2, 10,
               &AddQueryCommand::run},
    Subcommand{"remove-query"_L1, "ID [--db FILE]"_L1, "delete the saved query ID as Delete does; its listings stay"_L1,
               1, 3, &RemoveQueryCommand::run},
    Subcommand{"update-key"_L1, "KEYFILE"_L1,
               "write a new update signing key to KEYFILE; print its public key (base64)"_L1, 1, 1,
               &UpdateKeyCommand::run},
    Subcommand{"sign-update"_L1, "KEYFILE FOLDER VERSION [--restart] [--ask]"_L1,
               "write the signed control file ludrick.INF for the other files of FOLDER"_L1, 3, 5,
               &SignUpdateCommand::run},
    Subcommand{"update-check"_L1, "[--config FILE] [--dir PROGRAM_FOLDER]"_L1,
               "run the program's update check, installing into PROGRAM_FOLDER; print each status"_L1, 0, 4,
               &UpdateCheckCommand::run, 1},
};

constexpr int kBadUsage = 2;

QString usage()
{
    QString text = u"usage: pemvaro-tool COMMAND [ARGUMENTS]\n       pemvaro-tool --help | --version\n\n"
                   u"Commands:\n"_s;
    for (const Subcommand& command : kSubcommands) {
        const QString call = command.name + u' ' + command.arguments;
        // leftJustified pads to 24 columns without truncating, so a longer call such as
        // add-query's is followed directly by a blank and the summary.
        text += u"  "_s + call.leftJustified(24) + u' ' + command.summary + u'\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(u"pemvaro-tool"_s);
    QCoreApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));

    QTextStream output(stdout);
    QTextStream errors(stderr);
    // mid(1) drops the program's own name, so the first element is the command.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    // No arguments prints the usage on standard error with status 2, whereas --help prints it on
    // standard output with 0.
    if (arguments.isEmpty()) {
        errors << usage();
        return kBadUsage;
    }
    const QString& first = arguments.first();
    // Only the first word is checked, so "fetch --help" reaches the fetch command instead.
    if (first == "--help"_L1 || first == "-h"_L1) {
        output << usage();
        return 0;
    }
    if (first == "--version"_L1) {
        output << "pemvaro-tool " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    for (const Subcommand& command : kSubcommands) {
        if (first != command.name)
            continue;
        const QStringList rest = arguments.mid(1);
        // Example: "clean" with no FILE gives 0 remaining words, fewer than 1, so clean's own
        // usage line is printed.
        if (rest.size() < command.fewestArguments || rest.size() > command.mostArguments) {
            errors << "usage: pemvaro-tool " << command.name << ' ' << command.arguments << '\n';
            return command.usageStatus;
        }
        return command.run(rest);
    }
    // An unknown command is named, then the full command list follows.
    errors << "pemvaro-tool: unknown command \"" << first << "\"\n\n" << usage();
    return kBadUsage;
}
