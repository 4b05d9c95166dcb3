/*
 * Presents a QSqlQueryModel through a fixed list of ListingColumns: each shown column is mapped by
 * field name to a source column, and each cell is formatted according to its column's kind. Row
 * inserts, row removals, data changes and layout changes of the source are passed on; a source
 * reset, a change of the source's columns and the source's destruction each become a reset of this
 * model, during which it reports no rows and no data. Source columns are looked up again at the
 * end of every reset. Highlighting keeps a text and a case sensitivity and colours each cell whose
 * search text contains it; extra roles give the manufacturer, the picture and the row id.
 */
#include "ListingColumnsModel.h"

#include <QBrush>
#include <QColor>
#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSqlQueryModel>
#include <QSqlRecord>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

using Kind = ListingColumn::Kind;

// Prices and mileages are German figures whatever the language of the window.
const QLocale& numberLocale()
{
    // Built once; the German locale groups with "." and uses "," as the decimal sign.
    static const QLocale locale(QLocale::German, QLocale::Germany);
    return locale;
}

// Null gives empty text and a non-numeric or infinite value is shown as stored. Whole values below
// 1e15, which stays within qlonglong, are grouped: 12500 gives "12.500". Others get two decimals:
// 1234.5 gives "1.234,50".
QString numberText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || !std::isfinite(number))
        return value.toString();
    if (std::floor(number) == number && std::fabs(number) < 1e15)
        return numberLocale().toString(qlonglong(number));
    return numberLocale().toString(number, 'f', 2);
}

// Only ASCII digits count.
bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// GEFUNDEN is stored as local time "yyyy-MM-dd HH:mm:ss.zzz"; the grid shows "dd.MM.yyyy HH:mm:ss".
// Rearranging the characters is exact and far cheaper than parsing, which matters when a search
// runs through many rows. Anything else is shown as stored.
QString foundText(const QVariant& value)
{
    if (value.isNull())
        return QString();
    // A QDateTime value is formatted directly.
    if (value.metaType().id() == QMetaType::QDateTime)
        return value.toDateTime().toString(u"dd.MM.yyyy HH:mm:ss"_s);
    const QString stored = value.toString();
    // In the pattern, 'd' stands for any digit and every other character must match literally; the
    // pattern is 19 characters long.
    static constexpr char kPattern[] = "dddd-dd-dd dd:dd:dd";
    // Text shorter than the pattern is shown as stored; longer text is checked on its first 19
    // characters only, and the rest, such as milliseconds, is dropped.
    if (stored.size() < qsizetype(sizeof kPattern - 1))
        return stored;
    for (qsizetype i = 0; i < qsizetype(sizeof kPattern - 1); ++i) {
        const QChar c = stored.at(i);
        if (kPattern[i] == 'd' ? !isDigit(c) : c != QLatin1Char(kPattern[i]))
            return stored;
    }
    // Example: "2017-03-09 14:05:30.123" becomes "09.03.2017 14:05:30".
    QString shown;
    shown.reserve(19);
    shown.append(QStringView(stored).mid(8, 2)).append(u'.');
    shown.append(QStringView(stored).mid(5, 2)).append(u'.');
    shown.append(QStringView(stored).mid(0, 4)).append(u' ');
    shown.append(QStringView(stored).mid(11, 8));
    return shown;
}

} // namespace

// Each column starts with -1, meaning no source field, until resolveFields runs.
ListingColumnsModel::ListingColumnsModel(QList<ListingColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns)), m_sourceColumns(m_columns.size(), -1)
{}

QSqlQueryModel* ListingColumnsModel::sourceModel() const
{
    return m_source.data();
}

void ListingColumnsModel::setSourceModel(QSqlQueryModel* source)
{
    // Setting the same source again causes no reset.
    if (source == m_source)
        return;
    beginResetModel();
    // The old source's connections are dropped so its later signals no longer reach this model.
    for (const QMetaObject::Connection& connection : std::as_const(m_sourceConnections))
        disconnect(connection);
    m_sourceConnections.clear();
    m_source = source;
    m_sourceResetting = m_columnsChanging = false;
    if (source) {
        m_sourceConnections = {
            connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &ListingColumnsModel::sourceAboutToBeReset),
            connect(source, &QAbstractItemModel::modelReset, this, &ListingColumnsModel::sourceReset),
            connect(source, &QAbstractItemModel::rowsAboutToBeInserted, this,
                    &ListingColumnsModel::sourceRowsAboutToBeInserted),
            connect(source, &QAbstractItemModel::rowsInserted, this, &ListingColumnsModel::sourceRowsInserted),
            connect(source, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                    &ListingColumnsModel::sourceRowsAboutToBeRemoved),
            connect(source, &QAbstractItemModel::rowsRemoved, this, &ListingColumnsModel::sourceRowsRemoved),
            connect(source, &QAbstractItemModel::dataChanged, this, &ListingColumnsModel::sourceDataChanged),
            connect(source, &QAbstractItemModel::layoutAboutToBeChanged, this,
                    &ListingColumnsModel::sourceLayoutAboutToBeChanged),
            connect(source, &QAbstractItemModel::layoutChanged, this, &ListingColumnsModel::sourceLayoutChanged),
            // A change of the view's columns moves the fields: it is a reset for the grid.
            connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
                    &ListingColumnsModel::sourceColumnsAboutToChange),
            connect(source, &QAbstractItemModel::columnsInserted, this, &ListingColumnsModel::sourceColumnsChanged),
            connect(source, &QAbstractItemModel::columnsAboutToBeRemoved, this,
                    &ListingColumnsModel::sourceColumnsAboutToChange),
            connect(source, &QAbstractItemModel::columnsRemoved, this, &ListingColumnsModel::sourceColumnsChanged),
            connect(source, &QObject::destroyed, this, &ListingColumnsModel::sourceDestroyed),
        };
    }
    // Fields are resolved before endResetModel, so views re-reading after the reset see the new
    // mapping.
    resolveFields();
    endResetModel();
}

void ListingColumnsModel::resolveFields()
{
    // -1 marks a field the source lacks; valueAt returns an invalid QVariant for it.
    m_sourceColumns.fill(-1);
    m_idColumn = m_manufacturerColumn = -1;
    if (!m_source)
        return;
    const QSqlRecord record = m_source->record();
    for (qsizetype i = 0; i < m_columns.size(); ++i) {
        if (!m_columns[i].field.isEmpty())
            m_sourceColumns[i] = record.indexOf(m_columns[i].field);
    }
    // F_ID and HERSTELLER are looked up whether or not a column shows them, for RowIdRole and the
    // Template column.
    m_idColumn = record.indexOf(u"F_ID"_s);
    m_manufacturerColumn = record.indexOf(u"HERSTELLER"_s);
}

void ListingColumnsModel::sourceAboutToBeReset()
{
    // A second about-to-reset notice must not begin a nested reset.
    if (m_sourceResetting)
        return;
    m_sourceResetting = true;
    beginResetModel();
}

void ListingColumnsModel::sourceColumnsAboutToChange()
{
    // A column change inside a reset of the source is part of that reset.
    if (m_sourceResetting)
        return;
    // The flag tells sourceColumnsChanged that it, not a modelReset, must end this reset.
    m_columnsChanging = true;
    sourceAboutToBeReset();
}

void ListingColumnsModel::sourceColumnsChanged()
{
    // Only ends a reset that a column change started; one begun by a source reset ends in
    // sourceReset.
    if (!m_columnsChanging)
        return;
    m_columnsChanging = false;
    sourceReset();
}

void ListingColumnsModel::sourceReset()
{
    // Ends only a reset this model began, so begin and end always pair.
    if (!m_sourceResetting)
        return;
    m_sourceResetting = false;
    resolveFields();
    endResetModel();
}

void ListingColumnsModel::sourceRowsAboutToBeInserted(const QModelIndex& parent, int first, int last)
{
    // Only top-level rows are mirrored. During a reset this model reports zero rows, so inserts
    // and removals are ignored; the closing reset covers them.
    if (!parent.isValid() && !m_sourceResetting)
        beginInsertRows(QModelIndex(), first, last);
}

void ListingColumnsModel::sourceRowsInserted(const QModelIndex& parent)
{
    if (!parent.isValid() && !m_sourceResetting)
        endInsertRows();
}

void ListingColumnsModel::sourceRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last)
{
    if (!parent.isValid() && !m_sourceResetting)
        beginRemoveRows(QModelIndex(), first, last);
}

void ListingColumnsModel::sourceRowsRemoved(const QModelIndex& parent)
{
    if (!parent.isValid() && !m_sourceResetting)
        endRemoveRows();
}

void ListingColumnsModel::sourceDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (m_sourceResetting || !topLeft.isValid() || !bottomRight.isValid() || m_columns.isEmpty())
        return;
    // A field may feed more than one cell of a row (HERSTELLER, F_ID): the whole rows change.
    Q_EMIT dataChanged(index(topLeft.row(), 0), index(bottomRight.row(), int(m_columns.size()) - 1));
}

void ListingColumnsModel::sourceLayoutAboutToBeChanged()
{
    // layoutAboutToBeChanged is emitted before the snapshot. Each persistent index is paired with
    // a persistent source index at column 0 of the same row, which follows that row while the
    // source reorders.
    Q_EMIT layoutAboutToBeChanged();
    m_layoutPersistent = persistentIndexList();
    m_layoutSource.clear();
    for (const QModelIndex& index : std::as_const(m_layoutPersistent))
        m_layoutSource.append(QPersistentModelIndex(m_source ? m_source->index(index.row(), 0) : QModelIndex()));
}

void ListingColumnsModel::sourceLayoutChanged()
{
    QModelIndexList moved;
    moved.reserve(m_layoutPersistent.size());
    for (qsizetype i = 0; i < m_layoutPersistent.size(); ++i) {
        const QPersistentModelIndex& source = m_layoutSource.at(i);
        // Each index moves to the row its source row ended at and keeps its column: a row sorted
        // from 5 to 2 moves to row 2. Rows that vanished become invalid.
        moved.append(source.isValid() ? index(source.row(), m_layoutPersistent.at(i).column()) : QModelIndex());
    }
    changePersistentIndexList(m_layoutPersistent, moved);
    m_layoutPersistent.clear();
    m_layoutSource.clear();
    Q_EMIT layoutChanged();
}

void ListingColumnsModel::sourceDestroyed()
{
    // The source can be destroyed inside a reset begun earlier; otherwise a reset is begun here so
    // endResetModel is paired.
    if (!m_sourceResetting)
        beginResetModel();
    m_sourceConnections.clear();
    m_sourceResetting = m_columnsChanging = false;
    resolveFields();
    endResetModel();
}

int ListingColumnsModel::rowCount(const QModelIndex& parent) const
{
    // No rows are reported during a reset, so views never read a source in the middle of its
    // change.
    if (parent.isValid() || !m_source || m_sourceResetting)
        return 0;
    return m_source->rowCount();
}

int ListingColumnsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

bool ListingColumnsModel::canFetchMore(const QModelIndex& parent) const
{
    // More rows are fetched only at the top level, outside a reset, and when the source itself has
    // more.
    return !parent.isValid() && m_source && !m_sourceResetting && m_source->canFetchMore(QModelIndex());
}

void ListingColumnsModel::fetchMore(const QModelIndex& parent)
{
    if (canFetchMore(parent))
        m_source->fetchMore(QModelIndex());
}

QVariant ListingColumnsModel::valueAt(int row, int sourceColumn) const
{
    // A missing source or a -1 column gives an invalid QVariant, whose text is empty.
    if (!m_source || sourceColumn < 0)
        return QVariant();
    return m_source->data(m_source->index(row, sourceColumn));
}

QVariant ListingColumnsModel::sourceValue(int row, const QString& field) const
{
    // Looks the field up by name on each call, so any source field can be read, shown or not; rows
    // outside the source's range give an invalid QVariant.
    if (!m_source || row < 0 || row >= m_source->rowCount())
        return QVariant();
    return valueAt(row, m_source->record().indexOf(field));
}

QString ListingColumnsModel::displayText(int row, int column) const
{
    const ListingColumn& shown = m_columns.at(column);
    switch (shown.kind) {
    case Kind::Indicator:
    case Kind::Picture:
        // Indicator and Picture columns have no text.
        return QString();
    case Kind::Template:
    case Kind::Text:
    case Kind::Figure:
        return valueAt(row, m_sourceColumns.at(column)).toString();
    case Kind::Integer:
    case Kind::Price:
        return numberText(valueAt(row, m_sourceColumns.at(column)));
    case Kind::Found:
        return foundText(valueAt(row, m_sourceColumns.at(column)));
    }
    return QString();
}

QString ListingColumnsModel::searchText(int row, int column) const
{
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return QString();
    if (m_columns.at(column).kind == Kind::Template)
        return valueAt(row, m_manufacturerColumn).toString() + u'\n' + displayText(row, column);
    return displayText(row, column);
}

void ListingColumnsModel::setHighlight(const QString& text, Qt::CaseSensitivity sensitivity)
{
    // Unchanged text skips the refresh; with empty text the case sensitivity does not matter.
    if (text == m_highlight && (text.isEmpty() || sensitivity == m_highlightCase))
        return;
    m_highlight = text;
    m_highlightCase = sensitivity;
    // Every cell's background and foreground may change, so the whole table is reported for those
    // two roles.
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                           {Qt::BackgroundRole, Qt::ForegroundRole});
}

bool ListingColumnsModel::isHighlighted(int row, int column) const
{
    // Called for both colour roles of every painted cell, so searchText runs often, which is why
    // the cheap timestamp formatting matters.
    return !m_highlight.isEmpty() && searchText(row, column).contains(m_highlight, m_highlightCase);
}

QVariant ListingColumnsModel::data(const QModelIndex& index, int role) const
{
    // Rows beyond the source's current count give no data.
    if (!index.isValid() || !m_source || m_sourceResetting || index.row() >= m_source->rowCount())
        return QVariant();
    const int row = index.row();
    const int column = index.column();
    const ListingColumn& shown = m_columns.at(column);
    switch (role) {
    case Qt::DisplayRole: {
        if (shown.kind == Kind::Indicator || shown.kind == Kind::Picture)
            return QVariant();
        const QString text = displayText(row, column);
        // Empty text is returned as a null QVariant rather than an empty string.
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    case Qt::TextAlignmentRole:
        return shown.alignment.toInt();
    case Qt::BackgroundRole:
        // A highlighted cell gets black text on yellow.
        return isHighlighted(row, column) ? QVariant(QBrush(QColor(255, 255, 0))) : QVariant();
    case Qt::ForegroundRole:
        return isHighlighted(row, column) ? QVariant(QBrush(QColor(0, 0, 0))) : QVariant();
    case ManufacturerRole:
        // The manufacturer is given only for the Template column, whose kind shows it in bold
        // beside the model.
        return shown.kind == Kind::Template ? valueAt(row, m_manufacturerColumn) : QVariant();
    case PictureRole:
        return shown.kind == Kind::Picture ? valueAt(row, m_sourceColumns.at(column)) : QVariant();
    case RowIdRole:
        // The row's F_ID is returned for every column.
        return valueAt(row, m_idColumn);
    default:
        return QVariant();
    }
}

QVariant ListingColumnsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return QVariant();
    const ListingColumn& shown = m_columns.at(section);
    switch (role) {
    case Qt::DisplayRole:
        // An empty source text would fetch the catalogue's own header entry.
        if (!shown.header || !*shown.header)
            return QString();
        return QCoreApplication::translate("ListingGrid", shown.header);
    case Qt::TextAlignmentRole:
        // The header is left-aligned unless the column's alignHeader asks for its own alignment.
        return (shown.alignHeader ? shown.alignment : Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter)).toInt();
    default:
        return QVariant();
    }
}

Qt::ItemFlags ListingColumnsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // No editable flag: every cell is read-only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}
