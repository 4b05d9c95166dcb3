/*
 * Lists the saved queries of the database given by --db or at the default path, one tab-separated
 * line per row, in the order of Statements::kQueriesOrder. All lines are collected first and
 * written only after the connection is closed, so a database error prints no partial listing.
 */
#include "cli/QueriesCommand.h"

#include "cli/MarketplaceArguments.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/Statements.h"

#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

int QueriesCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    // No positional arguments and no --config: --db is the only option this command knows.
    MarketplaceArguments call(u"queries"_s, QString::fromLatin1(kUsage), {}, {},
                              {MarketplaceArguments::databaseOption()});
    if (const std::optional<int> exitCode = call.parse(arguments, errors))
        return *exitCode;

    QByteArray output;
    try {
        QSqlDatabase db = DatabaseConnection::open(u"queries"_s, call.databasePath());
        QSqlError failure;
        {
            QSqlQuery rows(db);
            if (rows.exec(u"select ID, BOERSE, BESCHREIBUNG, STATUS, URL from QUERIES order by "_s +
                          Statements::kQueriesOrder)) {
                while (rows.next())
                    output += MarketplaceArguments::textLine({rows.value(0).toString(), rows.value(1).toString(),
                                                              rows.value(2).toString(), rows.value(3).toString(),
                                                              rows.value(4).toString()});
            }
            // lastError is read after both the exec and the row loop, so a failure while fetching
            // also counts. It is thrown only after close, so the connection is closed either way.
            failure = rows.lastError();
        }
        DatabaseConnection::close(db);
        if (failure.isValid())
            throw DatabaseError(failure);
    } catch (const DatabaseError& error) {
        return call.failed(errors, error.message());
    }
    // With no queries the output is empty: nothing is written and the status is still 0.
    return call.write(output, errors) ? 0 : MarketplaceArguments::kFailed;
}
