#include "TFMain.h"

#include "store/ConnectionPool.h"
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/QueriesTableModel.h"
#include "store/TDataModule1.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QSplitter>
#include <QSqlQueryModel>
#include <QTabWidget>
#include <QTableView>

using namespace Qt::StringLiterals;

TFMain::TFMain(QWidget* parent) : QMainWindow(parent)
{
    auto* splitter = new QSplitter(Qt::Vertical, this);
    m_queryGrid = new QTableView(splitter);
    m_pages = new QTabWidget(splitter);
    m_pages->setTabPosition(QTabWidget::South);
    m_resultsGrid = new QTableView(m_pages);
    m_pages->addTab(m_resultsGrid, tr("Results"));
    setCentralWidget(splitter);
    resize(1000, 672);
}

TFMain::~TFMain() = default;

void TFMain::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    FormShow();
}

bool TFMain::event(QEvent* event)
{
    const bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::WindowActivate && !m_activated) {
        m_activated = true; // later activations repeat nothing, even after a failed start-up
        FormActivate();
    }
    return handled;
}

void TFMain::closeEvent(QCloseEvent* event)
{
    FormClose();
    event->accept();
}

void TFMain::FormShow()
{
    setWindowTitle(u"Ludrick "_s + QStringLiteral(PEMVARO_VERSION) + u" Pemvaro"_s);
}

void TFMain::FormActivate()
{
    try {
        m_dataModule = std::make_unique<TDataModule1>();
        m_dataModule->connectDatabase(DatabaseConnection::defaultDatabasePath());
        m_dataModule->openDatasets();
        ConnectionPool::instance().fillPool();
        m_queryGrid->setModel(m_dataModule->ZTQueries());
        m_queryGrid->setSelectionModel(m_dataModule->DQueries());
        m_resultsGrid->setModel(m_dataModule->ZQFahrzeug());
    } catch (const DatabaseError& e) {
        QMessageBox::critical(this, QString(), e.message());
    }
}

void TFMain::FormClose()
{
    if (m_dataModule) {
        m_resultsGrid->setModel(nullptr);
        m_queryGrid->setModel(nullptr);
        m_dataModule->closeDatasets();
        ConnectionPool::instance().closePool();
    }
}
