#pragma once

#include <QString>

// A seller's number as the softphone dials it. Marketplaces show numbers the way people write
// them: with blanks, an international prefix "+", and the trunk zero in brackets ("+49 (0)171 ...")
// or plainly after the country code ("+49 0171 ..."). The blanks and the bracketed zero go, "+"
// becomes "00", and a trunk zero right after a two-digit country code ("00490171...") goes as well.
QString normalizePhoneNumber(const QString& number);
