/*
 * Maps a GridLayout to and from the integer values of one settings key. Reading turns the numbered
 * "Col" and "Pos" names into lists; writing flattens both lists into name-value pairs and hands
 * the store a matcher that names which stored values the write replaces.
 */
#include "GridLayoutSettings.h"

#include "SettingsStore.h"

#include <QRegularExpression>

#include <limits>

using namespace Qt::StringLiterals;

namespace {

QList<int> readSeries(const QHash<QString, qint64>& values, const QString& prefix)
{
    QList<int> series;
    for (int index = 0;; ++index) {
        // Looks up the case-folded name, for example "col2" for prefix "Col" and index 2; a gap at
        // any index ends the series there.
        const auto it = values.constFind((prefix + QString::number(index)).toCaseFolded());
        if (it == values.constEnd() || *it < std::numeric_limits<int>::min() || *it > std::numeric_limits<int>::max())
            return series;
        series.append(int(*it));
    }
}

void appendSeries(QList<std::pair<QString, qint64>>& values, const QString& prefix, const QList<int>& series)
{
    for (qsizetype index = 0; index < series.size(); ++index)
        values.append({prefix + QString::number(index), series[index]});
}

} // namespace

GridLayout readGridLayout(const SettingsStore& store, const QString& gridKey)
{
    const QHash<QString, qint64> values = store.readIntegers(gridKey);
    GridLayout layout;
    layout.widths = readSeries(values, u"Col"_s);
    layout.order = readSeries(values, u"Pos"_s);
    return layout;
}

void writeGridLayout(SettingsStore& store, const QString& gridKey, const GridLayout& layout)
{
    QList<std::pair<QString, qint64>> values;
    appendSeries(values, u"Col"_s, layout.widths);
    appendSeries(values, u"Pos"_s, layout.order);
    // Matches stored width and order names in any case, so values beyond the new series are
    // replaced as well.
    static const QRegularExpression layoutValue(u"^(col|pos)[0-9]+$"_s, QRegularExpression::CaseInsensitiveOption);
    store.writeIntegers(gridKey, values, [](const QString& name) { return layoutValue.match(name).hasMatch(); });
}
