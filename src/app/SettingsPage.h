#pragma once

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

// Page "Settings": the options of the search and the views, the grid font, the language and the
// proxy of the query editor's browser and the update check.
class SettingsPage : public QWidget
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    QSpinBox* JvSpinEditSearchIntervall; // seconds between two passes of every scanner
    QCheckBox* NeueZeigenCheckbox;       // "New ads immediately"
    QCheckBox* nurneuezeigencheckbox;    // "Show new ads only"
    QComboBox* AdvOfficeComboBox1;       // thread priority of the scanners
    QPushButton* AdvGlassButton1;        // "Font"
    QComboBox* LanguageBox;              // "Deutsch" / "English"
    QLineEdit* ProxyServerEdit;
    QLineEdit* ProxyportEdit;
    QLineEdit* ProxyUserEdit;
    QLineEdit* ProxyPasswortEdit;
};
