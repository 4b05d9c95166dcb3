#pragma once

#include "NoticeBox.h"
#include "services/SettingsStore.h"

#include <QObject>

class QWidget;

// The service object of the main window: the settings store and the on-screen notices.
class TFUtils : public QObject
{
    Q_OBJECT
public:
    explicit TFUtils(QWidget* mainWindow);

    SettingsStore& settings() { return m_settings; }
    QString readSetting(const QString& name) const { return m_settings.readSetting(name); }
    void writeSetting(const QString& name, const QString& text) { m_settings.writeSetting(name, text); }

    void showNotice(const QString& title, const QString& pictureTag, const QString& body);

private:
    SettingsStore m_settings;
    NoticeBox m_notices;
};
