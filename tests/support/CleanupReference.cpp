/*
 * Cleans page text the slow way: every entity, tag and byte-sequence replacement is its own
 * case-insensitive pass over the whole text, in a fixed order, each building a new array. Tabs,
 * newlines and carriage returns become blanks only after all replacements. Because the passes run
 * one after another, later ones see the output of earlier ones. For example, "&amp;lt;" becomes
 * "&lt;" at the "&amp;" pass and then "<" at the "&lt;" pass.
 */
#include "support/CleanupReference.h"

namespace {

// Windows-1252 lower case of a byte.
unsigned char lowerCase(unsigned char c)
{
    // ASCII letters map to their lower case. The branches below shift further single bytes by
    // fixed offsets, and every other byte stays as it is.
    if (c >= 'A' && c <= 'Z')
        return static_cast<unsigned char>(c - 'A' + 'a');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7)
        return static_cast<unsigned char>(c + 0x20);
    if (c == 0x8A || c == 0x8C || c == 0x8E)
        return static_cast<unsigned char>(c + 0x10);
    if (c == 0x9F)
        return 0xFF;
    return c;
}

// True when find matches text starting at index at, byte by byte through lowerCase. A match that
// would run past the end of text is rejected before any byte is read.
bool foundAt(const QByteArray& text, qsizetype at, QByteArrayView find)
{
    if (at + find.size() > text.size())
        return false;
    for (qsizetype k = 0; k < find.size(); ++k)
        if (lowerCase(static_cast<unsigned char>(text[at + k])) != lowerCase(static_cast<unsigned char>(find[k])))
            return false;
    return true;
}

// Every occurrence of find, left to right, case-insensitively; what is put in is not searched again.
QByteArray replaceAll(const QByteArray& text, QByteArrayView find, QByteArrayView replacement)
{
    // A match is skipped whole, so matches never overlap. For example, replacing "&amp;" by "&"
    // turns "&AMP;&amp;x" into "&&x", and the inserted "&" is not looked at again in this pass.
    QByteArray result;
    qsizetype at = 0;
    while (at < text.size()) {
        if (foundAt(text, at, find)) {
            result.append(replacement);
            at += find.size();
        } else {
            result.append(text[at]);
            ++at;
        }
    }
    return result;
}

QByteArray controlCharactersToBlanks(const QByteArray& text)
{
    QByteArray result;
    for (const char c : text)
        result.append(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
    return result;
}

} // namespace

namespace CleanupReference {

QByteArray cleanPageText(QByteArrayView text)
{
    QByteArray t = text.toByteArray();
    // Each pass runs over the previous pass's result, so the order of these lines decides what a
    // sequence of several encodings turns into.
    t = replaceAll(t, "&nbsp;", " ");
    t = replaceAll(t, "</span>", "");
    t = replaceAll(t, "<span>", "");
    t = replaceAll(t, "&quot;", "\"");
    t = replaceAll(t, "&amp;", "&");
    t = replaceAll(t, "&lt;", "<");
    t = replaceAll(t, "&gt;", ">");
    t = replaceAll(t, "&#34;", "\"");
    t = replaceAll(t, "&#38;", "&");
    t = replaceAll(t, "&#60;", "<");
    t = replaceAll(t, "&#62;", ">");
    // Each two-byte sequence from here on is replaced by a single byte, with the same
    // case-insensitive matching as the entities.
    t = replaceAll(t, "\xC3\x9C", "\xDC");
    t = replaceAll(t, "\xC3\x96", "\xD6");
    t = replaceAll(t, "\xC3\x84", "\xC4");
    t = replaceAll(t, "\xC3\xBC", "\xFC");
    t = replaceAll(t, "\xC3\xA4", "\xE4");
    t = replaceAll(t, "\xC3\xB6", "\xF6");
    t = replaceAll(t, "\xC3\x9F", "\xDF");
    t = replaceAll(t, "\xC3\xA9", "\xE9");
    t = replaceAll(t, "\xC2\xB4", "\xB4");
    // Numeric entities are handled after the byte sequences, so a byte one of them produces is not
    // matched by the two-byte passes above.
    t = replaceAll(t, "&#160;", " ");
    t = replaceAll(t, "&#220;", "\xDC");
    t = replaceAll(t, "&#214;", "\xD6");
    t = replaceAll(t, "&#196;", "\xC4");
    t = replaceAll(t, "&#252;", "\xFC");
    t = replaceAll(t, "&#228;", "\xE4");
    t = replaceAll(t, "&#246;", "\xF6");
    t = replaceAll(t, "&#223;", "\xDF");
    t = replaceAll(t, "&#233;", "\xE9");
    t = replaceAll(t, "&#180;", "\xB4");
    // Runs last, so line breaks that came from the page text are the only ones turned into blanks.
    return controlCharactersToBlanks(t);
}

} // namespace CleanupReference
