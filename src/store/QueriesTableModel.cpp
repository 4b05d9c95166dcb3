#include "QueriesTableModel.h"

#include "Statements.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

QueriesTableModel::QueriesTableModel(QObject* parent, const QSqlDatabase& db) : QSqlTableModel(parent, db)
{
    setTable(u"QUERIES"_s);
    setEditStrategy(QSqlTableModel::OnFieldChange);
    m_statusColumn = fieldIndex(u"STATUS"_s);
}

QString QueriesTableModel::orderByClause() const
{
    return u"ORDER BY "_s + Statements::kQueriesOrder;
}

QVariant QueriesTableModel::data(const QModelIndex& index, int role) const
{
    const QVariant stored = QSqlTableModel::data(index, role);
    if (role != Qt::DisplayRole || index.column() != m_statusColumn || m_statusColumn < 0 || stored.isNull())
        return stored;
    return shownStatus(stored.toString());
}

QString QueriesTableModel::shownStatus(const QString& stored)
{
    static const char* const kStatuses[] = {
        QT_TRANSLATE_NOOP("QueriesTableModel", "Initialising..."),
        QT_TRANSLATE_NOOP("QueriesTableModel", "Scanning..."),
        QT_TRANSLATE_NOOP("QueriesTableModel", "Done!"),
    };
    for (const char* status : kStatuses) {
        if (stored == QLatin1StringView(status))
            return QCoreApplication::translate("QueriesTableModel", status);
    }
    // The reason after the prefix comes from the fetch or the database and is shown as it is.
    static const QString kErrorPrefix = u"Error: "_s;
    if (stored.startsWith(kErrorPrefix))
        return QCoreApplication::translate("QueriesTableModel", "Error: %1").arg(stored.mid(kErrorPrefix.size()));
    return stored;
}
