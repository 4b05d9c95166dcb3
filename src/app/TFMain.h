#pragma once

#include "QueryEditorState.h"
#include "scanners/StopFlag.h"
#include "services/PemvaroConfig.h"
#include "services/SettingsStore.h"
#include "store/ListingView.h"
#include "store/SearchLock.h"
#include "update/UpdateCheck.h"

#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QTime>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CarParkPage;
class CircularProgress;
class ListingGrid;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;
class QUrl;
class ResultsPage;
class SettingsPage;
class TSearchForm;
class ScannerThread;
class TDataModule1;
class TFUtils;
class WindowScannerHost;

// The main window: the query list in the top band, the Results, Settings and Car Park pages below,
// the status bar. It owns the data module and the service object and runs start-up and shutdown.
class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    // databasePath: the listing database; empty means fahrzeug.fdb beside the executable.
    explicit TFMain(QString databasePath = {}, QWidget* parent = nullptr);
    ~TFMain() override;

    // State shared with the scanners, written here, read by them without a lock.
    StopFlag stopFlag;
    std::atomic<bool> soundOn{true};
    std::atomic<int> searchIntervalSeconds{10};

    // State of the search cycle and the two listing views (GUI thread only).
    int runningScanners = 0;
    QTime searchStartTime;
    ListingView resultView;
    ListingView parkView;
    QString newOnlyFilter;

    // Composes both listing views, the Results view first, and re-reads them.
    void composequery();

    // The search cycle: one scanner per saved query, counted down as they end. Start takes the
    // database's search lock and refuses while another search holds it.
    void run();
    void threadterminated(ScannerThread* scanner);
    // A scanner's report, on the GUI thread: re-read the views, show its message, turn the wheel.
    void reportProgress(const QString& scannerMessage, bool showMessage);
    // A scanner announced a new listing (GUI thread): the next report may bring the Results grid to it.
    void newListingArrived() { m_newListingArrived = true; }

    // Start-up and shutdown.
    void FormShow();
    void FormActivate(); // does its work on the first call only
    bool FormCloseQuery();
    void FormClose();

    // Handlers of the controls. Each is connected through handle(), which shows an error in a
    // message box and skips the rest of the handler, as the user expects of any failing action.
    void StartButtonClick();
    void StopButtonClick();
    void SoundSwitchButtonClick();
    void DBAdvGrid2ClickCell();
    void NewQueryButtonClick();
    void QueryChangeButtonClick();
    void DeleteQueryButtonClick();
    void SMDBGrid1DblClick();
    void SMDBGrid1KeyDown(int key);
    void DBAdvGrid1CanSort(const QString& field, int column);
    void DBAdvGrid3CanSort(const QString& field, int column);
    void AlleAnzeigenButtonClick();
    void DeleteButtonClick();
    void LoescheInseratButtonClick();
    void ParkenButtonClick();
    void DBAdvGrid3DblClick();
    void LoescheInseratButtonPClick();
    void AlleAnzeigenButtonPClick();
    void DFahrzeugDataChange();
    void NurNeueZeigenCheckBoxClick();
    void JvSpinEditSearchIntervallChange();
    void NeueZeigenCheckboxClick();
    void AdvOfficeComboBox1Change();
    void AdvGlassButton1Click();
    // A step of the update check: the text into the first status panel; a file the update needs that is
    // missing or cannot be downloaded also in a box.
    void WebUpdate1Status(const QString& statusText, int statusCode, int errorCode);
    // Phone1 and Phone2 of the Results page: dials the current listing's seller with the softphone,
    // at the number the clicked button stands for.
    void AdvGlassButton3Click(const QPushButton* clicked);
    void LanguageBoxChange();

    // Row heights of the grids for a font: h is the font's character height in pixels.
    static int fontPixelHeight(const QFont& font, int dotsPerInch);
    void applyGridFont(const QFont& font);

    // Test seams: what the font dialog, the query editor's modal loop and the system's "open" would do.
    using FontChooser = std::function<std::optional<QFont>(const QFont& current)>;
    using QueryFormRunner = std::function<int(TSearchForm& form)>;
    using UrlOpener = std::function<bool(const QUrl& url)>;
    using Restarter = std::function<void()>;
    void setFontChooser(FontChooser chooser) { m_chooseFont = std::move(chooser); }
    void setQueryFormRunner(QueryFormRunner runner) { m_runQueryForm = std::move(runner); }
    void setUrlOpener(UrlOpener opener) { m_openUrl = std::move(opener); }
    // What starts the program again after an update asked for it.
    void setRestarter(Restarter restarter) { m_restart = std::move(restarter); }
    // How long a listing the user picked in the Results grid stays current while new ones arrive.
    void setUserPickHold(std::chrono::milliseconds hold) { m_userPickHold = hold; }

    TDataModule1* dataModule() const { return m_dataModule.get(); }
    TFUtils* utils() const { return m_utils; }
    ResultsPage* resultsPage() const { return m_resultsPage; }
    CarParkPage* carParkPage() const { return m_carParkPage; }
    SettingsPage* settingsPage() const { return m_settingsPage; }
    ListingGrid* queryGrid() const { return m_queryGrid; }
    QTabWidget* pages() const { return m_pages; }
    CircularProgress* busyIndicator() const { return m_busyIndicator; }
    QPushButton* startButton() const { return m_startButton; }
    QPushButton* stopButton() const { return m_stopButton; }
    QWidget* queryPanel() const { return m_queryPanel; }
    QLabel* statusPanel(int index) const;
    QueryEditorState& editorState() { return m_editorState; }
    UpdateCheck& updateCheck() { return m_updateCheck; }

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildFrame();
    QWidget* buildLeftStrip();
    QGroupBox* buildQueriesGroup();
    void buildStatusBar();
    void connectHandlers();
    // Runs a handler; an error it raises is shown in a message box and ends just that handler.
    void guard(const std::function<void()>& action);
    template <typename Method> auto handle(Method method);

    void restoreGridLayout(ListingGrid* grid, const QString& key, bool withOrder);
    void saveGridLayout(ListingGrid* grid, const QString& key, bool withOrder);
    void loadProxyFields();
    bool runUpdateCheck();
    void saveProxyFields();
    void loadSettingsPage();
    bool databaseOpen() const;
    void rereadResults();
    void followUserPicks();
    // Makes row current in the Results grid as the window's own move, not the user's pick.
    void moveResultsTo(int row);
    // The row of the listing F_ID = id in grid's view, fetching further rows as needed; -1 when gone.
    static int rowOfListing(ListingGrid* grid, const QVariant& id);
    void setCurrentMark(ListingGrid* grid, int mark);
    void setSearching(bool searching);
    void enableQueryEditing(bool enabled);
    void openListing(ListingGrid* grid);
    void sortRequested(ListingGrid* grid, ListingView& view, bool& descending, const QString& field, int column);
    bool editQuery(bool isNew);

    QString m_databasePath;
    SettingsStore m_controlSettings; // the self-persisting controls: proxy fields, grid layouts
    UpdateCheck m_updateCheck;
    QueryEditorState m_editorState;
    int m_activations = 0;
    Restarter m_restart;
    bool m_restarting = false; // the update replaced the program; this instance only goes
    bool m_resultsDescending = false;
    bool m_carParkDescending = false;

    std::unique_ptr<TDataModule1> m_dataModule;
    TFUtils* m_utils = nullptr;
    PemvaroConfig m_config;
    std::unique_ptr<WindowScannerHost> m_scannerHost;
    // Held from Start until the last scanner of that search has ended.
    SearchLock m_searchLock;

    QLabel* m_projectLabel = nullptr;
    QPushButton* m_startButton = nullptr;
    QPushButton* m_stopButton = nullptr;
    QToolButton* m_soundSwitch = nullptr;
    CircularProgress* m_busyIndicator = nullptr;
    QWidget* m_queryPanel = nullptr;
    QPushButton* m_newQueryButton = nullptr;
    QPushButton* m_queryChangeButton = nullptr;
    QPushButton* m_deleteQueryButton = nullptr;
    ListingGrid* m_queryGrid = nullptr;
    QTabWidget* m_pages = nullptr;
    ResultsPage* m_resultsPage = nullptr;
    SettingsPage* m_settingsPage = nullptr;
    CarParkPage* m_carParkPage = nullptr;
    QList<QLabel*> m_statusPanels;

    FontChooser m_chooseFont;
    QueryFormRunner m_runQueryForm;
    UrlOpener m_openUrl;
    // The Results grid goes to its newest listing only when one arrived since it last went there and
    // the user has not picked a listing for a while, so Park or Delete act on the car the user chose.
    bool m_movingResults = false;
    bool m_newListingArrived = false;
    QElapsedTimer m_lastResultsPick;
    std::chrono::milliseconds m_userPickHold{30000};
};
