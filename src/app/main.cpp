#include "TFMain.h"

#include <QApplication>

using namespace Qt::StringLiterals;

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(u"Pemvaro"_s);
    QApplication::setApplicationName(u"Pemvaro"_s);
    QApplication::setApplicationVersion(QStringLiteral(PEMVARO_VERSION));

    TFMain window;
    window.show();
    return app.exec();
}
