#pragma once

#include <stdexcept>

#include <QSqlError>
#include <QString>

// A failure reported by the database engine; what() is the engine's own text, which the window
// shows to the user as it stands.
class DatabaseError : public std::runtime_error
{
public:
    explicit DatabaseError(const QString& message) : std::runtime_error(message.toStdString()) {}
    explicit DatabaseError(const QSqlError& error) : DatabaseError(engineText(error)) {}

    QString message() const { return QString::fromStdString(what()); }

    // The engine's text of an error, or Qt's own where the engine said nothing.
    static QString engineText(const QSqlError& error)
    {
        return error.databaseText().isEmpty() ? error.text() : error.databaseText();
    }
};
