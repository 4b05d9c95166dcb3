/*
 * Implements add-query. The typed address is first matched against the marketplace's result-page
 * signs. Then the database is opened and the portal's SITES row looked up. Then the rules' search
 * check downloads through a source that notes unanswered requests, and an accepted result is
 * inserted through the query list's model. The check's messages are printed before the final added
 * or refused line.
 */
#include "cli/AddQueryCommand.h"

#include "cli/MarketplaceArguments.h"
#include "scanners/FetchingPageSource.h"
#include "scanners/MarketplaceRules.h"
#include "scanners/ResultPageRecognition.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/EditedQuery.h"
#include "store/QueriesTableModel.h"
#include "store/Windows1252.h"

#include <QDate>
#include <QLocale>
#include <QSqlQuery>
#include <QTextStream>
#include <QVariant>

#include <cstdio>
#include <exception>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The address as a browser sends what was typed into its address bar: blanks, controls and every character
// beyond ASCII percent-encoded (UTF-8), the rest as it stands.
QByteArray typedAddress(const QString& text)
{
    QByteArray address;
    // Works on the UTF-8 bytes, so one character can become several escapes: a space gives %20,
    // and an é (bytes C3 A9) gives %C3%A9.
    for (const char byte : text.toUtf8()) {
        const auto code = static_cast<unsigned char>(byte);
        // rightJustified keeps two digits for small codes: a tab, code 9, gives %09.
        if (code <= 0x20 || code >= 0x7F)
            address += '%' + QByteArray::number(code, 16).toUpper().rightJustified(2, '0');
        else
            address += byte;
    }
    return address;
}

// The check's downloads through the page fetcher, noting those that got no answer at all.
class AnswerNotingPageSource final : public PageSource
{
public:
    int fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine) override
    {
        const int status = m_pages.fetch(url, body, statusLine);
        // A status below 100 is no HTTP status, so the request got no response at all.
        if (status < 100)
            m_unanswered.append(url);
        return status;
    }

    const QList<QByteArray>& unanswered() const { return m_unanswered; }

private:
    FetchingPageSource m_pages;
    QList<QByteArray> m_unanswered;
};

// The ID of the marketplace's row in SITES, the portal the editor's choice stands for; null when there is none.
QVariant siteIdOf(QSqlDatabase& db, const QString& marketplace)
{
    QSqlQuery site(db);
    site.prepare(u"select ID from SITES where NAME = ?"_s);
    site.addBindValue(marketplace);
    if (!site.exec())
        throw DatabaseError(site.lastError());
    // A missing row is not an error here; run refuses it with its own message.
    return site.next() ? site.value(0) : QVariant();
}

// Inserts the row as New Query does, through the query list's own model, and returns its ID.
qint64 insertQuery(QSqlDatabase& db, const EditedQuery& query)
{
    QueriesTableModel queries(nullptr, db);
    QSqlRecord record = queries.record();
    query.writeInto(record, true);
    if (!queries.insertRecord(-1, record) || queries.lastError().isValid())
        throw DatabaseError(queries.lastError());
    QSqlQuery key(db);
    // last_insert_rowid is per connection, so it reads the row the model just inserted on db.
    if (!key.exec(u"select last_insert_rowid()"_s) || !key.next())
        throw DatabaseError(key.lastError());
    return key.value(0).toLongLong();
}

} // namespace

int AddQueryCommand::run(const QStringList& arguments)
{
    QTextStream errors(stderr);
    MarketplaceArguments call(u"add-query"_s, QString::fromLatin1(kUsage), {u"MARKETPLACE"_s, u"URL"_s}, {},
                              {MarketplaceArguments::configOption(),
                               MarketplaceArguments::databaseOption(),
                               {u"--description"_s, u"a text"_s},
                               {u"--email"_s, u"an address"_s}});
    if (const std::optional<int> exitCode = call.parseWithRules(arguments, errors))
        return *exitCode;
    const std::shared_ptr<const MarketplaceRules> rules = call.rules();
    const QString& marketplace = call.positional().at(0);

    const std::optional<ResultPageRecognition::Capture> capture =
        ResultPageRecognition::recognise(marketplace, typedAddress(call.positional().at(1)), *rules, call.config());
    // Refused before the database is touched or anything is fetched; the message lists the signs
    // the address should have held.
    if (!capture) {
        call.failed(errors, u"%1 is no %2 result page the query editor would take (its address holds %3)"_s.arg(
                                call.positional().at(1), marketplace,
                                ResultPageRecognition::signs(marketplace, call.config())));
        call.write("refused\n", errors);
        return MarketplaceArguments::kFailed;
    }

    QSqlDatabase db;
    QVariant siteId;
    try {
        // Opened before the check downloads anything, so that a wrong --db costs no request to the marketplace.
        db = DatabaseConnection::open(u"add-query"_s, call.databasePath());
        siteId = siteIdOf(db, marketplace);
    } catch (const DatabaseError& error) {
        // open may have failed before db became valid, leaving nothing to close.
        if (db.isValid())
            DatabaseConnection::close(db);
        return call.failed(errors, error.message());
    }
    // Every return after this point goes through closed, which closes the connection and passes
    // the status on.
    const auto closed = [&db](int status) {
        DatabaseConnection::close(db);
        return status;
    };
    if (siteId.isNull())
        return closed(call.failed(errors, u"the database has no portal %1 in SITES"_s.arg(marketplace)));

    AnswerNotingPageSource pages;
    MarketplaceRules::ProbeResult result;
    try {
        result = rules->probeResultPage(capture->address, pages);
    } catch (const std::exception& error) {
        // No verdict: nothing is stored.
        return closed(call.failed(errors, QString::fromUtf8(error.what())));
    }
    QByteArray output;
    for (const MarketplaceRules::ProbeMessage& message : std::as_const(result.messages))
        output += MarketplaceArguments::outputLine({"message", message.text});
    // Each address that got no answer is named on standard error; whether the query is stored
    // still follows the verdict alone.
    for (const QByteArray& url : pages.unanswered())
        call.failed(errors, u"no response from "_s + QString::fromLatin1(url));
    if (!result.accepted) {
        call.write(output + "refused\n", errors);
        return closed(MarketplaceArguments::kFailed);
    }

    EditedQuery query;
    query.capturedUrl = QString::fromUtf8(result.url);
    query.marketplace = marketplace;
    query.siteId = siteId;
    if (result.searchUrl)
        query.searchUrl = QString::fromUtf8(*result.searchUrl);
    query.email = call.value(u"--email"_s).value_or(QString());
    query.description = call.value(u"--description"_s).value_or(QString());
    // An empty --description counts as none. It is replaced by the editor's proposal from the page
    // summary when the capture offers one, and otherwise by today's date in the system's short
    // format.
    if (query.description.isEmpty())
        query.description = capture->proposesSummary
                                ? Windows1252::decode(result.summary)
                                : QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
    qint64 id = 0;
    try {
        id = insertQuery(db, query);
    } catch (const DatabaseError& error) {
        // The check's messages are still printed when the insert fails, without a refused line.
        call.write(output, errors);
        return closed(call.failed(errors, error.message()));
    }
    DatabaseConnection::close(db);
    // A failed write gives kFailed even though the row is already stored.
    return call.write(output + MarketplaceArguments::textLine({u"added"_s, QString::number(id)}), errors)
               ? 0
               : MarketplaceArguments::kFailed;
}
