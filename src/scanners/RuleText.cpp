/*
 * Byte-level helpers for marketplace rules that join, quote and replace text and tidy phone
 * numbers, all on raw page bytes with no decoding.
 */
#include "scanners/RuleText.h"

namespace RuleText {

void replaceFirstCaseless(QByteArray& text, QByteArrayView what, QByteArrayView with)
{
    // Only ASCII letters are lowered, so both copies keep their length and the index found in the
    // lowered copy points at the same bytes of text.
    const qsizetype at = text.toLower().indexOf(what.toByteArray().toLower());
    if (at >= 0)
        text.replace(at, what.size(), with);
}

QByteArray joined(const QByteArray& head, QByteArrayView tail)
{
    QByteArray result;
    result.reserve(head.size() + tail.size());
    return result.append(head).append(tail);
}

QByteArray quoted(QByteArrayView text)
{
    constexpr qsizetype kShown = 24;
    // Example: a 30-byte piece gives its first 24 bytes plus "...", all in quotes. A piece of 24
    // bytes or fewer is quoted whole.
    return '"' + (text.size() > kShown ? text.first(kShown).toByteArray() + "..." : text.toByteArray()) + '"';
}

QByteArray normaliseInternationalPhone(QByteArrayView number)
{
    QByteArray normal;
    normal.reserve(number.size());
    for (const char c : number)
        if (c != '(' && c != ')' && c != '+')
            normal.append(c);
    // Example: "+49 (0)171" first becomes "49 0171", and then " 0171" once the first "49" is
    // removed.
    const qsizetype countryCode = normal.indexOf("49");
    if (countryCode >= 0)
        normal.remove(countryCode, 2);
    return normal;
}

} // namespace RuleText
