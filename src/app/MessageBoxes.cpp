#include "MessageBoxes.h"

#include <QApplication>
#include <QMessageBox>

namespace {

MessageBoxes::Hook& hook()
{
    static MessageBoxes::Hook instance;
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

} // namespace MessageBoxes
