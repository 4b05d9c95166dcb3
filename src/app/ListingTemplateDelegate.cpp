/*
 * Paints the model cell of the listing grids and tells whether it cuts its text. paint first lets
 * the style draw the background, selection and focus with the cell text emptied, then draws the
 * manufacturer (ManufacturerRole) in bold, a half-transparent rule and the display text wrapped
 * below it. partsOf computes the shared layout, so paint, sizeHint and cutsText agree on the
 * areas. fitsWrapped repeats drawWrapped's line counting, so cutsText reports true exactly when
 * paint would elide something.
 */
#include "ListingTemplateDelegate.h"

#include "ListingColumnsModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>

namespace {

// Draws `text` from the top of `area`, wrapped at word boundaries; the last line that fits is
// elided when text is left over.
void drawWrapped(QPainter* painter, const QRect& area, const QString& text, const QFont& font, Qt::Alignment horizontal)
{
    if (text.isEmpty() || area.width() <= 0 || area.height() <= 0)
        return;
    const QFontMetrics metrics(font);
    const int lineHeight = metrics.height();
    // At least one line, so a cell lower than a line still shows one elided line; e.g. area height
    // 40 and lineHeight 16 give 2 lines.
    const int maxLines = qMax(1, area.height() / lineHeight);
    // One allowed line, or text that fits the width, takes the plain drawText path and skips
    // building a QTextLayout.
    if (maxLines == 1 || metrics.horizontalAdvance(text) <= area.width()) {
        painter->drawText(QRect(area.x(), area.y(), area.width(), lineHeight), int(horizontal | Qt::AlignTop),
                          metrics.elidedText(text, Qt::ElideRight, area.width()));
        return;
    }

    QTextLayout layout(text, font);
    QTextOption option(horizontal);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    qsizetype elideFrom = -1;
    // Lays out at most maxLines lines; when the last allowed line ends before the text does, its
    // start is kept so that line is drawn elided instead of cut.
    while (lines < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(area.width());
        line.setPosition(QPointF(0, lines * lineHeight));
        ++lines;
        if (lines == maxLines && line.textStart() + line.textLength() < text.size())
            elideFrom = line.textStart();
    }
    layout.endLayout();

    // With leftover text the last laid-out line is not drawn as laid out; the elided rest takes
    // its place.
    const int drawn = elideFrom < 0 ? layout.lineCount() : layout.lineCount() - 1;
    for (int i = 0; i < drawn; ++i)
        layout.lineAt(i).draw(painter, area.topLeft());
    if (elideFrom >= 0) {
        const QRect last(area.x(), area.y() + drawn * lineHeight, area.width(), lineHeight);
        // simplified joins the rest's line breaks and runs of blanks, so it elides as one line.
        const QString rest = text.mid(elideFrom).simplified();
        painter->drawText(last, int(horizontal | Qt::AlignTop), metrics.elidedText(rest, Qt::ElideRight, area.width()));
    }
}

// Where the parts of a cell go: the manufacturer's line at the top of `area`, the rule at ruleY and
// the model text below it.
struct CellParts
{
    QRect area;
    QFont bold;
    int ruleY = 0;
    QRect modelArea;
};

CellParts partsOf(const QStyleOptionViewItem& cell)
{
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The focus frame margin plus one pixel keeps the text off the cell's left and right edges.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, widget) + 1;
    CellParts parts;
    parts.area = cell.rect.adjusted(margin, 1, -margin, -1);
    parts.bold = cell.font;
    parts.bold.setBold(true);
    // The rule lies one pixel below the bold line, and the model area starts two pixels below the
    // rule and reaches the area's bottom; e.g. area y 10, height 40, bold height 15 give ruleY 26
    // and a model area from 28 to 49.
    parts.ruleY = parts.area.y() + QFontMetrics(parts.bold).height() + 1;
    parts.modelArea = QRect(parts.area.x(), parts.ruleY + 2, parts.area.width(), parts.area.bottom() - parts.ruleY - 1);
    return parts;
}

// Whether drawWrapped shows all of `text` in `area`.
bool fitsWrapped(const QRect& area, const QString& text, const QFont& font)
{
    if (text.isEmpty())
        return true;
    if (area.width() <= 0 || area.height() <= 0)
        return false;
    const QFontMetrics metrics(font);
    // The same line count and the same early width test as drawWrapped, so both reach the same
    // verdict.
    const int maxLines = qMax(1, area.height() / metrics.height());
    if (metrics.horizontalAdvance(text) <= area.width())
        return true;
    if (maxLines == 1)
        return false;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(area.width());
        // Counting one line past maxLines is enough to know the text overflows.
        if (++lines > maxLines)
            break;
    }
    layout.endLayout();
    return lines <= maxLines;
}

} // namespace

ListingTemplateDelegate::ListingTemplateDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ListingTemplateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    // The display text becomes the model text; clearing cell.text lets the style draw everything
    // but the text.
    initStyleOption(&cell, index);
    const QString model = cell.text;
    const Qt::Alignment horizontal = cell.displayAlignment & Qt::AlignHorizontal_Mask;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const CellParts parts = partsOf(cell);
    const QRect& area = parts.area;
    if (area.width() <= 0 || area.height() <= 0)
        return;

    // Disabled, active and inactive states pick the palette group, and selection picks
    // HighlightedText, so the ink matches the style's own text.
    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const QColor ink =
        cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    // Clipping to the cell keeps long bold or wrapped lines out of neighbouring cells.
    painter->setClipRect(option.rect);
    painter->setPen(ink);

    const QFontMetrics boldMetrics(parts.bold);
    const QString manufacturer = index.data(ListingColumnsModel::ManufacturerRole).toString();
    painter->setFont(parts.bold);
    painter->drawText(QRect(area.x(), area.y(), area.width(), boldMetrics.height()), int(horizontal | Qt::AlignTop),
                      boldMetrics.elidedText(manufacturer, Qt::ElideRight, area.width()));

    QColor ruleColour = ink;
    // Half the ink's alpha makes the rule lighter than the text in selected and unselected rows
    // alike.
    ruleColour.setAlphaF(0.5f);
    painter->setPen(QPen(ruleColour, 1));
    painter->drawLine(area.left(), parts.ruleY, area.right(), parts.ruleY);

    painter->setPen(ink);
    painter->setFont(cell.font);
    drawWrapped(painter, parts.modelArea, model, cell.font, horizontal);
    painter->restore();
}

QSize ListingTemplateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    QFont bold = option.font;
    bold.setBold(true);
    // The 4 and 2 cover the insets and the gap around the rule in partsOf, so exactly one model
    // line fits below the bold line.
    const int height = QFontMetrics(bold).height() + 4 + option.fontMetrics.height() + 2;
    return QSize(option.fontMetrics.averageCharWidth() * 12, height);
}

bool ListingTemplateDelegate::cutsText(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const CellParts parts = partsOf(cell);
    const QString manufacturer = index.data(ListingColumnsModel::ManufacturerRole).toString();
    // The manufacturer is drawn on a single elided line, so any extra width means part of it is
    // left out.
    if (QFontMetrics(parts.bold).horizontalAdvance(manufacturer) > parts.area.width())
        return true;
    return !fitsWrapped(parts.modelArea, cell.text, cell.font);
}
