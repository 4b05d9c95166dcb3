#pragma once

#include <QString>
#include <QWidget>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

// The captions and hints of a find bar, as English source texts; the bar translates them in the
// context "FindBar".
struct FindBarTexts
{
    const char* findNext;
    const char* findPrevious;
    const char* highlight;
    const char* matchCase;
    const char* hintFindNext;
    const char* hintFindPrevious;
    const char* hintHighlight;
    const char* hintClose;
};

const FindBarTexts& resultsFindBarTexts();
const FindBarTexts& carParkFindBarTexts();

// The search line at the foot of a listing grid. The bar only collects what the user asks for;
// the grid it belongs to does the searching and reports back with showMessage.
class FindBar : public QWidget
{
    Q_OBJECT
public:
    explicit FindBar(const FindBarTexts& texts, QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);
    Qt::CaseSensitivity caseSensitivity() const;
    bool highlightAll() const;

    // Shows the bar and puts the focus into its search line.
    void activate();

    // A short note beside the buttons ("Not found"); an empty text clears it.
    void showMessage(const QString& message);
    QString message() const;

    QLineEdit* searchLine() const { return m_search; }
    QAbstractButton* findNextButton() const;
    QAbstractButton* findPreviousButton() const;
    QAbstractButton* highlightButton() const;
    QAbstractButton* matchCaseButton() const;
    QAbstractButton* closeButton() const;

Q_SIGNALS:
    void findNextRequested();
    void findPreviousRequested();
    // The search text, match case or highlight changed: the highlighted cells must follow.
    void highlightChanged();
    // The user closed the bar; it is hidden already.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void closeBar();

    QToolButton* m_close = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_findNext = nullptr;
    QPushButton* m_findPrevious = nullptr;
    QCheckBox* m_highlight = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QLabel* m_message = nullptr;
};
