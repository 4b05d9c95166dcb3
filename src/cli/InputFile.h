#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads the page file a pemvaro-tool command was given, whatever it is: a regular file, a pipe, a
// device such as /dev/zero. Never more than maxBytes + 1 bytes are read, so an endless source ends
// in a refusal rather than in a memory exhaustion; a regular file larger than maxBytes is refused
// before any byte is read. A FIFO that nothing writes to reads as empty instead of waiting for a
// writer. Returns the bytes, or nothing after putting why into error (naming the file).
std::optional<QByteArray> readInputFile(const QString& path, qsizetype maxBytes, QString& error);
