/*
 * A form dialog for a query's portal, description, e-mail address and result-page address. The
 * caller fills it with setValues and, after exec, reads back the portal row, the description and
 * the e-mail. Only accept() touches the shared QueryEditorState: it writes the finished marker and
 * the trimmed address, so Cancel leaves the state as it was.
 */
#include "QueryDetailsDialog.h"

#include "QueryEditorState.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSqlRecord>
#include <QSqlTableModel>

using namespace Qt::StringLiterals;

QueryDetailsDialog::QueryDetailsDialog(QSqlTableModel* sites, QueryEditorState& state, QWidget* parent)
    : QDialog(parent), m_state(state)
{
    setWindowTitle(tr("Query"));
    m_portal = new QComboBox(this);
    m_portal->setModel(sites);
    // The combo box shows the sites model's NAME column, so its index is a row of that model;
    // siteRow() and setValues both speak in those rows.
    m_portal->setModelColumn(sites->record().indexOf(u"NAME"_s));
    m_description = new QLineEdit(this);
    m_description->setMaxLength(50);
    m_email = new QLineEdit(this);
    m_email->setMaxLength(50);
    m_url = new QLineEdit(this);
    m_url->setPlaceholderText(u"https://"_s);
    m_url->setMinimumWidth(420);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QueryDetailsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QueryDetailsDialog::reject);

    auto* layout = new QFormLayout(this);
    layout->addRow(tr("Portal"), m_portal);
    layout->addRow(tr("Description"), m_description);
    layout->addRow(tr("Email notif"), m_email);
    layout->addRow(tr("Result page address"), m_url);
    layout->addRow(buttons);
}

void QueryDetailsDialog::setValues(int siteRow, const QString& description, const QString& email, const QString& url)
{
    m_portal->setCurrentIndex(siteRow);
    m_description->setText(description);
    m_email->setText(email);
    m_url->setText(url);
}

int QueryDetailsDialog::siteRow() const
{
    return m_portal->currentIndex();
}

QString QueryDetailsDialog::description() const
{
    return m_description->text();
}

QString QueryDetailsDialog::email() const
{
    return m_email->text();
}

void QueryDetailsDialog::accept()
{
    m_state.BrowserState = u"finished"_s;
    // Surrounding spaces are trimmed, so an address of only spaces is stored as empty and
    // QueryEditorState::accepted() then reports false.
    m_state.CapturedUrl = m_url->text().trimmed();
    QDialog::accept();
}
