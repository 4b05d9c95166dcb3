#pragma once

#include <QWidget>

class ListingGrid;
class QPushButton;

// Page "Results": the listings the scanners found, and what can be done with them.
class ResultsPage : public QWidget
{
    Q_OBJECT
public:
    explicit ResultsPage(QWidget* parent = nullptr);

    ListingGrid* DBAdvGrid1;           // the results grid
    QPushButton* AlleAnzeigenButton;   // "Show All"
    QPushButton* DeleteButton;         // "Delete All"
    QPushButton* LoescheInseratButton; // "Delete"
    QPushButton* ParkenButton;         // "Park"
    QPushButton* Phone1Button;
    QPushButton* Phone2Button;
};
