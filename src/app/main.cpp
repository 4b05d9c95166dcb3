#include "LanguageSetup.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "TFMain.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(u"Pemvaro"_s);
    QApplication::setApplicationName(u"Pemvaro"_s);
    QApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));

    // The language is chosen once per start, before the first text of the window is made.
    LanguageSetup::apply(SettingsStore().readSetting(SettingsKeys::Sprache), QCoreApplication::applicationDirPath());

    TFMain window;
    window.show();
    return app.exec();
}
