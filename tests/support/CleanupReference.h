#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The page cleanup written the slow, obvious way: one literal pass per replacement, in order, each building a
// new text. The fast cleanPageText is checked against it, and the benchmark measures what the fast one saves.
namespace CleanupReference {

QByteArray cleanPageText(QByteArrayView text);

} // namespace CleanupReference
