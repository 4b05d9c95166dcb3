/*
 * A table model over QUERIES that writes each edited field at once and sorts by
 * Statements::kQueriesOrder.
 */
#include "QueriesTableModel.h"

#include "Statements.h"

using namespace Qt::StringLiterals;

QueriesTableModel::QueriesTableModel(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db)
{
    setTable(u"QUERIES"_s);
    setEditStrategy(QSqlTableModel::OnFieldChange);
}

QString QueriesTableModel::orderByClause() const
{
    return u"ORDER BY "_s + Statements::kQueriesOrder;
}
