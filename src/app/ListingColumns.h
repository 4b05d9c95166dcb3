#pragma once

#include <QList>
#include <QString>
#include <Qt>

// One column of a listing grid: which FAHRZEUG field it shows and how. Headers are English source
// texts; the grid translates them in the context "ListingGrid".
struct ListingColumn
{
    enum class Kind
    {
        Indicator, // the fixed, empty column at the left edge
        Picture,   // the stored JPEG
        Template,  // manufacturer in bold, a rule, the model text
        Text,      // shown as stored
        Figure,    // shown as stored, and like the numbers and dates below never cut: a registration
                   // month, a postal code, a phone number
        Integer,   // grouped number
        Price,     // grouped number
        Found,     // date and time
    };

    QString field; // empty for the indicator column
    const char* header;
    Qt::Alignment alignment;
    bool alignHeader; // the header text takes the column's alignment too
    int width;        // 0: hidden; pixels in the font of kDesignFontPixelSize
    Kind kind;
};

// The designed widths are pixels of a grid whose font is 11 pixels high (8 pt at 96 dpi). A grid in
// another font scales them by the ratio of the pixel sizes.
inline constexpr int kDesignFontPixelSize = 11;

// Whether a column of this kind shows its values whole: its width follows the widest value.
bool keepsValuesWhole(ListingColumn::Kind kind);

// The columns of the results grid, in their designed order.
QList<ListingColumn> resultsGridColumns();

// The columns of the car-park grid, in their designed order (no picture column).
QList<ListingColumn> carParkGridColumns();
