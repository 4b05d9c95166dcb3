#include "queryeditor/TSearchForm.h"

#include "app/MessageBoxes.h"
#include "scanners/FetchingPageSource.h"
#include "scanners/MarketplaceRules.h"
#include "scanners/ProbeError.h"
#include "scanners/ResultPageRecognition.h"
#include "scanners/ScannerFactory.h"
#include "services/CookieJar.h"
#include "store/Windows1252.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkCookie>
#include <QScopeGuard>
#include <QVBoxLayout>
#include <QWebEngineCookieStore>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <algorithm>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

constexpr int kBandHeight = 70;

// A label above its box, the pair a column of the top band.
QWidget* labelled(const QString& label, QWidget* box, const QString& hint, QWidget* parent)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* caption = new QLabel(label, column);
    caption->setBuddy(box);
    caption->setToolTip(hint);
    box->setToolTip(hint);
    layout->addWidget(caption);
    layout->addWidget(box);
    return column;
}

// How the description box is filled when the user left it empty.
enum class ProposedDescription
{
    CheckSummary,
    TodaysDate,
};

// Chromium's sandbox refuses to run as root and takes the whole program down with it; as root the browser runs
// without it. Read once, when the first browser starts.
void allowRootBrowser()
{
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (flags.contains("--no-sandbox"))
        return;
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.isEmpty() ? QByteArray("--no-sandbox") : flags + " --no-sandbox");
}

} // namespace

TSearchForm::TSearchForm(QList<Portal> portals, const PemvaroConfig& config, QueryEditorState& state, QWidget* parent)
    : QDialog(parent), m_portals(std::move(portals)), m_config(config), m_state(state),
      m_startPage(QUrl::fromLocalFile(QDir(QCoreApplication::applicationDirPath()).filePath(u"search.html"_s))),
      m_proxy(QNetworkProxy::NoProxy)
{
    setWindowTitle(u"SearchForm"_s);
    resize(984, 720);

    allowRootBrowser();
    // An off-the-record profile of our own: the browser keeps nothing on disk, and every editor starts without
    // the cookies of the one before (what the searches need reaches the page fetcher's jar anyway).
    m_profile = new QWebEngineProfile(this);

    auto* band = new QWidget(this);
    band->setFixedHeight(kBandHeight);
    m_descriptionBox = new QLineEdit(band);
    m_emailBox = new QLineEdit(band);
    m_portalBox = new QComboBox(band);
    for (const Portal& portal : std::as_const(m_portals))
        m_portalBox->addItem(portal.name, portal.id);
    m_portalBox->setCurrentIndex(-1);
    m_portalBox->setMinimumWidth(160);

    auto* bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(8, 6, 8, 6);
    bandLayout->setSpacing(16);
    bandLayout->addWidget(labelled(tr("Portal"), m_portalBox, tr("Choose portal to be searched"), band));
    bandLayout->addWidget(labelled(tr("Description"), m_descriptionBox, tr("Description helps to find faster"), band),
                          1);
    bandLayout->addWidget(
        labelled(tr("Email Notification"), m_emailBox, tr("Put your email here for immediate notification"), band), 1);
    setTabOrder(m_descriptionBox, m_emailBox);
    setTabOrder(m_emailBox, m_portalBox);

    m_browser = new QWebEngineView(this);
    auto* page = new QWebEnginePage(m_profile, m_browser);
    m_browser->setPage(page);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(band);
    layout->addWidget(m_browser, 1);

    connect(m_portalBox, &QComboBox::activated, this, &TSearchForm::portalChosen);
    connect(page, &QWebEnginePage::loadFinished, this, &TSearchForm::documentComplete);
    connect(page, &QWebEnginePage::urlChanged, this, &TSearchForm::navigationComplete);
    connect(page, &QWebEnginePage::newWindowRequested, this, &TSearchForm::newWindowRequested);
    connect(m_profile->cookieStore(), &QWebEngineCookieStore::cookieAdded, this, &TSearchForm::cookieAdded);
}

TSearchForm::~TSearchForm()
{
    restoreProxy();
    // Pages must go before their profile, which as the first child would otherwise be deleted first.
    const QList<QWebEngineView*> views = findChildren<QWebEngineView*>(Qt::FindDirectChildrenOnly);
    for (QWebEngineView* view : views)
        delete view;
}

void TSearchForm::setQuery(const Query& query)
{
    m_searchUrl = query.searchUrl;
    m_portalBox->setCurrentIndex(portalIndexOf(query.siteId));
    m_descriptionBox->setText(query.description);
    m_emailBox->setText(query.email);
}

std::optional<TSearchForm::Portal> TSearchForm::portal() const
{
    const int index = m_portalBox->currentIndex();
    if (index < 0 || index >= m_portals.size())
        return std::nullopt;
    return m_portals.at(index);
}

QString TSearchForm::description() const
{
    return m_descriptionBox->text();
}

QString TSearchForm::email() const
{
    return m_emailBox->text();
}

QNetworkProxy TSearchForm::proxyFrom(const QString& server, const QString& port, const QString& user,
                                     const QString& password)
{
    if (server.trimmed().isEmpty())
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return QNetworkProxy(QNetworkProxy::HttpProxy, server.trimmed(), static_cast<quint16>(port.trimmed().toUInt()),
                         user, password);
}

void TSearchForm::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (m_opened)
        return;
    m_opened = true;
    // WebEngine reads the application's proxy for its requests; it is ours only while the editor is open.
    m_previousProxy = QNetworkProxy::applicationProxy();
    QNetworkProxy::setApplicationProxy(m_proxy);

    m_portalBox->setEnabled(true);
    if (!m_searchUrl.isEmpty()) {
        // The portal of a query that has its search address cannot be changed.
        m_browser->setUrl(QUrl::fromEncoded(m_searchUrl.toUtf8()));
        m_browser->setFocus();
        m_portalBox->setEnabled(false);
    } else {
        m_browser->setUrl(m_startPage);
    }
}

void TSearchForm::hideEvent(QHideEvent* event)
{
    restoreProxy();
    QDialog::hideEvent(event);
}

void TSearchForm::restoreProxy()
{
    if (m_previousProxy) {
        QNetworkProxy::setApplicationProxy(*m_previousProxy);
        m_previousProxy.reset();
    }
}

int TSearchForm::portalIndexOf(const QVariant& siteId) const
{
    if (siteId.isNull())
        return -1;
    for (int i = 0; i < m_portals.size(); ++i) {
        if (m_portals.at(i).id == siteId)
            return i;
    }
    return -1;
}

void TSearchForm::portalChosen(int index)
{
    if (index < 0 || index >= m_portals.size())
        return;
    m_browser->setUrl(QUrl::fromEncoded(m_portals.at(index).url.toUtf8()));
    m_browser->setFocus();
}

void TSearchForm::documentComplete()
{
    m_state.BrowserState = u"finished"_s;
}

void TSearchForm::navigationComplete(const QUrl& url)
{
    // A check services the window's events while it downloads; a navigation arriving then is the user browsing
    // on, not a search to check a second time over the first.
    if (m_checking)
        return;
    // The page the editor opens on is never captured: a page must have finished loading first.
    if (m_state.BrowserState != u"finished"_s)
        return;
    recognise(url.toEncoded());
}

void TSearchForm::recognise(QByteArray address)
{
    const std::optional<Portal> current = portal();
    if (!current)
        return; // no portal chosen: nothing to recognise
    const QString& name = current->name;
    const std::shared_ptr<const MarketplaceRules> rules = createRules(name, m_config);
    std::optional<ProposedDescription> proposal;
    if (rules) {
        const std::optional<ResultPageRecognition::Capture> capture =
            ResultPageRecognition::recognise(name, address, *rules, m_config);
        if (!capture)
            return;
        address = capture->address;
        // Autobild and Pkw: the search already captured is not checked again.
        if (!capture->proposesSummary && m_searchUrl.toUtf8() == address)
            return;
        proposal = capture->proposesSummary ? ProposedDescription::CheckSummary : ProposedDescription::TodaysDate;
    }

    bool accepted = true;
    if (proposal) {
        m_checking = true;
        const auto done = qScopeGuard([this] { m_checking = false; });
        MarketplaceRules::ProbeResult result;
        try {
            FetchingPageSource pages;
            result = rules->probeResultPage(address, pages);
        } catch (const std::exception& error) {
            // No verdict: nothing is captured and the query keeps its search address.
            MessageBoxes::error(this, QString::fromUtf8(error.what()));
            return;
        }
        if (!isVisible())
            return; // closed by the user while the check downloaded
        for (const MarketplaceRules::ProbeMessage& message : std::as_const(result.messages)) {
            const QString text = Windows1252::decode(message.text);
            if (message.shown == MarketplaceRules::ProbeMessage::Shown::MessageBox)
                MessageBoxes::information(this, text);
            else if (m_panelSink)
                m_panelSink(text);
        }
        if (result.searchUrl)
            m_searchUrl = QString::fromUtf8(*result.searchUrl);
        address = result.url;
        accepted = result.accepted;
        if (m_descriptionBox->text().isEmpty()) {
            m_descriptionBox->setText(*proposal == ProposedDescription::CheckSummary
                                          ? Windows1252::decode(result.summary)
                                          : QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat));
        }
    }

    m_state.CapturedUrl = QString::fromUtf8(address);
    if (accepted) {
        accept();
        return;
    }
    if (!address.isEmpty())
        m_browser->setUrl(QUrl::fromEncoded(address));
    m_state.clear();
}

void TSearchForm::cookieAdded(const QNetworkCookie& cookie)
{
    // The browser's cookie as the Set-Cookie text its host would have sent, so the page fetcher's later requests
    // to that host carry it.
    QString host = cookie.domain();
    const bool wholeDomain = host.startsWith(u'.');
    if (wholeDomain)
        host.remove(0, 1);
    if (host.isEmpty())
        return;
    QByteArray text = cookie.name() + '=' + cookie.value();
    if (!cookie.path().isEmpty())
        text += "; Path=" + cookie.path().toUtf8();
    if (wholeDomain)
        text += "; Domain=" + host.toUtf8();
    if (!cookie.isSessionCookie())
        text += "; Max-Age=" +
                QByteArray::number(std::max<qint64>(0, QDateTime::currentDateTime().secsTo(cookie.expirationDate())));
    if (cookie.isSecure())
        text += "; Secure";
    if (!addCookie(text, host))
        MessageBoxes::error(this, tr("The cookie %1 of %2 cannot be handed to the page fetcher.")
                                      .arg(QString::fromUtf8(cookie.name()), host));
}

void TSearchForm::newWindowRequested(QWebEngineNewWindowRequest& request)
{
    // Only the maker's own pages open in a window; pop-ups of the marketplaces and their advertisers do not.
    const QString target = request.requestedUrl().toString();
    if (m_config.editor.makerDomain.isEmpty() || !target.contains(m_config.editor.makerDomain))
        return;
    auto* window = new QWebEngineView(this);
    window->setWindowFlag(Qt::Window);
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto* page = new QWebEnginePage(m_profile, window);
    window->setPage(page);
    window->resize(size());
    request.openIn(page);
    window->show();
}
