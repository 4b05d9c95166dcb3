#pragma once

#include <QString>

#include <functional>

class QWidget;

// The program's message boxes. Tests install a hook that receives every message instead of a
// modal box, so a window test never waits for a click.
namespace MessageBoxes {

enum class Kind
{
    Information,
    Error
};

void show(QWidget* parent, Kind kind, const QString& text);
inline void error(QWidget* parent, const QString& text)
{
    show(parent, Kind::Error, text);
}
inline void information(QWidget* parent, const QString& text)
{
    show(parent, Kind::Information, text);
}

using Hook = std::function<void(Kind kind, const QString& text)>;
// Replaces the boxes by the hook until it is reset with an empty one.
void setHook(Hook hook);

// A question with the buttons Yes and No; true for Yes.
bool ask(QWidget* parent, const QString& text);
using QuestionHook = std::function<bool(const QString& text)>;
// Answers every question instead of the user until it is reset with an empty one.
void setQuestionHook(QuestionHook hook);

} // namespace MessageBoxes
