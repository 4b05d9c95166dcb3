#include "UpdateCheck.h"

void UpdateCheck::setProxy(const QString& server, const QString& user, const QString& password)
{
    m_proxyServer = server;
    m_proxyUser = user;
    m_proxyPassword = password;
}

void UpdateCheck::start() {}
