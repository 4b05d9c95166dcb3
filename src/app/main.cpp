#include "LanguageSetup.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "TFMain.h"
#include "update/UpdateInstaller.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    // The query editor's browser shares its drawing contexts with the window; that must be settled before the
    // application object exists.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(u"Pemvaro"_s);
    QApplication::setApplicationName(u"Pemvaro"_s);
    QApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));

    // An update cut short by a crash is finished before anything of the program folder is read;
    // the update check at start-up would do it too, but only after the window is up.
    try {
        UpdateInstaller(QCoreApplication::applicationDirPath()).recover();
    } catch (const InstallError& error) {
        qWarning("%s", error.what());
    }

    // The language is chosen once per start, before the first text of the window is made.
    LanguageSetup::apply(SettingsStore().readSetting(SettingsKeys::Sprache), QCoreApplication::applicationDirPath());

    TFMain window;
    window.show();
    return app.exec();
}
