#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <memory>

// A compiled PCRE2 pattern over page bytes (Windows-1252, never UTF-8). Compiled once, JIT-compiled where the
// platform allows, and then shared read-only by every scanner thread: the match data a search needs belongs to the
// calling thread. An empty match never counts, so a pattern such as "[0-9]*" cannot report a hit of nothing.
//
// A page from the network may be built to make a pattern backtrack for hours. Every search is bounded by a match
// limit; a search that reaches it reports LimitHit, which the caller treats as no match and tells the user about.
class Pattern
{
public:
    struct Options
    {
        // Letters match regardless of case (ASCII letters only, as the marketplaces' patterns expect).
        bool caseless = false;
        // "." also matches line breaks.
        bool dotAll = false;

        bool operator==(const Options&) const = default;
    };

    struct FindResult
    {
        enum class Outcome
        {
            Found,
            NotFound,
            // The search gave up at the match limit; it counts as no match.
            LimitHit,
        };

        Outcome outcome = Outcome::NotFound;
        // The match is subject[begin, end); both -1 when nothing was found.
        qsizetype begin = -1;
        qsizetype end = -1;

        bool found() const { return outcome == Outcome::Found; }
        bool limitHit() const { return outcome == Outcome::LimitHit; }
        // The matched bytes of the subject that was searched; empty when nothing was found.
        QByteArrayView in(QByteArrayView subject) const
        {
            return found() ? subject.sliced(begin, end - begin) : QByteArrayView();
        }
    };

    // How much work one search may do. A row of a real result page needs a few thousand steps; a search stopped
    // here has run for about a millisecond. Needs the JIT compiler: the interpreter counts its limit afresh at every
    // start position, so a hostile page can still keep it busy for seconds.
    static constexpr quint32 kMatchLimit = 1'000'000;

    // Throws std::invalid_argument, naming the pattern and the fault, when the pattern does not compile. Our
    // patterns are constants of the program, so that is a programming error, found by the first test that runs.
    Pattern(QByteArrayView pattern, Options options);
    // Case-sensitive, "." not matching line breaks.
    explicit Pattern(QByteArrayView pattern);
    // Copies share the compiled code. There is no move: a moved-from pattern would have nothing to search with.
    Pattern(const Pattern&) = default;
    Pattern& operator=(const Pattern&) = default;

    // The first match that begins at or after `from` (clamped to the subject). Only the subject is looked at:
    // searching a slice of a page sees the slice's ends as the ends of the text.
    FindResult find(QByteArrayView subject, qsizetype from = 0) const;

    // Whether the JIT compiler took the pattern; without it searches run in the slower interpreter.
    bool isJitCompiled() const;

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled;
};
