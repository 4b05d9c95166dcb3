#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

// A value could not be stored. The message names the file and the reason and is meant for the
// user, so it is UTF-8 text.
class SettingsError : public std::runtime_error
{
public:
    explicit SettingsError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

// The per-user settings: key paths ("Software\Ludrick\Grid1"), each holding named text or integer
// values, kept in one small JSON file.
//
// Key names and value names compare without regard to case; the spelling used by the first write
// is kept. Nothing is cached: every read reads the file, so it sees the last write, also one made by
// another process. Reads never create anything on disk and never throw. Every write replaces the
// whole file atomically (temporary file, fsync, rename, fsync of the folder), so a process killed at
// any moment leaves the last completed write readable. A damaged file reads as empty; the next write
// keeps it aside under a new name and starts a fresh one.
class SettingsStore
{
public:
    explicit SettingsStore(QString filePath = defaultFilePath());

    // $PEMVARO_SETTINGS, else $XDG_CONFIG_HOME/Ludrick/settings.json, else
    // $HOME/.config/Ludrick/settings.json.
    static QString defaultFilePath();

    QString filePath() const { return m_filePath; }

    // A text value of the program key; "" when it is missing, not text, or unreadable.
    QString readSetting(const QString& name) const;
    // Stores text in the program key. Throws SettingsError when it cannot be stored; the earlier
    // value then stays.
    void writeSetting(const QString& name, const QString& text);

    // "" when the value is missing, not text, or unreadable.
    QString readText(const QString& keyPath, const QString& valueName) const;
    // Empty when the value is missing, not an integer, or unreadable.
    std::optional<qint64> readInteger(const QString& keyPath, const QString& valueName) const;
    // Every integer value of a key from one reading of the file, the names case-folded
    // (QString::toCaseFolded) because names compare without regard to case.
    QHash<QString, qint64> readIntegers(const QString& keyPath) const;
    bool hasValue(const QString& keyPath, const QString& valueName) const;

    // Stores a text value, replacing any earlier value of that name whatever its type.
    void writeText(const QString& keyPath, const QString& valueName, const QString& text);
    // Stores integer values in one atomic write. When removeIf is given, every other value of the
    // key whose name it accepts is removed in the same write: a grid that now has fewer columns
    // must not leave the widths of the old ones behind.
    void writeIntegers(const QString& keyPath, const QList<std::pair<QString, qint64>>& values,
                       const std::function<bool(const QString& valueName)>& removeIf = {});

private:
    QString m_filePath;
};
