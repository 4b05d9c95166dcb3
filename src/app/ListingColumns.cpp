/*
 * Holds the column tables of the results grid and the car-park grid. Each entry names a FAHRZEUG
 * field, an English header source text, an alignment, whether the header takes that alignment, a
 * designed width and a display kind.
 */
#include "ListingColumns.h"

using namespace Qt::StringLiterals;

namespace {

using Kind = ListingColumn::Kind;

constexpr Qt::Alignment kLeft = Qt::AlignLeft | Qt::AlignVCenter;
constexpr Qt::Alignment kRight = Qt::AlignRight | Qt::AlignVCenter;
constexpr Qt::Alignment kCentre = Qt::AlignCenter;

} // namespace

bool keepsValuesWhole(ListingColumn::Kind kind)
{
    // Figures, grouped numbers and found timestamps are never cut; Indicator, Picture, Template
    // and Text columns may be.
    return kind == Kind::Figure || kind == Kind::Integer || kind == Kind::Price || kind == Kind::Found;
}

QList<ListingColumn> resultsGridColumns()
{
    // Each initialiser is field, header, alignment, alignHeader, width, kind. TELEFON2 has width
    // 0, so it is hidden in this grid.
    return {
        {QString(), "", kLeft, false, 15, Kind::Indicator},
        {u"BILD1"_s, "Pic", kCentre, false, 44, Kind::Picture},
        {u"MODELL"_s, "Model", kLeft, false, 70, Kind::Template},
        {u"BOERSE"_s, "Portal", kLeft, false, 122, Kind::Text},
        {u"KILOMETER"_s, "Kilometer", kRight, true, 71, Kind::Integer},
        {u"PREIS"_s, "Price", kRight, true, 60, Kind::Price},
        {u"ERSTZULASSUNG"_s, "Registration Date", kRight, true, 49, Kind::Figure},
        {u"PLZ"_s, "ZipCode", kRight, true, 60, Kind::Figure},
        {u"TELEFON1"_s, "Telefon1", kRight, true, 61, Kind::Figure},
        {u"TELEFON2"_s, "Telefon2", kRight, true, 0, Kind::Figure},
        {u"GEFUNDEN"_s, "Found", kLeft, false, 294, Kind::Found},
    };
}

QList<ListingColumn> carParkGridColumns()
{
    // Unlike the results grid, there is no picture column, MODELL is right-aligned and TELEFON2 is
    // shown at 107 pixels.
    return {
        {QString(), "", kLeft, false, 11, Kind::Indicator},
        {u"MODELL"_s, "Model", kRight, false, 64, Kind::Template},
        {u"BOERSE"_s, "Portal", kLeft, false, 64, Kind::Text},
        {u"KILOMETER"_s, "Kilometer", kRight, true, 64, Kind::Integer},
        {u"PREIS"_s, "Price", kRight, true, 64, Kind::Price},
        {u"ERSTZULASSUNG"_s, "Registration Date", kRight, true, 60, Kind::Figure},
        {u"PLZ"_s, "Zipcode", kRight, true, 60, Kind::Figure},
        {u"TELEFON1"_s, "Telefon1", kRight, true, 64, Kind::Figure},
        {u"TELEFON2"_s, "Telefon2", kRight, true, 107, Kind::Figure},
        {u"GEFUNDEN"_s, "Found", kLeft, false, 305, Kind::Found},
    };
}
