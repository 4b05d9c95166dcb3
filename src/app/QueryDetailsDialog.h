#pragma once

#include <QDialog>

class QComboBox;
class QLineEdit;
class QSqlTableModel;
struct QueryEditorState;

// A plain form for a query's portal, description, e-mail and result-page address. It stands in
// for the browser-based query editor and reports the same way: OK sets state.BrowserState to
// "finished" and state.CapturedUrl to the address.
class QueryDetailsDialog : public QDialog
{
    Q_OBJECT
public:
    QueryDetailsDialog(QSqlTableModel* sites, QueryEditorState& state, QWidget* parent = nullptr);

    void setValues(int siteRow, const QString& description, const QString& email, const QString& url);
    int siteRow() const;
    QString description() const;
    QString email() const;

    // The form's boxes, for tests.
    QComboBox* portalBox() const { return m_portal; }
    QLineEdit* descriptionBox() const { return m_description; }
    QLineEdit* emailBox() const { return m_email; }
    QLineEdit* urlBox() const { return m_url; }

    void accept() override;

private:
    QueryEditorState& m_state;
    QComboBox* m_portal;
    QLineEdit* m_description;
    QLineEdit* m_email;
    QLineEdit* m_url;
};
