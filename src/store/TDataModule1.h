#pragma once

#include <QObject>
#include <QSqlDatabase>

class QItemSelectionModel;
class QSqlQueryModel;
class QSqlTableModel;
class QueriesTableModel;

// The database objects of the GUI thread: the main connection and the datasets the window's
// grids, the query list and the search cycle work on. Used on the GUI thread only.
//
// The data sources of the window (DQueries, DSites, DParkplatz) are selection models: they carry
// the current row of their dataset, which the grids and the query editor share.
class TDataModule1 : public QObject
{
    Q_OBJECT
public:
    explicit TDataModule1(QObject* parent = nullptr);
    ~TDataModule1() override;

    // Connects the main connection to the database file. Throws DatabaseError with the engine's
    // text; the file is never created.
    void connectDatabase(const QString& databasePath);

    // Opens ZTQueries, ZTSites, ZQFahrzeug and ZQParkplatz, in this order; the two listing views
    // with their designed statement. Throws DatabaseError.
    void openDatasets();

    // Closes every dataset and disconnects the main connection.
    void closeDatasets();

    // (Re-)opens a listing view with a statement. A statement the database rejects throws
    // DatabaseError and leaves the view closed (empty) until its next successful opening.
    void openView(QSqlQueryModel* view, const QString& statement);

    bool isConnected() const;

    QSqlDatabase& ZConnection1() { return m_connection; }
    QueriesTableModel* ZTQueries() const { return m_queries; }
    QSqlTableModel* ZTSites() const { return m_sites; }
    QSqlQueryModel* ZQFahrzeug() const { return m_results; }
    QSqlQueryModel* ZQParkplatz() const { return m_carPark; }
    QItemSelectionModel* DQueries() const { return m_queriesSource; }
    QItemSelectionModel* DSites() const { return m_sitesSource; }
    QItemSelectionModel* DParkplatz() const { return m_carParkSource; }

private:
    void selectTable(QSqlTableModel* table);

    QSqlDatabase m_connection;
    QueriesTableModel* m_queries = nullptr;
    QSqlTableModel* m_sites = nullptr;
    QSqlQueryModel* m_results = nullptr;
    QSqlQueryModel* m_carPark = nullptr;
    QItemSelectionModel* m_queriesSource = nullptr;
    QItemSelectionModel* m_sitesSource = nullptr;
    QItemSelectionModel* m_carParkSource = nullptr;
};
