/*
 * Drives the main window end to end with Google Test, checking its start-up, views, marks, query
 * editing, closing and search cycle. The MainWindow fixture gives each case its own database and
 * settings file, and collects message-box texts in m_messages, so a case can assert on what would
 * have been shown. Helpers write listings and queries straight into the database under their own
 * named connections and read marks and query statuses back the same way, so the window's models
 * are checked against the stored rows. Cases that search point the scanners, through a config file
 * named in PEMVARO_CONFIG, at a host that cannot be reached or at the simulated marketplace
 * process, then poll the event loop with a time limit until the scanners end.
 */
#include "app/CarParkPage.h"
#include "app/CircularProgress.h"
#include "app/LanguageSetup.h"
#include "app/ListingGrid.h"
#include "app/MessageBoxes.h"
#include "app/ResultsPage.h"
#include "app/SettingsPage.h"
#include "app/TFMain.h"
#include "queryeditor/TSearchForm.h"
#include "services/GridLayoutSettings.h"
#include "services/SettingsKeys.h"
#include "services/SettingsStore.h"
#include "store/DatabaseConnection.h"
#include "store/ListingRecord.h"
#include "store/QueriesTableModel.h"
#include "store/SearchLock.h"
#include "store/TDataModule1.h"
#include "support/MarketSim.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QTableView>
#include <QTabWidget>
#include <QThread>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <algorithm>
#include <map>

using namespace Qt::StringLiterals;

namespace {

// Every test: its own database and its own settings file; message boxes are collected instead of
// shown.
class MainWindow : public FreshDatabaseTest
{
protected:
    // Runs the base set-up first so m_dir and m_path exist before the settings path is built from
    // them. It then routes settings to a file inside that per-test directory and replaces message
    // boxes with a hook that only records their text.
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        m_settingsPath = m_dir.filePath(u"settings.json"_s);
        // The window is expected to find its settings file through this variable, so every window
        // started in this case reads and writes m_settingsPath rather than a shared file.
        qputenv("PEMVARO_SETTINGS", m_settingsPath.toUtf8());
        // The hook ignores the kind of box and keeps only the text, in order. Assertions such as
        // "exactly one message" count these entries.
        MessageBoxes::setHook([this](MessageBoxes::Kind, const QString& text) { m_messages << text; });
        // LanguageFollowsSprache shows that "1" selects English, so the English status texts
        // compared below depend on this call.
        LanguageSetup::apply(u"1"_s, QStringLiteral(PEMVARO_PROGRAM_DIR)); // English unless a test says otherwise
    }

    void TearDown() override
    {
        // Clears the hook so a later case cannot append to this fixture's list after it has been
        // destroyed.
        MessageBoxes::setHook({});
        qunsetenv("PEMVARO_SETTINGS");
    }

    // Builds the window on the fixture database unless another path is given, then shows it and
    // calls FormActivate directly. Start-up therefore has finished when this returns, without
    // waiting for a platform activation.
    std::unique_ptr<TFMain> startWindow(const QString& databasePath = {})
    {
        auto window = std::make_unique<TFMain>(databasePath.isEmpty() ? m_path : databasePath);
        window->show();
        window->FormActivate();
        return window;
    }

    // Inserts one listing through its own connection and returns the new row id. The manufacturer
    // is the title's first word, and the price is fixed at 1000.
    qint64 addListing(int mark, int queryId, const QByteArray& title, const QByteArray& url = "https://example.test/a")
    {
        QSqlDatabase db = DatabaseConnection::open(u"fill"_s, m_path);
        ListingRecord r;
        r.marketplace = "Mobile";
        r.title = title;
        // For "VW Golf", split(' ').first() gives "VW".
        r.manufacturer = title.split(' ').first();
        r.detailUrl = url;
        r.mark = mark;
        r.queryId = queryId;
        r.price = 1000;
        // Each call adds one more second to the found time. Three calls therefore give now, now+1
        // s and now+2 s, and the last listing added sorts first under "order by gefunden desc".
        r.found = QDateTime::currentDateTime().addSecs(m_nextSecond++);
        const qint64 id = insertListing(db, r);
        DatabaseConnection::close(db);
        return id;
    }

    // Returns every stored listing's id mapped to its KENNUNG mark. A listing that has been
    // deleted is absent from the map, not mapped to some value.
    std::map<qint64, int> marks()
    {
        std::map<qint64, int> result;
        QSqlDatabase db = DatabaseConnection::open(u"marks"_s, m_path);
        {
            // The query lives in its own block so it is destroyed before its connection is closed,
            // as Qt expects of queries on a connection being removed.
            QSqlQuery q(db);
            q.exec(u"select F_ID, KENNUNG from FAHRZEUG"_s);
            while (q.next())
                result[q.value(0).toLongLong()] = q.value(1).toInt();
        }
        DatabaseConnection::close(db);
        return result;
    }

    // Returns the SQL text that a view model last ran, so cases can compare the exact statement,
    // spacing included.
    static QString statementOf(QSqlQueryModel* view) { return view->query().lastQuery(); }

    // Path of this case's settings file, also handed to SettingsStore to check what the window
    // wrote.
    QString m_settingsPath;
    // Message-box texts in the order they were raised; the hook set in SetUp appends to it.
    QStringList m_messages;
    // Offset in seconds for the next addListing timestamp. Counting starts at zero in each case,
    // so insertion order decides newest-first order.
    int m_nextSecond = 0;
};

} // namespace

TEST_F(MainWindow, FirstStartShowsTheDesignedDefaultsAndNewListingsOnly)
{
    auto window = startWindow();
    SettingsPage* page = window->settingsPage();
    // A first start must raise no message at all; on failure the collected texts are printed.
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
    EXPECT_EQ(page->JvSpinEditSearchIntervall->value(), 10);
    EXPECT_EQ(window->searchIntervalSeconds.load(), 10);
    EXPECT_EQ(page->AdvOfficeComboBox1->currentText(), u"Normal"_s);
    EXPECT_TRUE(page->NeueZeigenCheckbox->isChecked());
    EXPECT_TRUE(page->nurneuezeigencheckbox->isChecked());
    // The statements are compared character for character, double spaces included. Results shows
    // mark 1 and the car park shows mark 2, both newest first.
    EXPECT_EQ(statementOf(window->dataModule()->ZQFahrzeug()),
              u"select * from fahrzeug  where kennung=1   order by gefunden desc"_s);
    EXPECT_EQ(statementOf(window->dataModule()->ZQParkplatz()),
              u"select * from fahrzeug  where kennung=2   order by gefunden desc"_s);
    EXPECT_EQ(SettingsStore(m_settingsPath).readSetting(SettingsKeys::NewAdsOnly), u"1"_s);
    // Page 0 is the Results tab, so a first start lands there.
    EXPECT_EQ(window->pages()->currentIndex(), 0);
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 0"_s);
    EXPECT_TRUE(window->windowTitle().startsWith(u"Ludrick "_s + QStringLiteral(PEMVARO_VERSION) + u' '));

    // Start without any saved query starts nothing and stays ready.
    window->StartButtonClick();
    EXPECT_FALSE(window->busyIndicator()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_EQ(window->runningScanners, 0);

    // a second activation repeats nothing
    page->JvSpinEditSearchIntervall->setValue(33);
    window->FormActivate();
    EXPECT_EQ(page->JvSpinEditSearchIntervall->value(), 33);
}

// First checks that stored values reach the settings page, then that one unreadable value stops
// the rest of start-up with a message.
TEST_F(MainWindow, StoredSettingsAreLoadedAndABrokenOneStopsTheStartUp)
{
    SettingsStore store(m_settingsPath);
    store.writeSetting(SettingsKeys::Idletime, u"25"_s);
    // With 9 out of range, the combo box expects to end with currentIndex -1 instead of falling
    // back to a default item.
    store.writeSetting(SettingsKeys::ThreadPriority, u"9"_s); // out of range: no selection
    store.writeSetting(SettingsKeys::NewAdsImmediately, u"0"_s);
    store.writeSetting(SettingsKeys::NewAdsOnly, u"x"_s); // anything but "0" checks
    {
        auto window = startWindow();
        SettingsPage* page = window->settingsPage();
        EXPECT_EQ(page->JvSpinEditSearchIntervall->value(), 25);
        EXPECT_EQ(window->searchIntervalSeconds.load(), 25);
        EXPECT_EQ(page->AdvOfficeComboBox1->currentIndex(), -1);
        EXPECT_FALSE(page->NeueZeigenCheckbox->isChecked());
        EXPECT_TRUE(page->nurneuezeigencheckbox->isChecked());
        // Reading the store again after start-up proves that loading left the out-of-range value
        // as it was.
        EXPECT_EQ(store.readSetting(SettingsKeys::ThreadPriority), u"9"_s); // loading writes nothing back
        window->close();
    }

    // A non-numeric interval: the message must quote the bad value, and the view keeps its
    // designed statement.
    store.writeSetting(SettingsKeys::Idletime, u"zehn"_s);
    auto window = startWindow();
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages[0].contains(u"zehn"_s));
    // the steps after the failing one did not run: the view keeps its designed statement
    EXPECT_EQ(statementOf(window->dataModule()->ZQFahrzeug()), u"select * from fahrzeug"_s);
}

TEST_F(MainWindow, LanguageFollowsSprache)
{
    // Each row pairs a language setting with the expected Results tab title and checkbox text.
    // Both an empty value and "0" select German.
    const struct
    {
        QString sprache;
        QString results;
        QString newAdsOnly;
    } cases[] = {
        {{}, u"Ergebnisse"_s, u"Nur neue Treffer anzeigen"_s},
        {u"0"_s, u"Ergebnisse"_s, u"Nur neue Treffer anzeigen"_s},
        {u"1"_s, u"Results"_s, u"Show new ads only"_s},
    };
    for (const auto& c : cases) {
        // The language is applied before each window is built, because the window's texts are read
        // at construction.
        LanguageSetup::apply(c.sprache, QStringLiteral(PEMVARO_PROGRAM_DIR));
        // Constructed without show or FormActivate, because only the translated texts are checked.
        TFMain window(m_path);
        EXPECT_EQ(window.pages()->tabText(0), c.results) << c.sprache.toStdString();
        EXPECT_EQ(window.settingsPage()->nurneuezeigencheckbox->text(), c.newAdsOnly);
    }
}

TEST_F(MainWindow, ClosingIsRefusedWhileBusyAndSavesTheLayouts)
{
    auto window = startWindow();
    // Enabling the busy indicator by hand stands in for a running search, which close() reads as
    // busy.
    window->busyIndicator()->setEnabled(true);
    // close() returns false when the close is refused. The window must stay visible, with exactly
    // the wait message as the only text.
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(m_messages, QStringList{u"Please wait until all queries are finished."_s});

    // A width the window would not choose itself, so finding 150 at index 3 in the saved layout
    // proves the current layout was written on close.
    window->resultsPage()->DBAdvGrid1->view()->horizontalHeader()->resizeSection(3, 150);
    window->busyIndicator()->setEnabled(false);
    EXPECT_TRUE(window->close());
    // A successful close releases the data module; dataModule() then returns null.
    EXPECT_EQ(window->dataModule(), nullptr);

    // The results grid layout must contain both column widths and a column order. The query grid
    // layout under Grid2Key must also have been written.
    const GridLayout results = readGridLayout(SettingsStore(m_settingsPath), SettingsKeys::Grid1Key);
    ASSERT_GT(results.widths.size(), 3);
    EXPECT_EQ(results.widths[3], 150);
    EXPECT_FALSE(results.order.isEmpty());
    EXPECT_FALSE(readGridLayout(SettingsStore(m_settingsPath), SettingsKeys::Grid2Key).widths.isEmpty());
}

TEST_F(MainWindow, AMissingDatabaseShowsTheEnginesMessageAndCreatesNothing)
{
    // The subdirectory does not exist, so the database cannot be opened. The case also checks that
    // no file is created there.
    const QString missing = m_dir.filePath(u"elsewhere/fahrzeug.fdb"_s);
    auto window = startWindow(missing);
    ASSERT_EQ(m_messages.size(), 1);
    // The collected text must carry the database engine's own error wording.
    EXPECT_TRUE(m_messages[0].contains(u"unable to open database file"_s)) << m_messages[0].toStdString();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(QFile::exists(missing));
    // the window stays usable: the buttons do nothing without a database
    window->resultsPage()->ParkenButton->click();
    window->resultsPage()->AlleAnzeigenButton->click();
    EXPECT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindow, ViewOperationsChangeStatementsAndMarks)
{
    // Listings a and b are new (mark 1) under queries 7 and 8, and c is known (mark 0) under query
    // 7. c never appears while "Show new ads only" is on.
    const qint64 a = addListing(1, 7, "VW Golf");
    const qint64 b = addListing(1, 8, "Opel Astra");
    addListing(0, 7, "BMW 320d");
    auto window = startWindow();
    ResultsPage* results = window->resultsPage();
    SettingsPage* settings = window->settingsPage();
    auto* resultModel = window->dataModule()->ZQFahrzeug();
    auto* parkModel = window->dataModule()->ZQParkplatz();
    const auto select = [](ListingGrid* grid, int row) { grid->setCurrentRow(row); };

    // newest first: b (row 0), a (row 1) in the Results view
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 2"_s);

    // "Park" the newest: it leaves the new-only view and enters the car park
    select(results->DBAdvGrid1, 0);
    results->ParkenButton->click();
    // Parking sets the mark to 2; the car park model then holds one row, and the new-only Results
    // drop to 1.
    EXPECT_EQ(marks()[b], 2);
    EXPECT_EQ(parkModel->rowCount(), 1);
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 1"_s);

    // "Delete" marks the current listing known; with "Show new ads only" it leaves the view
    select(results->DBAdvGrid1, 0);
    results->LoescheInseratButton->click();
    EXPECT_EQ(marks()[a], 0);
    EXPECT_EQ(resultModel->rowCount(), 0);

    // the query filter stays when "Show new ads only" is unchecked (set as a click on query 7 would)
    window->resultView.queryFilter = ListingView::queryFilterFor(7);
    // click() both unchecks the box and emits clicked, so the view is rebuilt and the new choice
    // is written to the settings file as "0".
    settings->nurneuezeigencheckbox->click();
    EXPECT_EQ(statementOf(resultModel), u"select * from fahrzeug    where queryid = 7 order by gefunden desc"_s);
    // The mark filter is gone and the query filter remains, so a (mark 0) and c (mark 0) show; b
    // belongs to query 8.
    EXPECT_EQ(resultModel->rowCount(), 2); // a and c
    EXPECT_EQ(SettingsStore(m_settingsPath).readSetting(SettingsKeys::NewAdsOnly), u"0"_s);

    // two sort requests on one column: descending, then ascending
    window->DBAdvGrid1CanSort(u"MODELL"_s, 2);
    EXPECT_TRUE(statementOf(resultModel).endsWith(u"order by MODELL DESC"_s));
    window->DBAdvGrid1CanSort(u"MODELL"_s, 2);
    EXPECT_TRUE(statementOf(resultModel).endsWith(u"order by MODELL"_s));

    // "Lösche Inserat" takes the parked listing out of the car park
    select(window->carParkPage()->DBAdvGrid3, 0);
    window->carParkPage()->LoescheInseratButtonP->click();
    EXPECT_EQ(marks()[b], 0);
    EXPECT_EQ(parkModel->rowCount(), 0);

    // "Delete All" with the query filter removes only that query's listings
    results->DeleteButton->click();
    EXPECT_EQ(marks(), (std::map<qint64, int>{{b, 0}}));

    // "Show All" drops the query filter; "Delete All" without filters removes everything
    results->AlleAnzeigenButton->click();
    // Show All clears the query filter but keeps the chosen sort order.
    EXPECT_EQ(statementOf(resultModel), u"select * from fahrzeug      order by MODELL"_s);
    // With no filter at all, every remaining row is deleted, so marks() returns an empty map.
    results->DeleteButton->click();
    EXPECT_TRUE(marks().empty());
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
}

TEST_F(MainWindow, OnlyWebAddressesAreOpened)
{
    addListing(1, 1, "Harmless", "https://example.test/listing?id=1");
    // Added second, so it is the newest and sits in row 0.
    addListing(1, 1, "Hostile", "file:///etc/passwd");
    auto window = startWindow();
    QList<QUrl> opened;
    // Replaces the real opener and records each address handed to it. Returning true reports a
    // successful open.
    window->setUrlOpener([&](const QUrl& url) {
        opened << url;
        return true;
    });
    ListingGrid* grid = window->resultsPage()->DBAdvGrid1;
    grid->setCurrentRow(0); // the newest: the hostile one
    // The file: address must be refused before the opener is called, with one message.
    window->SMDBGrid1DblClick();
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(m_messages.size(), 1);
    grid->setCurrentRow(1);
    window->SMDBGrid1DblClick();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(u"https://example.test/listing?id=1"_s)});

    // A system without a browser: opening said nothing but a line on standard error.
    window->setUrlOpener([](const QUrl&) { return false; });
    window->SMDBGrid1DblClick();
    ASSERT_EQ(m_messages.size(), 2);
    EXPECT_TRUE(m_messages.last().contains(u"https://example.test/listing?id=1"_s)) << m_messages.last().toStdString();
}

TEST_F(MainWindow, QueriesAreStoredOnlyWhenTheFormIsAccepted)
{
    auto window = startWindow();
    QueriesTableModel* queries = window->dataModule()->ZTQueries();
    // Installs a runner that fills the form in place of a user and returns the dialog result: 1
    // accepts and 0 rejects. The captured address is set only on accept.
    const auto fill = [&](const QString& description, const QString& url, bool accept) {
        // The editor's part stood in for: the user's choices, and a capture when the search is accepted.
        window->setQueryFormRunner([=, &window](TSearchForm& form) {
            // Index 1 of the portal box is expected to be stored as SITE_ID 2.
            form.portalBox()->setCurrentIndex(1); // Autoscout24
            form.descriptionBox()->setText(description);
            form.emailBox()->setText(u"me@example.test"_s);
            window->editorState().BrowserState = u"finished"_s;
            if (accept)
                window->editorState().CapturedUrl = url;
            return accept ? 1 : 0;
        });
    };

    // "Zweiter" is added first and gets ID 1; "Erster" comes second and gets ID 2. The model lists
    // the higher ID first, so "Erster" is record 0.
    fill(u"Zweiter"_s, u"https://www.autoscout24.de/lst?x=2"_s, true);
    window->NewQueryButtonClick();
    fill(u"Erster"_s, u"https://www.autoscout24.de/lst?x=1"_s, true);
    window->NewQueryButtonClick();
    // Closed by hand after browsing; the address is one left by an editor whose query could not be posted.
    window->editorState().CapturedUrl = u"https://www.autoscout24.de/lst?x=4"_s;
    fill(u"Nie"_s, u"https://www.autoscout24.de/lst?x=3"_s, false);
    window->NewQueryButtonClick();
    ASSERT_EQ(queries->rowCount(), 2);
    const QSqlRecord first = queries->record(0);
    EXPECT_EQ(first.value(u"BESCHREIBUNG"_s).toString(), u"Erster"_s);
    EXPECT_EQ(first.value(u"ID"_s).toInt(), 2);
    EXPECT_EQ(first.value(u"BOERSE"_s).toString(), u"Autoscout24"_s);
    EXPECT_EQ(first.value(u"SITE_ID"_s).toInt(), 2);
    // A new query is stored with ACTIVE 0 and a null STATUS.
    EXPECT_EQ(first.value(u"ACTIVE"_s).toInt(), 0);
    EXPECT_TRUE(first.value(u"STATUS"_s).isNull());

    // Row 0 is "Erster"; the change is expected to store the new URL and set ACTIVE to 1.
    window->queryGrid()->setCurrentRow(0);
    fill(u"Erster, geändert"_s, u"https://www.autoscout24.de/lst?x=9"_s, true);
    window->QueryChangeButtonClick();
    EXPECT_EQ(queries->record(0).value(u"ACTIVE"_s).toInt(), 1);
    EXPECT_EQ(queries->record(0).value(u"URL"_s).toString(), u"https://www.autoscout24.de/lst?x=9"_s);
    // The captured address must be cleared after use so that it cannot leak into the next new
    // query or change.
    EXPECT_TRUE(window->editorState().CapturedUrl.isEmpty()); // nothing carries over to the next edit

    // the query filter follows a click in the query grid
    window->queryGrid()->setCurrentRow(1);
    window->DBAdvGrid2ClickCell();
    EXPECT_EQ(window->resultView.queryFilter, u"queryid = 1"_s);

    window->queryGrid()->setCurrentRow(0);
    // Deleting row 0 ("Erster") leaves "Zweiter" as the only query.
    window->DeleteQueryButtonClick();
    ASSERT_EQ(queries->rowCount(), 1);
    EXPECT_EQ(queries->record(0).value(u"BESCHREIBUNG"_s).toString(), u"Zweiter"_s);
}

TEST_F(MainWindow, FontSetsRowHeightsAndProxyFieldsKeepTheirDesignForAt)
{
    // Fixes the conversion for one known case: an 8-point font at 96 dpi is 11 pixels high.
    EXPECT_EQ(TFMain::fontPixelHeight(QFont(u"Sans"_s, 8), 96), 11);

    SettingsStore store(m_settingsPath);
    // Stores "@" as the proxy server. The checks below expect the field to keep its designed empty
    // text, while the stored user name does appear.
    store.writeText(SettingsKeys::ProxyServerKey, SettingsKeys::ProxyServerValue, u"@"_s);
    store.writeText(SettingsKeys::ProxyUserKey, SettingsKeys::ProxyUserValue, u"bob"_s);
    {
        auto window = startWindow();
        // The chooser always answers with an 8-point font, so the row heights can be computed from
        // h. With h = 11, results rows are 2·11+20 = 42 and query rows 11+10 = 21.
        window->setFontChooser([](const QFont&) { return std::optional<QFont>(QFont(u"Sans"_s, 8)); });
        window->settingsPage()->AdvGlassButton1->click();
        const int h = TFMain::fontPixelHeight(QFont(u"Sans"_s, 8), window->logicalDpiY());
        QTableView* results = window->resultsPage()->DBAdvGrid1->view();
        EXPECT_EQ(results->verticalHeader()->defaultSectionSize(), 2 * h + 20);
        EXPECT_EQ(window->queryGrid()->view()->verticalHeader()->defaultSectionSize(), h + 10);

        EXPECT_EQ(window->settingsPage()->ProxyServerEdit->text(), QString());
        EXPECT_EQ(window->settingsPage()->ProxyUserEdit->text(), u"bob"_s);
        // Nothing was stored for the port, so the field shows "0".
        EXPECT_EQ(window->settingsPage()->ProxyportEdit->text(), u"0"_s);
        window->settingsPage()->ProxyServerEdit->setText(u"proxy.example.test"_s);
        // Closing the window writes the proxy fields, so the server edit made just before reaches
        // the store.
        window->close();
    }
    // the fields store themselves when the window goes
    EXPECT_EQ(store.readText(SettingsKeys::ProxyServerKey, SettingsKeys::ProxyServerValue), u"proxy.example.test"_s);
}

TEST_F(MainWindow, KeysInTheResultsGridRereadTheViewAndDeleteMarksKnown)
{
    addListing(1, 1, "Alpha");
    addListing(1, 1, "Beta");
    auto window = startWindow();
    ListingGrid* grid = window->resultsPage()->DBAdvGrid1;
    grid->setCurrentRow(0);
    // Written straight to the database, so the grid does not know of Gamma until the key press
    // re-reads the view.
    const qint64 stored = addListing(1, 1, "Gamma"); // as a scanner would, behind the window's back

    // The re-read keeps the listing the user was on (now below the new one); the key then moves on from it.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(grid->view(), &down);
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 3"_s);
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"Alpha"_s);

    grid->setCurrentRow(0);
    QKeyEvent remove(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(grid->view(), &remove);
    // Delete on Gamma sets its mark to 0, so the new-only count falls from 3 to 2.
    EXPECT_EQ(marks()[stored], 0);
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 2"_s);
}

namespace {

// Inserts an active query with the given marketplace, address and description. ID and STATUS are
// left to the database, so STATUS starts out empty.
void addQuery(const QString& databasePath, const QString& marketplace, const QString& url, const QString& description)
{
    QSqlDatabase db = DatabaseConnection::open(u"queries"_s, databasePath);
    {
        QSqlQuery insert(db);
        insert.prepare(u"insert into QUERIES (BOERSE, URL, BESCHREIBUNG, ACTIVE) values (?, ?, ?, 1)"_s);
        insert.addBindValue(marketplace);
        insert.addBindValue(url);
        insert.addBindValue(description);
        insert.exec();
    }
    DatabaseConnection::close(db);
}

// Returns each query's STATUS in ID order, so position i is the i-th query inserted. A null status
// is returned as an empty string.
QStringList statuses(const QString& databasePath)
{
    QStringList result;
    QSqlDatabase db = DatabaseConnection::open(u"statuses"_s, databasePath);
    {
        QSqlQuery q(db);
        q.exec(u"select STATUS from QUERIES order by ID"_s);
        while (q.next())
            result << q.value(0).toString();
    }
    DatabaseConnection::close(db);
    return result;
}

} // namespace

TEST_F(MainWindow, TheSearchCycleCountsItsScannersDownAndReturnsToIdle)
{
    // A marketplace that cannot be reached: every pass is one failed request, then a pause.
    const QString config = m_dir.filePath(u"pemvaro.ini"_s);
    QFile ini(config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // Only the host of one marketplace is overridden. Every query below uses that marketplace and
    // this address, so no request can succeed.
    ini.write("[marketplaces]\nmobile_host = 127.0.0.1:9\n");
    ini.close();
    qputenv("PEMVARO_CONFIG", config.toUtf8());
    // An interval of 0 lets scanners loop without pausing, which keeps the stop fast.
    SettingsStore(m_settingsPath).writeSetting(SettingsKeys::Idletime, u"0"_s);
    for (int i = 0; i < 10; ++i)
        addQuery(m_path, u"Mobile"_s, u"http://127.0.0.1:9/fahrzeuge/searchresults.html?q=%1"_s.arg(i),
                 u"Suche %1"_s.arg(i));

    auto window = startWindow();
    // Stop before any Start must leave the query panel and the Start button usable.
    window->StopButtonClick(); // before any Start: nothing to stop, nothing breaks
    EXPECT_TRUE(window->queryPanel()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
    window->StartButtonClick();
    EXPECT_EQ(window->statusPanel(2)->text(), u"Active Queries: 10"_s);
    EXPECT_TRUE(window->statusPanel(0)->text().startsWith(u"Last: "_s));
    EXPECT_TRUE(window->busyIndicator()->isEnabled());
    EXPECT_FALSE(window->startButton()->isEnabled());
    EXPECT_FALSE(window->queryPanel()->isEnabled());
    EXPECT_FALSE(window->resultsPage()->DeleteButton->isEnabled());
    // While the search runs, close() is refused just as it is when the busy indicator is on.
    EXPECT_FALSE(window->close()); // closing waits for the search to end
    // The interval reaches the running scanners at once: they read it at every pause.
    window->settingsPage()->JvSpinEditSearchIntervall->setValue(7);
    // The value is read with load(), an atomic that scanners can read from their own threads.
    EXPECT_EQ(window->searchIntervalSeconds.load(), 7);

    window->StopButtonClick();
    // Until the last scanner has ended the window says it is stopping, and Stop cannot be pressed again.
    EXPECT_FALSE(window->stopButton()->isEnabled());
    EXPECT_EQ(window->statusPanel(4)->text(), u"Stopping the search..."_s);
    QStringList counts;
    QElapsedTimer waited;
    waited.start();
    // Polls for at most 20 s, recording each new value of the active-queries panel. Sleeping 5 ms
    // between rounds gives the scanner threads time to finish.
    while (window->runningScanners > 0 && waited.elapsed() < 20000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (counts.isEmpty() || counts.last() != window->statusPanel(2)->text())
            counts << window->statusPanel(2)->text();
        QThread::msleep(5);
    }
    EXPECT_EQ(window->runningScanners, 0);
    EXPECT_EQ(window->statusPanel(2)->text(), u"Active Queries: 0"_s);
    EXPECT_EQ(window->statusPanel(4)->text(), u"Search stopped"_s);
    EXPECT_TRUE(window->stopButton()->isEnabled());
    // The count went down with the scanners, never up.
    for (qsizetype i = 1; i < counts.size(); ++i)
        EXPECT_LT(counts[i].section(u' ', -1).toInt(), counts[i - 1].section(u' ', -1).toInt())
            << counts.join(u", "_s).toStdString();
    EXPECT_TRUE(window->statusPanel(1)->text().startsWith(u"Time: "_s));
    EXPECT_FALSE(window->busyIndicator()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->queryPanel()->isEnabled());
    EXPECT_TRUE(window->resultsPage()->DeleteButton->isEnabled());
    // Every one of the ten queries must have ended with the status "Done!".
    EXPECT_EQ(statuses(m_path), QStringList(10, u"Done!"_s));
    qunsetenv("PEMVARO_CONFIG");
}

TEST_F(MainWindow, StartIsRefusedWhileAnotherSearchHoldsTheDatabase)
{
    const QString config = m_dir.filePath(u"pemvaro.ini"_s);
    QFile ini(config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[marketplaces]\nmobile_host = 127.0.0.1:9\n");
    ini.close();
    qputenv("PEMVARO_CONFIG", config.toUtf8());
    addQuery(m_path, u"Mobile"_s, u"http://127.0.0.1:9/fahrzeuge/searchresults.html"_s, u"Suche"_s);
    auto window = startWindow();

    // What pemvaro-watch holds while it watches this database.
    auto other = std::make_unique<SearchLock>();
    // A second lock object on the same database stands in for another search already holding it.
    other->acquire(m_path);
    window->startButton()->click();
    ASSERT_EQ(m_messages.size(), 1);
    // The refusal text must name the database path exactly, as shown.
    EXPECT_EQ(m_messages[0],
              u"Another search is already running on the database "_s + m_path +
                  u" (in the window or in pemvaro-watch). Only one search per database can run at a time."_s);
    EXPECT_EQ(window->runningScanners, 0);
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_FALSE(window->busyIndicator()->isEnabled());
    EXPECT_TRUE(window->queryPanel()->isEnabled());
    // One query, and its status is still empty, so no scanner started.
    EXPECT_EQ(statuses(m_path), QStringList{QString()}); // no scanner touched the query

    // Once the other search has ended, Start works, and holds the database until its last scanner has ended.
    other.reset();
    window->startButton()->click();
    EXPECT_EQ(window->runningScanners, 1);
    SearchLock meanwhile;
    // While the window's scanner runs, acquiring a lock on the same database must throw.
    EXPECT_THROW(meanwhile.acquire(m_path), std::runtime_error);
    window->StopButtonClick();
    QElapsedTimer waited;
    waited.start();
    while (window->runningScanners > 0 && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_EQ(window->runningScanners, 0);
    // Once the last scanner has ended, the window has released its lock and the same object can
    // now acquire it.
    EXPECT_NO_THROW(meanwhile.acquire(m_path));
    EXPECT_EQ(m_messages.size(), 1);
    qunsetenv("PEMVARO_CONFIG");
}

TEST_F(MainWindow, AStartThatStartsNoScannerReturnsToIdleAndSaysWhy)
{
    // Neither query can be watched: the first has an address that does not match its marketplace,
    // the second names a marketplace that does not exist.
    addQuery(m_path, u"Mobile"_s, u"https://www.example.test/not-mobile"_s, u"Falscher Host"_s);
    addQuery(m_path, u"Unbekannt"_s, u"https://suchen.mobile.de/x"_s, u"Unbekannt"_s);
    auto window = startWindow();
    window->StartButtonClick();
    EXPECT_EQ(window->statusPanel(2)->text(), u"Active Queries: 0"_s);
    EXPECT_FALSE(window->busyIndicator()->isEnabled());
    EXPECT_TRUE(window->startButton()->isEnabled());
    EXPECT_TRUE(window->queryPanel()->isEnabled());
    // With no scanner started the window goes straight back to idle, and panel 4 gives the reason.
    EXPECT_TRUE(window->statusPanel(4)->text().startsWith(u"No query can be watched"_s));
    EXPECT_TRUE(window->close());
}

TEST_F(MainWindow, OneStartWatchesAllFourMarketplacesAndTheirNewListingsAppearInTheResultsView)
{
    MarketSim market(QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-marketsim"_s);
    // Starts the simulator with a fixed seed and twelve listings per marketplace, so each run sees
    // the same data.
    ASSERT_TRUE(market.start({u"--seed"_s, u"11"_s, u"--listings"_s, u"12"_s}));
    const QString config = m_dir.filePath(u"pemvaro.ini"_s);
    QFile ini(config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    const QByteArray host = market.hostName().toLatin1();
    // Sends the listing and image requests of all four marketplaces to the simulator's hosts.
    ini.write("[marketplaces]\nmobile_host = " + host + "\nautoscout24_host = " + host + "\nautobild_host = " + host +
              "\npkw_host = " + host + "\nautobild_image_host = " + market.imageHostName().toLatin1() +
              "\npkw_image_host = " + market.imageHostName().toLatin1() + "\n");
    ini.close();
    qputenv("PEMVARO_CONFIG", config.toUtf8());
    SettingsStore(m_settingsPath).writeSetting(SettingsKeys::Idletime, u"1"_s);
    addQuery(m_path, u"Mobile"_s,
             u"http://%1/fahrzeuge/searchresults.html?sortOption.sortBy=price.consumerGrossEuro"
             u"&sortOption.sortOrder=ASCENDING"_s.arg(market.hostName()),
             u"Kombis"_s);
    addQuery(m_path, u"Autoscout24"_s, u"http://%1/List.aspx?results=20&sort=price&desc=0"_s.arg(market.hostName()),
             u"Scout"_s);
    addQuery(m_path, u"Autobild"_s, u"http://%1/autobild/quicksearch.htm?marke=VW"_s.arg(market.hostName()), u"Bild"_s);
    addQuery(m_path, u"Pkw"_s, u"http://%1/fahrzeugsuche?sort=price"_s.arg(market.hostName()), u"Pkw"_s);

    auto window = startWindow();
    // Sound is off so that arriving listings play nothing while the case runs.
    window->soundOn = false;
    window->StartButtonClick();
    // Polls the event loop for at most 20 s until done() holds, and returns the final answer so an
    // ASSERT can fail on a timeout.
    const auto waitFor = [&](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 20000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        return done();
    };
    EXPECT_EQ(window->statusPanel(2)->text(), u"Active Queries: 4"_s);
    // The initial passes record the twelve listings of each marketplace silently: the new-only view stays empty.
    ASSERT_TRUE(waitFor([&] { return statuses(m_path) == QStringList(4, u"Scanning..."_s); }));
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 0"_s);

    for (const char* marketplace : {"mobile", "autoscout24", "autobild", "pkw"})
        market.get(QByteArray("/control/add?count=2&title=Neu&price=5500&market=") + marketplace);
    ASSERT_TRUE(waitFor([&] { return window->statusPanel(3)->text() == u"Found: 8"_s; }));
    ListingGrid* grid = window->resultsPage()->DBAdvGrid1;
    EXPECT_EQ(grid->currentRow(), 0); // "New ads immediately" moves to the newest
    EXPECT_TRUE(grid->currentValue(u"MODELL"_s).toString().startsWith(u"Neu"_s));
    // The busy indicator must have moved off zero during the search.
    EXPECT_GT(window->busyIndicator()->position(), 0);

    window->StopButtonClick();
    ASSERT_TRUE(waitFor([&] { return window->runningScanners == 0; }));
    // Autoscout24 ends without "Done!" when the stop meets it before a page request rather than before a listing.
    const QStringList ended = statuses(m_path);
    // ended[1] is the second query inserted. If it reached "Done!", all four did; otherwise
    // exactly the other three did.
    EXPECT_EQ(ended.count(u"Done!"_s), ended[1] == u"Done!"_s ? 4 : 3) << ended.join(u", "_s).toStdString();
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
    qunsetenv("PEMVARO_CONFIG");
}

TEST_F(MainWindow, NewQueryAndChangeStoreWhatTheEditorCapturedOnTheSimulatedMarketplace)
{
    MarketSim market(QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-marketsim"_s);
    ASSERT_TRUE(market.start({u"--seed"_s, u"3"_s, u"--listings"_s, u"40"_s}));
    const QString config = m_dir.filePath(u"pemvaro.ini"_s);
    QFile ini(config);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[marketplaces]\npkw_host = " + market.hostName().toLatin1() + "\n");
    ini.close();
    qputenv("PEMVARO_CONFIG", config.toUtf8());
    const QString base = u"http://"_s + market.hostName();
    {
        QSqlDatabase db = DatabaseConnection::open(u"sites"_s, m_path);
        // Points that site's search-form address at the simulator so that the editor's browser
        // loads the simulated form.
        QSqlQuery(db).exec(u"update SITES set URL = '%1/pkw/suche.htm' where NAME = 'Pkw'"_s.arg(base));
        DatabaseConnection::close(db);
    }

    // Same polling as above, with 60 s allowed because real page loads in the embedded browser are
    // involved.
    const auto waitFor = [](const std::function<bool()>& done) {
        QElapsedTimer waited;
        waited.start();
        while (!done() && waited.elapsed() < 60000) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        return done();
    };
    // Does what leads the browser to url and waits until that page has loaded.
    const auto loadTo = [&](TSearchForm& form, const std::function<void()>& action, const QString& url) {
        bool loaded = false;
        const auto connection = QObject::connect(form.browser()->page(), &QWebEnginePage::loadFinished,
                                                 [&](bool) { loaded = form.browser()->page()->url() == QUrl(url); });
        action();
        const bool done = waitFor([&] { return loaded; });
        QObject::disconnect(connection);
        return done;
    };
    // The user: on the Pkw search form, a make chosen and the form sent.
    const auto searchFor = [&](TSearchForm& form, const QString& make) {
        form.browser()->page()->runJavaScript(
            u"document.forms[0].elements['hersteller'].value = '%1'; document.forms[0].submit();"_s.arg(make));
        return waitFor([&] { return !form.isVisible(); });
    };
    const QString bmw = base + u"/fahrzeugsuche?sort=price&hersteller=BMW&preis_bis="_s;
    const QString audi = base + u"/fahrzeugsuche?sort=price&hersteller=Audi&preis_bis="_s;
    bool portalBoxEnabled = true;

    auto window = startWindow();
    QueriesTableModel* queries = window->dataModule()->ZTQueries();
    window->setQueryFormRunner([&](TSearchForm& form) {
        form.show();
        // The editor's browser must report it has finished its first load before the portal can be
        // chosen.
        EXPECT_TRUE(waitFor([&] { return window->editorState().BrowserState == u"finished"_s; }));
        const int pkw = form.portalBox()->findText(u"Pkw"_s);
        EXPECT_TRUE(loadTo(
            form,
            [&] {
                form.portalBox()->setCurrentIndex(pkw);
                // setCurrentIndex does not emit activated, which fires only on user choice, so the
                // signal is emitted by hand to run the editor's portal handling.
                Q_EMIT form.portalBox()->activated(pkw);
            },
            base + u"/pkw/suche.htm"_s));
        EXPECT_TRUE(searchFor(form, u"BMW"_s));
        return form.result();
    });
    window->NewQueryButtonClick();
    ASSERT_EQ(queries->rowCount(), 1);
    QSqlRecord stored = queries->record(0);
    // The captured address is stored both as URL and as SEARCHURL.
    EXPECT_EQ(stored.value(u"URL"_s).toString(), bmw);
    EXPECT_EQ(stored.value(u"SEARCHURL"_s).toString(), bmw);
    EXPECT_EQ(stored.value(u"BOERSE"_s).toString(), u"Pkw"_s);
    EXPECT_EQ(stored.value(u"SITE_ID"_s).toInt(), 4);
    EXPECT_EQ(stored.value(u"ACTIVE"_s).toInt(), 0);
    // With no description entered, the query is named after today's date in the system's short
    // format.
    EXPECT_EQ(stored.value(u"BESCHREIBUNG"_s).toString(),
              QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));

    // Change: the editor reopens at the search address with the portal fixed; another make is captured.
    window->queryGrid()->setCurrentRow(0);
    window->setQueryFormRunner([&](TSearchForm& form) {
        form.show();
        // Read at once after show, before any waiting, so it records the state the editor opened
        // in.
        portalBoxEnabled = form.portalBox()->isEnabled();
        EXPECT_TRUE(waitFor([&] { return window->editorState().BrowserState == u"finished"_s; }));
        // For a change, the editor must start at the stored search address.
        EXPECT_EQ(form.browser()->url(), QUrl(bmw));
        EXPECT_TRUE(loadTo(
            form, [&] { form.browser()->setUrl(QUrl(base + u"/pkw/suche.htm"_s)); }, base + u"/pkw/suche.htm"_s));
        EXPECT_TRUE(searchFor(form, u"Audi"_s));
        return form.result();
    });
    window->QueryChangeButtonClick();
    EXPECT_FALSE(portalBoxEnabled);
    stored = queries->record(0);
    EXPECT_EQ(stored.value(u"URL"_s).toString(), audi);
    EXPECT_EQ(stored.value(u"SEARCHURL"_s).toString(), audi);
    EXPECT_EQ(stored.value(u"ACTIVE"_s).toInt(), 1);
    EXPECT_TRUE(m_messages.isEmpty()) << m_messages.join(u'\n').toStdString();
    qunsetenv("PEMVARO_CONFIG");
}

// During a search the Results grid went to its newest row at every report: the user clicked a car, pressed
// Park, and the listing that had just arrived was parked instead.
TEST_F(MainWindow, TheListingTheUserPickedStaysCurrentWhileNewOnesArrive)
{
    addListing(1, 1, "Citroen C3");
    addListing(1, 1, "Opel Astra");
    auto window = startWindow();
    ListingGrid* grid = window->resultsPage()->DBAdvGrid1;
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Two listings: Opel (newer) in row 0 and Citroen in row 1. Down moves to the Citroen, which
    // counts as the user's own choice.
    QApplication::sendEvent(grid->view(), &down); // the user goes to the Citroen
    ASSERT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"Citroen C3"_s);

    const qint64 polo = addListing(1, 1, "VW Polo"); // a scanner stores a new listing and reports
    // The same calls a scanner's report would cause; the grid must not jump to the new row 0.
    window->newListingArrived();
    window->reportProgress(QString(), false);
    EXPECT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"Citroen C3"_s);

    // Parks the Citroen the user chose, while the Polo keeps mark 1. Exactly one listing has mark
    // 2.
    window->ParkenButtonClick();
    const std::map<qint64, int> marked = marks();
    EXPECT_EQ(marked.at(polo), 1);
    EXPECT_EQ(std::count_if(marked.begin(), marked.end(), [](const auto& m) { return m.second == 2; }), 1);
    bool named = false;
    // Searches every visible top-level window for a label naming the parked car.
    for (QWidget* top : QApplication::topLevelWidgets())
        for (QLabel* label : top->findChildren<QLabel*>())
            named = named || (top->isVisible() && label->text().contains(u"Citroen C3"_s));
    EXPECT_TRUE(named) << "the park notice names the car it parked";

    // Once the user has left the grid alone for a while, a new listing is shown at once again.
    window->setUserPickHold(std::chrono::milliseconds(0));
    addListing(1, 1, "Seat Ibiza");
    window->newListingArrived();
    window->reportProgress(QString(), false);
    EXPECT_EQ(grid->currentRow(), 0);
    EXPECT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"Seat Ibiza"_s);
}

// Deleting the query the Results were filtered on left an empty grid and "Found: 0".
TEST_F(MainWindow, AfterDeletingAQueryTheResultsFollowTheQueryNowCurrent)
{
    addQuery(m_path, u"Mobile"_s, u"https://suchen.mobile.de/a"_s, u"Erste"_s);
    addQuery(m_path, u"Mobile"_s, u"https://suchen.mobile.de/b"_s, u"Zweite"_s);
    // Reads the generated IDs back, since the listings need them to be assigned to the right
    // queries.
    QSqlDatabase db = DatabaseConnection::open(u"ids"_s, m_path);
    QList<int> ids;
    {
        QSqlQuery q(db);
        q.exec(u"select ID from QUERIES order by ID"_s);
        while (q.next())
            ids << q.value(0).toInt();
    }
    DatabaseConnection::close(db);
    ASSERT_EQ(ids.size(), 2);
    addListing(1, ids[0], "Golf");
    addListing(1, ids[1], "Polo");
    addListing(1, ids[1], "Up");
    auto window = startWindow();
    ListingGrid* queries = window->queryGrid();
    // The order of the query grid is not assumed; the loop looks for the row whose ID is the first
    // query's.
    for (int row = 0; row < 2; ++row) {
        queries->setCurrentRow(row);
        if (queries->currentValue(u"ID"_s).toInt() == ids[0])
            break;
    }
    window->DBAdvGrid2ClickCell();
    // Only Golf belongs to the first query, so the filtered view counts 1.
    ASSERT_EQ(window->statusPanel(3)->text(), u"Found: 1"_s);
    window->DeleteQueryButtonClick();
    // After the delete the other query is current and the filter follows it, showing Polo and Up.
    EXPECT_EQ(queries->currentValue(u"ID"_s).toInt(), ids[1]);
    EXPECT_EQ(window->statusPanel(3)->text(), u"Found: 2"_s);
}

// "Delete All" deletes what the Results view shows: with "new ads only" the parked listing stays; with no filter
// every listing goes, parked ones included, as the park notice says.
TEST_F(MainWindow, DeleteAllDeletesWhatTheResultsShowParkedOnesOnlyWithoutAFilter)
{
    addListing(1, 1, "Neu");
    const qint64 known = addListing(0, 1, "Bekannt");
    const qint64 parked = addListing(2, 1, "Geparkt");
    auto window = startWindow();
    // With "new ads only" on, only the mark-1 listing is deleted; the known and the parked rows
    // remain.
    window->DeleteButtonClick();
    EXPECT_EQ(marks(), (std::map<qint64, int>{{known, 0}, {parked, 2}}));

    // setChecked emits no clicked signal, so the handler is called directly to rebuild the view
    // without the mark filter.
    window->settingsPage()->nurneuezeigencheckbox->setChecked(false);
    window->NurNeueZeigenCheckBoxClick();
    window->DeleteButtonClick();
    EXPECT_TRUE(marks().empty());
}

// On a desktop without a window manager no activation comes: the query list stayed empty until a click.
TEST_F(MainWindow, StartUpRunsAfterTheFirstShowWhenNoActivationFollows)
{
    addListing(1, 1, "Golf");
    TFMain window(m_path);
    // With this attribute the window counts as shown but gets no platform window. Start-up can
    // then only come from the first show.
    window.setAttribute(Qt::WA_DontShowOnScreen); // shown, but no platform window that could be activated
    window.show();
    QElapsedTimer waited;
    waited.start();
    // Start-up after show is expected to happen from the event loop, so the loop runs for up to 10
    // s until the data module exists.
    while (!window.dataModule() && waited.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_NE(window.dataModule(), nullptr);
    EXPECT_EQ(window.statusPanel(3)->text(), u"Found: 1"_s);
}
