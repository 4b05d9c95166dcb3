#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

// Serves events until `done` holds; false when it still does not after boundMilliseconds.
inline bool waitUntil(const std::function<bool()>& done, int boundMilliseconds = 20000)
{
    QDeadlineTimer deadline(boundMilliseconds);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
