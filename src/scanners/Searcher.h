#pragma once

#include "scanners/Pattern.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

class ExtractionSink;

// Searches on behalf of one call of a marketplace's rules: a search that gave up at the match limit counts as no
// match and is reported to the sink once, not once per search.
class Searcher
{
public:
    explicit Searcher(ExtractionSink* sink) : m_sink(sink) {}

    Pattern::FindResult find(const Pattern& pattern, QByteArrayView subject, qsizetype from = 0);

    // The first match of pattern in subject; empty when there is none.
    QByteArrayView match(const Pattern& pattern, QByteArrayView subject) { return find(pattern, subject).in(subject); }

    // Up to count matches of pattern, each searched for after the one before: fewer when the text runs out of them.
    QList<QByteArrayView> successiveMatches(const Pattern& pattern, QByteArrayView subject, int count);

    // The first match of inner within the first match of outer; empty when either finds nothing.
    QByteArrayView matchWithin(const Pattern& outer, const Pattern& inner, QByteArrayView subject);

    // The first match at or after `from` of opening, any text, and closing, the first closing after the opening: what
    // the pattern "opening.*?closing" finds with "." matching everything. Looked for in two steps, each part is found
    // at the speed of its first letter rather than tried at every byte, and a page of openings that never close
    // costs one pass rather than one per opening.
    Pattern::FindResult findEnclosed(const Pattern& opening, const Pattern& closing, QByteArrayView subject,
                                     qsizetype from = 0);

    // The text of that match; empty when there is none.
    QByteArrayView matchEnclosed(const Pattern& opening, const Pattern& closing, QByteArrayView subject)
    {
        return findEnclosed(opening, closing, subject).in(subject);
    }

    // Whether a search of this call gave up.
    bool limitHit() const { return m_reported; }

private:
    ExtractionSink* m_sink;
    bool m_reported = false;
};
