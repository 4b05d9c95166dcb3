#pragma once

#include "scanners/Pattern.h"

#include <QByteArray>
#include <QByteArrayView>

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

    // The first match of inner within the first match of outer; empty when either finds nothing.
    QByteArrayView matchWithin(const Pattern& outer, const Pattern& inner, QByteArrayView subject);

    // Whether a search of this call gave up.
    bool limitHit() const { return m_reported; }

private:
    ExtractionSink* m_sink;
    bool m_reported = false;
};
