#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// pyftpdlib (tests/support/ftp_server.py, Debian's /usr/bin/python3) in a process of its own on a free port
// of 127.0.0.1, for as long as the object lives: serves root() read-only to user "robot" with password
// "geheim".
class FtpTestServer
{
public:
    FtpTestServer();
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    // 0 when the server did not start.
    quint16 port() const { return m_port; }
    // The folder the server shows as "/".
    QString root() const { return m_root.path(); }
    // "127.0.0.1:PORT", as [update] host takes it.
    QString host() const { return QStringLiteral("127.0.0.1:") + QString::number(m_port); }

private:
    QTemporaryDir m_root;
    QProcess m_process;
    quint16 m_port = 0;
};
