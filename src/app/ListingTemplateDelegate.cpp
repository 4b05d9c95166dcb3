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
    const int maxLines = qMax(1, area.height() / lineHeight);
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

    const int drawn = elideFrom < 0 ? layout.lineCount() : layout.lineCount() - 1;
    for (int i = 0; i < drawn; ++i)
        layout.lineAt(i).draw(painter, area.topLeft());
    if (elideFrom >= 0) {
        const QRect last(area.x(), area.y() + drawn * lineHeight, area.width(), lineHeight);
        const QString rest = text.mid(elideFrom).simplified();
        painter->drawText(last, int(horizontal | Qt::AlignTop), metrics.elidedText(rest, Qt::ElideRight, area.width()));
    }
}

} // namespace

ListingTemplateDelegate::ListingTemplateDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void ListingTemplateDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const
{
    QStyleOptionViewItem cell(option);
    initStyleOption(&cell, index);
    const QString model = cell.text;
    const Qt::Alignment horizontal = cell.displayAlignment & Qt::AlignHorizontal_Mask;
    cell.text.clear();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);

    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, &cell, widget) + 1;
    const QRect area = option.rect.adjusted(margin, 1, -margin, -1);
    if (area.width() <= 0 || area.height() <= 0)
        return;

    const QPalette::ColorGroup group = !(cell.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (cell.state & QStyle::State_Active) ? QPalette::Normal
                                                                             : QPalette::Inactive;
    const QColor ink =
        cell.palette.color(group, (cell.state & QStyle::State_Selected) ? QPalette::HighlightedText : QPalette::Text);

    painter->save();
    painter->setClipRect(option.rect);
    painter->setPen(ink);

    QFont bold = cell.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const QString manufacturer = index.data(ListingColumnsModel::ManufacturerRole).toString();
    painter->setFont(bold);
    painter->drawText(QRect(area.x(), area.y(), area.width(), boldMetrics.height()), int(horizontal | Qt::AlignTop),
                      boldMetrics.elidedText(manufacturer, Qt::ElideRight, area.width()));

    const int ruleY = area.y() + boldMetrics.height() + 1;
    QColor ruleColour = ink;
    ruleColour.setAlphaF(0.5f);
    painter->setPen(QPen(ruleColour, 1));
    painter->drawLine(area.left(), ruleY, area.right(), ruleY);

    painter->setPen(ink);
    painter->setFont(cell.font);
    drawWrapped(painter, QRect(area.x(), ruleY + 2, area.width(), area.bottom() - ruleY - 1), model, cell.font,
                horizontal);
    painter->restore();
}

QSize ListingTemplateDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(index);
    QFont bold = option.font;
    bold.setBold(true);
    const int height = QFontMetrics(bold).height() + 4 + option.fontMetrics.height() + 2;
    return QSize(option.fontMetrics.averageCharWidth() * 12, height);
}
