/*
 * Deletes one saved query by the ID that queries prints first. It opens the database from --db or
 * the default path, deletes the matching row, and prints "removed" TAB ID. A non-number is a usage
 * fault (2); a database error or a missing row is a failure (1).
 */
#include "cli/RemoveQueryCommand.h"

#include "cli/MarketplaceArguments.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"

#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <cstdio>

using namespace Qt::StringLiterals;

int RemoveQueryCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    MarketplaceArguments call(u"remove-query"_s, QString::fromLatin1(kUsage), {u"ID"_s}, {},
                              {MarketplaceArguments::databaseOption()});
    if (const std::optional<int> exitCode = call.parse(arguments, errors))
        return *exitCode;
    bool isNumber = false;
    // "12" is accepted, while "12a" or an empty word is refused. A leading '-' never gets here,
    // because parse already refuses it as an unknown option.
    const qint64 id = call.positional().at(0).toLongLong(&isNumber);
    if (!isNumber)
        return call.badUsage(errors,
                             u"ID is the number queries prints first, not \""_s + call.positional().at(0) + u'"');

    int removed = 0;
    try {
        QSqlDatabase db = DatabaseConnection::open(u"remove-query"_s, call.databasePath());
        QSqlError failure;
        {
            // The row alone, as the query list deletes it: the listings keep their query's number.
            QSqlQuery remove(db);
            remove.prepare(u"delete from QUERIES where ID = ?"_s);
            // The ID is bound as a value rather than spliced into the SQL text.
            remove.addBindValue(id);
            // removed is set only when exec succeeded, and otherwise stays 0.
            if (remove.exec())
                removed = remove.numRowsAffected();
            failure = remove.lastError();
        }
        DatabaseConnection::close(db);
        if (failure.isValid())
            throw DatabaseError(failure);
    } catch (const DatabaseError& error) {
        return call.failed(errors, error.message());
    }
    // An unknown ID ends with status 1 and a pointer to the queries command, so a caller can tell
    // it apart from a bad command line.
    if (removed == 0)
        return call.failed(errors,
                           u"there is no saved query with the ID %1 (pemvaro-tool queries lists them)"_s.arg(id));
    // The confirmation is written only once the row is known to be gone.
    return call.write(MarketplaceArguments::textLine({u"removed"_s, QString::number(id)}), errors)
               ? 0
               : MarketplaceArguments::kFailed;
}
