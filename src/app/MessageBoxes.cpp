/*
 * Shows information, error and yes/no boxes captioned with the application's display name. When a
 * non-empty hook has been set through setHook or setQuestionHook, the hook gets the text (and
 * answers the question) and no box opens.
 */
#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

MessageBoxes::Hook& hook()
{
    // A function-local static exists from first use whatever the order of static initialisation;
    // it stays empty until setHook.
    static MessageBoxes::Hook instance;
    return instance;
}

MessageBoxes::QuestionHook& questionHook()
{
    static MessageBoxes::QuestionHook instance;
    return instance;
}

} // namespace

namespace MessageBoxes {

void show(QWidget* parent, Kind kind, const QString& text)
{
    if (hook()) {
        hook()(kind, text);
        return;
    }
    // The caption of every box is the application's title.
    const QString title = QApplication::applicationDisplayName();
    if (kind == Kind::Error)
        QMessageBox::critical(parent, title, text);
    else
        QMessageBox::information(parent, title, text);
}

void setHook(Hook newHook)
{
    hook() = std::move(newHook);
}

bool ask(QWidget* parent, const QString& text)
{
    // A set hook answers in place of the user.
    if (questionHook())
        return questionHook()(text);
    return QMessageBox::question(parent, QApplication::applicationDisplayName(), text) == QMessageBox::Yes;
}

void setQuestionHook(QuestionHook newHook)
{
    questionHook() = std::move(newHook);
}

} // namespace MessageBoxes
