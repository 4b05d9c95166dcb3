#pragma once

#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// aiosmtpd (tests/support/smtp_server.py, Debian's /usr/bin/python3) in a process of its own on a
// free port of 127.0.0.1, for as long as the object lives. Every event it answers lands in its log.
// Modes: "login", "refuse", "noauth", "plainonly", "helo", "starttls", "smtps".
class SmtpTestServer
{
public:
    explicit SmtpTestServer(const QString& mode);
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    // 0 when the server did not start.
    quint16 port() const { return m_port; }

    // The log so far, oldest first; each event has at least "event" (e.g. "connect", "data").
    QList<QJsonObject> events() const;
    QList<QJsonObject> events(const QString& kind) const;
    QStringList kinds() const;

private:
    QTemporaryDir m_dir;
    QString m_logPath;
    QProcess m_process;
    quint16 m_port = 0;
};
