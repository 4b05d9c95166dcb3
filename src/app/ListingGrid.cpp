/*
 * Shows a listing view from a QSqlQueryModel in a QTableView through a ListingColumnsModel, with a
 * FindBar below it. Column widths come from each column's design width scaled to the current font,
 * widened to the header's hint and to the widest value measured so far, but a column the user has
 * resized keeps its width. Each batch of rows the model reads is measured and may widen columns,
 * and a font change recomputes all widths. Sorting is only reported through sortRequested, and the
 * owner answers with showSortIndicator. Find walks rows and fetches more as needed, tooltips show
 * text a cell cuts off, and key presses leave the grid as signals.
 */
#include "ListingGrid.h"

#include "FindBar.h"
#include "ListingColumnsModel.h"
#include "ListingTemplateDelegate.h"
#include "PictureDelegate.h"

#include <QCoreApplication>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QShortcut>
#include <QSqlQueryModel>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

// Pixel heights given to setRowHeights once at construction; followFont never changes them, so a
// larger font does not make rows taller.
constexpr int kDesignHeaderHeight = 20;
constexpr int kDesignRowHeight = 40;
// A stored width beyond this comes from a damaged settings file, not from a user.
constexpr int kMaxColumnWidth = 5000;

using Kind = ListingColumn::Kind;

// The longest value a column is sized for before it has read any: its width never jumps when the
// first rows come, and an empty grid already shows how wide its values will be.
QString longestUsualValue(Kind kind)
{
    // Kinds not listed give an empty string, so followFont gives their columns a value width of 0
    // until measureRows finds real text.
    switch (kind) {
    case Kind::Integer:
    case Kind::Price:
        return u"999.999"_s;
    case Kind::Found:
        return u"00.00.0000 00:00:00"_s;
    default:
        return QString();
    }
}

// The room a cell of the default delegate takes beside its text: the style's text margin on both
// sides, and the grid line.
int cellMargins(const QTableView* view)
{
    // Matches the default delegate's text margin: the focus frame margin plus one on each side.
    // For example, a margin of 2 with the grid shown gives 2 * 3 + 1 = 7.
    const int textMargin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    return 2 * textMargin + (view->showGrid() ? 1 : 0);
}

} // namespace

// m_columns is copied in the initializer list before the body moves `columns` into the model, and
// both flag lists start with one entry per column.
ListingGrid::ListingGrid(QList<ListingColumn> columns, const FindBarTexts& texts, QWidget* parent)
    : QWidget(parent), m_columns(columns), m_userWidths(columns.size(), false), m_valueWidths(columns.size(), 0)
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
    // The view is filtered for font changes and key presses, and its viewport for tooltips.
    m_view->installEventFilter(this);
    m_view->viewport()->installEventFilter(this);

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
    // The indicator is shown but set on no column (-1) until showSortIndicator marks one.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    header->setMinimumSectionSize(8);
    header->setTextElideMode(Qt::ElideRight);
    header->setSectionResizeMode(QHeaderView::Interactive);

    for (int column = 0; column < int(m_columns.size()); ++column) {
        const ListingColumn& shown = m_columns.at(column);
        // Only the first Indicator column is tracked and given a fixed width; a later Indicator
        // column is sized like any other.
        if (shown.kind == ListingColumn::Kind::Indicator && m_indicatorColumn < 0) {
            m_indicatorColumn = column;
            header->setSectionResizeMode(column, QHeaderView::Fixed);
        }
        if (shown.kind == ListingColumn::Kind::Picture)
            m_view->setItemDelegateForColumn(column, m_pictureDelegate);
        if (shown.kind == ListingColumn::Kind::Template)
            m_view->setItemDelegateForColumn(column, m_templateDelegate);
        // A design width of zero or less hides the column; fitColumns and gridLayout then skip it.
        if (shown.width <= 0)
            header->hideSection(column);
    }
    // Heights first, then the indicator goes to visual position 0, and last followFont computes
    // value widths and fits every visible column.
    setRowHeights(kDesignHeaderHeight, kDesignRowHeight);
    keepIndicatorFirst();
    followFont();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_findBar);

    connect(header, &QHeaderView::sectionClicked, this, &ListingGrid::headerClicked);
    // sectionResized also fires for the grid's own resizes; m_sizing is set around those, so only
    // a user's drag marks a column as user-sized, and fitColumns leaves that column alone from
    // then on.
    connect(header, &QHeaderView::sectionResized, this, [this](int column) {
        if (!m_sizing && column >= 0 && column < m_userWidths.size())
            m_userWidths[column] = true;
    });
    connect(header, &QHeaderView::sectionMoved, this, [this] {
        // A user's drag that moves the indicator is undone at once. applyGridLayout sets
        // m_applyingLayout so its own series of moves is not undone midway.
        if (!m_applyingLayout)
            keepIndicatorFirst();
    });
    connect(m_view, &QAbstractItemView::doubleClicked, this, &ListingGrid::openRequested);
    // A reset measures every loaded row, and an insert measures only the new batch.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { measureRows(0, m_model->rowCount() - 1); });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { measureRows(first, last); });
    // Connected after the measuring slots, so the columns are fitted before the first row is
    // selected and scrolled to.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ListingGrid::selectFirstRowIfNone);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &ListingGrid::selectFirstRowIfNone);

    connect(m_findBar, &FindBar::findNextRequested, this, &ListingGrid::findNext);
    connect(m_findBar, &FindBar::findPreviousRequested, this, &ListingGrid::findPrevious);
    connect(m_findBar, &FindBar::highlightChanged, this, &ListingGrid::updateHighlight);
    connect(m_findBar, &FindBar::closed, this, [this] {
        // Re-reads the bar's state, so a bar that is no longer shown clears the highlight.
        updateHighlight();
        m_view->setFocus(Qt::OtherFocusReason);
    });
    auto* showFindBar = new QShortcut(QKeySequence::Find, this);
    // Fires only while focus is inside this grid, so each grid in a window answers for itself.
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

// A negative row clears the selection. A row past the loaded rows fetches batch by batch, and a
// row past all rows is clamped. For example, row 250 with 100 loaded and 180 in all fetches up to
// 180, then selects row 179.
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
    // Without a current cell, the column at visual position 0 is used, which is the indicator
    // column when there is one.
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
    // Rows are fixed-size, so the default section size is every row's height. The minimum of 1
    // lets small design heights apply.
    vertical->setMinimumSectionSize(1);
    vertical->setDefaultSectionSize(qMax(1, rowHeight));
    m_view->horizontalHeader()->setFixedHeight(qMax(1, headerHeight));
}

void ListingGrid::setGridFont(const QFont& font)
{
    // The header first: the view's font change then finds both in the new font.
    m_settingFont = true;
    m_view->horizontalHeader()->setFont(font);
    m_view->setFont(font);
    m_settingFont = false;
    followFont();
}

void ListingGrid::followFont()
{
    const QFontMetricsF metrics(m_view->font());
    const int margins = cellMargins(m_view);
    for (int column = 0; column < int(m_columns.size()); ++column) {
        const QString longest = longestUsualValue(m_columns.at(column).kind);
        // Value widths are reset to the usual value in the new font before measuring again, so a
        // smaller font can also shrink columns. For example, "999.999" at 42.3 px becomes 43 + 7 =
        // 50.
        m_valueWidths[column] = longest.isEmpty() ? 0 : int(std::ceil(metrics.horizontalAdvance(longest))) + margins;
    }
    // measureRows fits only when a width grew, so fitColumns is called after it either way.
    measureRows(0, m_model->rowCount() - 1);
    fitColumns();
}

// Value widths only grow. With no rows, last is -1 and the loop body never runs.
void ListingGrid::measureRows(int first, int last)
{
    // Once per row read, never per paint: the view reads its rows in batches as the user scrolls.
    const QFontMetricsF metrics(m_view->font());
    const int margins = cellMargins(m_view);
    bool grown = false;
    for (int column = 0; column < int(m_columns.size()); ++column) {
        if (!keepsValuesWhole(m_columns.at(column).kind))
            continue;
        for (int row = qMax(0, first); row <= last; ++row) {
            const QString text = m_model->searchText(row, column);
            if (text.isEmpty())
                continue;
            const int width = int(std::ceil(metrics.horizontalAdvance(text))) + margins;
            if (width > m_valueWidths.at(column)) {
                m_valueWidths[column] = width;
                grown = true;
            }
        }
    }
    if (grown)
        fitColumns();
}

int ListingGrid::fittedWidth(int logicalColumn) const
{
    const ListingColumn& shown = m_columns.at(logicalColumn);
    const int pixelSize = QFontInfo(m_view->font()).pixelSize();
    // Scales the design width by the font's pixel size relative to kDesignFontPixelSize, rounding.
    // For example, 80 at twice the design size gives 160. The result is never below 1.
    int width = qMax(1, int(std::lround(double(shown.width) * pixelSize / kDesignFontPixelSize)));
    // The indicator column may stay narrower than its header text.
    if (shown.kind != Kind::Indicator)
        width = qMax(width, m_view->horizontalHeader()->sectionSizeHint(logicalColumn));
    if (keepsValuesWhole(shown.kind))
        width = qMax(width, m_valueWidths.at(logicalColumn));
    // Capped like stored widths, so one very long value cannot give a huge column.
    return qMin(width, kMaxColumnWidth);
}

void ListingGrid::fitColumns()
{
    const QHeaderView* header = m_view->horizontalHeader();
    for (int column = 0; column < int(m_columns.size()); ++column) {
        // User-sized and hidden columns are never refitted.
        if (!m_userWidths.at(column) && !header->isSectionHidden(column))
            setWidth(column, fittedWidth(column));
    }
}

void ListingGrid::setWidth(int logicalColumn, int width)
{
    QHeaderView* header = m_view->horizontalHeader();
    // An unchanged width returns early so that no sectionResized is emitted.
    if (header->sectionSize(logicalColumn) == width)
        return;
    // Keeps this resize from marking the column as user-sized.
    m_sizing = true;
    header->resizeSection(logicalColumn, width);
    m_sizing = false;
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

// An out-of-range column becomes -1, which clears the indicator. The pair is stored so
// headerClicked can restore it.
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
    // Picture, indicator and columns without a field are not sortable, and clicks on them emit
    // nothing.
    if (isSortable(logicalColumn))
        Q_EMIT sortRequested(logicalColumn, m_columns.at(logicalColumn).field);
}

void ListingGrid::keepIndicatorFirst()
{
    QHeaderView* header = m_view->horizontalHeader();
    // Nothing happens when the grid has no indicator column or it is already first.
    if (m_indicatorColumn >= 0 && header->visualIndex(m_indicatorColumn) != 0)
        header->moveSection(header->visualIndex(m_indicatorColumn), 0);
}

GridLayout ListingGrid::gridLayout() const
{
    const QHeaderView* header = m_view->horizontalHeader();
    GridLayout layout;
    for (int column = 0; column < header->count(); ++column) {
        if (header->isSectionHidden(column))
            layout.widths.append(0);
        else
            layout.widths.append(m_userWidths.at(column) ? header->sectionSize(column) : m_columns.at(column).width);
    }
    for (int visual = 0; visual < header->count(); ++visual)
        layout.order.append(header->logicalIndex(visual));
    return layout;
}

void ListingGrid::applyGridLayout(const GridLayout& layout)
{
    QHeaderView* header = m_view->horizontalHeader();
    const int count = header->count();
    for (int column = 0; column < qMin(count, int(layout.widths.size())); ++column) {
        // Stored widths are clamped to 0..kMaxColumnWidth, and 0 (or anything negative) hides the
        // column.
        const int width = qBound(0, layout.widths.at(column), kMaxColumnWidth);
        // A designed width is what earlier runs stored for a column nobody sized.
        m_userWidths[column] = width != m_columns.at(column).width;
        // Showing a section resizes it and emits sectionResized, which must not mark the column as
        // user-sized.
        m_sizing = true;
        if (width == 0)
            header->hideSection(column);
        else
            header->showSection(column);
        m_sizing = false;
        if (width != 0)
            setWidth(column, m_userWidths.at(column) ? width : fittedWidth(column));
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
        // For example, order [3, 1] moves column 3 to visual 0 and column 1 to visual 1. Repeated
        // columns are skipped through `placed`.
        header->moveSection(header->visualIndex(column), visual++);
    }
    m_applyingLayout = false;
    // Runs after the moves, since the stored order may not put the indicator first.
    keepIndicatorFirst();
}

void ListingGrid::updateHighlight()
{
    // An empty text clears the highlight, both when the bar is hidden and when highlight-all is
    // off.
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
    // An empty search text returns false and shows no message.
    if (needle.isEmpty())
        return false;
    const Qt::CaseSensitivity sensitivity = m_findBar->caseSensitivity();
    const QHeaderView* header = m_view->horizontalHeader();
    const int current = currentRow();
    // The search starts next to the current row. Without one, a forward search starts at row 0 and
    // a backward search starts at the last loaded row. It never wraps around.
    int row = current >= 0 ? current + (forward ? 1 : -1) : (forward ? 0 : m_model->rowCount() - 1);
    while (row >= 0) {
        if (row >= m_model->rowCount()) {
            // Only a forward search fetches more rows; a backward search ends at row 0.
            if (!forward || !m_model->canFetchMore(QModelIndex()))
                break;
            m_model->fetchMore(QModelIndex());
            continue;
        }
        // Columns are tried in visual order, and hidden ones are skipped, so the match is the
        // leftmost visible cell.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int column = header->logicalIndex(visual);
            if (header->isSectionHidden(column) || !m_model->searchText(row, column).contains(needle, sensitivity))
                continue;
            const QModelIndex found = m_model->index(row, column);
            // The matching cell becomes current and its whole row is selected.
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

// Returns the cell's whole text when the cell cannot show all of it, otherwise an empty string.
QString ListingGrid::cutTextAt(QPoint position) const
{
    const QModelIndex index = m_view->indexAt(position);
    if (!index.isValid())
        return QString();
    const Kind kind = m_columns.at(index.column()).kind;
    const QString text = m_model->searchText(index.row(), index.column());
    // Indicator, picture and blank cells never give a tooltip text.
    if (kind == Kind::Indicator || kind == Kind::Picture || text.trimmed().isEmpty())
        return QString();
    const QRect cell = m_view->visualRect(index);
    if (kind == Kind::Template) {
        QStyleOptionViewItem option;
        option.initFrom(m_view);
        option.rect = cell;
        option.font = m_view->font();
        option.fontMetrics = QFontMetrics(option.font);
        option.widget = m_view;
        // Template cells lay out two lines, so the delegate decides whether text is cut.
        return m_templateDelegate->cutsText(option, index) ? text : QString();
    }
    // As the default delegate draws it: within the text margins, wrapped when the view wraps.
    const int textMargin = m_view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_view) + 1;
    const QRect area = cell.adjusted(textMargin, 0, -textMargin, 0);
    const int flags = m_view->wordWrap() ? Qt::TextWordWrap : Qt::TextSingleLine;
    // Measures at the area's width with unlimited height: the text is cut when a single word is
    // wider than the area, or when the wrapped lines are taller than the cell.
    const QRect needed =
        QFontMetrics(m_view->font()).boundingRect(QRect(0, 0, area.width(), QWIDGETSIZE_MAX), flags, text);
    return needed.width() > area.width() || needed.height() > area.height() ? text : QString();
}

bool ListingGrid::eventFilter(QObject* watched, QEvent* event)
{
    // Font changes from setGridFont are already followed there.
    if (watched == m_view && event->type() == QEvent::FontChange && !m_settingFont) {
        // The font came from a parent or the application rather than through setGridFont.
        followFont();
        return false;
    }
    if (watched == m_view->viewport() && event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        const QString whole = cutTextAt(help->pos());
        // A cell that shows all of its text leaves the view's own hint.
        if (whole.isEmpty())
            return false;
        // Text that looks like rich text is converted so the tooltip shows it literally. The
        // cell's rectangle keeps the tip up while the pointer stays in that cell.
        QToolTip::showText(help->globalPos(), Qt::mightBeRichText(whole) ? Qt::convertFromPlainText(whole) : whole,
                           m_view->viewport(), m_view->visualRect(m_view->indexAt(help->pos())));
        return true;
    }
    // Every other event goes to the base filter.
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
    // Delete emits deletePressed and then keyPressed as well.
    if (key == Qt::Key_Delete)
        Q_EMIT deletePressed();
    if (self)
        Q_EMIT keyPressed(key);
    // Other keys go on to the view, so arrow keys and the like still move, unless the grid was
    // destroyed by a handler; then the event is consumed.
    return !self;
}
