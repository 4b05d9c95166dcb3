/*
 * Gathers the main window's helpers: settings go straight to the store, mail goes through a sender
 * that exists only after setMailSettings, notices go through the box made with the window, and the
 * signal sound plays through one effect made on first use.
 */
#include "TFUtils.h"

#include "services/MailSender.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>
#include <QWidget>

using namespace Qt::StringLiterals;

TFUtils::TFUtils(QWidget* mainWindow) : QObject(mainWindow), m_notices(mainWindow) {}

TFUtils::~TFUtils() = default;

void TFUtils::setMailSettings(const PemvaroConfig::Mail& mail)
{
    m_mail = std::make_unique<MailSender>(mail);
}

void TFUtils::sendMail(const QStringList& bodyLines, const QString& recipients, const QString& subject)
{
    if (m_mail)
        m_mail->sendMail(bodyLines, recipients, subject);
}

void TFUtils::playSound()
{
    const QString file = QDir::current().filePath(u"signal.wav"_s);
    if (!QFileInfo::exists(file)) {
        QApplication::beep();
        return;
    }
    // The effect is made once, for the path found at the first play. The file's existence is still
    // checked at every call.
    if (!m_sound) {
        m_sound = new QSoundEffect(this);
        m_sound->setSource(QUrl::fromLocalFile(file));
    }
    m_sound->play();
}

void TFUtils::showNotice(const QString& title, const QString& pictureTag, const QString& body)
{
    m_notices.showNotice(title, pictureTag, body);
}
