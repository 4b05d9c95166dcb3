#pragma once

#include "ListingColumns.h"
#include "services/GridLayoutSettings.h"

#include <QList>
#include <QPoint>
#include <QVariant>
#include <QWidget>

class FindBar;
class ListingColumnsModel;
class ListingTemplateDelegate;
class PictureDelegate;
class QFont;
class QSqlQueryModel;
class QTableView;
struct FindBarTexts;

// A grid of stored listings (the results grid, the car-park grid) with its find bar at the foot.
//
// The grid shows a listing view that its owner opens and re-reads; it never sorts, filters or
// edits by itself. A header click asks for an order through sortRequested, and the owner shows
// the order it applied with showSortIndicator. Whenever the view has rows, one of them is the
// current row: after a re-read that is the first row, until the owner moves it.
//
// Column widths follow the font: the grid scales each designed width by the font's pixel size
// (kDesignFontPixelSize), widens a column to its header text, and widens a column that keeps its
// values whole (numbers, dates, phone numbers) to the widest value it has read so far. A width the
// user set, by dragging or through a stored layout, is left as it is. A cell whose text is cut
// shows the whole text as its tool tip.
class ListingGrid : public QWidget
{
    Q_OBJECT
public:
    explicit ListingGrid(QList<ListingColumn> columns, const FindBarTexts& texts, QWidget* parent = nullptr);
    ~ListingGrid() override;

    // Shows `model` (a "select * from fahrzeug ..." view); null detaches. The model stays owned by
    // its creator; deleting it detaches the grid as well.
    void setListingModel(QSqlQueryModel* model);
    QSqlQueryModel* listingModel() const;
    ListingColumnsModel* columnsModel() const { return m_model; }

    QTableView* view() const { return m_view; }
    FindBar* findBar() const { return m_findBar; }

    // -1 when the view has no current row.
    int currentRow() const;
    // The current row's value of any field of the view (e.g. "F_ID", "URL"); invalid without a row.
    QVariant currentValue(const QString& field) const;
    // Makes `row` current, reading further rows of the view when needed; a row past the end selects
    // the last one, -1 clears the current row.
    void setCurrentRow(int row);

    void setRowHeights(int headerHeight, int rowHeight);
    // Font of the cells and the header; the columns the user has not sized follow it.
    void setGridFont(const QFont& font);

    // The field a column shows; empty for the indicator column.
    QString fieldOfColumn(int logicalColumn) const;
    // -1 shows no indicator.
    void showSortIndicator(int logicalColumn, Qt::SortOrder order);

    // Widths by logical column (0 for a hidden column) and the logical column at each visual
    // position. applyGridLayout takes what fits this grid from a layout of any size.
    //
    // A column the user has not sized is reported with its designed width, and a designed width in
    // an applied layout leaves that column to the grid: a stored layout keeps only the user's own
    // widths, and the others follow the font of the next run.
    GridLayout gridLayout() const;
    void applyGridLayout(const GridLayout& layout);

    // The whole text of the cell at `position` (in the view's viewport) when the cell shows only
    // part of it; empty otherwise. This is the cell's tool tip.
    QString cutTextAt(QPoint position) const;

    // Search the shown texts of the rows after (before) the current row for the find bar's text
    // and make the first row found current. Searching forward reads further rows of the view.
    bool findNext();
    bool findPrevious();

Q_SIGNALS:
    // A header click on a column the database can order by.
    void sortRequested(int logicalColumn, const QString& field);
    // Double click on a row, or Return / Enter.
    void openRequested();
    // The Delete key; keyPressed follows.
    void deletePressed();
    // Every key pressed down in the grid, before the grid itself handles it.
    void keyPressed(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool find(bool forward);
    void headerClicked(int logicalColumn);
    void keepIndicatorFirst();
    void updateHighlight();
    void selectFirstRowIfNone();
    bool isSortable(int logicalColumn) const;
    void followFont();
    void fitColumns();
    void measureRows(int first, int last);
    int fittedWidth(int logicalColumn) const;
    void setWidth(int logicalColumn, int width);

    QList<ListingColumn> m_columns;
    QTableView* m_view = nullptr;
    ListingColumnsModel* m_model = nullptr;
    FindBar* m_findBar = nullptr;
    PictureDelegate* m_pictureDelegate = nullptr;
    ListingTemplateDelegate* m_templateDelegate = nullptr;
    int m_indicatorColumn = -1;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    bool m_applyingLayout = false;
    // The user (or a stored layout) set this column's width; the grid leaves it alone.
    QList<bool> m_userWidths;
    // Per column that keeps its values whole: the width of the widest value read at this font.
    QList<int> m_valueWidths;
    bool m_sizing = false;
    bool m_settingFont = false;
};
