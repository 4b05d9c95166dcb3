/*
 * Starts a Python SMTP script as a child process for the object's lifetime and reads back the
 * JSON-lines event log it writes into a temporary folder. The constructor passes the mode and the
 * log path, then learns the port from the script's first output line, "port N". The event
 * accessors reread the whole log on every call, so they see whatever the script has written so
 * far.
 */
#include "support/SmtpTestServer.h"

#include <QFile>
#include <QJsonDocument>

using namespace Qt::StringLiterals;

SmtpTestServer::SmtpTestServer(const QString& mode)
{
    m_logPath = m_dir.filePath(u"events.jsonl"_s);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(u"/usr/bin/python3"_s,
                    {QStringLiteral(PEMVARO_SOURCE_DIR "/tests/support/smtp_server.py"), mode, m_logPath});
    // Waits until a whole line is buffered or 20 seconds pass with no output; a script that stays
    // silent leaves the port at 0.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(20000)) {
    }
    const QList<QByteArray> words = m_process.readLine().trimmed().split(' ');
    if (words.size() == 2 && words[0] == "port")
        m_port = words[1].toUShort();
}

SmtpTestServer::~SmtpTestServer()
{
    m_process.closeWriteChannel();
    // The script gets 10 seconds to exit once its input is closed; after that it is killed and the
    // last wait reaps it.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

QList<QJsonObject> SmtpTestServer::events() const
{
    QList<QJsonObject> result;
    QFile file(m_logPath);
    if (!file.open(QIODevice::ReadOnly))
        return result;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // A line that is not a JSON object still adds an entry, an empty object.
        if (!line.isEmpty())
            result.append(QJsonDocument::fromJson(line).object());
    }
    return result;
}

QList<QJsonObject> SmtpTestServer::events(const QString& kind) const
{
    QList<QJsonObject> result;
    for (const QJsonObject& event : events()) {
        if (event[u"event"_s].toString() == kind)
            result.append(event);
    }
    return result;
}

QStringList SmtpTestServer::kinds() const
{
    QStringList result;
    for (const QJsonObject& event : events())
        result.append(event[u"event"_s].toString());
    return result;
}
