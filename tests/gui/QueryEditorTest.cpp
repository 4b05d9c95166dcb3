#include "app/LanguageSetup.h"
#include "app/MessageBoxes.h"
#include "app/QueryEditorState.h"
#include "queryeditor/TSearchForm.h"
#include "services/CookieJar.h"
#include "services/PageFetcher.h"
#include "support/HttpTestServer.h"
#include "support/MarketSim.h"

#include <gtest/gtest.h>
#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkProxy>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

using namespace Qt::StringLiterals;

namespace {

using Reply = HttpTestServer::Reply;

// Each page is sent with a windows-1252 HTML content type. Any extra headers, such as Set-Cookie,
// follow it.
Reply html(const QByteArray& body, const QList<QByteArray>& headers = {})
{
    QList<QByteArray> all = {"Content-Type: text/html; charset=windows-1252"};
    all += headers;
    return Reply::withBody("200 OK", "<html><body>" + body + "</body></html>", all);
}

// A search form whose submission goes to action with make=bmw (and the fields given).
Reply searchForm(const QByteArray& action, const QByteArray& hiddenFields = {})
{
    // The hidden fields come before the make input, and the form uses GET, so a submission asks
    // for action?hidden&make=bmw. For the first portal that is
    // /fahrzeuge/search.html?isSearchRequest=true&make=bmw.
    return html("<form action=\"" + action + "\" method=\"get\">" + hiddenFields +
                "<input name=\"make\" value=\"bmw\"><input type=\"submit\"></form>");
}

// Every test: a local server standing in for all four marketplaces, the message boxes collected, an editor on
// the four portals of a fresh database, their search forms on the local server.
class QueryEditor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The cookie jar is a single shared instance, so it is emptied here to keep cookies from
        // an earlier test out of later fetches.
        CookieJar::instance().clear();
        // Every message box text is recorded instead of shown, so tests can compare the exact
        // texts and their order.
        MessageBoxes::setHook([this](MessageBoxes::Kind, const QString& text) { m_messages << text; });
        const QString host = u"127.0.0.1:"_s + QString::number(m_server.port());
        m_config.marketplaces.mobileHost = host;
        m_config.marketplaces.autoscout24Host = host;
        m_config.marketplaces.autobildHost = host;
        m_config.marketplaces.pkwHost = host;
        m_config.editor.makerDomain = u"maker.test"_s;
        // Portals carry ids 1 to 4. Tests index m_portals from 0 to 3, while the first member of a
        // Query holds a portal id, so portal index 3 has id 4.
        m_portals = {{1, u"Mobile"_s, m_server.urlText("/fahrzeuge/search.html")},
                     {2, u"Autoscout24"_s, m_server.urlText("/Search.aspx")},
                     {3, u"Autobild"_s, m_server.urlText("/autobild/suche.htm")},
                     {4, u"Pkw"_s, m_server.urlText("/pkw/suche.htm")}};
        m_server.setReply(
            "/fahrzeuge/search.html",
            searchForm("/fahrzeuge/search.html", R"(<input type="hidden" name="isSearchRequest" value="true">)"));
        m_server.setReply("/Search.aspx", searchForm("/List.aspx"));
        m_server.setReply("/autobild/suche.htm", searchForm("/autobild/quicksearch.htm"));
        m_server.setReply("/pkw/suche.htm", searchForm("/pkw/fahrzeugsuche"));
    }

    // The hook captures this fixture, so it is removed before the fixture is destroyed.
    void TearDown() override { MessageBoxes::setHook({}); }

    std::unique_ptr<TSearchForm> openEditor(const TSearchForm::Query& query = {}, const QUrl& startPage = {})
    {
        // With no start page given, the editor opens the search.html from the program directory.
        auto form = std::make_unique<TSearchForm>(m_portals, m_config, m_state);
        form->setStartPage(
            startPage.isEmpty()
                ? QUrl::fromLocalFile(QDir(QStringLiteral(PEMVARO_PROGRAM_DIR)).filePath(u"search.html"_s))
                : startPage);
        form->setQuery(query);
        form->setPanelSink([this](const QString& text) { m_panel << text; });
        // The shared state is cleared just before show, so a BrowserState or CapturedUrl left by
        // an earlier editor in the same test cannot satisfy the next wait.
        m_state.clear();
        form->show();
        return form;
    }

    // Serves the window until condition holds; a generous bound only keeps a broken test from hanging.
    static bool waitFor(const std::function<bool()>& condition)
    {
        QElapsedTimer timer;
        timer.start();
        // The condition is checked first, so one that already holds returns at once. Otherwise
        // events are processed for up to 50 ms per round, with a short sleep between rounds, until
        // the condition holds or 60 s have passed.
        while (!condition()) {
            if (timer.elapsed() > 60000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        return true;
    }

    // Loads url in the editor's browser and waits until the load has finished and any check it started is over.
    static bool browseTo(TSearchForm& form, const QUrl& url)
    {
        bool finished = false;
        // The connection is made before setUrl, so a fast load cannot finish before anyone is
        // listening.
        const auto connection =
            QObject::connect(form.browser()->page(), &QWebEnginePage::loadFinished, [&](bool) { finished = true; });
        form.browser()->setUrl(url);
        // A capture hides the form, which also ends the wait. Otherwise the load must have
        // finished and any check it started must be over.
        const bool done = waitFor([&] { return (finished && !form.checking()) || !form.isVisible(); });
        // The lambda refers to a local variable, so it must be disconnected before the function
        // returns.
        QObject::disconnect(connection);
        return done;
    }

    // Chooses a portal in the box, as the user's click does, and waits until its page has loaded.
    static bool choosePortal(TSearchForm& form, int index, const QString& url)
    {
        bool finished = false;
        // Only a finished load of the portal's own URL counts, so the start page or another page
        // finishing does not end the wait.
        const auto connection = QObject::connect(form.browser()->page(), &QWebEnginePage::loadFinished,
                                                 [&](bool) { finished = form.browser()->page()->url() == QUrl(url); });
        form.portalBox()->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, which is the signal a user's choice sends, so
        // it is emitted by hand.
        Q_EMIT form.portalBox()->activated(index);
        const bool done = waitFor([&] { return finished; });
        QObject::disconnect(connection);
        return done;
    }

    // Submits the search form on the browser's page, as the user's click would, after script (which may fill in
    // the form) has run.
    static bool submitAndWait(TSearchForm& form, const QString& script = {})
    {
        // The script is placed before the submit call, so any fields it fills are set before the
        // form goes out.
        form.browser()->page()->runJavaScript(script + u"document.forms[0].submit();"_s);
        return waitFor([&] {
            // The wait ends when the form is hidden by a capture, or when the page has a query, no
            // check is running and nothing is loading, which covers a refused search that leaves
            // the form open.
            return !form.isVisible() ||
                   (form.browser()->url().hasQuery() && !form.checking() && !form.browser()->page()->isLoading());
        });
    }

    // This is the description expected when none was typed and the portal does not supply one:
    // today's date in the system locale's short format.
    static QString today() { return QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat); }

    HttpTestServer m_server;
    PemvaroConfig m_config;
    QList<TSearchForm::Portal> m_portals;
    QueryEditorState m_state;
    QStringList m_messages;
    QStringList m_panel;
};

TEST_F(QueryEditor, OpensOnTheStartPageWithTheBandAsDesigned)
{
    // A blank host gives no proxy, even though a port and credentials are given.
    EXPECT_EQ(TSearchForm::proxyFrom(u" "_s, u"3128"_s, u"u"_s, u"p"_s).type(), QNetworkProxy::NoProxy);
    // The application proxy from before is kept so the test can confirm it comes back once the
    // editor closes.
    const QNetworkProxy before = QNetworkProxy::applicationProxy();
    auto form = std::make_unique<TSearchForm>(m_portals, m_config, m_state);
    form->setStartPage(QUrl::fromLocalFile(QDir(QStringLiteral(PEMVARO_PROGRAM_DIR)).filePath(u"search.html"_s)));
    form->setQuery({QVariant(), u"Golf"_s, u"me@example.test"_s, QString()});
    form->setProxy(TSearchForm::proxyFrom(u"proxy.example"_s, u"3128"_s, u"user"_s, u"secret"_s));
    form->show();
    // The browser goes through the Settings page's proxy while the editor is open, and only then.
    EXPECT_EQ(QNetworkProxy::applicationProxy(),
              QNetworkProxy(QNetworkProxy::HttpProxy, u"proxy.example"_s, 3128, u"user"_s, u"secret"_s));
    EXPECT_EQ(form->windowTitle(), u"SearchForm"_s);
    EXPECT_TRUE(form->portalBox()->isEnabled());
    // An index of -1 means no portal is chosen when the editor opens.
    EXPECT_EQ(form->portalBox()->currentIndex(), -1);
    EXPECT_EQ(form->descriptionBox()->text(), u"Golf"_s);
    EXPECT_EQ(form->emailBox()->text(), u"me@example.test"_s);
    EXPECT_EQ(form->descriptionBox()->nextInFocusChain(), form->emailBox());
    EXPECT_EQ(form->emailBox()->nextInFocusChain(), form->portalBox());
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
    EXPECT_EQ(form->browser()->url().fileName(), u"search.html"_s);
    // Loading the start page captures nothing.
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    form->reject();
    // Rejecting the editor puts the application proxy back to what it was before.
    EXPECT_EQ(QNetworkProxy::applicationProxy(), before);
}

TEST_F(QueryEditor, TheBandSpeaksGerman)
{
    // The form is built while language setting "0" is in effect. Setting "1" is applied right
    // after, and the texts read below are the ones the form holds after that.
    LanguageSetup::apply(u"0"_s, QStringLiteral(PEMVARO_PROGRAM_DIR));
    TSearchForm form(m_portals, m_config, m_state);
    LanguageSetup::apply(u"1"_s, QStringLiteral(PEMVARO_PROGRAM_DIR));
    QStringList labels;
    for (const QLabel* label : form.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_EQ(labels, (QStringList{u"Boerse"_s, u"Description"_s, u"Email Notification"_s}));
    EXPECT_EQ(form.portalBox()->toolTip(), u"Portal auswählen"_s);
    EXPECT_EQ(form.emailBox()->toolTip(), u"Email eintragen für Benachrichtigung"_s);
}

TEST_F(QueryEditor, EachPortalsSearchIsCheckedAndCaptured)
{
    const QByteArray mobileResult = "/fahrzeuge/search.html?isSearchRequest=true&make=bmw";
    m_server.setReply(mobileResult, html(R"(<span class="popupSelectLink">BMW</span>)"
                                         R"(<a href="searchresults.html?a=1&amp;b=2">Suche verfeinern</a>)"));
    m_server.setReply("/List.aspx?make=bmw",
                      html(R"(<span id="ctl00_ctl00_decoratedArea_contentArea_searchSummary_make">BMW</span>)"
                           R"(<a href="Search.aspx?make=bmw&amp;x=1">Suche verfeinern</a>)"));
    m_server.setReply("/autobild/quicksearch.htm?make=bmw", html("<b>12</b> Inserate"));
    // The third portal's result page is served both with and without the autobild path segment,
    // since its expected capture is the path without it.
    m_server.setReply("/quicksearch.htm?make=bmw", html("<b>12</b> Inserate"));
    m_server.setReply("/pkw/fahrzeugsuche?make=bmw", html("<p>1.000 Fahrzeuge</p>"));

    // Each case is a portal index, a typed description, the expected capture and search URL
    // relative to the server, and the expected description. Without a typed description, the first
    // two portals take the make's span from the page as ">BMW<" and the last two take today's
    // date. The search URL is the page's "Suche verfeinern" link, resolved against the result page
    // with &amp; decoded, or else the capture itself.
    const struct
    {
        int portal;
        QString typedDescription;
        QByteArray url;
        QByteArray searchUrl;
        QString description;
    } cases[] = {
        {0, {}, mobileResult, "/fahrzeuge/searchresults.html?a=1&b=2", u">BMW<"_s},
        {0, u"Meine Suche"_s, mobileResult, "/fahrzeuge/searchresults.html?a=1&b=2", u"Meine Suche"_s},
        {1, {}, "/List.aspx?make=bmw", "/Search.aspx?make=bmw&x=1", u">BMW<"_s},
        {2, {}, "/quicksearch.htm?make=bmw", "/quicksearch.htm?make=bmw", today()},
        {3, {}, "/pkw/fahrzeugsuche?make=bmw", "/pkw/fahrzeugsuche?make=bmw", today()},
        {3, u"Kombi"_s, "/pkw/fahrzeugsuche?make=bmw", "/pkw/fahrzeugsuche?make=bmw", u"Kombi"_s},
    };
    for (const auto& c : cases) {
        const QString name = m_portals.at(c.portal).name;
        auto form = openEditor({QVariant(), c.typedDescription, QString(), QString()});
        ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; })) << qPrintable(name);
        ASSERT_TRUE(choosePortal(*form, c.portal, m_portals.at(c.portal).url)) << qPrintable(name);
        // Choosing a portal only loads its search form, which is not a result list, so the editor
        // must still be open.
        EXPECT_TRUE(form->isVisible()) << "a search form is no result list: " << qPrintable(name);
        ASSERT_TRUE(submitAndWait(*form)) << qPrintable(name);

        EXPECT_FALSE(form->isVisible()) << qPrintable(name);
        // A successful capture closes the dialog as accepted and marks the shared state accepted.
        EXPECT_EQ(form->result(), QDialog::Accepted) << qPrintable(name);
        EXPECT_TRUE(m_state.accepted()) << qPrintable(name);
        EXPECT_EQ(m_state.CapturedUrl, m_server.urlText(c.url)) << qPrintable(name);
        EXPECT_EQ(form->searchUrl(), m_server.urlText(c.searchUrl)) << qPrintable(name);
        EXPECT_EQ(form->description(), c.description) << qPrintable(name);
        ASSERT_TRUE(form->portal().has_value());
        EXPECT_EQ(form->portal()->name, name);
        EXPECT_EQ(form->portal()->id, m_portals.at(c.portal).id);
        EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(u'|'));
    }
}

TEST_F(QueryEditor, PagesBeforeTheFirstCompletedLoadAreNeverCaptured)
{
    m_server.setReply("/pkw/fahrzeugsuche?make=vw", html("<p>5 Fahrzeuge</p>"));
    m_server.setReply("/pkw/fahrzeugsuche?make=audi", html("<p>5 Fahrzeuge</p>"));
    m_server.setReply("/pkw/fahrzeugsuche?make=bmw", html("<p>7 Fahrzeuge</p>"));
    {
        // A start page that is a result list of the chosen portal.
        auto form =
            openEditor({4, QString(), QString(), QString()}, QUrl(m_server.urlText("/pkw/fahrzeugsuche?make=vw")));
        EXPECT_TRUE(form->portalBox()->isEnabled());
        ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    }

    // A query reopened at its search address, a result list too.
    auto form = openEditor({4, QString(), QString(), m_server.urlText("/pkw/fahrzeugsuche?make=audi")});
    // A query that already has a search address locks the portal box.
    EXPECT_FALSE(form->portalBox()->isEnabled()) << "the portal of a query with a search address stays";
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
    EXPECT_EQ(form->browser()->url(), QUrl(m_server.urlText("/pkw/fahrzeugsuche?make=audi")));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());

    // Arriving at that very address again captures nothing; any other result list of the portal is checked.
    ASSERT_TRUE(browseTo(*form, QUrl(m_portals.at(3).url)));
    ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText("/pkw/fahrzeugsuche?make=audi"))));
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText("/pkw/fahrzeugsuche?make=bmw"))));
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(m_state.CapturedUrl, m_server.urlText("/pkw/fahrzeugsuche?make=bmw"));
}

TEST_F(QueryEditor, AutobildSegmentsAreRemovedBeforeAnythingIsComparedOrStored)
{
    const struct
    {
        QByteArray browsed;
        QByteArray captured;
    } cases[] = {
        {"/autobild/markt/quicksearch.htm?m=1", "/markt/quicksearch.htm?m=1"},
        {"/AutoBild/attributefacet/x?m=2", "/attributefacet/x?m=2"},
        {"/autobild/a/AUTOBILD/globalfacet?m=3", "/a/globalfacet?m=3"},
    };
    for (const auto& c : cases) {
        // Both paths are served, so whichever one is fetched gets a count of 3.
        m_server.setReply(c.browsed, html("<b>3</b> Inserate"));
        m_server.setReply(c.captured, html("<b>3</b> Inserate"));
        auto form = openEditor({3, u"x"_s, QString(), QString()});
        ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
        ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText(c.browsed))));
        EXPECT_FALSE(form->isVisible()) << c.browsed.constData();
        EXPECT_EQ(m_state.CapturedUrl, m_server.urlText(c.captured));
        EXPECT_EQ(form->searchUrl(), m_server.urlText(c.captured));
    }
}

TEST_F(QueryEditor, ARefusedCheckKeepsTheWindowOpenWithBothSharedValuesEmpty)
{
    const QString tooMany = u"Es wurden mehr als 1000 Fahrzeuge gefunden\r\nGrenzen Sie Ihre Suche weiter ein."_s;
    const QString none = u"Es konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden werden\r\n"
                         u"Bitte machen Sie weniger oder andere Angaben."_s;
    const struct
    {
        int portal;
        QByteArray url;
        QByteArray page;
        QStringList messages;
    } cases[] = {
        {2, "/quicksearch.htm?m=many", "<b>1.001</b> Inserate", {tooMany}},
        {3, "/pkw/fahrzeugsuche?m=none", "<p>0 Fahrzeuge</p>", {none}},
        {3, "/pkw/fahrzeugsuche?m=nohit", "<p>nichts</p>", {u"Investigate: No hit"_s, none}},
    };
    for (const auto& c : cases) {
        m_messages.clear();
        m_server.setReply(c.url, html(c.page));
        // Each editor starts with the old search address "/old", so the test can show that the
        // refusal empties it.
        auto form = openEditor({m_portals.at(c.portal).id, QString(), QString(), m_server.urlText("/old")});
        ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
        ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText(c.url))));
        EXPECT_TRUE(form->isVisible()) << c.url.constData();
        EXPECT_EQ(m_messages, c.messages);
        EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
        EXPECT_TRUE(form->searchUrl().isEmpty()) << "the check empties the search address";
        EXPECT_EQ(form->description(), today()) << "an empty description gets the date even when refused";
    }
}

TEST_F(QueryEditor, AResultListTheCheckCannotDownloadIsRefusedAndStaysOpen)
{
    const QByteArray target = "/List.aspx?make=bmw";
    // The check's own download of this result list gets a 500 status.
    m_server.setReply(target, Reply::withBody("500 Internal Server Error", "<p>Fehler</p>"));
    auto form = openEditor({2, QString(), QString(), QString()});
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
    ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText(target))));
    ASSERT_TRUE(waitFor([&] { return !form->browser()->page()->isLoading(); }));
    EXPECT_EQ(form->browser()->url(), QUrl(m_server.urlText(target))) << "the user stays on the page to retry";
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    EXPECT_TRUE(m_messages.isEmpty());
    // The failed download is reported only in the panel, with the failing address appended, and no
    // message box appears.
    EXPECT_EQ(m_panel, QStringList{u"Investigate: Cannot access autoscout: "_s + m_server.urlText(target)});
}

TEST_F(QueryEditor, ACheckWithoutVerdictCapturesNothingAndKeepsTheSearchAddress)
{
    // The page has the wording around a count but no digits in it, so the check cannot reach a
    // verdict.
    m_server.setReply("/pkw/fahrzeugsuche?m=odd", html("<p>Anzahl: . Fahrzeuge</p>"));
    auto form = openEditor({4, QString(), QString(), m_server.urlText("/old")});
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
    ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText("/pkw/fahrzeugsuche?m=odd"))));
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().contains(u"without digits"_s)) << qPrintable(m_messages.first());
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    // Unlike a refusal, a check without a verdict leaves the old search address in place.
    EXPECT_EQ(form->searchUrl(), m_server.urlText("/old"));
}

TEST_F(QueryEditor, APortalOfNoKnownMarketplaceCapturesItsFirstNavigationUnchanged)
{
    // The added portal has id 9 and sits at index 4 in the box. Its page is served by the same
    // local server.
    m_portals.append({9, u"Elsewhere"_s, m_server.urlText("/elsewhere?a=1")});
    m_server.setReply("/elsewhere?a=1", html("<p>anywhere</p>"));
    auto form = openEditor();
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));
    // choosePortal is not used here because the capture closes the form. The test waits for the
    // form to be hidden instead.
    form->portalBox()->setCurrentIndex(4);
    Q_EMIT form->portalBox()->activated(4);
    ASSERT_TRUE(waitFor([&] { return !form->isVisible(); }));
    EXPECT_EQ(m_state.CapturedUrl, m_server.urlText("/elsewhere?a=1"));
    EXPECT_TRUE(m_messages.isEmpty());
}

TEST_F(QueryEditor, ANavigationWhileACheckDownloadsStartsNoSecondCheck)
{
    // The first result list keeps the check waiting (the fetcher gives up on the silent server); meanwhile the
    // user browses on to a second one.
    const QByteArray first = "/fahrzeuge/search.html?isSearchRequest=true&n=1";
    const QByteArray second = "/fahrzeuge/search.html?isSearchRequest=true&n=2";
    Reply silent = html("<p>Treffer</p>");
    // The first result list is sent with stallAfter 0, which keeps the check waiting on it.
    silent.stallAfter = 0;
    m_server.setReply(first, silent);
    m_server.setReply(second, html("<p>Treffer</p>"));
    auto form = openEditor({1, QString(), QString(), QString()});
    ASSERT_TRUE(waitFor([&] { return m_state.BrowserState == u"finished"_s; }));

    bool browsedOn = false;
    QTimer during;
    // The timer checks every 10 ms. The first time a check is running, it browses on to the second
    // address, and it does so only once.
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (form->checking() && !browsedOn) {
            browsedOn = true;
            form->browser()->setUrl(QUrl(m_server.urlText(second)));
        }
    });
    during.start(10);
    form->browser()->setUrl(QUrl(m_server.urlText(first)));
    ASSERT_TRUE(waitFor([&] { return browsedOn && !form->checking(); }));
    during.stop();

    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
    // A request for the second address without QtWebEngine in its User-Agent could only have come
    // from a check, so every request for it must carry that marker.
    for (const HttpTestServer::Request& request : m_server.requests())
        EXPECT_FALSE(request.target == second && !request.header("User-Agent").contains("QtWebEngine"))
            << "the second address went to a check of its own";
}

TEST_F(QueryEditor, ACookieSetWhileBrowsingIsSentByALaterFetch)
{
    m_server.setReply("/pkw/suche.htm", html("<p>Suche</p>", {"Set-Cookie: sid=abc123; Path=/"}));
    m_server.setReply("/echo", html("ok"));
    auto form = openEditor({4, QString(), QString(), QString()});
    ASSERT_TRUE(browseTo(*form, QUrl(m_portals.at(3).url)));
    // The browser stores cookies asynchronously, so the test waits until the shared jar holds one.
    ASSERT_TRUE(waitFor([] { return !CookieJar::instance().cookies().isEmpty(); }));
    EXPECT_EQ(CookieJar::instance().cookieHeader(u"127.0.0.1"_s, "/", false), "sid=abc123");

    FetchBuffer buffer;
    QByteArray statusLine;
    // fetchPage is called outside the editor, so this shows that a cookie set while browsing
    // reaches the plain fetcher through the shared jar.
    EXPECT_EQ(fetchPage(m_server.urlText("/echo"), buffer, statusLine), 200);
    const QList<HttpTestServer::Request> requests = m_server.requests();
    ASSERT_FALSE(requests.isEmpty());
    EXPECT_EQ(requests.last().target, "/echo");
    EXPECT_EQ(requests.last().header("Cookie"), "sid=abc123");
}

TEST_F(QueryEditor, OnlyPopUpsToTheMakersDomainOpen)
{
    // The two pop-ups differ only in the text after '?'. The configured maker domain is
    // "maker.test", and only the pop-up carrying it may load.
    m_server.setReply("/opener", html("<script>window.open('/popup?other.test'); window.open('/popup?maker.test');"
                                      "</script>"));
    m_server.setReply("/popup?other.test", html("other"));
    m_server.setReply("/popup?maker.test", html("maker"));
    auto form = openEditor();
    ASSERT_TRUE(browseTo(*form, QUrl(m_server.urlText("/opener"))));
    // The maker pop-up is requested after the other one in the script, so by the time it arrives
    // the other one would already show among the requests had it been allowed.
    ASSERT_TRUE(waitFor([&] {
        const QList<HttpTestServer::Request> requests = m_server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const HttpTestServer::Request& r) { return r.target == "/popup?maker.test"; });
    }));
    const QList<QWebEngineView*> views = form->findChildren<QWebEngineView*>(Qt::FindDirectChildrenOnly);
    // The editor has exactly two direct child views: its own browser and one pop-up, which is a
    // top-level window.
    ASSERT_EQ(views.size(), 2);
    EXPECT_TRUE(views.last()->isWindow());
    for (const HttpTestServer::Request& request : m_server.requests())
        EXPECT_NE(request.target, "/popup?other.test");
}

// The simulated marketplaces: their own search forms, result pages and session cookie.
class QueryEditorOnTheSimulator : public QueryEditor
{
protected:
    void SetUp() override
    {
        QueryEditor::SetUp();
        // A fixed seed and listing count make the simulator's pages and counts the same on every
        // run. The ASSERT stops the test if the process cannot start.
        ASSERT_TRUE(m_market.start({u"--seed"_s, u"5"_s, u"--listings"_s, u"1200"_s}));
        const QString host = m_market.hostName();
        // All four hosts are redirected from the local test server to the simulator. The portal
        // URLs below use the same host.
        m_config.marketplaces.mobileHost = host;
        m_config.marketplaces.autoscout24Host = host;
        m_config.marketplaces.autobildHost = host;
        m_config.marketplaces.pkwHost = host;
        const QString base = u"http://"_s + host;
        m_portals = {{1, u"Mobile"_s, base + u"/fahrzeuge/search.html"_s},
                     {2, u"Autoscout24"_s, base + u"/Search.aspx"_s},
                     {3, u"Autobild"_s, base + u"/autobild/suche.htm"_s},
                     {4, u"Pkw"_s, base + u"/pkw/suche.htm"_s}};
    }

    // Opens an editor, chooses the portal, picks the make in its search form and submits it.
    std::unique_ptr<TSearchForm> search(int portal, const QString& make)
    {
        auto form = openEditor();
        // A null result tells the caller that one of the waits timed out, so the caller's ASSERT
        // fails without touching a form.
        if (!waitFor([&] { return m_state.BrowserState == u"finished"_s; }) ||
            !choosePortal(*form, portal, m_portals.at(portal).url))
            return nullptr;
        // The first two portal indexes name the field make, and the other two name it hersteller.
        const QString field = portal < 2 ? u"make"_s : u"hersteller"_s;
        if (!submitAndWait(*form, u"document.forms[0].elements['%1'].value = '%2';"_s.arg(field, make)))
            return nullptr;
        return form;
    }

    MarketSim m_market{QStringLiteral(PEMVARO_PROGRAM_DIR) + u"/pemvaro-marketsim"_s};
};

TEST_F(QueryEditorOnTheSimulator, EachMarketplacesSearchFormLeadsToACapturedQuery)
{
    const QString base = u"http://"_s + m_market.hostName();
    const QString mobile = base + u"/fahrzeuge/searchresults.html?isSearchRequest=true&sortOption.sortBy=price."
                                  u"consumerGrossEuro&sortOption.sortOrder=ASCENDING&make=BMW&maxPrice="_s;
    const struct
    {
        int portal;
        QString url;
        QString searchUrl;
        // An empty description stands for the first portal's hit count, which must end with "
        // Treffer<".
        QString description; // empty: the Mobile hit count, whatever it is
    } cases[] = {
        {0, mobile, mobile, {}},
        {1, base + u"/List.aspx?results=20&sort=price&desc=0&make=BMW&model=&priceto="_s,
         base + u"/Search.aspx?results=20&sort=price&desc=0&make=BMW&model=&priceto="_s, u">BMW<"_s},
        {2, base + u"/quicksearch.htm?hersteller=BMW&preis_bis="_s,
         base + u"/quicksearch.htm?hersteller=BMW&preis_bis="_s, today()},
        {3, base + u"/fahrzeugsuche?sort=price&hersteller=BMW&preis_bis="_s,
         base + u"/fahrzeugsuche?sort=price&hersteller=BMW&preis_bis="_s, today()},
    };
    for (const auto& c : cases) {
        const QString name = m_portals.at(c.portal).name;
        auto form = search(c.portal, u"BMW"_s);
        ASSERT_TRUE(form) << qPrintable(name);
        EXPECT_FALSE(form->isVisible()) << qPrintable(name);
        EXPECT_EQ(m_state.CapturedUrl, c.url) << qPrintable(name);
        EXPECT_EQ(form->searchUrl(), c.searchUrl) << qPrintable(name);
        if (c.description.isEmpty())
            EXPECT_TRUE(form->description().endsWith(u" Treffer<"_s)) << qPrintable(form->description());
        else
            EXPECT_EQ(form->description(), c.description) << qPrintable(name);
        ASSERT_TRUE(form->portal().has_value());
        EXPECT_EQ(form->portal()->name, name);
        EXPECT_TRUE(m_messages.isEmpty()) << qPrintable(m_messages.join(u'|'));
    }

    // The check's own download carried the session the browser was given on the form.
    const QList<MarketSim::CookieRequest> log = MarketSim::loggedCookies(m_market.body("/control/log?cookies=1"));
    // On the simulator's cookie log, the last portal's result address has to appear twice, both
    // times with the session cookie: once from the browser and once from the check.
    int checked = 0;
    for (const MarketSim::CookieRequest& request : log) {
        if (request.target == "/fahrzeugsuche?sort=price&hersteller=BMW&preis_bis=") {
            EXPECT_TRUE(request.cookies.startsWith("marketsim_session=")) << request.cookies.constData();
            ++checked;
        }
    }
    EXPECT_EQ(checked, 2) << "the browser's request and the check's";
}

TEST_F(QueryEditorOnTheSimulator, SearchesWithTooManyOrNoVehiclesAreRefused)
{
    const struct
    {
        int portal;
        QString make;
        QString message;
    } cases[] = {
        {2, QString(), u"Es wurden mehr als 1000 Fahrzeuge gefunden\r\nGrenzen Sie Ihre Suche weiter ein."_s},
        {3, u"Lada"_s,
         u"Es konnten keine Fahrzeuge mit den von Ihnen angegeben Kriterien gefunden werden\r\n"
         u"Bitte machen Sie weniger oder andere Angaben."_s},
    };
    for (const auto& c : cases) {
        m_messages.clear();
        auto form = search(c.portal, c.make);
        ASSERT_TRUE(form) << qPrintable(c.make);
        EXPECT_TRUE(form->isVisible());
        // Each refusal gives exactly one message box. The form stays open, and nothing is captured
        // or kept as the search address.
        EXPECT_EQ(m_messages, QStringList{c.message});
        EXPECT_TRUE(m_state.CapturedUrl.isEmpty());
        EXPECT_TRUE(form->searchUrl().isEmpty());
    }
}

} // namespace
