/*
 * Downloads a page through the page fetcher with the stored options, handing back its status and
 * only the bytes written.
 */
#include "scanners/FetchingPageSource.h"

#include <QString>

int FetchingPageSource::fetch(const QByteArray& url, QByteArray& body, QByteArray& statusLine)
{
    FetchBuffer buffer;
    const int status = fetchPage(QString::fromLatin1(url), buffer, statusLine, m_options);
    buffer.bytes.truncate(buffer.position);
    body = std::move(buffer.bytes);
    return status;
}
