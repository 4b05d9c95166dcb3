/*
 * Runs a Python FTP script as a child process, passing the temporary root folder, a user name and
 * a password. The port is learned from the script's first output line, "port N". Destruction
 * closes the child's input and waits up to ten seconds, then kills it.
 */
#include "support/FtpTestServer.h"

using namespace Qt::StringLiterals;

FtpTestServer::FtpTestServer()
{
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"/usr/bin/python3"_s, {QStringLiteral(PEMVARO_SOURCE_DIR "/tests/support/ftp_server.py"),
                                            m_root.path(), u"robot"_s, u"geheim"_s});
    // Waits until a whole line can be read, giving up after 20 seconds without new data.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) {
    }
    const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
    // Any other first line leaves m_port at 0.
    if (words.size() == 2 && words[0] == "port")
        m_port = words[1].toUShort();
}

FtpTestServer::~FtpTestServer()
{
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}
