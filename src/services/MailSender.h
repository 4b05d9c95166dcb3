#pragma once

#include "PemvaroConfig.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

// Sends the plain-text notification e-mails through the SMTP server of pemvaro.ini.
//
// A send blocks its caller, which in the program is the GUI thread running a scanner's notification.
// While it waits on the network the window keeps being serviced, and no send can hold its caller
// much longer than half a minute, whatever the server does. A failed send is lost on purpose: a
// notification is not worth a dialog, and a retry could repeat a message the server did accept.
class MailSender
{
public:
    explicit MailSender(const PemvaroConfig::Mail& settings);
    ~MailSender();

    MailSender(const MailSender&) = delete;
    MailSender& operator=(const MailSender&) = delete;

    // Sends one message with bodyLines as its lines to recipients: addresses separated by commas,
    // each optionally with a display name ("Name <a@b>", "\"Last, First\" <a@b>"). Nothing is
    // contacted when recipients holds no address. Never throws.
    //
    // Sends never overlap. A send from another thread waits for the running one. A send asked for on
    // the GUI thread while that thread is itself inside a send (the window is serviced during the
    // waits, so another scanner's notification can arrive there) cannot wait for the outer send
    // without deadlocking it: it is queued, returns at once, and the outer call sends it next.
    //
    // The object must outlive every call, including calls nested in the event servicing.
    void sendMail(const QStringList& bodyLines, const QString& recipients, const QString& subject);

private:
    struct Outgoing
    {
        QList<QByteArray> recipients;
        QByteArray content;
    };

    void deliver(const Outgoing& message);

    const PemvaroConfig::Mail m_settings;
    std::timed_mutex m_sending;
    // Touched by the GUI thread only.
    bool m_guiThreadSending = false;
    QList<Outgoing> m_queuedOnGuiThread;
};
