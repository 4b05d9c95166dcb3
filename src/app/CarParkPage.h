#pragma once

#include <QWidget>

class ListingGrid;
class QPushButton;

// Page "Car Park": the listings the user has set aside.
class CarParkPage : public QWidget
{
    Q_OBJECT
public:
    explicit CarParkPage(QWidget* parent = nullptr);

    ListingGrid* DBAdvGrid3;            // the car-park grid
    QPushButton* LoescheInseratButtonP; // "Lösche Inserat"
    QPushButton* AlleAnzeigenButtonP;   // "Alle anzeigen"
};
