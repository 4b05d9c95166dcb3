#pragma once

#include <QString>

// The language of the user interface, chosen once per start from the stored "Sprache": empty or
// "0" is German, anything else English (the source language of every text).
namespace LanguageSetup {

bool wantsGerman(const QString& sprache);

// Installs the German catalogue (locale/de/LC_MESSAGES/default.mo in programDir) when German is
// wanted, before any window is built. Returns whether German texts are shown; a missing or broken
// catalogue leaves the English texts.
bool apply(const QString& sprache, const QString& programDir);

} // namespace LanguageSetup
