#include "ConsoleScannerHost.h"

#include "store/Windows1252.h"

using namespace Qt::StringLiterals;

ConsoleScannerHost::ConsoleScannerHost(const PemvaroConfig::Mail& mail, int intervalSeconds, bool quiet)
    : m_mail(mail), m_interval(intervalSeconds), m_quiet(quiet)
{}

void ConsoleScannerHost::printLine(std::FILE* stream, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
}

void ConsoleScannerHost::reportProgress(const QString& scannerMessage, bool showMessage)
{
    std::lock_guard guard(m_lock);
    // A message is said once, not at every report that repeats it.
    if (m_quiet || !showMessage || scannerMessage.isEmpty() || scannerMessage == m_lastMessage)
        return;
    m_lastMessage = scannerMessage;
    printLine(stderr, scannerMessage);
}

void ConsoleScannerHost::newListingFound(const QString& marketplace, const ScannedListing& listing)
{
    std::lock_guard guard(m_lock);
    const QString price = listing.price ? QString::number(*listing.price) : QString();
    printLine(stdout, marketplace + u'\t' + Windows1252::decode(listing.title) + u'\t' + price + u'\t' +
                          Windows1252::decode(listing.detailUrl));
}

void ConsoleScannerHost::notifyByMail(const QString& recipients, const QStringList& bodyLines)
{
    m_mail.sendMail(bodyLines, recipients, u"Fahrzeug gefunden"_s);
}

void ConsoleScannerHost::showError(const QString& text)
{
    std::lock_guard guard(m_lock);
    printLine(stderr, text);
}
