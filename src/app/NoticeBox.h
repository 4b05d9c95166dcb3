#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

// Small transient notices over the main window: a notice fades in, stays for a moment, fades out and
// deletes itself. Notices never take the focus, so typing in the main window goes on undisturbed.
//
// The main window is not the parent of this object: whoever creates a NoticeBox owns it. Each
// notice window is a child of the main window, so closing the main window takes its notices along.
class NoticeBox : public QObject
{
    Q_OBJECT
public:
    explicit NoticeBox(QWidget* mainWindow);
    ~NoticeBox() override;

    // Shows the composed text pictureTag, title, a rule, body. Returns once the notice has faded in;
    // events keep being processed meanwhile, so this may be re-entered. Never throws.
    void showNotice(const QString& title, const QString& pictureTag, const QString& body);

    // The notices currently on screen, oldest first.
    QList<QWidget*> visibleNotices() const;

    // Translates the notice markup (<b>, </b>, <br />, <br/>, <hr />, <img src=NAME align=...>,
    // <P align=center>, </P>) into Qt rich text. Everything else, including stray or unknown tags, is
    // escaped and shown as text; the output never refers to anything outside the program.
    static QString toRichText(const QString& markup);

    static constexpr int fadeMilliseconds = 200;
    static constexpr int minimumDisplayMilliseconds = 1000;
    static constexpr int maximumDisplayMilliseconds = 2000;

private:
    QWidget* createNotice(const QString& richText);
    void place(QWidget* notice) const;

    QPointer<QWidget> m_mainWindow;
    QList<QPointer<QWidget>> m_notices;
};
