#pragma once

#include "NoticeBox.h"
#include "services/PemvaroConfig.h"
#include "services/SettingsStore.h"

#include <QObject>
#include <QStringList>

#include <memory>

class MailSender;
class QSoundEffect;
class QWidget;

// The service object of the main window: the settings store, the notification e-mail, the sound
// of a new listing and the on-screen notices. Used on the GUI thread.
class TFUtils : public QObject
{
    Q_OBJECT
public:
    explicit TFUtils(QWidget* mainWindow);
    ~TFUtils() override;

    SettingsStore& settings() { return m_settings; }
    QString readSetting(const QString& name) const { return m_settings.readSetting(name); }
    void writeSetting(const QString& name, const QString& text) { m_settings.writeSetting(name, text); }

    void setMailSettings(const PemvaroConfig::Mail& mail);
    // Never raises; nothing is sent for empty recipients or before the mail settings are known.
    void sendMail(const QStringList& bodyLines, const QString& recipients, const QString& subject);

    // "signal.wav" of the current folder, without waiting for it; the system's beep when it is
    // missing. A machine without sound plays nothing and says nothing.
    void playSound();

    void showNotice(const QString& title, const QString& pictureTag, const QString& body);

private:
    SettingsStore m_settings;
    NoticeBox m_notices;
    std::unique_ptr<MailSender> m_mail;
    QSoundEffect* m_sound = nullptr;
};
