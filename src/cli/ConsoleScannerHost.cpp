#include "ConsoleScannerHost.h"

#include "scanners/ScannerThread.h"
#include "store/Windows1252.h"

#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// A scanner that an error ends tells its host so on the way out. pemvaro-watch says it itself once
// the thread has finished, naming the query, so the scanner's own words would only repeat it. The
// scanner records the reason before it tells, on this same thread, so reading it here is safe.
bool endingThroughError()
{
    const auto* scanner = qobject_cast<const ScannerThread*>(QThread::currentThread());
    return scanner && scanner->endedThroughError();
}

} // namespace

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
    // Most reports show nothing: they are over before the lock every scanner shares.
    if (m_quiet || !showMessage || scannerMessage.isEmpty())
        return;
    std::lock_guard guard(m_lock);
    // A message is said once, not at every report that repeats it.
    if (scannerMessage == m_lastMessage || endingThroughError())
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
    if (endingThroughError())
        return;
    std::lock_guard guard(m_lock);
    printLine(stderr, text);
}
