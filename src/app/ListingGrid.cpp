#include "ListingGrid.h"

#include "FindBar.h"
#include "ListingColumnsModel.h"
#include "ListingTemplateDelegate.h"
#include "PictureDelegate.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QSqlQueryModel>
#include <QTableView>
#include <QVBoxLayout>

namespace {

constexpr int kDesignHeaderHeight = 20;
constexpr int kDesignRowHeight = 40;
// A stored width beyond this comes from a damaged settings file, not from a user.
constexpr int kMaxColumnWidth = 5000;

} // namespace

ListingGrid::ListingGrid(QList<ListingColumn> columns, const FindBarTexts& texts, QWidget* parent)
    : QWidget(parent), m_columns(columns)
{
    m_view = new QTableView(this);
    m_model = new ListingColumnsModel(std::move(columns), this);
    m_findBar = new FindBar(texts, this);
    m_pictureDelegate = new PictureDelegate(this);
    m_templateDelegate = new ListingTemplateDelegate(this);

    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSortingEnabled(false);
    m_view->setWordWrap(true);
    m_view->setTabKeyNavigation(false);
    m_view->setCornerButtonEnabled(false);
    m_view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->installEventFilter(this);

    QHeaderView* vertical = m_view->verticalHeader();
    vertical->hide();
    // One height for every row: the view never measures rows, however many the listing view has.
    vertical->setSectionResizeMode(QHeaderView::Fixed);

    QHeaderView* header = m_view->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(8);
    header->setTextElideMode(Qt::ElideRight);
    header->setSectionResizeMode(QHeaderView::Interactive);

    for (int column = 0; column < int(m_columns.size()); ++column) {
        const ListingColumn& shown = m_columns.at(column);
        if (shown.kind == ListingColumn::Kind::Indicator && m_indicatorColumn < 0) {
            m_indicatorColumn = column;
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        }
        if (shown.kind == ListingColumn::Kind::Picture)
            m_view->setItemDelegateForColumn(column, m_pictureDelegate);
        if (shown.kind == ListingColumn::Kind::Template)
            m_view->setItemDelegateForColumn(column, m_templateDelegate);
        if (shown.width <= 0)
            header->hideSection(column);
        else
            header->resizeSection(column, shown.width);
    }
    setRowHeights(kDesignHeaderHeight, kDesignRowHeight);
    keepIndicatorFirst();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_findBar);

    connect(header, &QHeaderView::sectionClicked, this, &ListingGrid::headerClicked);
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        if (!m_applyingLayout)
            keepIndicatorFirst();
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, &ListingGrid::openRequested);
    connect(m_model, &QAbstractItemModel::modelReset, this, &ListingGrid::selectFirstRowIfNone);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ListingGrid::selectFirstRowIfNone);

    connect(m_findBar, &FindBar::findNextRequested, this, &ListingGrid::findNext);
    connect(m_findBar, &FindBar::findPreviousRequested, this, &ListingGrid::findPrevious);
    connect(m_findBar, &FindBar::highlightChanged, this, &ListingGrid::updateHighlight);
    connect(m_findBar, &FindBar::closed, this, [this] {
        updateHighlight();
        m_view->setFocus(Qt::OtherFocusReason);
    });
    auto* showFindBar = new QShortcut(QKeySequence::Find, this);
    showFindBar->setContext(Qt::WidgetWithChildrenShortcut);
    connect(showFindBar, &QShortcut::activated, this, [this] {
        m_findBar->activate();
        updateHighlight();
    });
}

ListingGrid::~ListingGrid() = default;

void ListingGrid::setListingModel(QSqlQueryModel* model)
{
    m_model->setSourceModel(model);
}

QSqlQueryModel* ListingGrid::listingModel() const
{
    return m_model->sourceModel();
}

int ListingGrid::currentRow() const
{
    const QModelIndex current = m_view->currentIndex();
    return current.isValid() ? current.row() : -1;
}

QVariant ListingGrid::currentValue(const QString& field) const
{
    const int row = currentRow();
    return row < 0 ? QVariant() : m_model->sourceValue(row, field);
}

void ListingGrid::setCurrentRow(int row)
{
    QItemSelectionModel* selection = m_view->selectionModel();
    if (row < 0) {
        selection->clear();
        return;
    }
    while (row >= m_model->rowCount() && m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    row = qMin(row, rows - 1);
    // Keep the column the user is in, so that moving the row never scrolls sideways.
    const QModelIndex current = m_view->currentIndex();
    const int column = current.isValid() ? current.column() : m_view->horizontalHeader()->logicalIndex(0);
    const QModelIndex index = m_model->index(row, column);
    selection->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_view->scrollTo(index);
}

void ListingGrid::selectFirstRowIfNone()
{
    if (!m_view->currentIndex().isValid() && m_model->rowCount() > 0)
        setCurrentRow(0);
}

void ListingGrid::setRowHeights(int headerHeight, int rowHeight)
{
    QHeaderView* vertical = m_view->verticalHeader();
    vertical->setMinimumSectionSize(1);
    vertical->setDefaultSectionSize(qMax(1, rowHeight));
    m_view->horizontalHeader()->setFixedHeight(qMax(1, headerHeight));
}

void ListingGrid::setGridFont(const QFont& font)
{
    m_view->setFont(font);
    m_view->horizontalHeader()->setFont(font);
}

QString ListingGrid::fieldOfColumn(int logicalColumn) const
{
    if (logicalColumn < 0 || logicalColumn >= m_columns.size())
        return QString();
    return m_columns.at(logicalColumn).field;
}

bool ListingGrid::isSortable(int logicalColumn) const
{
    if (logicalColumn < 0 || logicalColumn >= m_columns.size())
        return false;
    const ListingColumn& shown = m_columns.at(logicalColumn);
    // The database cannot order by the picture bytes, and the indicator column shows no field.
    return !shown.field.isEmpty() && shown.kind != ListingColumn::Kind::Indicator &&
           shown.kind != ListingColumn::Kind::Picture;
}

void ListingGrid::showSortIndicator(int logicalColumn, Qt::SortOrder order)
{
    if (logicalColumn < 0 || logicalColumn >= m_columns.size())
        logicalColumn = -1;
    m_sortColumn = logicalColumn;
    m_sortOrder = order;
    m_view->horizontalHeader()->setSortIndicator(logicalColumn, order);
}

void ListingGrid::headerClicked(int logicalColumn)
{
    // The header turns its indicator on every click; only the owner knows the order it applies.
    m_view->horizontalHeader()->setSortIndicator(m_sortColumn, m_sortOrder);
    if (isSortable(logicalColumn))
        Q_EMIT sortRequested(logicalColumn, m_columns.at(logicalColumn).field);
}

void ListingGrid::keepIndicatorFirst()
{
    QHeaderView* header = m_view->horizontalHeader();
    if (m_indicatorColumn >= 0 && header->visualIndex(m_indicatorColumn) != 0)
        header->moveSection(header->visualIndex(m_indicatorColumn), 0);
}

GridLayout ListingGrid::gridLayout() const
{
    const QHeaderView* header = m_view->horizontalHeader();
    GridLayout layout;
    for (int column = 0; column < header->count(); ++column)
        layout.widths.append(header->isSectionHidden(column) ? 0 : header->sectionSize(column));
    for (int visual = 0; visual < header->count(); ++visual)
        layout.order.append(header->logicalIndex(visual));
    return layout;
}

void ListingGrid::applyGridLayout(const GridLayout& layout)
{
    QHeaderView* header = m_view->horizontalHeader();
    const int count = header->count();
    for (int column = 0; column < qMin(count, int(layout.widths.size())); ++column) {
        const int width = qBound(0, layout.widths.at(column), kMaxColumnWidth);
        if (width == 0) {
            header->hideSection(column);
        } else {
            header->showSection(column);
            header->resizeSection(column, width);
        }
    }
    // Columns named in the order come first, in that order; columns it leaves out or that this
    // grid does not have are skipped, and the rest keep their relative order behind them.
    m_applyingLayout = true;
    QList<bool> placed(count, false);
    int visual = 0;
    for (const int column : layout.order) {
        if (column < 0 || column >= count || placed.at(column))
            continue;
        placed[column] = true;
        header->moveSection(header->visualIndex(column), visual++);
    }
    m_applyingLayout = false;
    keepIndicatorFirst();
}

void ListingGrid::updateHighlight()
{
    const bool on = !m_findBar->isHidden() && m_findBar->highlightAll();
    m_model->setHighlight(on ? m_findBar->text() : QString(), m_findBar->caseSensitivity());
}

bool ListingGrid::findNext()
{
    return find(true);
}

bool ListingGrid::findPrevious()
{
    return find(false);
}

bool ListingGrid::find(bool forward)
{
    const QString needle = m_findBar->text();
    if (needle.isEmpty())
        return false;
    const Qt::CaseSensitivity sensitivity = m_findBar->caseSensitivity();
    const QHeaderView* header = m_view->horizontalHeader();
    const int current = currentRow();
    int row = current >= 0 ? current + (forward ? 1 : -1) : (forward ? 0 : m_model->rowCount() - 1);
    while (row >= 0) {
        if (row >= m_model->rowCount()) {
            if (!forward || !m_model->canFetchMore(QModelIndex()))
                break;
            m_model->fetchMore(QModelIndex());
            continue;
        }
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column) || !m_model->searchText(row, column).contains(needle, sensitivity))
                continue;
            const QModelIndex found = m_model->index(row, column);
            m_view->selectionModel()->setCurrentIndex(found,
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            m_view->scrollTo(found);
            m_findBar->showMessage(QString());
            return true;
        }
        row += forward ? 1 : -1;
    }
    m_findBar->showMessage(QCoreApplication::translate("FindBar", "Not found"));
    return false;
}

bool ListingGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    // A handler may re-read the view or close the window; stop when the grid is gone.
    const QPointer<ListingGrid> self(this);
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Open before any re-read can move the current row: the user opens the row they see.
        Q_EMIT openRequested();
        if (self)
            Q_EMIT keyPressed(key);
        return true;
    }
    if (key == Qt::Key_Delete)
        Q_EMIT deletePressed();
    if (self)
        Q_EMIT keyPressed(key);
    return !self;
}
