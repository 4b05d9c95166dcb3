#pragma once

#include <QByteArray>
#include <QByteArrayView>

// Page text is Windows-1252 bytes from the download to the extraction; nothing here decodes it. All four
// functions are pure and may run on any number of threads at once.

// Decodes the character references and the UTF-8 byte pairs of umlauts, sharp s and accents that the
// marketplaces use into single bytes, and turns every tab, line feed and carriage return into a blank. Letters match
// regardless of case under Windows-1252. Works in place; the text never grows.
void cleanPageText(QByteArray& text);

// Makes an extracted title presentable: angle brackets become blanks, every 24 blanks in a row are deleted (so a
// run of 30 leaves 6), then blanks are cut from both ends.
void tidyTitle(QByteArray& text);

// The text without its '.' characters, so that "12.500" can be read as a number.
QByteArray removeDots(QByteArrayView text);

// The text before the first blank; all of it when it has none.
QByteArray firstWord(QByteArrayView text);
