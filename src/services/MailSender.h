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
//
// A login goes out encrypted only: with a user name set, a server elsewhere must offer STARTTLS (or
// speak TLS at once, on port 465, the only port taken that way) with a certificate this computer
// trusts, else the message is not sent; a server without any encryption gets a warning on the
// "pemvaro.mail" logging category. Only a server on the loopback interface sees a password unencrypted.
class MailSender
{
public:
    explicit MailSender(const PemvaroConfig::Mail& settings);
    // For tests: entries "HOST:PORT:TO-HOST:TO-PORT" that send a session meant for HOST:PORT to
    // another place (curl's connect-to). Whether the server is on this computer is decided on the
    // configured host name before any such redirection or look-up, so a test names its local server
    // "mail.test" and sees it treated like a server elsewhere.
    MailSender(const PemvaroConfig::Mail& settings, const QStringList& connectTo);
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
    const QStringList m_connectTo;
    std::timed_mutex m_sending;
    // Touched by the GUI thread only.
    bool m_guiThreadSending = false;
    QList<Outgoing> m_queuedOnGuiThread;
};
