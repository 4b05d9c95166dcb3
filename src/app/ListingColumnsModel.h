#pragma once

#include "ListingColumns.h"

#include <QAbstractTableModel>
#include <QList>
#include <QPersistentModelIndex>
#include <QPointer>

class QSqlQueryModel;

// Shows a listing view ("select * from fahrzeug ...") in the columns of one grid. Fields are
// looked up by name in the view's record, so the table layout may change without touching the
// grids. Rows are read as the view asks for them: nothing here fetches the whole view.
class ListingColumnsModel : public QAbstractTableModel
{
    Q_OBJECT
public:
    enum Role
    {
        ManufacturerRole = Qt::UserRole + 1, // template cell: HERSTELLER (DisplayRole holds MODELL)
        PictureRole,                         // picture cell: the BILD1 bytes
        RowIdRole,                           // every cell: F_ID of the row, the key of decoded pictures
    };

    explicit ListingColumnsModel(QList<ListingColumn> columns, QObject* parent = nullptr);

    // Null detaches. The source stays owned by its creator; its deletion detaches as well.
    void setSourceModel(QSqlQueryModel* source);
    QSqlQueryModel* sourceModel() const;

    const QList<ListingColumn>& columns() const { return m_columns; }

    // The stored value of a field (any field of the view, not only the shown ones) in a row.
    QVariant sourceValue(int row, const QString& field) const;

    // What the user reads in a cell: the displayed text, for the template cell manufacturer and
    // model on two lines. Finding and highlighting match against this.
    QString searchText(int row, int column) const;

    // Cells whose text contains `text` get a highlight background; an empty text turns it off.
    void setHighlight(const QString& text, Qt::CaseSensitivity sensitivity);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    void resolveFields();
    QVariant valueAt(int row, int sourceColumn) const;
    QString displayText(int row, int column) const;
    bool isHighlighted(int row, int column) const;

    void sourceAboutToBeReset();
    void sourceReset();
    void sourceColumnsAboutToChange();
    void sourceColumnsChanged();
    void sourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last);
    void sourceRowsInserted(const QModelIndex& parent);
    void sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void sourceRowsRemoved(const QModelIndex& parent);
    void sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void sourceLayoutAboutToBeChanged();
    void sourceLayoutChanged();
    void sourceDestroyed();

    QList<ListingColumn> m_columns;
    QPointer<QSqlQueryModel> m_source;
    QList<QMetaObject::Connection> m_sourceConnections;
    // Source column of each shown column, -1 when the view lacks the field.
    QList<int> m_sourceColumns;
    int m_idColumn = -1;
    int m_manufacturerColumn = -1;
    bool m_sourceResetting = false;
    bool m_columnsChanging = false;
    QModelIndexList m_layoutPersistent;
    QList<QPersistentModelIndex> m_layoutSource;
    QString m_highlight;
    Qt::CaseSensitivity m_highlightCase = Qt::CaseInsensitive;
};
