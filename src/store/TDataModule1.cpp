/*
 * Owns the GUI thread's connection and the models built on it. connectDatabase closes whatever is
 * open, then opens a newly named connection. openDatasets creates the models on first use and
 * selects or re-runs them on every call. closeDatasets clears the models, deletes them and closes
 * the connection last. Selection models exist for the queries, sites and car park models, but not
 * for the results view.
 */
#include "TDataModule1.h"

#include "DatabaseConnection.h"
#include "DatabaseError.h"
#include "QueriesTableModel.h"
#include "Statements.h"

#include <QItemSelectionModel>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlTableModel>

#include <atomic>

using namespace Qt::StringLiterals;

TDataModule1::TDataModule1(QObject* parent) : QObject(parent) {}

TDataModule1::~TDataModule1()
{
    closeDatasets();
}

void TDataModule1::connectDatabase(const QString& databasePath)
{
    closeDatasets();
    // The process-wide counter gives each call its own connection name, for example ZConnection1-0
    // and then ZConnection1-1.
    static std::atomic<int> modules{0};
    m_connection = DatabaseConnection::open(u"ZConnection1-%1"_s.arg(modules.fetch_add(1)), databasePath);
}

bool TDataModule1::isConnected() const
{
    return m_connection.isOpen();
}

void TDataModule1::openDatasets()
{
    if (!isConnected())
        throw DatabaseError(u"The database is not connected."_s);

    if (!m_queries) {
        m_queries = new QueriesTableModel(this, m_connection);
        m_queriesSource = new QItemSelectionModel(m_queries, this);
    }
    selectTable(m_queries);

    if (!m_sites) {
        m_sites = new QSqlTableModel(this, m_connection);
        m_sites->setTable(u"SITES"_s);
        m_sites->setEditStrategy(QSqlTableModel::OnFieldChange);
        m_sitesSource = new QItemSelectionModel(m_sites, this);
    }
    selectTable(m_sites);

    if (!m_results)
        m_results = new QSqlQueryModel(this);
    openView(m_results, Statements::kDesignedListingView);

    if (!m_carPark) {
        m_carPark = new QSqlQueryModel(this);
        m_carParkSource = new QItemSelectionModel(m_carPark, this);
    }
    openView(m_carPark, Statements::kDesignedListingView);
}

void TDataModule1::selectTable(QSqlTableModel* table)
{
    if (!table->select())
        throw DatabaseError(table->lastError());
}

void TDataModule1::openView(QSqlQueryModel* view, const QString& statement)
{
    // Clearing first releases the previous statement, so a statement that then fails leaves the
    // view empty.
    view->clear();
    QSqlQuery query(m_connection);
    // Rows are fetched as the grid scrolls to them; only a handful is read here.
    query.setForwardOnly(false);
    // The statement runs here rather than in setQuery, so a rejected statement throws with the
    // engine's error.
    if (!query.exec(statement))
        throw DatabaseError(query.lastError());
    view->setQuery(std::move(query));
    if (view->lastError().isValid())
        throw DatabaseError(view->lastError());
}

void TDataModule1::closeDatasets()
{
    // Every statement must be finished before the connection can go.
    if (m_results)
        m_results->clear();
    if (m_carPark)
        m_carPark->clear();
    if (m_queries)
        m_queries->clear();
    if (m_sites)
        m_sites->clear();
    // Selection models are deleted before the models they watch, so none is left pointing at a
    // deleted model.
    delete m_queriesSource;
    delete m_sitesSource;
    delete m_carParkSource;
    delete m_queries;
    delete m_sites;
    delete m_results;
    delete m_carPark;
    m_queriesSource = m_sitesSource = m_carParkSource = nullptr;
    m_queries = nullptr;
    m_sites = nullptr;
    m_results = m_carPark = nullptr;
    if (m_connection.isValid())
        DatabaseConnection::close(m_connection);
}
