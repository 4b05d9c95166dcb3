#pragma once

#include <QSqlTableModel>

// The whole of QUERIES in the order of the query list. Every change is written at once.
//
// STATUS is stored in English by the scanners; what the list shows of it (the display role) is in
// the language of the window. Every other role, and the record, gives the stored text.
class QueriesTableModel : public QSqlTableModel
{
    Q_OBJECT
public:
    explicit QueriesTableModel(QObject* parent, const QSqlDatabase& db);

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // A stored STATUS as the window shows it; a text that is no status of the scanners stays as it is.
    static QString shownStatus(const QString& stored);

protected:
    QString orderByClause() const override;

private:
    int m_statusColumn = -1;
};
