#pragma once

#include <QStyledItemDelegate>

// The model cell of the listing grids: the manufacturer in bold, a thin rule, and the model text
// below it, wrapped and elided within the cell. Both values are plain text, never markup, and are
// drawn straight with the painter so that a screen full of rows stays cheap.
class ListingTemplateDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit ListingTemplateDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Whether the cell, painted into option.rect, leaves part of the manufacturer or the model out.
    bool cutsText(const QStyleOptionViewItem& option, const QModelIndex& index) const;
};
