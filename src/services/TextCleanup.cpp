#include "services/TextCleanup.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// Processors with AVX2 read thirty-two bytes at a time. The program is built for every x86-64 processor, so the
// choice is made when it runs.
#if defined(__GNUC__) && defined(__x86_64__)
#define TEXT_CLEANUP_AVX2
#include <immintrin.h>
#endif

// cleanPageText means: apply the replacements of kRules one after the other, each to the whole result of the
// one before, then turn tabs and line breaks into blanks. Thirty-one passes over every page are too slow, so
// the text is read once, and only the short pieces around an occurrence get more work.
//
// Why that gives exactly the result of the ordered passes:
// - Every pattern starts with '&', '<' or the lead byte of a UTF-8 pair and ends with ';', '>' or the second
//   byte of a pair, and holds none of these inside. Two occurrences of patterns therefore never overlap.
// - A byte that matches no byte of any pattern (a "free" byte) can never be part of an occurrence, however
//   the text around it has been changed: it stays where it is and the passes never see across it. So the
//   passes over the text equal the passes over each piece between free bytes, and a piece that holds no
//   occurrence at all is left as it is by every pass.
// - A pass can only find what was not there at the start in two ways: a deleted span tag joins its neighbours,
//   and the '&' put in for "&amp;" or "&#38;" can begin a new reference. Every other occurrence is replaced
//   where it stands: nothing can overlap it before its pass, and what it becomes is a free byte, or a bracket
//   or the acute accent after the passes that look for those. So it is replaced as soon as it is read, and
//   the passes never see across it.
// - A piece with a span tag, "&amp;" or "&#38;" in it is checked: when no deletion can join bytes into a new
//   occurrence and no '&' put in can begin one (replacementsStayApart), every pass finds just the occurrences
//   of the original piece, so replacing them all in one sweep is the same. Otherwise the piece goes through
//   the passes.
// - Tabs, line feeds and carriage returns are free bytes, and no replacement produces one, so turning them
//   into blanks can happen as they are copied.

namespace {

struct Rule
{
    std::string_view pattern;
    std::string_view replacement;
};

constexpr std::array<Rule, 30> kRules{{
    {"&nbsp;", " "},      {"</span>", ""},      {"<span>", ""},       {"&quot;", "\""},     {"&amp;", "&"},
    {"&lt;", "<"},        {"&gt;", ">"},        {"&#34;", "\""},      {"&#38;", "&"},       {"&#60;", "<"},
    {"&#62;", ">"},       {"\xC3\x9C", "\xDC"}, {"\xC3\x96", "\xD6"}, {"\xC3\x84", "\xC4"}, {"\xC3\xBC", "\xFC"},
    {"\xC3\xA4", "\xE4"}, {"\xC3\xB6", "\xF6"}, {"\xC3\x9F", "\xDF"}, {"\xC3\xA9", "\xE9"}, {"\xC2\xB4", "\xB4"},
    {"&#160;", " "},      {"&#220;", "\xDC"},   {"&#214;", "\xD6"},   {"&#196;", "\xC4"},   {"&#252;", "\xFC"},
    {"&#228;", "\xE4"},   {"&#246;", "\xF6"},   {"&#223;", "\xDF"},   {"&#233;", "\xE9"},   {"&#180;", "\xB4"},
}};
constexpr int kRuleCount = static_cast<int>(kRules.size());

constexpr unsigned char byteAt(std::string_view text, std::size_t at)
{
    return static_cast<unsigned char>(text[at]);
}

// Windows-1252 case folding: what a letter matches regardless of case.
constexpr unsigned char foldCase(unsigned char c)
{
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<unsigned char>(c + 0x20);
    switch (c) {
    case 0x8A:
    case 0x8C:
    case 0x8E:
        return static_cast<unsigned char>(c + 0x10);
    case 0x9F:
        return 0xFF;
    default:
        return c;
    }
}

using ByteTable = std::array<unsigned char, 256>;

constexpr ByteTable makeFoldTable()
{
    ByteTable table{};
    for (int c = 0; c < 256; ++c)
        table[c] = foldCase(static_cast<unsigned char>(c));
    return table;
}
constexpr ByteTable kFold = makeFoldTable();

constexpr bool sameLetter(unsigned char a, unsigned char b)
{
    return kFold[a] == kFold[b];
}

// Marks every byte that, in some case, equals a byte that `pick` chooses from a pattern.
template <typename Pick> constexpr ByteTable makePatternTable(Pick pick)
{
    ByteTable table{};
    for (const Rule& rule : kRules)
        for (std::size_t at = 0; at < rule.pattern.size(); ++at)
            if (pick(rule, at))
                for (int c = 0; c < 256; ++c)
                    if (sameLetter(static_cast<unsigned char>(c), byteAt(rule.pattern, at)))
                        table[c] = 1;
    return table;
}

// The free bytes are the ones marked 0 here.
constexpr ByteTable kPatternByte = makePatternTable([](const Rule&, std::size_t) { return true; });
constexpr ByteTable kFirstByte = makePatternTable([](const Rule&, std::size_t at) { return at == 0; });
constexpr ByteTable kLastByte =
    makePatternTable([](const Rule& rule, std::size_t at) { return at + 1 == rule.pattern.size(); });
constexpr ByteTable kFirstOfDeleted =
    makePatternTable([](const Rule& rule, std::size_t at) { return at == 0 && rule.replacement.empty(); });
// What can follow an '&' in a pattern: an '&' put in by a replacement begins a new reference only before one.
constexpr ByteTable kAfterAmpersand =
    makePatternTable([](const Rule& rule, std::size_t at) { return at == 1 && rule.pattern[0] == '&'; });

// The reasoning at the top rests on these properties of the table.
constexpr bool occurrencesNeverOverlap()
{
    for (const Rule& rule : kRules)
        for (std::size_t at = 0; at < rule.pattern.size(); ++at) {
            const unsigned char c = byteAt(rule.pattern, at);
            if ((at > 0 && kFirstByte[c]) || (at + 1 < rule.pattern.size() && kLastByte[c]))
                return false;
        }
    return true;
}
static_assert(occurrencesNeverOverlap());

constexpr bool cascades(const Rule& rule)
{
    return rule.replacement.empty() || rule.replacement == "&";
}

// Apart from the deletions and the '&', nothing put in is looked for by a later rule.
constexpr bool replacementsStayOutOfLaterPatterns()
{
    for (std::size_t index = 0; index < kRules.size(); ++index) {
        if (cascades(kRules[index]))
            continue;
        for (const char put : kRules[index].replacement)
            for (std::size_t later = index + 1; later < kRules.size(); ++later)
                for (const char looked : kRules[later].pattern)
                    if (sameLetter(static_cast<unsigned char>(put), static_cast<unsigned char>(looked)))
                        return false;
    }
    return true;
}
static_assert(replacementsStayOutOfLaterPatterns());

// Rules as sets of bits, bit i for rule i.
using RuleSet = std::uint32_t;
static_assert(kRuleCount <= 32);

constexpr std::size_t kLongestPattern = [] {
    std::size_t longest = 0;
    for (const Rule& rule : kRules)
        longest = std::max(longest, rule.pattern.size());
    return longest;
}();

// kFittingIn[n] holds the rules whose pattern is at most n bytes long.
constexpr std::array<RuleSet, kLongestPattern + 1> kFittingIn = [] {
    std::array<RuleSet, kLongestPattern + 1> fitting{};
    for (int index = 0; index < kRuleCount; ++index)
        for (std::size_t length = kRules[index].pattern.size(); length <= kLongestPattern; ++length)
            fitting[length] |= RuleSet{1} << index;
    return fitting;
}();

// kMatchingAt[k][c] holds the rules whose pattern has a byte k that equals c in some case, or has no byte k.
// A pattern occurs where the text bytes at 0, 1, ... all keep its rule.
using MatchingTable = std::array<std::array<RuleSet, 256>, kLongestPattern>;

constexpr MatchingTable makeMatchingAt()
{
    // First by the lower case of the byte, then for every byte.
    MatchingTable byFolded{};
    for (int index = 0; index < kRuleCount; ++index) {
        const std::string_view pattern = kRules[index].pattern;
        for (std::size_t at = 0; at < pattern.size(); ++at)
            byFolded[at][kFold[byteAt(pattern, at)]] |= RuleSet{1} << index;
    }
    MatchingTable table{};
    for (std::size_t at = 0; at < kLongestPattern; ++at)
        for (int c = 0; c < 256; ++c)
            table[at][c] = byFolded[at][kFold[c]] | kFittingIn[at];
    return table;
}
constexpr MatchingTable kMatchingAt = makeMatchingAt();

constexpr bool noPatternBeginsAnother()
{
    for (const Rule& shorter : kRules)
        for (const Rule& longer : kRules) {
            if (&shorter == &longer || shorter.pattern.size() > longer.pattern.size())
                continue;
            std::size_t at = 0;
            while (at < shorter.pattern.size() && sameLetter(byteAt(shorter.pattern, at), byteAt(longer.pattern, at)))
                ++at;
            if (at == shorter.pattern.size())
                return false;
        }
    return true;
}
static_assert(noPatternBeginsAnother());

// The index of the rule whose pattern occurs at text, or -1. At most one can: no pattern begins another.
int ruleAt(const unsigned char* text, qsizetype available)
{
    RuleSet found = kFittingIn[kLongestPattern];
    if (available >= static_cast<qsizetype>(kLongestPattern)) {
        // Unrolled: counting and testing a loop around them would cost as much as the lookups themselves.
#pragma GCC unroll 8
        for (std::size_t at = 0; at < kLongestPattern; ++at)
            found &= kMatchingAt[at][text[at]];
    } else {
        found = kFittingIn[available];
        for (qsizetype at = 0; at < available; ++at)
            found &= kMatchingAt[at][text[at]];
    }
    return found != 0 ? std::countr_zero(found) : -1;
}

// What the cleanup asks of a rule, worked out once rather than from the strings each time.
struct RuleFacts
{
    qsizetype patternLength = 0;
    bool deletes = false;
    bool putsInAmpersand = false;
    unsigned char replacement = 0;
};

constexpr std::array<RuleFacts, kRules.size()> kFacts = [] {
    std::array<RuleFacts, kRules.size()> facts{};
    for (std::size_t index = 0; index < kRules.size(); ++index) {
        const Rule& rule = kRules[index];
        facts[index] = {static_cast<qsizetype>(rule.pattern.size()), rule.replacement.empty(), rule.replacement == "&",
                        rule.replacement.empty() ? static_cast<unsigned char>(0) : byteAt(rule.replacement, 0)};
    }
    return facts;
}();

qsizetype patternLength(int index)
{
    return kFacts[index].patternLength;
}

bool deletes(int index)
{
    return index >= 0 && kFacts[index].deletes;
}

bool putsInAmpersand(int index)
{
    return kFacts[index].putsInAmpersand;
}

// Whether an occurrence of the rule may take part in making a new one.
bool mayCascade(int index)
{
    return kFacts[index].deletes || kFacts[index].putsInAmpersand;
}

// The byte put in for the pattern of a rule that does not delete.
unsigned char replacementByte(int index)
{
    return kFacts[index].replacement;
}

// Where the run of deleted tags (span tags) that begins at `from` ends.
qsizetype afterDeletedRun(const unsigned char* bytes, qsizetype from, qsizetype end)
{
    int index = 0;
    while (from < end && kFirstOfDeleted[bytes[from]] && deletes(index = ruleAt(bytes + from, end - from)))
        from += patternLength(index);
    return from;
}

// A stretch of a piece to be replaced by the replacement of a rule, a whole run in the case of deleted tags.
struct Occurrence
{
    qsizetype at;
    qsizetype length;
    int rule;
};

// A piece as the check reads it, from its first occurrence to the next free byte, with the occurrences it holds
// noted so that they need not be looked for again.
class Piece
{
public:
    // Reads the piece that begins with an occurrence of `rule` at `from`. `before` is the byte in front of from, -1
    // for none or a free one. See the explanation at the top.
    Piece(const unsigned char* bytes, qsizetype from, int rule, qsizetype size, int before)
    {
        qsizetype at = from;
        while (true) {
            if (rule < 0) {
                ++at;
            } else if (deletes(rule)) {
                // Once the run is gone its neighbours meet; a new occurrence would hold both, so it would need a
                // byte on the left that can stand before another and a byte on the right that can follow one.
                const qsizetype runEnd = afterDeletedRun(bytes, at + patternLength(rule), size);
                const int left = at > from ? bytes[at - 1] : before;
                const int right = runEnd < size ? bytes[runEnd] : -1;
                if (left >= 0 && right >= 0 && kPatternByte[left] && !kLastByte[left] && kPatternByte[right] &&
                    !kFirstByte[right])
                    m_replacementsStayApart = false;
                note(at, runEnd - at, rule);
                at = runEnd;
            } else {
                note(at, patternLength(rule), rule);
                at += patternLength(rule);
                if (putsInAmpersand(rule)) {
                    const qsizetype next = afterDeletedRun(bytes, at, size);
                    if (next < size && kAfterAmpersand[bytes[next]])
                        m_replacementsStayApart = false;
                }
            }
            if (at == size || !kPatternByte[bytes[at]])
                break;
            rule = kFirstByte[bytes[at]] ? ruleAt(bytes + at, size - at) : -1;
        }
        m_end = at;
    }

    qsizetype end() const { return m_end; }

    // Whether the ordered passes over the piece find only the occurrences already there. When they do, the
    // piece is the same as its occurrences replaced in one sweep.
    bool replacementsStayApart() const { return m_replacementsStayApart; }

    // Whether every occurrence fitted; pieces with more are rare, and go through the passes instead.
    bool allNoted() const { return m_count <= kRoom; }
    // The occurrences in order, when all were noted.
    std::span<const Occurrence> occurrences() const { return {m_occurrences.data(), allNoted() ? m_count : 0}; }

private:
    void note(qsizetype at, qsizetype length, int rule)
    {
        if (m_count < kRoom)
            m_occurrences[m_count] = {at, length, rule};
        ++m_count;
    }

    static constexpr std::size_t kRoom = 16;
    std::array<Occurrence, kRoom> m_occurrences;
    std::size_t m_count = 0;
    qsizetype m_end = 0;
    bool m_replacementsStayApart = true;
};

// Moves bytes[from, end) down to `to`, which is at most from.
void moveDown(unsigned char* bytes, qsizetype to, qsizetype from, qsizetype end)
{
    while (from < end)
        bytes[to++] = bytes[from++];
}

// Writes the piece that begins at `from` with its occurrences replaced from `to` on, which is at most from. Returns
// where the result ends.
qsizetype replaceOccurrences(unsigned char* bytes, qsizetype to, qsizetype from, const Piece& piece)
{
    for (const Occurrence& occurrence : piece.occurrences()) {
        moveDown(bytes, to, from, occurrence.at);
        to += occurrence.at - from;
        if (!deletes(occurrence.rule))
            bytes[to++] = replacementByte(occurrence.rule);
        from = occurrence.at + occurrence.length;
    }
    moveDown(bytes, to, from, piece.end());
    return to + piece.end() - from;
}

constexpr bool replacementsAreAtMostOneByte()
{
    for (const Rule& rule : kRules)
        if (rule.replacement.size() > 1)
            return false;
    return true;
}
static_assert(replacementsAreAtMostOneByte());

// Applies rules first..last in one left-to-right sweep to bytes[from, end) and writes the result from `to` on,
// which is at most from. Returns where the result ends.
qsizetype sweep(unsigned char* bytes, qsizetype to, qsizetype from, qsizetype end, int first, int last)
{
    while (from < end) {
        const int index = kFirstByte[bytes[from]] ? ruleAt(bytes + from, end - from) : -1;
        if (index >= first && index <= last) {
            if (!deletes(index))
                bytes[to++] = replacementByte(index);
            from += patternLength(index);
        } else {
            bytes[to++] = bytes[from++];
        }
    }
    return to;
}

// The ordered passes over bytes[from, end), in place; returns where the result ends. Rules run together in one
// sweep up to the next one that cascades: before it nothing is deleted and nothing put in is looked for by a
// later rule, so they cannot make or break each other's occurrences.
qsizetype applyInOrder(unsigned char* bytes, qsizetype from, qsizetype end)
{
    int first = 0;
    for (int last = 0; last < kRuleCount; ++last) {
        if (mayCascade(last) || last + 1 == kRuleCount) {
            end = sweep(bytes, from, from, end, first, last);
            first = last + 1;
        }
    }
    return end;
}

// Whether a pattern may begin with these three bytes, judged as the block scans below judge them: '<'
// before "s" or "/s", '&' before '#' or a letter that follows '&' in a pattern, and the lead bytes C2, C3, E2
// and E3 of the pairs, which are the bytes b with (b & DE) == C2. Letters are compared in lower case, as b | 20.
constexpr bool passesScreen(unsigned char first, unsigned char second, unsigned char third)
{
    const auto lower = [](unsigned char c) { return c | 0x20; };
    if ((first & 0xDE) == 0xC2)
        return true;
    if (first == '<')
        return lower(second) == 's' || (second == '/' && lower(third) == 's');
    if (first == '&')
        return second == '#' ||
               std::string_view("nqalg").find(static_cast<char>(lower(second))) != std::string_view::npos;
    return false;
}

// The bytes that equal c in some case; every byte for no byte at all (past the end of a pattern).
struct CaseVariants
{
    std::array<unsigned char, 256> bytes{};
    int count = 0;
};

constexpr CaseVariants caseVariants(std::string_view pattern, std::size_t at)
{
    CaseVariants variants;
    for (int c = 0; c < 256; ++c)
        if (at >= pattern.size() || sameLetter(static_cast<unsigned char>(c), byteAt(pattern, at)))
            variants.bytes[variants.count++] = static_cast<unsigned char>(c);
    return variants;
}

constexpr bool screenPassesEveryPattern()
{
    for (const Rule& rule : kRules) {
        const CaseVariants first = caseVariants(rule.pattern, 0);
        const CaseVariants second = caseVariants(rule.pattern, 1);
        const CaseVariants third = caseVariants(rule.pattern, 2);
        for (int i = 0; i < first.count; ++i)
            for (int j = 0; j < second.count; ++j)
                for (int k = 0; k < third.count; ++k)
                    if (!passesScreen(first.bytes[i], second.bytes[j], third.bytes[k]))
                        return false;
    }
    return true;
}
static_assert(screenPassesEveryPattern());

// The byte with tabs and line breaks turned into blanks.
unsigned char blanked(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
}

// Where the cleanup stands. Everything before out is finished; in is where reading goes on. Until the first
// replacement shrinks the text both are equal and nothing needs copying. Output before settled can take no part in
// a later occurrence: no piece reaches back past it.
struct Cursor
{
    qsizetype in = 0;
    qsizetype out = 0;
    qsizetype settled = 0;
};

// The occurrence of `rule` at in may take part in making a new one, so its whole piece is cleaned. The piece
// reaches back over the bytes just copied unchanged, to a free byte or to what is settled, and forward to the next
// free byte.
Cursor cleanPiece(unsigned char* bytes, qsizetype size, Cursor at, int rule)
{
    const int before = at.out > at.settled && kPatternByte[bytes[at.out - 1]] ? bytes[at.out - 1] : -1;
    const Piece piece(bytes, at.in, rule, size, before);
    if (piece.replacementsStayApart() && piece.allNoted()) [[likely]] {
        at.out = replaceOccurrences(bytes, at.out, at.in, piece);
    } else {
        qsizetype pieceStart = at.out;
        while (pieceStart > at.settled && kPatternByte[bytes[pieceStart - 1]])
            --pieceStart;
        std::memmove(bytes + at.out, bytes + at.in, piece.end() - at.in);
        at.out = applyInOrder(bytes, pieceStart, at.out + piece.end() - at.in);
    }
    at.in = piece.end();
    at.settled = at.out;
    return at;
}

// Reads on from a byte where a pattern may begin.
Cursor cleanAt(unsigned char* bytes, qsizetype size, Cursor at)
{
    const int index = ruleAt(bytes + at.in, size - at.in);
    if (index < 0) {
        bytes[at.out++] = bytes[at.in++];
        return at;
    }
    if (mayCascade(index))
        return cleanPiece(bytes, size, at, index);
    bytes[at.out++] = replacementByte(index);
    at.in += patternLength(index);
    at.settled = at.out;
    return at;
}

// Reads on byte by byte to the end; returns where the result ends.
qsizetype cleanRest(unsigned char* bytes, qsizetype size, Cursor at)
{
    while (at.in < size) {
        if (kFirstByte[bytes[at.in]])
            at = cleanAt(bytes, size, at);
        else
            bytes[at.out++] = blanked(bytes[at.in++]);
    }
    return at.out;
}

#if defined(__SSE2__)
// Sixteen bytes at a time.
struct Sse2Blocks
{
    static constexpr qsizetype kWidth = 16;
    using Mask = std::uint32_t;

    // Bit k is set when a pattern may begin at from[k], judged as passesScreen does. Reads from[0, 18).
    static Mask candidates(const unsigned char* from)
    {
        const auto splat = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
        const auto at = [from](qsizetype offset) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + offset));
        };
        const auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
        const auto both = [](__m128i x, __m128i y) { return _mm_and_si128(x, y); };
        const auto equal = [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); };
        const __m128i block = at(0);
        const __m128i next = at(1);
        const __m128i nextLower = either(next, splat(' '));
        const __m128i thirdLower = either(at(2), splat(' '));
        const __m128i afterLess =
            either(equal(nextLower, splat('s')), both(equal(next, splat('/')), equal(thirdLower, splat('s'))));
        const __m128i afterAmpersand =
            either(either(equal(next, splat('#')), equal(nextLower, splat('n'))),
                   either(either(equal(nextLower, splat('q')), equal(nextLower, splat('a'))),
                          either(equal(nextLower, splat('l')), equal(nextLower, splat('g')))));
        const __m128i candidates =
            either(equal(both(block, splat(0xDE)), splat(0xC2)),
                   either(both(equal(block, splat('<')), afterLess), both(equal(block, splat('&')), afterAmpersand)));
        return static_cast<Mask>(_mm_movemask_epi8(candidates));
    }

    // Copies from[0, 16) to to[0, 16), tabs and line breaks turned into blanks.
    static void copyBlanked(unsigned char* to, const unsigned char* from)
    {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
        const auto equal = [block](int c) { return _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(c))); };
        const __m128i controls = _mm_or_si128(_mm_or_si128(equal('\t'), equal('\n')), equal('\r'));
        const __m128i result =
            _mm_or_si128(_mm_andnot_si128(controls, block), _mm_and_si128(controls, _mm_set1_epi8(' ')));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), result);
    }
};
#endif

#if defined(TEXT_CLEANUP_AVX2)
// Thirty-two bytes at a time, the same way. The compiler may use AVX2 only inside these functions and what they are
// compiled into; the processor is asked before any of it runs. Vectors cross no other function boundary.
class Avx2Blocks
{
public:
    static constexpr qsizetype kWidth = 32;
    using Mask = std::uint32_t;

    // The bytes compared with, made once for all blocks.
    [[gnu::target("avx2")]] Avx2Blocks()
        : m_blank(splat(' ')), m_tab(splat('\t')), m_lineFeed(splat('\n')), m_carriageReturn(splat('\r')),
          m_less(splat('<')), m_slash(splat('/')), m_s(splat('s')), m_ampersand(splat('&')), m_hash(splat('#')),
          m_n(splat('n')), m_q(splat('q')), m_a(splat('a')), m_l(splat('l')), m_g(splat('g')), m_leadMask(splat(0xDE)),
          m_lead(splat(0xC2))
    {}

    // Reads from[0, 34).
    [[gnu::target("avx2")]] Mask candidates(const unsigned char* from) const
    {
        const __m256i block = load(from);
        const __m256i leads = equal(both(block, m_leadMask), m_lead);
        const __m256i openings = either(equal(block, m_less), equal(block, m_ampersand));
        // Most blocks of a page (script, text) hold no '<' or '&': what follows them is not worth a look.
        if (_mm256_testz_si256(openings, openings))
            return static_cast<Mask>(_mm256_movemask_epi8(leads));
        const __m256i next = load(from + 1);
        const __m256i nextLower = either(next, m_blank);
        const __m256i thirdLower = either(load(from + 2), m_blank);
        const __m256i afterLess = either(equal(nextLower, m_s), both(equal(next, m_slash), equal(thirdLower, m_s)));
        const __m256i afterAmpersand = either(either(equal(next, m_hash), equal(nextLower, m_n)),
                                              either(either(equal(nextLower, m_q), equal(nextLower, m_a)),
                                                     either(equal(nextLower, m_l), equal(nextLower, m_g))));
        const __m256i candidates = either(
            leads, either(both(equal(block, m_less), afterLess), both(equal(block, m_ampersand), afterAmpersand)));
        return static_cast<Mask>(_mm256_movemask_epi8(candidates));
    }

    [[gnu::target("avx2")]] void copyBlanked(unsigned char* to, const unsigned char* from) const
    {
        const __m256i block = load(from);
        const __m256i controls =
            either(either(equal(block, m_tab), equal(block, m_lineFeed)), equal(block, m_carriageReturn));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to), _mm256_blendv_epi8(block, m_blank, controls));
    }

private:
    [[gnu::target("avx2")]] static __m256i load(const unsigned char* from)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    }
    [[gnu::target("avx2")]] static __m256i splat(int c) { return _mm256_set1_epi8(static_cast<char>(c)); }
    [[gnu::target("avx2")]] static __m256i either(__m256i x, __m256i y) { return _mm256_or_si256(x, y); }
    [[gnu::target("avx2")]] static __m256i both(__m256i x, __m256i y) { return _mm256_and_si256(x, y); }
    [[gnu::target("avx2")]] static __m256i equal(__m256i x, __m256i y) { return _mm256_cmpeq_epi8(x, y); }

    __m256i m_blank, m_tab, m_lineFeed, m_carriageReturn, m_less, m_slash, m_s, m_ampersand, m_hash, m_n, m_q, m_a, m_l,
        m_g, m_leadMask, m_lead;
};
#endif

// Copies bytes [in, until) to out, tabs and line breaks turned into blanks. until is at most a block past in, and
// in at least a block before the end.
template <typename Blocks> void copyUpTo(const Blocks& blocks, unsigned char* bytes, Cursor& at, qsizetype until)
{
    const qsizetype shift = at.in - at.out;
    // A whole block may be written when it cannot reach bytes not read yet, or where it came from: its bytes past
    // until are then only blanked early, which changes nothing.
    if (shift == 0 || shift >= Blocks::kWidth) {
        blocks.copyBlanked(bytes + at.out, bytes + at.in);
        at.out += until - at.in;
        at.in = until;
    } else {
        while (at.in < until)
            bytes[at.out++] = blanked(bytes[at.in++]);
    }
}

// Reads on block by block while a block and the block after it fit: a stop can end anywhere in a block, and the
// rest of the block is then copied from there.
template <typename Blocks> Cursor cleanInBlocks(const Blocks& blocks, unsigned char* bytes, qsizetype size, Cursor at)
{
    using Mask = typename Blocks::Mask;
    while (at.in + 2 * Blocks::kWidth <= size) {
        const qsizetype start = at.in;
        const qsizetype end = start + Blocks::kWidth;
        Mask candidates = blocks.candidates(bytes + start);
        while (true) {
            const qsizetype stop = candidates != 0 ? start + std::countr_zero(candidates) : end;
            copyUpTo(blocks, bytes, at, stop);
            if (stop == end)
                break;
            at = cleanAt(bytes, size, at);
            if (at.in >= end)
                break;
            // The candidates the stop has read past are done.
            candidates &= ~Mask{0} << (at.in - start);
        }
    }
    return at;
}

// Everything the block loops call is compiled into them: the stops then keep their place in registers, and the
// AVX2 loop runs no code built for older processors.
#if defined(__SSE2__)
[[gnu::flatten]] Cursor cleanInSse2Blocks(unsigned char* bytes, qsizetype size)
{
    return cleanInBlocks(Sse2Blocks{}, bytes, size, {});
}
#endif

#if defined(TEXT_CLEANUP_AVX2)
[[gnu::target("avx2"), gnu::flatten]] Cursor cleanInAvx2Blocks(unsigned char* bytes, qsizetype size)
{
    // Made once and read from memory. Written as constants, each would be rebuilt in every block, as the blocks
    // need more registers than there are.
    static const Avx2Blocks blocks;
    return cleanInBlocks(blocks, bytes, size, {});
}
#endif

// Reads from the start as far as the widest blocks the processor offers go.
Cursor cleanInWidestBlocks([[maybe_unused]] unsigned char* bytes, [[maybe_unused]] qsizetype size)
{
#if defined(TEXT_CLEANUP_AVX2)
    if (__builtin_cpu_supports("avx2"))
        return cleanInAvx2Blocks(bytes, size);
#endif
#if defined(__SSE2__)
    return cleanInSse2Blocks(bytes, size);
#else
    return {};
#endif
}

} // namespace

void cleanPageText(QByteArray& text)
{
    if (text.isEmpty())
        return;
    auto* const bytes = reinterpret_cast<unsigned char*>(text.data());
    const qsizetype size = text.size();
    text.truncate(cleanRest(bytes, size, cleanInWidestBlocks(bytes, size)));
}

void tidyTitle(QByteArray& text)
{
    text.replace('>', ' ').replace('<', ' ');
    char* const bytes = text.data();
    const qsizetype size = text.size();
    qsizetype out = 0;
    qsizetype in = 0;
    while (in < size) {
        if (bytes[in] != ' ') {
            bytes[out++] = bytes[in++];
            continue;
        }
        qsizetype run = 0;
        while (in < size && bytes[in] == ' ') {
            ++run;
            ++in;
        }
        for (run %= 24; run > 0; --run)
            bytes[out++] = ' ';
    }
    text.truncate(out);

    qsizetype end = text.size();
    while (end > 0 && text[end - 1] == ' ')
        --end;
    qsizetype begin = 0;
    while (begin < end && text[begin] == ' ')
        ++begin;
    text.truncate(end);
    text.remove(0, begin);
}

QByteArray removeDots(QByteArrayView text)
{
    QByteArray result;
    result.reserve(text.size());
    for (const char c : text)
        if (c != '.')
            result.append(c);
    return result;
}

QByteArray firstWord(QByteArrayView text)
{
    const qsizetype blank = text.indexOf(' ');
    return (blank < 0 ? text : text.first(blank)).toByteArray();
}
