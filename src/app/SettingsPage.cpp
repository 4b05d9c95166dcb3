/*
 * Builds the Settings page: a bold, enlarged heading over three group boxes for the search, the
 * language and the proxy. The page only lays out controls with their built-in defaults. It reads
 * and writes no stored settings and connects no signals, so the values shown are these defaults
 * until the main window loads the stored ones.
 */
#include "SettingsPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SettingsPage::SettingsPage(QWidget* parent) : QWidget(parent)
{
    auto* heading = new QLabel(tr("Settings"), this);
    heading->setAlignment(Qt::AlignHCenter);
    QFont headingFont = heading->font();
    // The heading is 1.6 times the default point size; for example, 9 pt becomes 14.4 pt.
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.6);
    headingFont.setBold(true);
    heading->setFont(headingFont);

    auto* queries = new QGroupBox(tr("Queries"), this);
    JvSpinEditSearchIntervall = new QSpinBox(queries);
    // The range is 0 to 1000 seconds, with 10 as the default until a stored interval is loaded.
    JvSpinEditSearchIntervall->setRange(0, 1000);
    JvSpinEditSearchIntervall->setValue(10);
    JvSpinEditSearchIntervall->setToolTip(u"Suche pausiert angegebenen Wert und starten danach wieder neu"_s);
    auto* interval = new QHBoxLayout;
    interval->addWidget(new QLabel(tr("Search every"), queries));
    interval->addWidget(JvSpinEditSearchIntervall);
    interval->addWidget(new QLabel(tr("Seconds"), queries));
    interval->addStretch(1);

    NeueZeigenCheckbox = new QCheckBox(tr("New ads immediately"), queries);
    NeueZeigenCheckbox->setToolTip(tr("Scroll to new cars immediately"));
    NeueZeigenCheckbox->setChecked(true);
    nurneuezeigencheckbox = new QCheckBox(tr("Show new ads only"), queries);
    nurneuezeigencheckbox->setToolTip(tr("Old cars will be hidden"));
    nurneuezeigencheckbox->setChecked(true);

    AdvOfficeComboBox1 = new QComboBox(queries);
    AdvOfficeComboBox1->addItems(
        {tr("Idle"), tr("Lowest"), tr("Lower"), tr("Normal"), tr("Higher"), tr("Highest"), tr("TimeCritical")});
    // No priority is selected at first; loading the settings later picks the stored index, or
    // index 3 (Normal) when none is stored.
    AdvOfficeComboBox1->setCurrentIndex(-1);
    AdvOfficeComboBox1->setToolTip(tr("Adjust search priority"));
    AdvGlassButton1 = new QPushButton(tr("Font"), queries);

    auto* queriesLayout = new QVBoxLayout(queries);
    queriesLayout->addLayout(interval);
    queriesLayout->addWidget(NeueZeigenCheckbox);
    queriesLayout->addWidget(nurneuezeigencheckbox);
    auto* priority = new QHBoxLayout;
    priority->addWidget(new QLabel(tr("Search priority"), queries));
    priority->addWidget(AdvOfficeComboBox1, 1);
    queriesLayout->addLayout(priority);
    queriesLayout->addWidget(AdvGlassButton1, 0, Qt::AlignLeft);

    auto* language = new QGroupBox(tr("Language"), this);
    LanguageBox = new QComboBox(language);
    LanguageBox->addItems({tr("Deutsch"), tr("English")});
    auto* languageLayout = new QVBoxLayout(language);
    languageLayout->addWidget(LanguageBox);
    auto* note = new QLabel(tr("Takes effect at the next start."), language);
    note->setWordWrap(true);
    languageLayout->addWidget(note);
    languageLayout->addStretch(1);

    auto* proxy = new QGroupBox(tr("ProxySettings"), this);
    ProxyServerEdit = new QLineEdit(proxy);
    // The port starts as 0, and the validator accepts only whole numbers from 0 to 65535, although
    // intermediate input such as an empty field can still be left in the box.
    ProxyportEdit = new QLineEdit(u"0"_s, proxy);
    ProxyportEdit->setValidator(new QIntValidator(0, 65535, ProxyportEdit));
    ProxyUserEdit = new QLineEdit(proxy);
    ProxyPasswortEdit = new QLineEdit(proxy);
    // The password is masked while typed and shown.
    ProxyPasswortEdit->setEchoMode(QLineEdit::Password);
    auto* proxyLayout = new QFormLayout(proxy);
    proxyLayout->addRow(tr("Server"), ProxyServerEdit);
    proxyLayout->addRow(tr("Port"), ProxyportEdit);
    proxyLayout->addRow(tr("User"), ProxyUserEdit);
    proxyLayout->addRow(u"Passwort"_s, ProxyPasswortEdit);

    auto* groups = new QHBoxLayout;
    // Stretch factors 2, 1 and 2 give the query and proxy groups twice the width of the language
    // group.
    groups->addWidget(queries, 2);
    groups->addWidget(language, 1);
    groups->addWidget(proxy, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading);
    layout->addLayout(groups);
    layout->addStretch(1);
}
