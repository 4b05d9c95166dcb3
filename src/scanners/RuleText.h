#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Small text operations the marketplaces' rules share. Page bytes in, page bytes out.
namespace RuleText {

// Replaces the first occurrence of `what`, compared without regard to ASCII case, by `with`.
void replaceFirstCaseless(QByteArray& text, QByteArrayView what, QByteArrayView with);

// head followed by tail (Qt 6.4 cannot add a view to an array).
QByteArray joined(const QByteArray& head, QByteArrayView tail);

// A piece of a page in a message: enough to recognise it, never a wall of text.
QByteArray quoted(QByteArrayView text);

// An international phone number as stored: '(', ')' and '+' deleted, then the first "49" (the country code,
// usually, wherever it stands).
QByteArray normaliseInternationalPhone(QByteArrayView number);

} // namespace RuleText
