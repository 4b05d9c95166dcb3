#pragma once

#include <QString>

// The check for a newer version of the program at start-up. The window hands it the proxy fields
// and starts it once; the check itself is not built yet, so starting it does nothing.
class UpdateCheck
{
public:
    void setProxy(const QString& server, const QString& user, const QString& password);
    void start();

private:
    QString m_proxyServer;
    QString m_proxyUser;
    QString m_proxyPassword;
};
