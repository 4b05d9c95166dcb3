#pragma once

#include <QMainWindow>

#include <memory>

class QTableView;
class QTabWidget;
class TDataModule1;

// The main window. For now it opens the listing database beside the executable, shows the stored
// listings and queries, and keeps the scanners' connection pool filled while it is open.
class TFMain : public QMainWindow
{
    Q_OBJECT
public:
    explicit TFMain(QWidget* parent = nullptr);
    ~TFMain() override;

    TDataModule1* dataModule() const { return m_dataModule.get(); }

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void FormShow();
    void FormActivate();
    void FormClose();

    bool m_activated = false;
    std::unique_ptr<TDataModule1> m_dataModule;
    QTabWidget* m_pages = nullptr;
    QTableView* m_resultsGrid = nullptr;
    QTableView* m_queryGrid = nullptr;
};
