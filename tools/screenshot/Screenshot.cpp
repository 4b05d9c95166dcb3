// pemvaro-screenshot --database FILE --language de|en [--page 0|1|2] --out FILE.png
// pemvaro-screenshot --language de|en --editor PORTAL URL --out FILE.png
//
// Fills an empty listing database with a few sample listings, opens the main window on it in the
// chosen language and saves a picture of one of its pages; or opens the query editor on a search
// form (of the simulated marketplace) and saves a picture of it once the form has loaded.

#include "app/LanguageSetup.h"
#include "app/QueryEditorState.h"
#include "app/TFMain.h"
#include "queryeditor/TSearchForm.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"

#include <QApplication>
#include <QBuffer>
#include <QCommandLineParser>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimer>
#include <QWebEngineView>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

// Draws a 120 by 90 car: a sky gradient, a grey road in the bottom 20 rows, body and cabin in the
// given colour with a darker outline, and two wheels of radius 9 reaching into the road. Returns
// the picture as JPEG bytes at quality 80.
QByteArray samplePicture(QColor body)
{
    QImage image(120, 90, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 90);
    sky.setColorAt(0, QColor(0x9c, 0xc8, 0xf0));
    sky.setColorAt(1, QColor(0xe8, 0xf2, 0xfa));
    painter.fillRect(image.rect(), sky);
    painter.fillRect(0, 70, 120, 20, QColor(0x70, 0x70, 0x70));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(body);
    painter.setPen(body.darker(150));
    painter.drawRoundedRect(QRectF(14, 44, 92, 24), 6, 6);
    painter.drawRoundedRect(QRectF(32, 30, 52, 22), 8, 8);
    painter.setBrush(QColor(0x20, 0x20, 0x20));
    painter.drawEllipse(QPointF(36, 68), 9, 9);
    painter.drawEllipse(QPointF(86, 68), 9, 9);
    // The painter is ended before the image is encoded, so every drawing has reached the image.
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return jpeg;
}

// Writes two saved searches and six listings into the database at databasePath. Every listing
// belongs to query 1 and has mark 1.
void fill(const QString& databasePath)
{
    struct Sample
    {
        const char* title;
        int mileage;
        int price;
        const char* registration;
        const char* postalCode;
        const char* phone;
        QColor colour;
    };
    const Sample samples[] = {
        {"VW Golf 1.4 TSI Comfortline", 48500, 12500, "03/2017", "80331", "0171 2345678", QColor(0x1f, 0x4e, 0x9c)},
        {"BMW 320d Touring Sport Line", 121000, 15900, "09/2015", "50667", "0221 987654", QColor(0x30, 0x30, 0x30)},
        {"Opel Astra K Sports Tourer", 67000, 10450, "05/2018", "40213", "0211 445566", QColor(0xb0, 0x1c, 0x1c)},
        {"Mercedes-Benz C 200 T-Modell", 89000, 21900, "11/2016", "90402", "0911 223344", QColor(0xc0, 0xc0, 0xc8)},
        {"Audi A4 Avant 2.0 TDI", 143500, 13750, "02/2014", "49074", "0541 778899", QColor(0x2a, 0x6a, 0x3a)},
        {"Ford Focus Turnier Titanium", 35200, 14300, "07/2019", "20095", "040 5566778", QColor(0xe0, 0x90, 0x20)},
    };
    QSqlDatabase db = DatabaseConnection::open(u"screenshot"_s, databasePath);
    QSqlQuery(db).exec(u"insert into QUERIES (BOERSE, URL, EMAILNOTIF, BESCHREIBUNG, ACTIVE, SITE_ID, STATUS) values "
                       u"('Mobile', 'https://suchen.mobile.de/auto/search.html?x=1', 'ich@example.de', "
                       u"'Kombis bis 20.000 Euro', 0, 1, 'Scanning...'), "
                       u"('Autoscout24', 'https://www.autoscout24.de/lst?y=2', '', 'Golf VII', 0, 2, 'Scanning...')"_s);
    // Advanced before each listing is stored, so the first is found 3600 - 437 = 3163 seconds
    // before now and the sixth 978 seconds ago, in the order listed.
    QDateTime found = QDateTime::currentDateTime().addSecs(-3600);
    for (const Sample& s : samples) {
        ListingRecord r;
        // The pointer difference is the sample's index: samples 0 to 3 get the first marketplace
        // name, 4 and 5 the second.
        r.marketplace = QByteArray(&s - samples < 4 ? "Mobile" : "Autoscout24");
        r.title = s.title;
        // The manufacturer is the title's first word: "Mercedes-Benz C 200 T-Modell" gives
        // "Mercedes-Benz".
        r.manufacturer = QByteArray(s.title).split(' ').first();
        r.mileage = s.mileage;
        r.price = s.price;
        r.firstRegistration = s.registration;
        r.postalCode = s.postalCode;
        // Ids run from 4711 to 4716, so every detail address differs.
        r.detailUrl = "https://suchen.mobile.de/fahrzeuge/details.html?id=" + QByteArray::number(4711 + (&s - samples));
        r.phone1 = s.phone;
        r.picture = samplePicture(s.colour);
        r.queryId = 1;
        r.mark = 1;
        r.found = found = found.addSecs(437);
        insertListing(db, r);
    }
    DatabaseConnection::close(db);
}

// The editor on the search form at url, as the user sees it after choosing the portal.
int editorPicture(QApplication& app, const QString& portal, const QString& url, const QString& out)
{
    QueryEditorState state;
    // The form gets one portal, numbered 1, whose name and start address are the command-line
    // values.
    TSearchForm form({TSearchForm::Portal{1, portal, url}}, PemvaroConfig(), state);
    form.setQuery({1, QString(), QString(), QString()});
    form.setStartPage(QUrl(url));
    int status = 1;
    // After a load finishes, 1500 ms more pass before the grab. status, form and app are captured
    // by reference and stay alive, because the lambdas run inside app.exec below.
    QObject::connect(form.browser(), &QWebEngineView::loadFinished, &form, [&](bool) {
        QTimer::singleShot(1500, &form, [&] {
            status = form.grab().save(out) ? 0 : 1;
            form.close();
            app.quit();
        });
    });
    QTimer::singleShot(30000, &app, &QApplication::quit); // a page that never loads gives no picture
    form.show();
    app.exec();
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt WebEngine needs this attribute set before the QApplication is created.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QApplication::setApplicationDisplayName(u"Pemvaro"_s);
    QCommandLineParser parser;
    parser.addOptions({{u"database"_s, u"empty listing database"_s, u"file"_s},
                       {u"language"_s, u"de or en"_s, u"language"_s, u"de"_s},
                       {u"page"_s, u"0 Results, 1 Settings, 2 Car Park"_s, u"page"_s, u"0"_s},
                       {u"editor"_s, u"the query editor on this portal's search form (URL after it)"_s, u"portal"_s},
                       {u"out"_s, u"picture to write"_s, u"file"_s}});
    parser.process(app);
    // This mode needs --editor, --out and exactly one positional argument, the URL. Anything else
    // falls through to the database mode and its usage check.
    if (parser.isSet(u"editor"_s) && parser.isSet(u"out"_s) && parser.positionalArguments().size() == 1) {
        const QString sprache = parser.value(u"language"_s) == u"en"_s ? u"1"_s : u"0"_s;
        LanguageSetup::apply(sprache, QCoreApplication::applicationDirPath());
        return editorPicture(app, parser.value(u"editor"_s), parser.positionalArguments().first(),
                             parser.value(u"out"_s));
    }
    if (!parser.isSet(u"database"_s) || !parser.isSet(u"out"_s)) {
        std::fputs("usage: pemvaro-screenshot --database FILE --language de|en [--page N] --out FILE.png\n"
                   "       pemvaro-screenshot --language de|en --editor PORTAL URL --out FILE.png\n",
                   stderr);
        return 2;
    }

    const QString sprache = parser.value(u"language"_s) == u"en"_s ? u"1"_s : u"0"_s;
    // Here the choice is also written to the settings before it is applied; the editor mode only
    // applies it.
    SettingsStore().writeSetting(SettingsKeys::Sprache, sprache);
    LanguageSetup::apply(sprache, QCoreApplication::applicationDirPath());
    fill(parser.value(u"database"_s));

    TFMain window(parser.value(u"database"_s));
    window.show();
    window.FormActivate();
    // A --page that is not a number gives 0 from toInt.
    window.pages()->setCurrentIndex(parser.value(u"page"_s).toInt());
    int status = 1;
    // Half a second after the event loop starts, the window is grabbed, saved to --out and closed.
    // status stays 1 if saving fails.
    QTimer::singleShot(500, [&] {
        status = window.grab().save(parser.value(u"out"_s)) ? 0 : 1;
        window.close();
        app.quit();
    });
    app.exec();
    return status;
}
