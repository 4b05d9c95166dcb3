#include "services/TextCleanup.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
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

// The rules that may match, by the first two bytes of the text: kCandidates[kLeadSlot[first]][second] has bit
// i set when the pattern of rule i begins with these two bytes in some case. Slot 0 is for bytes that begin no
// pattern.
constexpr int kLeadSlots = 5;

constexpr ByteTable makeLeadSlotTable()
{
    ByteTable table{};
    int used = 0;
    for (const Rule& rule : kRules) {
        const unsigned char lead = kFold[byteAt(rule.pattern, 0)];
        if (table[lead] != 0)
            continue;
        ++used;
        for (int c = 0; c < 256; ++c)
            if (kFold[c] == lead)
                table[c] = static_cast<unsigned char>(used);
    }
    return table;
}
constexpr ByteTable kLeadSlot = makeLeadSlotTable();

using CandidateTable = std::array<std::array<std::uint32_t, 256>, kLeadSlots>;
static_assert(kRuleCount <= 32);

constexpr CandidateTable makeCandidateTable()
{
    CandidateTable table{};
    for (int index = 0; index < kRuleCount; ++index) {
        const std::string_view pattern = kRules[index].pattern;
        for (int c = 0; c < 256; ++c)
            if (sameLetter(static_cast<unsigned char>(c), byteAt(pattern, 1)))
                table[kLeadSlot[byteAt(pattern, 0)]][c] |= std::uint32_t{1} << index;
    }
    return table;
}
constexpr CandidateTable kCandidates = makeCandidateTable();

constexpr bool everyLeadHasASlot()
{
    for (const Rule& rule : kRules)
        if (kLeadSlot[byteAt(rule.pattern, 0)] == 0 || kLeadSlot[byteAt(rule.pattern, 0)] >= kLeadSlots)
            return false;
    return true;
}
static_assert(everyLeadHasASlot());

// The patterns in lower case, for comparing with the folded text.
struct FoldedPattern
{
    std::array<unsigned char, 8> bytes;
    qsizetype length;
};

constexpr std::array<FoldedPattern, kRules.size()> makeFoldedPatterns()
{
    std::array<FoldedPattern, kRules.size()> patterns{};
    for (std::size_t index = 0; index < kRules.size(); ++index) {
        const std::string_view pattern = kRules[index].pattern;
        for (std::size_t at = 0; at < pattern.size(); ++at)
            patterns[index].bytes[at] = kFold[byteAt(pattern, at)];
        patterns[index].length = static_cast<qsizetype>(pattern.size());
    }
    return patterns;
}
constexpr auto kFoldedPatterns = makeFoldedPatterns();

// The index of the rule whose pattern occurs at text, or -1. At most one can: no pattern is a prefix of another.
int ruleAt(const unsigned char* text, qsizetype available)
{
    if (available < 2)
        return -1;
    for (std::uint32_t candidates = kCandidates[kLeadSlot[text[0]]][text[1]]; candidates != 0;
         candidates &= candidates - 1) {
        const int index = std::countr_zero(candidates);
        const FoldedPattern& pattern = kFoldedPatterns[index];
        if (pattern.length > available)
            continue;
        qsizetype k = 2;
        while (k < pattern.length && kFold[text[k]] == pattern.bytes[k])
            ++k;
        if (k == pattern.length)
            return index;
    }
    return -1;
}

qsizetype patternLength(int index)
{
    return static_cast<qsizetype>(kRules[index].pattern.size());
}

bool deletes(int index)
{
    return index >= 0 && kRules[index].replacement.empty();
}

bool putsInAmpersand(int index)
{
    return kRules[index].replacement == "&";
}

// Whether an occurrence of the rule may take part in making a new one.
bool mayCascade(int index)
{
    return cascades(kRules[index]);
}

// Where the run of deleted tags (span tags) that begins at `from` ends.
qsizetype afterDeletedRun(const unsigned char* bytes, qsizetype from, qsizetype end)
{
    int index = 0;
    while (from < end && kFirstOfDeleted[bytes[from]] && deletes(index = ruleAt(bytes + from, end - from)))
        from += patternLength(index);
    return from;
}

// Whether the ordered passes over bytes[from, end) find only the occurrences already there. `before` is the
// byte in front of from, -1 for none or a free one. See the explanation at the top.
bool replacementsStayApart(const unsigned char* bytes, qsizetype from, qsizetype end, int before)
{
    qsizetype at = from;
    while (at < end) {
        const int index = kFirstByte[bytes[at]] ? ruleAt(bytes + at, end - at) : -1;
        if (index < 0) {
            ++at;
            continue;
        }
        if (deletes(index)) {
            // Once the run is gone its neighbours meet; a new occurrence would hold both, so it would need a
            // byte on the left that can stand before another and a byte on the right that can follow one.
            const qsizetype runEnd = afterDeletedRun(bytes, at, end);
            const int left = at > from ? bytes[at - 1] : before;
            const int right = runEnd < end ? bytes[runEnd] : -1;
            if (left >= 0 && right >= 0 && kPatternByte[left] && !kLastByte[left] && kPatternByte[right] &&
                !kFirstByte[right])
                return false;
            at = runEnd;
            continue;
        }
        at += patternLength(index);
        if (putsInAmpersand(index)) {
            const qsizetype next = afterDeletedRun(bytes, at, end);
            if (next < end && kAfterAmpersand[bytes[next]])
                return false;
        }
    }
    return true;
}

// Applies rules first..last in one left-to-right sweep to bytes[from, end) and writes the result from `to` on,
// which is at most from. Returns where the result ends.
qsizetype sweep(unsigned char* bytes, qsizetype to, qsizetype from, qsizetype end, int first, int last)
{
    while (from < end) {
        const int index = kFirstByte[bytes[from]] ? ruleAt(bytes + from, end - from) : -1;
        if (index >= first && index <= last) {
            const std::string_view replacement = kRules[index].replacement;
            std::memcpy(bytes + to, replacement.data(), replacement.size());
            to += static_cast<qsizetype>(replacement.size());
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

bool isControlBlank(unsigned char c)
{
    return c == '\t' || c == '\n' || c == '\r';
}

// Whether a pattern may begin with these three bytes, judged as the sixteen-byte scan below judges them: '<'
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

// Copies bytes from in to out, turning tabs and line breaks into blanks, up to the next byte where a pattern
// may begin, or to size.
void copyToNextCandidate(unsigned char* bytes, qsizetype& in, qsizetype& out, qsizetype size)
{
#if defined(__SSE2__)
    // Sixteen bytes at a time, the candidates picked as passesScreen does.
    const auto splat = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
    const __m128i blank = splat(' ');
    const __m128i less = splat('<');
    const __m128i slash = splat('/');
    const __m128i s = splat('s');
    const __m128i ampersand = splat('&');
    const __m128i hash = splat('#');
    const __m128i n = splat('n');
    const __m128i q = splat('q');
    const __m128i a = splat('a');
    const __m128i l = splat('l');
    const __m128i g = splat('g');
    const __m128i leadMask = splat(0xDE);
    const __m128i lead = splat(0xC2);
    const __m128i tab = splat('\t');
    const __m128i lineFeed = splat('\n');
    const __m128i carriageReturn = splat('\r');
    const auto at = [bytes](qsizetype position) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + position));
    };
    const auto either = [](__m128i x, __m128i y) { return _mm_or_si128(x, y); };
    const auto both = [](__m128i x, __m128i y) { return _mm_and_si128(x, y); };
    const auto equal = [](__m128i x, __m128i y) { return _mm_cmpeq_epi8(x, y); };
    while (in + 18 <= size) {
        const __m128i block = at(in);
        const __m128i next = at(in + 1);
        const __m128i nextLower = either(next, blank);
        const __m128i thirdLower = either(at(in + 2), blank);
        const __m128i afterLess = either(equal(nextLower, s), both(equal(next, slash), equal(thirdLower, s)));
        const __m128i afterAmpersand = either(
            either(equal(next, hash), equal(nextLower, n)),
            either(either(equal(nextLower, q), equal(nextLower, a)), either(equal(nextLower, l), equal(nextLower, g))));
        const __m128i candidates =
            either(equal(both(block, leadMask), lead),
                   either(both(equal(block, less), afterLess), both(equal(block, ampersand), afterAmpersand)));
        const __m128i controls =
            either(either(equal(block, tab), equal(block, lineFeed)), equal(block, carriageReturn));
        const __m128i blanked = either(_mm_andnot_si128(controls, block), both(controls, blank));

        const auto candidateMask = static_cast<unsigned>(_mm_movemask_epi8(candidates));
        const qsizetype length = candidateMask != 0 ? std::countr_zero(candidateMask) : 16;
        // A whole block may be written when it cannot reach bytes not read yet, or where it came from: its bytes
        // past the candidate are then only blanked early, which changes nothing.
        if (in - out >= 16 || (in == out && _mm_movemask_epi8(controls) != 0)) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + out), blanked);
            in += length;
            out += length;
        } else {
            for (const qsizetype stop = in + length; in < stop; ++in, ++out)
                bytes[out] = isControlBlank(bytes[in]) ? ' ' : bytes[in];
        }
        if (candidateMask != 0)
            return;
    }
#endif
    for (; in < size && !kFirstByte[bytes[in]]; ++in, ++out)
        bytes[out] = isControlBlank(bytes[in]) ? ' ' : bytes[in];
}

} // namespace

void cleanPageText(QByteArray& text)
{
    if (text.isEmpty())
        return;
    auto* const bytes = reinterpret_cast<unsigned char*>(text.data());
    const qsizetype size = text.size();
    // Everything before out is finished; in is where reading goes on. Until the first replacement shrinks the
    // text both are equal and nothing needs copying.
    qsizetype in = 0;
    qsizetype out = 0;
    // Output before settled can take no part in a later occurrence: no piece reaches back past it.
    qsizetype settled = 0;
    while (true) {
        copyToNextCandidate(bytes, in, out, size);
        if (in == size)
            break;
        const int index = ruleAt(bytes + in, size - in);
        if (index < 0) {
            bytes[out++] = bytes[in++];
            continue;
        }
        if (!mayCascade(index)) {
            const std::string_view replacement = kRules[index].replacement;
            std::memcpy(bytes + out, replacement.data(), replacement.size());
            out += static_cast<qsizetype>(replacement.size());
            in += patternLength(index);
            settled = out;
            continue;
        }
        // The piece of this occurrence reaches back over the bytes just copied unchanged, to a free byte or
        // to what is settled, and forward to the next free byte.
        qsizetype pieceEnd = in;
        while (pieceEnd < size && kPatternByte[bytes[pieceEnd]])
            ++pieceEnd;
        const int before = out > settled && kPatternByte[bytes[out - 1]] ? bytes[out - 1] : -1;
        if (replacementsStayApart(bytes, in, pieceEnd, before)) {
            out = sweep(bytes, out, in, pieceEnd, 0, kRuleCount - 1);
        } else {
            qsizetype pieceStart = out;
            while (pieceStart > settled && kPatternByte[bytes[pieceStart - 1]])
                --pieceStart;
            std::memmove(bytes + out, bytes + in, pieceEnd - in);
            out = applyInOrder(bytes, pieceStart, out + pieceEnd - in);
        }
        in = pieceEnd;
        settled = out;
    }
    text.truncate(out);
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
