#include "scanners/Searcher.h"

#include "scanners/MarketplaceRules.h"

namespace {

// A page that makes a search give up is worth one line in the scanner panel, not one per search.
const QByteArray kLimitMessage = QByteArrayLiteral("Fehler: page too complex to read, parts skipped");

} // namespace

Pattern::FindResult Searcher::find(const Pattern& pattern, QByteArrayView subject, qsizetype from)
{
    const Pattern::FindResult result = pattern.find(subject, from);
    if (result.limitHit() && !m_reported) {
        m_reported = true;
        if (m_sink)
            m_sink->message(kLimitMessage);
    }
    return result;
}

QByteArrayView Searcher::matchWithin(const Pattern& outer, const Pattern& inner, QByteArrayView subject)
{
    const QByteArrayView part = match(outer, subject);
    return part.isEmpty() ? QByteArrayView() : match(inner, part);
}

Pattern::FindResult Searcher::findEnclosed(const Pattern& opening, const Pattern& closing, QByteArrayView subject,
                                           qsizetype from)
{
    const Pattern::FindResult open = find(opening, subject, from);
    if (!open.found())
        return open;
    // Without a closing after the first opening there is none after any later one either.
    const Pattern::FindResult close = find(closing, subject, open.end);
    if (!close.found())
        return close;
    return {Pattern::FindResult::Outcome::Found, open.begin, close.end};
}

QList<QByteArrayView> Searcher::successiveMatches(const Pattern& pattern, QByteArrayView subject, int count)
{
    QList<QByteArrayView> found;
    qsizetype from = 0;
    while (found.size() < count) {
        const Pattern::FindResult match = find(pattern, subject, from);
        if (!match.found())
            break;
        found.append(match.in(subject));
        from = match.end;
    }
    return found;
}
