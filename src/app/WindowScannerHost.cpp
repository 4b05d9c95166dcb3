/*
 * Carries scanner requests to the main window. The stop flag, the sound switch and the interval
 * are read straight from the window. Every other step runs on the window's thread through
 * onGuiThread, which blocks the scanner until the step is over; the sound alone is queued without
 * waiting.
 */
#include "WindowScannerHost.h"

#include "MessageBoxes.h"
#include "TFMain.h"
#include "TFUtils.h"

#include <QMetaObject>
#include <QThread>

#include <exception>

template <typename Step> void WindowScannerHost::onGuiThread(Step step)
{
    // An exception cannot cross the queued call, so the step's error is caught where it runs and
    // rethrown here, in the caller.
    std::exception_ptr error;
    const auto guarded = [&] {
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    };
    // A blocking queued call from the window's own thread would wait on itself, so such a call
    // runs the step directly.
    if (QThread::currentThread() == m_window.thread())
        guarded();
    else
        QMetaObject::invokeMethod(&m_window, guarded, Qt::BlockingQueuedConnection);
    if (error)
        std::rethrow_exception(error);
}

const StopFlag& WindowScannerHost::stopFlag() const
{
    return m_window.stopFlag;
}

bool WindowScannerHost::soundOn() const
{
    return m_window.soundOn.load();
}

int WindowScannerHost::searchIntervalSeconds() const
{
    return m_window.searchIntervalSeconds.load();
}

void WindowScannerHost::reportProgress(const QString& scannerMessage, bool showMessage)
{
    onGuiThread([&] { m_window.reportProgress(scannerMessage, showMessage); });
}

void WindowScannerHost::newListingFound(const QString&, const ScannedListing&)
{
    // The window shows new listings by re-reading its views in reportProgress; it only notes that one came.
    onGuiThread([&] { m_window.newListingArrived(); });
}

void WindowScannerHost::notifyByMail(const QString& recipients, const QStringList& bodyLines)
{
    onGuiThread([&] { m_window.utils()->sendMail(bodyLines, recipients, QStringLiteral("Fahrzeug gefunden")); });
}

void WindowScannerHost::playSound()
{
    // Played without waiting: the scanner goes on at once.
    QMetaObject::invokeMethod(m_window.utils(), &TFUtils::playSound, Qt::QueuedConnection);
}

void WindowScannerHost::showError(const QString& text)
{
    onGuiThread([&] { MessageBoxes::error(&m_window, text); });
}
