/*
 * Keeps the widths of the listing database's text columns in a fixed table and looks them up by
 * table and column name, ignoring case, in a linear scan. The two cut overloads then shorten a
 * value to such a width, one counting bytes and one counting UTF-16 code units.
 */
#include "ColumnWidths.h"

#include <algorithm>
#include <array>

namespace {

struct TextColumn
{
    const char16_t* table;
    const char16_t* column;
    int width;
};

constexpr std::array kTextColumns = {
    TextColumn{u"FAHRZEUG", u"MODELL", 75},
    TextColumn{u"FAHRZEUG", u"INTERN_ID", 100},
    TextColumn{u"FAHRZEUG", u"OLD_INTERN_ID", 100},
    TextColumn{u"FAHRZEUG", u"FARBE", 30},
    TextColumn{u"FAHRZEUG", u"HU", 7},
    TextColumn{u"FAHRZEUG", u"AU", 7},
    TextColumn{u"FAHRZEUG", u"WAEHRUNGS_KUERZEL", 3},
    TextColumn{u"FAHRZEUG", u"AUSSTATTUNG", 100},
    TextColumn{u"FAHRZEUG", u"HUBRAUM", 8},
    TextColumn{u"FAHRZEUG", u"BILDER", 10},
    TextColumn{u"FAHRZEUG", u"FAHRGESTELLNUMMER", 20},
    TextColumn{u"FAHRZEUG", u"HERSTELLER", 50},
    TextColumn{u"FAHRZEUG", u"BOERSE", 50},
    TextColumn{u"FAHRZEUG", u"ERSTZULASSUNG", 12},
    TextColumn{u"FAHRZEUG", u"TELEFON1", 50},
    TextColumn{u"FAHRZEUG", u"TELEFON2", 50},
    TextColumn{u"FAHRZEUG", u"TELEFON3", 50},
    TextColumn{u"FAHRZEUG", u"ORT", 50},
    TextColumn{u"FAHRZEUG", u"PLZ", 6},
    TextColumn{u"FAHRZEUG", u"BILD1URL", 100},
    TextColumn{u"QUERIES", u"BOERSE", 50},
    TextColumn{u"QUERIES", u"EMAILNOTIF", 50},
    TextColumn{u"QUERIES", u"SMSNOTIF", 50},
    TextColumn{u"QUERIES", u"BESCHREIBUNG", 50},
    TextColumn{u"QUERIES", u"STATUS", 30},
    TextColumn{u"SITES", u"NAME", 20},
};

} // namespace

namespace ColumnWidths {

// Returns the width of the first entry whose table and column both match: ("fahrzeug", "Modell")
// gives 75, while an unlisted pair gives 0.
int widthOf(QStringView table, QStringView column)
{
    for (const TextColumn& c : kTextColumns) {
        if (table.compare(QStringView(c.table), Qt::CaseInsensitive) == 0 &&
            column.compare(QStringView(c.column), Qt::CaseInsensitive) == 0)
            return c.width;
    }
    return 0;
}

QByteArray cut(QByteArrayView value, int width)
{
    // Any width of 0 or below keeps the whole value; otherwise width 3 turns "abcdef" into "abc"
    // and leaves "ab" as it is.
    return (width > 0 ? value.first(std::min<qsizetype>(width, value.size())) : value).toByteArray();
}

QString cut(QStringView value, int width)
{
    return (width > 0 ? value.first(std::min<qsizetype>(width, value.size())) : value).toString();
}

} // namespace ColumnWidths
