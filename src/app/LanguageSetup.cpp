/*
 * Installs or removes the user interface translation. The installed translators live in
 * function-local statics, so every apply call first uninstalls and frees what an earlier call
 * installed. When German is wanted, the program's own .mo catalogue is installed first, and Qt's
 * German base texts follow only if that succeeded.
 */
#include "LanguageSetup.h"

#include "services/MoTranslator.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The static keeps the translator alive while installed; it is removed from the application before
// reset frees it.
std::unique_ptr<MoTranslator>& installed()
{
    static std::unique_ptr<MoTranslator> translator;
    return translator;
}

// Qt's own texts (the buttons of message boxes and dialogs), when the system has them.
std::unique_ptr<QTranslator>& installedQtTexts()
{
    static std::unique_ptr<QTranslator> translator;
    return translator;
}

} // namespace

namespace LanguageSetup {

bool wantsGerman(const QString& sprache)
{
    // Empty or "0" choose German; any other value chooses English.
    return sprache.isEmpty() || sprache == u"0"_s;
}

bool apply(const QString& sprache, const QString& programDir)
{
    if (installed()) {
        QCoreApplication::removeTranslator(installed().get());
        installed().reset();
    }
    if (installedQtTexts()) {
        QCoreApplication::removeTranslator(installedQtTexts().get());
        installedQtTexts().reset();
    }
    // English wanted: the earlier translators are already removed, so the source texts show.
    if (!wantsGerman(sprache))
        return false;
    auto translator = std::make_unique<MoTranslator>();
    // A missing or unreadable catalogue returns false with nothing installed, and Qt's texts are
    // not loaded either.
    if (!translator->loadCatalogue(QDir(programDir).filePath(u"locale/de/LC_MESSAGES/default.mo"_s)))
        return false;
    QCoreApplication::installTranslator(translator.get());
    installed() = std::move(translator);

    auto qtTexts = std::make_unique<QTranslator>();
    // Qt's base translation is optional: when it is absent the result stays true.
    if (qtTexts->load(u"qtbase_de"_s, QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTexts.get());
        installedQtTexts() = std::move(qtTexts);
    }
    return true;
}

} // namespace LanguageSetup
