/*
 * Builds the Results page: a row of buttons above a listing grid that takes all the remaining
 * height. The grid and buttons are public members. The page connects none of their signals; the
 * main window wires them.
 */
#include "ResultsPage.h"

#include "FindBar.h"
#include "ListingColumns.h"
#include "ListingGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// Creates a push button with its tooltip; an empty hint leaves the button without a tooltip.
QPushButton* button(const QString& caption, const QString& hint, QWidget* parent)
{
    auto* b = new QPushButton(caption, parent);
    b->setToolTip(hint);
    return b;
}

} // namespace

ResultsPage::ResultsPage(QWidget* parent) : QWidget(parent)
{
    DBAdvGrid1 = new ListingGrid(resultsGridColumns(), resultsFindBarTexts(), this);
    DBAdvGrid1->view()->setToolTip(tr("Doubleclick or Return to display ad. Recommended Browser: Firefox"));
    AlleAnzeigenButton = button(tr("Show All"), tr("Show all ads"), this);
    DeleteButton = button(tr("Delete All"), tr("Delete All Ads"), this);
    LoescheInseratButton = button(tr("Delete"), tr("Delete current ad"), this);
    ParkenButton = button(tr("Park"), tr("Move to car park"), this);
    Phone1Button = button(tr("Phone1"), {}, this);
    Phone2Button = button(tr("Phone2"), {}, this);

    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {AlleAnzeigenButton, DeleteButton, LoescheInseratButton, ParkenButton})
        buttons->addWidget(b);
    // The stretch pushes the two phone buttons to the right edge, apart from the four listing
    // actions on the left.
    buttons->addStretch(1);
    buttons->addWidget(Phone1Button);
    buttons->addWidget(Phone2Button);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    layout->addWidget(DBAdvGrid1, 1);
}
