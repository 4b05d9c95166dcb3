/*
 * Builds a one-line search bar and turns the user's actions into signals; the grid that owns the
 * bar does the searching and writes results back through showMessage. Every caption and hint
 * passes through translation in the context "FindBar", so each texts table supplies source
 * strings, not shown ones. Return in the search line asks for the next match, Escape closes the
 * bar through the event filter, and any edit of the text, highlight or match-case state emits
 * highlightChanged. Closing hides the bar and clears the message before emitting closed.
 */
#include "FindBar.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

namespace {

// A text with no entry in the installed catalogue comes back unchanged.
QString translated(const char* text)
{
    return QCoreApplication::translate("FindBar", text);
}

} // namespace

// The initialisers follow the field order of FindBarTexts: the four captions, then the hints for
// next, previous, highlight and close.
const FindBarTexts& resultsFindBarTexts()
{
    static const FindBarTexts texts{
        "Find &Next",     "Find &Last",    "Highlight",          "Upper/Lowercase",
        "Finde Nächstes", "Finde Voriges", "Markiere Vorkommen", "Close",
    };
    return texts;
}

// These source texts are already German, so they show as given unless the catalogue has entries
// for them.
const FindBarTexts& carParkFindBarTexts()
{
    static const FindBarTexts texts{
        "Find &Nächstes", "Find &Letztes", "Highlight",          "Gross/Kleinschr.",
        "Finde Nächstes", "Finde Voriges", "Markiere Vorkommen", "Close",
    };
    return texts;
}

FindBar::FindBar(const FindBarTexts& texts, QWidget* parent) : QWidget(parent)
{
    m_close = new QToolButton(this);
    m_close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton, nullptr, this));
    m_close->setAutoRaise(true);
    m_close->setToolTip(translated(texts.hintClose));

    m_search = new QLineEdit(this);
    m_search->setClearButtonEnabled(true);
    // Filtering the line's events lets Escape close the bar while the focus is in it.
    m_search->installEventFilter(this);

    m_findNext = new QPushButton(translated(texts.findNext), this);
    m_findNext->setToolTip(translated(texts.hintFindNext));
    // Neither button becomes a dialog default; Return in the search line reaches find next through
    // returnPressed instead.
    m_findNext->setAutoDefault(false);
    m_findPrevious = new QPushButton(translated(texts.findPrevious), this);
    m_findPrevious->setToolTip(translated(texts.hintFindPrevious));
    m_findPrevious->setAutoDefault(false);

    m_highlight = new QCheckBox(translated(texts.highlight), this);
    m_highlight->setToolTip(translated(texts.hintHighlight));
    m_matchCase = new QCheckBox(translated(texts.matchCase), this);

    m_message = new QLabel(this);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(m_close);
    layout->addWidget(m_search, 1);
    layout->addWidget(m_findNext);
    layout->addWidget(m_findPrevious);
    layout->addWidget(m_highlight);
    layout->addWidget(m_matchCase);
    layout->addWidget(m_message, 1);

    connect(m_close, &QToolButton::clicked, this, &FindBar::closeBar);
    connect(m_findNext, &QPushButton::clicked, this, &FindBar::findNextRequested);
    connect(m_findPrevious, &QPushButton::clicked, this, &FindBar::findPreviousRequested);
    connect(m_search, &QLineEdit::returnPressed, this, &FindBar::findNextRequested);
    // An edited search text makes the last result note stale, and the highlighted cells must
    // follow the new text.
    connect(m_search, &QLineEdit::textChanged, this, [this] {
        showMessage(QString());
        Q_EMIT highlightChanged();
    });
    connect(m_highlight, &QCheckBox::toggled, this, &FindBar::highlightChanged);
    connect(m_matchCase, &QCheckBox::toggled, this, &FindBar::highlightChanged);
}

QString FindBar::text() const
{
    return m_search->text();
}

void FindBar::setText(const QString& text)
{
    m_search->setText(text);
}

Qt::CaseSensitivity FindBar::caseSensitivity() const
{
    return m_matchCase->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
}

bool FindBar::highlightAll() const
{
    return m_highlight->isChecked();
}

void FindBar::activate()
{
    show();
    // Selecting the old text lets the user type a new search over it at once.
    m_search->setFocus(Qt::ShortcutFocusReason);
    m_search->selectAll();
}

void FindBar::showMessage(const QString& message)
{
    m_message->setText(message);
}

QString FindBar::message() const
{
    return m_message->text();
}

QAbstractButton* FindBar::findNextButton() const
{
    return m_findNext;
}

QAbstractButton* FindBar::findPreviousButton() const
{
    return m_findPrevious;
}

QAbstractButton* FindBar::highlightButton() const
{
    return m_highlight;
}

QAbstractButton* FindBar::matchCaseButton() const
{
    return m_matchCase;
}

QAbstractButton* FindBar::closeButton() const
{
    return m_close;
}

void FindBar::closeBar()
{
    // The bar is hidden before closed is emitted, so receivers already see it hidden.
    hide();
    showMessage(QString());
    Q_EMIT closed();
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    // Only Escape key presses in the search line are taken and consumed; every other event goes on
    // to the default handling.
    if (watched == m_search && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeBar();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
