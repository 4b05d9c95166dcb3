#pragma once

#include <QSqlTableModel>

// The whole of QUERIES in the order of the query list. Every change is written at once.
class QueriesTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit QueriesTableModel(QObject* parent, const QSqlDatabase& db);

protected:
    QString orderByClause() const override;
};
