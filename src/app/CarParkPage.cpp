/*
 * Builds the car-park page: a row of two buttons above a listing grid that uses the car-park
 * columns and find-bar texts. The grid and buttons are public members so other code can connect to
 * them and fill the grid.
 */
#include "CarParkPage.h"

#include "FindBar.h"
#include "ListingColumns.h"
#include "ListingGrid.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

CarParkPage::CarParkPage(QWidget* parent) : QWidget(parent)
{
    // The texts of this page are German in both languages.
    DBAdvGrid3 = new ListingGrid(carParkGridColumns(), carParkFindBarTexts(), this);
    DBAdvGrid3->view()->setToolTip(u"Doubleclick oder Return um Inserat anzuzeigen. Empfohlener Browser: Firefox"_s);
    LoescheInseratButtonP = new QPushButton(u"Lösche Inserat"_s, this);
    LoescheInseratButtonP->setToolTip(u"Aktuelles Inserat löschen"_s);
    AlleAnzeigenButtonP = new QPushButton(u"Alle anzeigen"_s, this);
    AlleAnzeigenButtonP->setToolTip(u"Alle Inserate anzeigen"_s);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(LoescheInseratButtonP);
    buttons->addWidget(AlleAnzeigenButtonP);
    // The stretch keeps both buttons at the left edge.
    buttons->addStretch(1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addLayout(buttons);
    // Stretch factor 1 gives the grid all spare height below the button row.
    layout->addWidget(DBAdvGrid3, 1);
}
