/*
 * The main window that runs the listing search. It builds the query list, the Results, Settings
 * and Car Park pages and a six-panel status bar, and routes the buttons, grids and settings
 * controls through guard(), which turns a std::exception into an error box. Start-up happens once,
 * on the first activation: an update check, then opening the database and giving the three grids
 * their models. A search starts one scanner thread per query and ends when the last thread's
 * finished signal has counted runningScanners down to zero; the search lock, the busy indicator
 * and query editing follow that count. Listing views are re-read through ListingView filters, and
 * KENNUNG marks on FAHRZEUG rows move listings between the views.
 */
#include "TFMain.h"

#include "CarParkPage.h"
#include "CircularProgress.h"
#include "FindBar.h"
#include "LanguageSetup.h"
#include "ListingColumns.h"
#include "ListingGrid.h"
#include "MessageBoxes.h"
#include "phone/PhoneNumber.h"
#include "phone/Softphone.h"
#include "queryeditor/TSearchForm.h"
#include "ResultsPage.h"
#include "scanners/ScannerFactory.h"
#include "scanners/ScannerThread.h"
#include "scanners/SharedStoredListings.h"
#include "services/GridLayoutSettings.h"
#include "services/SettingsKeys.h"
#include "SettingsPage.h"
#include "store/ColumnWidths.h"
#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/EditedQuery.h"
#include "store/QueriesTableModel.h"
#include "store/Statements.h"
#include "store/TDataModule1.h"
#include "store/Windows1252.h"
#include "TFUtils.h"
#include "WindowScannerHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFontDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QStatusBar>
#include <QStyle>
#include <QTableView>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// Fixed sizes in pixels: the height of the band that holds the left strip and the query list, and
// the width of that strip.
constexpr int kTopBandHeight = 289;
constexpr int kLeftStripWidth = 123;
// Minimum widths of the six status-bar panels, in panel order; buildStatusBar reads exactly six
// entries.
constexpr int kStatusPanelWidths[] = {20, 100, 130, 90, 373, 50};
// How long the first show waits for the window's activation before it starts up by itself.
constexpr std::chrono::milliseconds kActivationWait{500};
// Tab indices; they match the order in which buildFrame adds the three pages.
enum Page
{
    ResultsPageIndex = 0,
    SettingsPageIndex = 1,
    CarParkPageIndex = 2
};

// SQL fragments on the listings' kennung mark: the new-only filter shows mark 1 and the car park
// shows mark 2. The default order sorts by gefunden, descending.
const QString kNewOnlyFilter = u"kennung=1"_s;
const QString kParkedFilter = u"kennung=2"_s;
const QString kDefaultOrder = u"order by gefunden desc"_s;

// The query list's columns: an unnamed indicator column followed by four text columns bound to
// fields of the queries model, each with its width.
QList<ListingColumn> queryGridColumns()
{
    return {
        {{}, "", Qt::AlignLeft | Qt::AlignVCenter, false, 13, ListingColumn::Kind::Indicator},
        {u"BOERSE"_s, QT_TRANSLATE_NOOP("ListingGrid", "Portal"), Qt::AlignLeft | Qt::AlignVCenter, false, 85,
         ListingColumn::Kind::Text},
        {u"BESCHREIBUNG"_s, QT_TRANSLATE_NOOP("ListingGrid", "Description"), Qt::AlignLeft | Qt::AlignVCenter, false,
         204, ListingColumn::Kind::Text},
        {u"EMAILNOTIF"_s, QT_TRANSLATE_NOOP("ListingGrid", "Email notif"), Qt::AlignLeft | Qt::AlignVCenter, false, 272,
         ListingColumn::Kind::Text},
        {u"STATUS"_s, QT_TRANSLATE_NOOP("ListingGrid", "State"), Qt::AlignLeft | Qt::AlignVCenter, false, 169,
         ListingColumn::Kind::Text},
    };
}

// A stored option that must be a decimal number; anything else stops the start-up with a message.
int decimalSetting(const QString& text)
{
    bool ok = false;
    // Surrounding whitespace is ignored and only base 10 is accepted, so " 15 " gives 15, while
    // "0x0F" or a number too large for int throws.
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok)
        throw std::runtime_error(u"'%1' is not a valid integer value"_s.arg(text).toStdString());
    return value;
}

bool isWebAddress(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s) && !url.host().isEmpty();
}

} // namespace

void TFMain::guard(const std::function<void()>& action)
{
    // Only std::exception and its subclasses become an error box; anything else the action throws
    // leaves through here unchanged.
    try {
        action();
    } catch (const std::exception& e) {
        MessageBoxes::error(this, QString::fromStdString(e.what()));
    }
}

template <typename Method> auto TFMain::handle(Method method)
{
    // Wraps a parameterless member function into a slot for connect(): each signal runs the member
    // inside guard(), so a throwing handler shows a box instead of unwinding into the event loop.
    return [this, method] { guard([this, method] { (this->*method)(); }); };
}

TFMain::TFMain(QString databasePath, QWidget* parent)
    : QMainWindow(parent),
      m_databasePath(databasePath.isEmpty() ? DatabaseConnection::defaultDatabasePath() : std::move(databasePath))
{
    // The font chooser, the query-form runner and the URL opener are held as function members, and
    // the handlers call these members rather than the dialogs and services directly. The defaults
    // use the font dialog, a modal exec and the desktop URL service.
    m_chooseFont = [this](const QFont& current) -> std::optional<QFont> {
        bool ok = false;
        const QFont font = QFontDialog::getFont(&ok, current, this);
        return ok ? std::optional<QFont>(font) : std::nullopt;
    };
    m_runQueryForm = [](TSearchForm& form) { return form.exec(); };
    m_openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    m_scannerHost = std::make_unique<WindowScannerHost>(*this);

    // The widgets are built first, then the connections that need them. The car park's layout is
    // restored here without column order; the other two grids wait for start-up.
    buildFrame();
    connectHandlers();
    restoreGridLayout(m_carParkPage->DBAdvGrid3, SettingsKeys::Grid3Key, false);
    // The proxy fields are filled before the first activation, which hands them to the update
    // check.
    loadProxyFields();
}

TFMain::~TFMain()
{
    // Scanners call into this window until they end; a window going away stops them and waits.
    stopFlag.request();
    // Each scanner's count-down arrives as a queued finished signal on this thread, so events must
    // be pumped here or the count would never reach zero; each round processes events for at most
    // 50 ms.
    while (runningScanners > 0)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The self-persisting controls keep what the user left in them; a failing store must not
    // take the program down on its way out. An instance that only made way for the updated program
    // never showed the user's layouts, so it has none to keep.
    if (m_restarting)
        return;
    try {
        // The car-park grid's layout is kept without its column order, the same way it was
        // restored.
        saveGridLayout(m_carParkPage->DBAdvGrid3, SettingsKeys::Grid3Key, false);
        saveProxyFields();
        if (m_dataModule)
            FormClose(); // a window destroyed without being closed
    } catch (const std::exception& e) {
        // Errors on the way out only go to the log; nothing is shown to the user.
        qWarning("%s", e.what());
    }
}

// ---- the frame ----------------------------------------------------------------------------------

void TFMain::buildFrame()
{
    // The central widget stacks a fixed-height top band (left strip and query list) over the
    // tabbed pages, which take all the remaining height.
    auto* central = new QWidget(this);
    auto* topBand = new QWidget(central);
    topBand->setFixedHeight(kTopBandHeight);
    auto* topLayout = new QHBoxLayout(topBand);
    topLayout->setContentsMargins(0, 0, 0, 0);
    topLayout->addWidget(buildLeftStrip());
    topLayout->addWidget(buildQueriesGroup(), 1);

    m_pages = new QTabWidget(central);
    // Tabs sit below the pages; the pages are added in the order of the Page indices.
    m_pages->setTabPosition(QTabWidget::South);
    m_resultsPage = new ResultsPage(m_pages);
    m_settingsPage = new SettingsPage(m_pages);
    m_carParkPage = new CarParkPage(m_pages);
    m_pages->addTab(m_resultsPage, tr("Results"));
    m_pages->addTab(m_settingsPage, tr("Settings"));
    m_pages->addTab(m_carParkPage, tr("Car Park"));

    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->addWidget(topBand);
    layout->addWidget(m_pages, 1);
    setCentralWidget(central);
    buildStatusBar();

    resize(1000, 672);
    // The minimum of 1016 exceeds the 1000 set just above, so the window actually opens 1016
    // pixels wide.
    setMinimumWidth(1016);
}

QWidget* TFMain::buildLeftStrip()
{
    auto* strip = new QWidget(this);
    strip->setFixedWidth(kLeftStripWidth);
    m_projectLabel = new QLabel(u"Ludrick"_s, strip);
    QFont big = m_projectLabel->font();
    big.setPointSizeF(big.pointSizeF() * 1.8);
    big.setBold(true);
    m_projectLabel->setFont(big);
    m_projectLabel->setAlignment(Qt::AlignHCenter);

    // Start and stop use the style's media icons at 32 pixels; the sound switch starts with the
    // volume icon, which SoundSwitchButtonClick swaps for the muted one.
    m_startButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaPlay), QString(), strip);
    m_startButton->setToolTip(tr("Start Search"));
    m_startButton->setIconSize({32, 32});
    m_stopButton = new QPushButton(style()->standardIcon(QStyle::SP_MediaStop), QString(), strip);
    m_stopButton->setToolTip(tr("Stop Search"));
    m_stopButton->setIconSize({32, 32});
    m_soundSwitch = new QToolButton(strip);
    m_soundSwitch->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
    m_soundSwitch->setIconSize({24, 24});
    m_busyIndicator = new CircularProgress(strip);
    // The busy indicator's enabled state doubles as the "search running" flag: setSearching sets
    // it, and FormCloseQuery reads it to refuse closing.
    m_busyIndicator->setEnabled(false);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_stopButton);
    auto* layout = new QVBoxLayout(strip);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_projectLabel);
    layout->addLayout(buttons);
    layout->addWidget(m_soundSwitch, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    layout->addWidget(m_busyIndicator, 0, Qt::AlignHCenter);
    layout->addStretch(1);
    return strip;
}

QGroupBox* TFMain::buildQueriesGroup()
{
    auto* group = new QGroupBox(tr("Queries"), this);
    m_queryPanel = new QWidget(group);
    m_newQueryButton = new QPushButton(tr("New Query"), m_queryPanel);
    m_newQueryButton->setToolTip(tr("Enter new query"));
    m_queryChangeButton = new QPushButton(tr("Change"), m_queryPanel);
    m_queryChangeButton->setToolTip(tr("Change current query"));
    m_deleteQueryButton = new QPushButton(tr("Delete"), m_queryPanel);
    m_deleteQueryButton->setToolTip(tr("Delete Query"));
    auto* panelLayout = new QVBoxLayout(m_queryPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->addWidget(m_newQueryButton);
    panelLayout->addWidget(m_queryChangeButton);
    panelLayout->addWidget(m_deleteQueryButton);
    panelLayout->addStretch(1);

    m_queryGrid = new ListingGrid(queryGridColumns(), resultsFindBarTexts(), group);
    m_queryGrid->findBar()->hide();
    // Query rows are the font's pixel height plus 10; for example, a 9 pt font at 96 dpi gives
    // qRound(12.0) = 12, so rows are 22 pixels high.
    const int h = fontPixelHeight(m_queryGrid->view()->font(), logicalDpiY());
    m_queryGrid->setRowHeights(h + 10, h + 10);

    auto* layout = new QHBoxLayout(group);
    layout->addWidget(m_queryPanel);
    layout->addWidget(m_queryGrid, 1);
    return group;
}

void TFMain::buildStatusBar()
{
    // The panels are used as follows: 0 shows the last start time or the update status, 1 the
    // search's duration, 2 the running scanners, 3 the listing count, 4 messages, and 5 a fixed
    // text.
    for (int i = 0; i < 6; ++i) {
        auto* panel = new QLabel(statusBar());
        panel->setMinimumWidth(kStatusPanelWidths[i]);
        // Panel 0 grows with its text, and so does the link text of the last one.
        if (i > 0 && i < 5)
            panel->setFixedWidth(kStatusPanelWidths[i]);
        statusBar()->addWidget(panel);
        m_statusPanels.append(panel);
    }
    m_statusPanels[5]->setText(u"pemvaro.de"_s);
}

QLabel* TFMain::statusPanel(int index) const
{
    // QList::value returns nullptr for an index outside 0 to 5 instead of failing.
    return m_statusPanels.value(index);
}

void TFMain::connectHandlers()
{
    // Every handler connected here goes through handle() or guard(), so a std::exception thrown in
    // any of them ends in an error box.
    connect(m_startButton, &QPushButton::clicked, this, handle(&TFMain::StartButtonClick));
    connect(m_stopButton, &QPushButton::clicked, this, handle(&TFMain::StopButtonClick));
    connect(m_soundSwitch, &QToolButton::clicked, this, handle(&TFMain::SoundSwitchButtonClick));
    connect(m_newQueryButton, &QPushButton::clicked, this, handle(&TFMain::NewQueryButtonClick));
    connect(m_queryChangeButton, &QPushButton::clicked, this, handle(&TFMain::QueryChangeButtonClick));
    connect(m_deleteQueryButton, &QPushButton::clicked, this, handle(&TFMain::DeleteQueryButtonClick));
    connect(m_queryGrid->view(), &QTableView::clicked, this, handle(&TFMain::DBAdvGrid2ClickCell));

    ResultsPage* results = m_resultsPage;
    connect(results->DBAdvGrid1, &ListingGrid::openRequested, this, handle(&TFMain::SMDBGrid1DblClick));
    connect(results->DBAdvGrid1, &ListingGrid::deletePressed, this, handle(&TFMain::LoescheInseratButtonClick));
    connect(results->DBAdvGrid1, &ListingGrid::keyPressed, this,
            [this](int key) { guard([this, key] { SMDBGrid1KeyDown(key); }); });
    connect(results->DBAdvGrid1, &ListingGrid::sortRequested, this,
            [this](int column, const QString& field) { guard([&] { DBAdvGrid1CanSort(field, column); }); });
    connect(results->AlleAnzeigenButton, &QPushButton::clicked, this, handle(&TFMain::AlleAnzeigenButtonClick));
    connect(results->DeleteButton, &QPushButton::clicked, this, handle(&TFMain::DeleteButtonClick));
    connect(results->LoescheInseratButton, &QPushButton::clicked, this, handle(&TFMain::LoescheInseratButtonClick));
    connect(results->ParkenButton, &QPushButton::clicked, this, handle(&TFMain::ParkenButtonClick));
    // Both phone buttons share one handler, which picks the phone field by comparing the button it
    // is given.
    connect(results->Phone1Button, &QPushButton::clicked, this,
            [this] { guard([this] { AdvGlassButton3Click(m_resultsPage->Phone1Button); }); });
    connect(results->Phone2Button, &QPushButton::clicked, this,
            [this] { guard([this] { AdvGlassButton3Click(m_resultsPage->Phone2Button); }); });

    CarParkPage* carPark = m_carParkPage;
    connect(carPark->DBAdvGrid3, &ListingGrid::openRequested, this, handle(&TFMain::DBAdvGrid3DblClick));
    connect(carPark->DBAdvGrid3, &ListingGrid::sortRequested, this,
            [this](int column, const QString& field) { guard([&] { DBAdvGrid3CanSort(field, column); }); });
    connect(carPark->LoescheInseratButtonP, &QPushButton::clicked, this, handle(&TFMain::LoescheInseratButtonPClick));
    connect(carPark->AlleAnzeigenButtonP, &QPushButton::clicked, this, handle(&TFMain::AlleAnzeigenButtonPClick));

    SettingsPage* settings = m_settingsPage;
    // valueChanged also fires for changes made in code, which is why loading the settings blocks
    // this box's signals; the check boxes use clicked and the combo boxes use activated, which
    // only user actions emit.
    connect(settings->JvSpinEditSearchIntervall, &QSpinBox::valueChanged, this,
            handle(&TFMain::JvSpinEditSearchIntervallChange));
    connect(settings->NeueZeigenCheckbox, &QCheckBox::clicked, this, handle(&TFMain::NeueZeigenCheckboxClick));
    connect(settings->nurneuezeigencheckbox, &QCheckBox::clicked, this, handle(&TFMain::NurNeueZeigenCheckBoxClick));
    connect(settings->AdvOfficeComboBox1, &QComboBox::activated, this, handle(&TFMain::AdvOfficeComboBox1Change));
    connect(settings->AdvGlassButton1, &QPushButton::clicked, this, handle(&TFMain::AdvGlassButton1Click));
    connect(settings->LanguageBox, &QComboBox::activated, this, handle(&TFMain::LanguageBoxChange));
}

// ---- start-up and shutdown ----------------------------------------------------------------------

bool TFMain::event(QEvent* event)
{
    // The base class handles the event first; only then does an activation start the one-time
    // start-up.
    const bool result = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate)
        FormActivate();
    return result;
}

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Every show arms the timer, but the timer starts up only while no activation has been counted
    // yet.
    FormShow();
    // Without a window manager no activation ever comes: start-up then runs shortly after the first show.
    QTimer::singleShot(kActivationWait, this, [this] {
        if (m_activations == 0)
            FormActivate();
    });
}

void TFMain::closeEvent(QCloseEvent* event)
{
    // Closing is refused while a search runs; the close event is then ignored and the window stays
    // open.
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    // FormClose runs inside guard, so a failure shows a box but still lets the window close.
    guard([this] { FormClose(); });
    event->accept();
}

void TFMain::FormShow()
{
    setWindowTitle(u"Ludrick "_s + QStringLiteral(PEMVARO_VERSION) + u" \u00A9 Pemvaro"_s);
}

void TFMain::FormActivate()
{
    // Start-up runs once: a later activation (back from another program) repeats nothing, and a
    // start-up that failed half-way is not tried again.
    if (m_activations++ > 0)
        return;
    try {
        // Start-up turns sound on and shows the Results page with focus on its grid. It then loads
        // the mail and proxy configuration before the update check.
        soundOn = true;
        m_soundSwitch->setIcon(style()->standardIcon(QStyle::SP_MediaVolume));
        m_pages->setCurrentIndex(ResultsPageIndex);
        m_resultsPage->DBAdvGrid1->view()->setFocus();

        m_utils = new TFUtils(this);
        const QString configPath = PemvaroConfig::defaultPath();
        m_config = PemvaroConfig::load(configPath);
        // A non-empty warning about the configuration file's permissions is shown but does not
        // stop start-up.
        if (const QString warning = PemvaroConfig::permissionWarning(configPath, m_config); !warning.isEmpty())
            MessageBoxes::information(this, warning);
        m_utils->setMailSettings(m_config.mail);
        m_updateCheck.setProxy(m_settingsPage->ProxyServerEdit->text(), m_settingsPage->ProxyUserEdit->text(),
                               m_settingsPage->ProxyPasswortEdit->text());
        // The language was applied before the window was built (see main), so every text was
        // created in it and nothing needs translating again here.
        QDir::setCurrent(QCoreApplication::applicationDirPath());
        // When the update check asks for a restart, start-up stops here: no layouts are restored,
        // no database is opened, and m_restarting keeps the destructor from saving.
        if (runUpdateCheck())
            return;
        // The results and query-list layouts are restored with their column order, unlike the car
        // park's.
        restoreGridLayout(m_resultsPage->DBAdvGrid1, SettingsKeys::Grid1Key, true);
        restoreGridLayout(m_queryGrid, SettingsKeys::Grid2Key, true);

        // If connecting throws, the grids stay without models, and databaseOpen() keeps the
        // handlers that check it away from the database.
        m_dataModule = std::make_unique<TDataModule1>();
        m_dataModule->connectDatabase(m_databasePath);
        m_dataModule->openDatasets();
        m_queryGrid->setListingModel(m_dataModule->ZTQueries());
        m_resultsPage->DBAdvGrid1->setListingModel(m_dataModule->ZQFahrzeug());
        // This hooks the view's current selection model, so it comes after the grid has been given
        // its model.
        followUserPicks();
        m_carParkPage->DBAdvGrid3->setListingModel(m_dataModule->ZQParkplatz());

        // The connection pool, which is handed to every scanner, opens on the same database file.
        ConnectionPool::instance().setDatabasePath(m_databasePath);
        ConnectionPool::instance().fillPool();

        // The initial views show results under the new-only filter and the car park under the
        // parked mark, both in the default order.
        resultView = {newOnlyFilter, {}, kDefaultOrder, {}};
        parkView = {kParkedFilter, {}, kDefaultOrder, {}};

        loadSettingsPage();
        // Applies the loaded new-only setting: it sets the filter, composes both views and writes
        // the setting back.
        NurNeueZeigenCheckBoxClick();
    } catch (const std::exception& e) {
        MessageBoxes::error(this, QString::fromStdString(e.what()));
    }
}

// Runs on the GUI thread and holds up start-up until it ends, which the bounded waits of the update server
// keep short; the window repaints meanwhile. True when the program is to start again with the new files.
bool TFMain::runUpdateCheck()
{
    // The status handler routes each status message to panel 0. A restart follows only when an
    // update was installed and the check requests a restart.
    m_updateCheck.setSettings(m_config.update);
    m_updateCheck.setStatusHandler(
        [this](const QString& text, int statusCode, int errorCode) { WebUpdate1Status(text, statusCode, errorCode); });
    if (m_updateCheck.run() != UpdateCheck::Outcome::Installed || !m_updateCheck.restartRequested())
        return false;
    // When askBeforeRestart is set, answering No keeps this instance running and start-up goes on.
    if (m_updateCheck.askBeforeRestart() &&
        !MessageBoxes::ask(this, tr("Version %1 is installed. Start Ludrick again now to use it?")
                                     .arg(m_updateCheck.installedVersion().toString())))
        return false;
    m_restarting = true;
    // A set m_restart hook replaces the default, which starts a detached copy with the same
    // arguments (minus the program path) and then quits.
    if (m_restart) {
        m_restart();
    } else {
        if (!QProcess::startDetached(QCoreApplication::applicationFilePath(), QCoreApplication::arguments().mid(1)))
            throw std::runtime_error(
                tr("The new version is installed but could not be started; start Ludrick again.").toStdString());
        // Quit is queued, so it takes effect only after FormActivate has returned to the event
        // loop.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }
    return true;
}

void TFMain::WebUpdate1Status(const QString& statusText, int statusCode, int errorCode)
{
    Q_UNUSED(errorCode);
    // Only a missing-file status also gets a box; every status text ends up in panel 0, and
    // errorCode is not used.
    if (statusCode == UpdateCheck::FileMissing)
        MessageBoxes::information(this, statusText + u"\nUpdate chanceled"_s);
    statusPanel(0)->setText(statusText);
}

void TFMain::loadSettingsPage()
{
    SettingsPage* page = m_settingsPage;
    // Loading is not a change by the user: nothing is written back while the boxes are filled.
    const QSignalBlocker blockInterval(page->JvSpinEditSearchIntervall);
    // An empty stored value keeps the box's default of 10 seconds.
    const QString idletime = m_utils->readSetting(SettingsKeys::Idletime);
    // The box keeps a value within its range (0 to 1000 seconds): a stored value outside it is
    // clamped here, and the scanners get the clamped one below.
    if (!idletime.isEmpty())
        page->JvSpinEditSearchIntervall->setValue(decimalSetting(idletime));
    const QString priority = m_utils->readSetting(SettingsKeys::ThreadPriority);
    // No stored priority means index 3, Normal. A stored value outside 0 to 6 leaves no entry
    // selected, which run() treats as normal priority. A non-number throws, and FormActivate's
    // catch shows it.
    const int priorityIndex = priority.isEmpty() ? 3 : decimalSetting(priority);
    page->AdvOfficeComboBox1->setCurrentIndex(priorityIndex >= 0 && priorityIndex <= 6 ? priorityIndex : -1);
    const QString immediately = m_utils->readSetting(SettingsKeys::NewAdsImmediately);
    // Setting a check box in code does not emit clicked, so these need no signal blocker; any
    // stored value other than "0" means checked.
    if (!immediately.isEmpty())
        page->NeueZeigenCheckbox->setChecked(immediately != u"0"_s);
    const QString newOnly = m_utils->readSetting(SettingsKeys::NewAdsOnly);
    if (!newOnly.isEmpty())
        page->nurneuezeigencheckbox->setChecked(newOnly != u"0"_s);
    // Index 0 is Deutsch and index 1 is English, in the order LanguageBox lists them.
    page->LanguageBox->setCurrentIndex(LanguageSetup::wantsGerman(m_utils->readSetting(SettingsKeys::Sprache)) ? 0 : 1);
    searchIntervalSeconds = page->JvSpinEditSearchIntervall->value();
}

bool TFMain::FormCloseQuery()
{
    // Only setSearching changes the busy indicator's enabled state, so closing is allowed whenever
    // no search has it switched on.
    if (!m_busyIndicator->isEnabled())
        return true;
    MessageBoxes::information(this, u"Please wait until all queries are finished."_s);
    return false;
}

void TFMain::FormClose()
{
    // Returns at once when start-up never created a data module or FormClose has already reset it,
    // so a second call, such as from the destructor after closeEvent, does nothing.
    if (!m_dataModule)
        return;
    // The layouts live in the grids' headers, which forget them once the models are gone.
    saveGridLayout(m_resultsPage->DBAdvGrid1, SettingsKeys::Grid1Key, true);
    saveGridLayout(m_queryGrid, SettingsKeys::Grid2Key, true);
    // The models are detached from all three grids before the datasets are closed and the data
    // module is destroyed.
    m_resultsPage->DBAdvGrid1->setListingModel(nullptr);
    m_carParkPage->DBAdvGrid3->setListingModel(nullptr);
    m_queryGrid->setListingModel(nullptr);
    m_dataModule->closeDatasets();
    m_dataModule.reset();
    ConnectionPool::instance().closePool();
}

void TFMain::restoreGridLayout(ListingGrid* grid, const QString& key, bool withOrder)
{
    // Reads the layout stored under key. Without withOrder, the stored column order is dropped and
    // only the widths apply. Nothing is applied when neither widths nor order were stored.
    GridLayout layout = readGridLayout(m_controlSettings, key);
    if (!withOrder)
        layout.order.clear();
    if (!layout.widths.isEmpty() || !layout.order.isEmpty())
        grid->applyGridLayout(layout);
}

void TFMain::saveGridLayout(ListingGrid* grid, const QString& key, bool withOrder)
{
    // Mirrors restoreGridLayout: the order is left out for the same grids, so no order is stored
    // for a grid that never restores one.
    GridLayout layout = grid->gridLayout();
    if (!withOrder)
        layout.order.clear();
    writeGridLayout(m_controlSettings, key, layout);
}

namespace {

// Ties one settings-page edit, through a pointer to member, to the key and value name it is stored
// under, so loading and saving walk the same table.
struct ProxyField
{
    QLineEdit* SettingsPage::*edit;
    QLatin1StringView key;
    QLatin1StringView valueName;
};

const ProxyField kProxyFields[] = {
    {&SettingsPage::ProxyServerEdit, SettingsKeys::ProxyServerKey, SettingsKeys::ProxyServerValue},
    {&SettingsPage::ProxyportEdit, SettingsKeys::ProxyPortKey, SettingsKeys::ProxyPortValue},
    {&SettingsPage::ProxyUserEdit, SettingsKeys::ProxyUserKey, SettingsKeys::ProxyUserValue},
    {&SettingsPage::ProxyPasswortEdit, SettingsKeys::ProxyPasswordKey, SettingsKeys::ProxyPasswordValue},
};

} // namespace

void TFMain::loadProxyFields()
{
    for (const ProxyField& field : kProxyFields) {
        const QString text = m_controlSettings.readText(field.key, field.valueName);
        // "@" stands for "nothing stored" and keeps the field as designed.
        if (!text.isEmpty() && text != u"@"_s)
            (m_settingsPage->*field.edit)->setText(text);
    }
}

void TFMain::saveProxyFields()
{
    // Every field is written, empty ones included; when loaded, an empty text keeps the field's
    // built-in default, which is "0" for the port.
    for (const ProxyField& field : kProxyFields)
        m_controlSettings.writeText(field.key, field.valueName, (m_settingsPage->*field.edit)->text());
}

// ---- search cycle -------------------------------------------------------------------------------

namespace {

QString timeOfDay(const QTime& time)
{
    // A 24-hour clock with seconds, for example 14:05:09.
    return time.toString(u"HH:mm:ss"_s);
}

} // namespace

void TFMain::setSearching(bool searching)
{
    // The stop button is enabled in both states; only StopButtonClick disables it, while scanners
    // wind down.
    m_busyIndicator->setEnabled(searching);
    m_startButton->setEnabled(!searching);
    m_stopButton->setEnabled(true);
}

void TFMain::enableQueryEditing(bool enabled)
{
    // The query buttons and Delete All are locked while a search runs.
    m_queryPanel->setEnabled(enabled);
    m_resultsPage->DeleteButton->setEnabled(enabled);
}

void TFMain::StartButtonClick()
{
    // Nothing happens without an open database or with an empty query list.
    if (!databaseOpen() || m_dataModule->ZTQueries()->rowCount() == 0)
        return;
    // A second search on the database (pemvaro-watch, another window) would store and announce every
    // listing twice. The refusal is an error box from handle(), before anything has changed here.
    m_searchLock.acquire(m_databasePath);
    // The lock is taken before any state changes. From here on the search ends in run() when no
    // scanner starts, in threadterminated for the last scanner, or in the catch below.
    setSearching(true);
    m_pages->setCurrentIndex(ResultsPageIndex);
    m_resultsPage->DBAdvGrid1->view()->setFocus();
    enableQueryEditing(false);
    // A stop requested during an earlier search must not end this one at once.
    stopFlag.clear();
    try {
        run();
    } catch (...) {
        // No scanner will end this search and free the database: it ends here.
        if (runningScanners == 0) {
            setSearching(false);
            enableQueryEditing(true);
            m_searchLock.release();
        }
        // Rethrown so that guard() can show it.
        throw;
    }
}

void TFMain::run()
{
    // Clears the query filter, so the results show listings from all queries during the search.
    AlleAnzeigenButtonClick();
    QueriesTableModel* queries = m_dataModule->ZTQueries();
    QSqlQuery inactive(m_dataModule->ZConnection1());
    // Every query is marked inactive before the scanners start; the re-select then shows that
    // state in the query list.
    if (!inactive.exec(u"update QUERIES set ACTIVE = 0"_s))
        throw DatabaseError(inactive.lastError());
    if (!queries->select())
        throw DatabaseError(queries->lastError());
    searchStartTime = QTime::currentTime();
    m_statusPanels[0]->setText(u"Last: "_s + timeOfDay(searchStartTime));

    const int priorityIndex = m_settingsPage->AdvOfficeComboBox1->currentIndex();
    // The combo index maps straight onto QThread::Priority, from 0 (IdlePriority) through 6
    // (TimeCriticalPriority); for example, index 3 is NormalPriority, and no selection also means
    // normal priority.
    const auto priority = priorityIndex >= 0 ? static_cast<QThread::Priority>(priorityIndex) : QThread::NormalPriority;
    QStringList skipped;
    // Read by the first scanner, on its thread; the last one to end frees it.
    const auto storedListings = std::make_shared<SharedStoredListings>();
    for (int row = 0; row < queries->rowCount(); ++row) {
        const QSqlRecord query = queries->record(row);
        // Each query yields a start record with its portal, its URL as Windows-1252 bytes, a
        // 1-based number (row 0 is query 1) and its ID, which is 0 when null.
        const ScannerStart start{query.value(u"BOERSE"_s).toString(),
                                 Windows1252::encode(query.value(u"URL"_s).toString()), row + 1,
                                 query.value(u"ID"_s).isNull() ? 0 : query.value(u"ID"_s).toInt()};
        std::unique_ptr<ScannerThread> scanner =
            createScanner(start, m_config, *m_scannerHost, ConnectionPool::instance());
        // A query with no scanner for its portal is skipped; it is named, with the reason, in
        // panel 4 only when no scanner at all starts.
        if (!scanner) {
            skipped << u"\"%1\": %2"_s.arg(query.value(u"BESCHREIBUNG"_s).toString(), whyNoScanner(start.marketplace));
            continue;
        }
        scanner->shareStoredListings(storedListings);
        ScannerThread* started = scanner.release();
        // A scanner releases itself when it ends; the window only counts it down.
        connect(started, &QThread::finished, this, [this, started] {
            threadterminated(started);
            started->deleteLater();
        });
        started->start(priority);
        // Counted after start(): the count-down arrives queued, so it cannot run before this
        // increment.
        ++runningScanners;
    }
    m_statusPanels[2]->setText(u"Active Queries: "_s + QString::number(runningScanners));
    if (runningScanners == 0) {
        // No end notification will come to end this search: it ends here, and says why.
        setSearching(false);
        enableQueryEditing(true);
        m_searchLock.release();
        m_statusPanels[4]->setText(tr("No query can be watched: %1").arg(skipped.join(u"; "_s)));
    }
}

void TFMain::threadterminated(ScannerThread*)
{
    // Runs once per scanner on the GUI thread; the last one releases the search lock and clears
    // the busy state.
    --runningScanners;
    m_statusPanels[2]->setText(u"Active Queries: "_s + QString::number(runningScanners));
    if (runningScanners != 0)
        return;
    m_searchLock.release();
    setSearching(false);
    // Query editing returns only after a stop; when all scanners end on their own, the query
    // buttons and Delete All stay locked.
    if (stopFlag.isSet()) {
        enableQueryEditing(true);
        m_statusPanels[4]->setText(tr("Search stopped"));
    }
    // The elapsed time since searchStartTime. For example, a start at 23:59:00 and an end at
    // 00:01:30 give -86250000 ms; adding one day gives 150000 ms, shown as 00:02:30.
    int elapsed = searchStartTime.msecsTo(QTime::currentTime());
    if (elapsed < 0)
        elapsed += 24 * 60 * 60 * 1000; // the search ran across midnight
    m_statusPanels[1]->setText(u"Time: "_s + timeOfDay(QTime(0, 0).addMSecs(elapsed)));
}

void TFMain::StopButtonClick()
{
    // Sets the stop flag the scanners check; with none running, query editing returns at once.
    stopFlag.request();
    if (runningScanners == 0) {
        enableQueryEditing(true);
        return;
    }
    // The scanners end at their next check; until the last has, the search is still on.
    m_stopButton->setEnabled(false);
    m_statusPanels[4]->setText(tr("Stopping the search..."));
}

void TFMain::reportProgress(const QString& scannerMessage, bool showMessage)
{
    // Each progress report re-reads both the results and the query list, keeping the current query
    // row.
    if (databaseOpen()) {
        rereadResults();
        QueriesTableModel* queries = m_dataModule->ZTQueries();
        const int queryRow = m_queryGrid->currentRow();
        if (!queries->select())
            throw DatabaseError(queries->lastError());
        if (queryRow >= 0)
            m_queryGrid->setCurrentRow(queryRow);
        // The user counts as busy when they picked a results row less than m_userPickHold ago. New
        // listings then do not pull the grid to the top, and because the flag stays set, the jump
        // waits for a later report.
        const bool userBusy = m_lastResultsPick.isValid() && m_lastResultsPick.elapsed() < m_userPickHold.count();
        if (m_settingsPage->NeueZeigenCheckbox->isChecked() && m_newListingArrived && !userBusy) {
            moveResultsTo(0);
            m_newListingArrived = false;
        }
    }
    if (showMessage)
        m_statusPanels[4]->setText(scannerMessage);
    // Each report advances the busy indicator one step, whether or not its message is shown.
    m_busyIndicator->advance();
}

// ---- listing views ------------------------------------------------------------------------------

bool TFMain::databaseOpen() const
{
    // Requires a data module, a live connection and the results query; most handlers check this
    // before touching the database.
    return m_dataModule && m_dataModule->isConnected() && m_dataModule->ZQFahrzeug();
}

void TFMain::composequery()
{
    // Without a database (start-up could not open it) the views stay empty.
    if (!databaseOpen())
        return;
    {
        // The grid goes to its first row by itself after a new view: not a listing the user picked.
        const QScopedValueRollback moving(m_movingResults, true);
        // Only the results re-read is marked as the window's own move; picks are tracked only on
        // the results grid.
        m_dataModule->openView(m_dataModule->ZQFahrzeug(), resultView.compose());
    }
    m_dataModule->openView(m_dataModule->ZQParkplatz(), parkView.compose());
    // The found count and a repaint of the query list follow every recomposition.
    DFahrzeugDataChange();
}

void TFMain::rereadResults()
{
    if (!databaseOpen())
        return;
    ListingGrid* grid = m_resultsPage->DBAdvGrid1;
    const int row = grid->currentRow();
    // The listing stays current, not its row: new listings come in above it.
    const QVariant id = row >= 0 ? grid->currentValue(u"F_ID"_s) : QVariant();
    {
        const QScopedValueRollback moving(m_movingResults, true);
        m_dataModule->openView(m_dataModule->ZQFahrzeug(), resultView.compose());
    }
    if (row >= 0) {
        const int same = rowOfListing(grid, id);
        // For example, when the current listing was at row 3 and two new ones came in above it, it
        // is found at row 5; when it is gone, the cursor stays at row 3.
        moveResultsTo(same >= 0 ? same : row);
    }
    DFahrzeugDataChange();
}

void TFMain::moveResultsTo(int row)
{
    const QScopedValueRollback moving(m_movingResults, true);
    // The flag keeps this row change, made in code, from counting as a user pick.
    m_resultsPage->DBAdvGrid1->setCurrentRow(row);
}

int TFMain::rowOfListing(ListingGrid* grid, const QVariant& id)
{
    // Returns -1 for a null id, for a grid without a model or for a model without F_ID.
    if (id.isNull())
        return -1;
    QSqlQueryModel* model = grid->listingModel();
    if (!model)
        return -1;
    const int column = model->record().indexOf(u"F_ID"_s);
    if (column < 0)
        return -1;
    // The model loads rows in batches, so the search fetches more whenever it runs past the loaded
    // rows. It ends at the first match or when nothing more can be fetched, which may load the
    // whole result.
    for (int row = 0;; ++row) {
        if (row >= model->rowCount()) {
            if (!model->canFetchMore())
                return -1;
            model->fetchMore();
            if (row >= model->rowCount())
                return -1;
        }
        if (model->index(row, column).data() == id)
            return row;
    }
}

// Any change of the Results grid's current row that the window did not make itself is the user's pick:
// a click, a key, the find bar.
void TFMain::followUserPicks()
{
    QItemSelectionModel* selection = m_resultsPage->DBAdvGrid1->view()->selectionModel();
    if (!selection)
        return;
    connect(selection, &QItemSelectionModel::currentRowChanged, this, [this] {
        // m_movingResults is set around every move made in code, so only user actions restart the
        // pick timer.
        if (!m_movingResults)
            m_lastResultsPick.start();
    });
}

void TFMain::DFahrzeugDataChange()
{
    qint64 found = 0;
    if (databaseOpen()) {
        // Counted by the database: the view itself fetches only the rows on screen.
        QSqlQuery count(m_dataModule->ZConnection1());
        // The count uses the same where clause as the results view; a failing count leaves the
        // count at 0.
        if (count.exec(u"select count(*) from fahrzeug "_s + resultView.whereClause) && count.next())
            found = count.value(0).toLongLong();
    }
    m_statusPanels[3]->setText(u"Found: "_s + QString::number(found));
    m_queryGrid->view()->viewport()->update();
}

void TFMain::NurNeueZeigenCheckBoxClick()
{
    const bool checked = m_settingsPage->nurneuezeigencheckbox->isChecked();
    // The new-only filter is kept on its own, so the per-query and all-results views apply it
    // again.
    newOnlyFilter = checked ? kNewOnlyFilter : QString();
    resultView.markFilter = newOnlyFilter;
    composequery();
    // Written as "1" or "0", the form that loadSettingsPage reads back.
    m_utils->writeSetting(SettingsKeys::NewAdsOnly, checked ? u"1"_s : u"0"_s);
}

void TFMain::DBAdvGrid2ClickCell()
{
    if (!databaseOpen() || m_dataModule->ZTQueries()->rowCount() == 0)
        return;
    const QVariant id = m_queryGrid->currentValue(u"ID"_s);
    resultView.markFilter = newOnlyFilter;
    // Restricts the results to the current query's ID (0 when the ID is null) and keeps the
    // new-only filter.
    resultView.queryFilter = ListingView::queryFilterFor(id.isNull() ? 0 : id.toInt());
    composequery();
}

void TFMain::AlleAnzeigenButtonClick()
{
    resultView.markFilter = newOnlyFilter;
    resultView.queryFilter.clear();
    composequery();
    m_resultsPage->DBAdvGrid1->setEnabled(true);
    m_queryGrid->view()->viewport()->update();
}

void TFMain::AlleAnzeigenButtonPClick()
{
    if (!databaseOpen())
        return;
    // Re-reads only the car-park view; its filter and order stay as they are.
    m_dataModule->openView(m_dataModule->ZQParkplatz(), parkView.compose());
    m_carParkPage->DBAdvGrid3->view()->viewport()->update();
}

void TFMain::sortRequested(ListingGrid* grid, ListingView& view, bool& descending, const QString& field, int column)
{
    // Each request flips the grid's direction flag, so successive requests alternate between
    // descending and ascending, whichever column is chosen.
    descending = !descending;
    // For example, descending on field gefunden gives "order by gefunden DESC"; ascending adds
    // nothing to the field name.
    view.orderClause = u"order by "_s + field + (descending ? u" DESC"_s : QString());
    grid->showSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
    composequery();
}

void TFMain::DBAdvGrid1CanSort(const QString& field, int column)
{
    sortRequested(m_resultsPage->DBAdvGrid1, resultView, m_resultsDescending, field, column);
}

void TFMain::DBAdvGrid3CanSort(const QString& field, int column)
{
    sortRequested(m_carParkPage->DBAdvGrid3, parkView, m_carParkDescending, field, column);
}

void TFMain::setCurrentMark(ListingGrid* grid, int mark)
{
    // Sets KENNUNG of the current listing, found by its F_ID; callers first check that a row is
    // current. Mark 0 takes the listing out of the new-only and car-park views, and mark 2 parks
    // it.
    QSqlQuery update(m_dataModule->ZConnection1());
    update.prepare(u"update FAHRZEUG set KENNUNG = ? where F_ID = ?"_s);
    update.addBindValue(mark);
    update.addBindValue(grid->currentValue(u"F_ID"_s));
    if (!update.exec())
        throw DatabaseError(update.lastError());
}

void TFMain::LoescheInseratButtonClick()
{
    if (!databaseOpen() || m_resultsPage->DBAdvGrid1->currentRow() < 0)
        return;
    setCurrentMark(m_resultsPage->DBAdvGrid1, 0);
    composequery();
}

void TFMain::SMDBGrid1KeyDown(int)
{
    // Any key in the results grid brings the view up to date with what the scanners stored.
    rereadResults();
}

void TFMain::LoescheInseratButtonPClick()
{
    if (!databaseOpen() || m_carParkPage->DBAdvGrid3->currentRow() < 0)
        return;
    setCurrentMark(m_carParkPage->DBAdvGrid3, 0);
    composequery();
}

void TFMain::ParkenButtonClick()
{
    if (!databaseOpen() || m_resultsPage->DBAdvGrid1->currentRow() < 0)
        return;
    // The model name is read before the view is re-read, because the re-read can move the current
    // row.
    const QString car = m_resultsPage->DBAdvGrid1->currentValue(u"MODELL"_s).toString();
    setCurrentMark(m_resultsPage->DBAdvGrid1, 2);
    composequery();
    // The designed notice, which names the car it parked: a listing that arrived meanwhile could otherwise be
    // taken for it. A title cannot add markup of its own: its angle brackets are shown as look-alikes.
    QString title = car;
    title.replace(u'<', u'\u2039').replace(u'>', u'\u203A');
    m_utils->showNotice(u"</b>Fahrzeug geparkt</b>"_s, u"<img src=\"ok\" align=\"left/>"_s,
                        u"Car "_s + title +
                            u" parked on car-park<br/> <P align=\"center\">Will remain there untill all cars are "
                            u"deleted or deleted on car-park.</P>"_s);
}

void TFMain::DeleteButtonClick()
{
    if (!databaseOpen())
        return;
    ListingGrid* grids[] = {m_resultsPage->DBAdvGrid1, m_carParkPage->DBAdvGrid3};
    // Painting is suspended on both grids during the delete and re-query, and resumed on the error
    // path as well.
    for (ListingGrid* grid : grids)
        grid->setUpdatesEnabled(false);
    QSqlQuery ZQuery1(m_dataModule->ZConnection1());
    // Deletes the listings that match the results view's current where clause.
    const bool deleted = ZQuery1.exec(Statements::kDeleteAllPrefix + resultView.whereClause);
    try {
        if (!deleted)
            throw DatabaseError(ZQuery1.lastError());
        composequery();
    } catch (...) {
        for (ListingGrid* grid : grids)
            grid->setUpdatesEnabled(true);
        throw;
    }
    for (ListingGrid* grid : grids)
        grid->setUpdatesEnabled(true);
}

void TFMain::openListing(ListingGrid* grid)
{
    if (grid->currentRow() < 0)
        return;
    const QString address = grid->currentValue(u"URL"_s).toString();
    // Strict parsing marks malformed addresses invalid, and isWebAddress then turns them away.
    const QUrl url(address, QUrl::StrictMode);
    // A page can put anything into a link; only web addresses go to the browser.
    if (!isWebAddress(url)) {
        MessageBoxes::error(this, tr("This listing's address is not a web address and is not opened: %1").arg(address));
        return;
    }
    // m_openUrl reports false when no browser could be started.
    if (!m_openUrl(url))
        MessageBoxes::error(this, tr("No web browser could be started for this listing: %1").arg(address));
}

void TFMain::SMDBGrid1DblClick()
{
    openListing(m_resultsPage->DBAdvGrid1);
    // After opening, the Results tab is brought back and its grid gets the focus.
    m_pages->setCurrentIndex(ResultsPageIndex);
    m_resultsPage->DBAdvGrid1->view()->setFocus();
}

void TFMain::DBAdvGrid3DblClick()
{
    openListing(m_carParkPage->DBAdvGrid3);
}

void TFMain::AdvGlassButton3Click(const QPushButton* clicked)
{
    ListingGrid* grid = m_resultsPage->DBAdvGrid1;
    if (grid->currentRow() < 0) // the grid has a current row whenever its view has rows
        return;
    const Softphone softphone(m_config.phone.softphone);
    // Both texts as users have always seen them, in either language.
    if (!softphone.isInstalled()) {
        MessageBoxes::information(this, u"Phoner not installed. Download PhonerSetup.exe from "_s +
                                            m_config.phone.downloadUrl + u" and install."_s);
        return;
    }
    if (!softphone.isRunning()) {
        MessageBoxes::information(this, u"Phoner not started"_s);
        return;
    }
    // Phone2 dials TELEFON2; any other button dials TELEFON1.
    const QString field = clicked == m_resultsPage->Phone2Button ? u"TELEFON2"_s : u"TELEFON1"_s;
    // When the number is empty after normalizing, the click ends silently.
    const QString number = normalizePhoneNumber(grid->currentValue(field).toString());
    if (number.isEmpty())
        return;
    // Call failures come back through the callback and are shown as an error box.
    softphone.call(number, this, [this](const QString& message) { MessageBoxes::error(this, message); });
}

// ---- settings page ------------------------------------------------------------------------------

void TFMain::JvSpinEditSearchIntervallChange()
{
    const int seconds = m_settingsPage->JvSpinEditSearchIntervall->value();
    // The value can change before start-up has created m_utils; it is then not stored, but the
    // interval still takes effect.
    if (m_utils)
        m_utils->writeSetting(SettingsKeys::Idletime, QString::number(seconds));
    searchIntervalSeconds = seconds;
}

void TFMain::NeueZeigenCheckboxClick()
{
    // Stored as "1" or "0"; reportProgress reads the check box itself, not the stored setting.
    m_utils->writeSetting(SettingsKeys::NewAdsImmediately,
                          m_settingsPage->NeueZeigenCheckbox->isChecked() ? u"1"_s : u"0"_s);
}

void TFMain::AdvOfficeComboBox1Change()
{
    // The combo index is stored as the priority and read back by loadSettingsPage.
    m_utils->writeSetting(SettingsKeys::ThreadPriority,
                          QString::number(m_settingsPage->AdvOfficeComboBox1->currentIndex()));
}

void TFMain::LanguageBoxChange()
{
    // Index 0 (Deutsch) stores "0" and anything else stores "1"; the window's texts change only at
    // the next start.
    m_utils->writeSetting(SettingsKeys::Sprache, m_settingsPage->LanguageBox->currentIndex() == 0 ? u"0"_s : u"1"_s);
}

void TFMain::SoundSwitchButtonClick()
{
    soundOn = !soundOn;
    m_soundSwitch->setIcon(style()->standardIcon(soundOn ? QStyle::SP_MediaVolume : QStyle::SP_MediaVolumeMuted));
}

int TFMain::fontPixelHeight(const QFont& font, int dotsPerInch)
{
    // A font set in pixels gives its pixel size. Otherwise points convert at the given dots per
    // inch, with 72 points to the inch: 12 pt at 96 dpi gives 16.
    if (font.pixelSize() > 0)
        return font.pixelSize();
    return qRound(font.pointSizeF() * dotsPerInch / 72.0);
}

void TFMain::applyGridFont(const QFont& font)
{
    const int h = fontPixelHeight(font, logicalDpiY());
    m_resultsPage->DBAdvGrid1->setGridFont(font);
    // Results rows get two heights, h+10 and 2h+20 (26 and 52 for h = 16); the query list uses
    // h+10 for both.
    m_resultsPage->DBAdvGrid1->setRowHeights(h + 10, 2 * h + 20);
    m_queryGrid->setGridFont(font);
    m_queryGrid->setRowHeights(h + 10, h + 10);
}

void TFMain::AdvGlassButton1Click()
{
    // Cancelling the font dialog yields no font and leaves both grids as they are.
    const std::optional<QFont> font = m_chooseFont(m_resultsPage->DBAdvGrid1->view()->font());
    if (font)
        applyGridFont(*font);
}

// ---- query list ---------------------------------------------------------------------------------

bool TFMain::editQuery(bool isNew)
{
    // Runs the query editor for a new query or the current one and stores what it captured. It
    // returns false, writing nothing, when the editor did not finish with a captured address or no
    // portal was chosen.
    QueriesTableModel* queries = m_dataModule->ZTQueries();
    QSqlTableModel* sites = m_dataModule->ZTSites();
    const int row = isNew ? -1 : m_queryGrid->currentRow();

    QList<TSearchForm::Portal> portals;
    // Every row of the sites model becomes a portal the form offers, with its ID, name and URL.
    for (int i = 0; i < sites->rowCount(); ++i) {
        const QSqlRecord site = sites->record(i);
        portals.append({site.value(u"ID"_s), site.value(u"NAME"_s).toString(), site.value(u"URL"_s).toString()});
    }
    TSearchForm form(std::move(portals), m_config, m_editorState, this);
    // Both, not only BrowserState: an address captured by an editor whose query then failed to post must not be
    // stored by the next editor that the user closes by hand.
    m_editorState.clear();
    if (!isNew) {
        const QSqlRecord current = queries->record(row);
        // An existing query is preloaded with its SITE_ID, description, e-mail and SEARCHURL.
        form.setQuery({current.value(u"SITE_ID"_s), current.value(u"BESCHREIBUNG"_s).toString(),
                       current.value(u"EMAILNOTIF"_s).toString(), current.value(u"SEARCHURL"_s).toString()});
    }
    form.setProxy(TSearchForm::proxyFrom(m_settingsPage->ProxyServerEdit->text(), m_settingsPage->ProxyportEdit->text(),
                                         m_settingsPage->ProxyUserEdit->text(),
                                         m_settingsPage->ProxyPasswortEdit->text()));
    // The form's status texts go to panel 4.
    form.setPanelSink([this](const QString& text) { m_statusPanels[4]->setText(text); });
    m_runQueryForm(form);
    const std::optional<TSearchForm::Portal> portal = form.portal();
    if (!m_editorState.accepted() || !portal)
        return false; // nothing was written: the list stays as it was

    // A new query starts from the model's empty record and is appended at the end; an existing one
    // is overwritten in its row.
    QSqlRecord record = isNew ? queries->record() : queries->record(row);
    const EditedQuery edited{m_editorState.CapturedUrl, portal->name, portal->id,
                             form.searchUrl(),          form.email(), form.description()};
    edited.writeInto(record, isNew);
    const bool stored = isNew ? queries->insertRecord(-1, record) : queries->setRecord(row, record);
    // On failure, pending changes are reverted so the model matches the database again, and then
    // the error is thrown.
    if (!stored || queries->lastError().isValid()) {
        const QSqlError error = queries->lastError();
        queries->revertAll();
        throw DatabaseError(error);
    }
    // Re-read, so that a new query shows its key and takes its place in the order.
    if (!queries->select())
        throw DatabaseError(queries->lastError());
    // Cleared again after a successful store, so the captured address cannot be stored a second
    // time.
    m_editorState.clear();
    return true;
}

void TFMain::NewQueryButtonClick()
{
    if (!databaseOpen())
        return;
    editQuery(true);
    m_queryGrid->view()->viewport()->update();
}

void TFMain::QueryChangeButtonClick()
{
    // Needs an open database, at least one query and a current query row.
    if (!databaseOpen() || m_dataModule->ZTQueries()->rowCount() == 0 || m_queryGrid->currentRow() < 0)
        return;
    editQuery(false);
}

void TFMain::DeleteQueryButtonClick()
{
    if (!databaseOpen() || m_dataModule->ZTQueries()->rowCount() == 0 || m_queryGrid->currentRow() < 0)
        return;
    QueriesTableModel* queries = m_dataModule->ZTQueries();
    // Removes the current query row; on failure the model reverts and the error is thrown.
    if (!queries->removeRow(m_queryGrid->currentRow())) {
        const QSqlError error = queries->lastError();
        queries->revertAll();
        throw DatabaseError(error);
    }
    if (!queries->select())
        throw DatabaseError(queries->lastError());
    // Results filtered on the deleted query follow the query that is current now.
    if (resultView.queryFilter.isEmpty())
        return;
    // With queries left, the results switch to the query that is now current; with none left, all
    // results are shown.
    if (queries->rowCount() > 0)
        DBAdvGrid2ClickCell();
    else
        AlleAnzeigenButtonClick();
}
