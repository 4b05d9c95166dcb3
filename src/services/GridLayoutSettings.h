#pragma once

#include <QList>
#include <QString>

class SettingsStore;

// The column layout a grid of the main window keeps between runs, in a key of its own
// (SettingsKeys::Grid1Key ...): "Col0", "Col1", ... the widths in pixels, "Pos0", "Pos1", ... the
// column order, all integer values.
struct GridLayout
{
    QList<int> widths;
    // Empty when no order is stored: the grid keeps its designed order then.
    QList<int> order;

    bool operator==(const GridLayout&) const = default;
};

// Widths up to the first missing "Col"; the order only when "Pos0" exists, up to the first missing
// "Pos". A value that is not an integer or does not fit an int ends the list like a missing one.
GridLayout readGridLayout(const SettingsStore& store, const QString& gridKey);

// Stores the layout in one atomic write, replacing the whole stored layout: widths and order of
// columns the grid no longer has are removed, and so is the order when layout.order is empty.
// Throws SettingsError when it cannot be stored.
void writeGridLayout(SettingsStore& store, const QString& gridKey, const GridLayout& layout);
