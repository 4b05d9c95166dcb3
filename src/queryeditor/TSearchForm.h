#pragma once

#include "app/QueryEditorState.h"
#include "services/PemvaroConfig.h"

#include <QDialog>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class QComboBox;
class QLineEdit;
class QNetworkCookie;
class QWebEngineNewWindowRequest;
class QWebEngineProfile;
class QWebEngineView;

// The query editor: the user searches with a marketplace's own search form in the embedded browser; as soon as the
// browser arrives at a result list of the chosen portal, that marketplace's search check runs, and an accepted
// search is captured (state.CapturedUrl) and closes the window. The main window stores the query afterwards.
class TSearchForm : public QDialog
{
    Q_OBJECT
public:
    // A row of SITES.
    struct Portal
    {
        QVariant id;
        QString name;
        QString url;
    };

    // What the editor starts from: the fields of the query row being inserted or edited.
    struct Query
    {
        QVariant siteId; // null: no portal chosen yet
        QString description;
        QString email;
        QString searchUrl;
    };

    // Where the check's scanner-panel lines go.
    using PanelSink = std::function<void(const QString& text)>;

    TSearchForm(QList<Portal> portals, const PemvaroConfig& config, QueryEditorState& state, QWidget* parent = nullptr);
    ~TSearchForm() override;

    void setQuery(const Query& query);
    // The browser's proxy while the window is open.
    void setProxy(const QNetworkProxy& proxy) { m_proxy = proxy; }
    void setPanelSink(PanelSink sink) { m_panelSink = std::move(sink); }
    // The start page; "search.html" beside the executable unless a test says otherwise.
    void setStartPage(const QUrl& url) { m_startPage = url; }

    // The chosen portal, none when none is chosen.
    std::optional<Portal> portal() const;
    // SEARCHURL as the checks left it: the query's own until a check writes one.
    QString searchUrl() const { return m_searchUrl; }
    QString description() const;
    QString email() const;

    // The controls, for tests.
    QComboBox* portalBox() const { return m_portalBox; }
    QLineEdit* descriptionBox() const { return m_descriptionBox; }
    QLineEdit* emailBox() const { return m_emailBox; }
    QWebEngineView* browser() const { return m_browser; }
    QWebEngineProfile* profile() const { return m_profile; }
    // True while a search check runs.
    bool checking() const { return m_checking; }

    // A proxy from the Settings page's boxes; no proxy when the server box is empty.
    static QNetworkProxy proxyFrom(const QString& server, const QString& port, const QString& user,
                                   const QString& password);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void portalChosen(int index);
    void documentComplete();
    void navigationComplete(const QUrl& url);
    // The portal's recognition tests and its search check for an address the browser arrived at.
    void recognise(QByteArray address);
    void cookieAdded(const QNetworkCookie& cookie);
    void newWindowRequested(QWebEngineNewWindowRequest& request);
    void restoreProxy();
    int portalIndexOf(const QVariant& siteId) const;

    QList<Portal> m_portals;
    PemvaroConfig m_config;
    QueryEditorState& m_state;
    QString m_searchUrl;
    QUrl m_startPage;
    QNetworkProxy m_proxy;
    std::optional<QNetworkProxy> m_previousProxy;
    PanelSink m_panelSink;
    bool m_opened = false;
    bool m_checking = false;

    QWebEngineProfile* m_profile = nullptr;
    QWebEngineView* m_browser = nullptr;
    QComboBox* m_portalBox = nullptr;
    QLineEdit* m_descriptionBox = nullptr;
    QLineEdit* m_emailBox = nullptr;
};
