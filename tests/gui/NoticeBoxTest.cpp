/*
 * Checks NoticeBox in two ways. The markup tests pass notice texts through NoticeBox::toRichText,
 * load the result into a QTextDocument and inspect its fragments and blocks for pictures, weight,
 * anchors, rule and alignment. The window tests use a fixture that shows an active main window
 * with a focused line edit, call showNotice on it and then check the opacity, stacking, focus and
 * deletion of the notices. waitUntil runs the event loop so that fades, timers and deferred
 * deletions can happen while a test waits. The fixture must have made the main window active
 * before any notice is shown, because the focus checks compare against it.
 */
#include "app/NoticeBox.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>

using namespace Qt::StringLiterals;

// GoogleTest picks up this overload, so a failed expectation on QString values prints the text in
// quotes instead of raw bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

// The three texts the Park button shows, as they stand.
const QString parkTitle = u"</b>Fahrzeug geparkt</b>"_s;
const QString parkPicture = u"<img src=\"ok\" align=\"left/>"_s;
const QString parkBody = u"Car parked on car-park<br/> <P align=\"center\">Will remain there untill all cars are "
                         "deleted or deleted on car-park.</P>"_s;

// The window test compares the label's text with toRichText of this string, so the order here
// (picture, title, separator, body, closing break) must match what the box puts in its label.
QString composed(const QString& title, const QString& picture, const QString& body)
{
    // The <hr /> is what later gives a block with a trailing horizontal ruler, and the breaks
    // around it separate the title line from the body.
    return picture + title + u"<br /><hr /><br /><br />"_s + body + u"<br/>"_s;
}

// Runs the event loop (deferred deletions included) until `done` holds; the bound only keeps a
// broken build from hanging the test run.
bool waitUntil(const std::function<bool()>& done, int boundMilliseconds = 10000)
{
    // The elapsed time is measured from here, so boundMilliseconds covers the whole wait,
    // including the first check.
    QElapsedTimer elapsed;
    elapsed.start();
    QEventLoop loop;
    QTimer poll;
    // The condition is polled every 10 ms from inside the loop, so queued events, timers and
    // deleteLater calls run between checks. The loop quits once the condition holds or the bound
    // has passed.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || elapsed.elapsed() > boundMilliseconds)
            loop.quit();
    });
    poll.start(10);
    // If the condition already holds, the loop is never entered and the function returns without
    // waiting for a timer tick.
    if (!done())
        loop.exec();
    // The condition is checked again here, so a wait that ended on the bound returns false and the
    // caller's ASSERT or EXPECT fails.
    return done();
}

// A notice fades either its window or its own pixels, whichever the platform can show.
double opacityOf(const QWidget* notice)
{
    // When the notice carries an opacity effect, its window opacity is not the value being faded,
    // so the effect's value takes precedence.
    if (const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(notice->graphicsEffect()))
        return effect->opacity();
    return notice->windowOpacity();
}

// Holds every fragment and every block of a document, each list in document order.
struct Fragments
{
    QList<QTextFragment> all;
    QList<QTextBlock> blocks;
};

Fragments fragmentsOf(const QTextDocument& document)
{
    Fragments result;
    // Each block is stored first, and then its fragments, so all keeps the same order in which the
    // text appears.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        result.blocks.append(block);
        for (auto it = block.begin(); !it.atEnd(); ++it)
            result.all.append(it.fragment());
    }
    return result;
}

} // namespace

TEST(NoticeBoxMarkup, ParkTextsGivePictureTitleRuleAndCentredParagraph)
{
    QTextDocument document;
    document.setHtml(NoticeBox::toRichText(composed(parkTitle, parkPicture, parkBody)));
    const Fragments parts = fragmentsOf(document);

    int pictures = 0;
    for (const QTextFragment& fragment : parts.all) {
        // Fragments may be no bolder than normal weight, so the <b> and </b> tags in the title
        // must not produce bold text.
        EXPECT_LE(fragment.charFormat().fontWeight(), QFont::Normal) << qPrintable(fragment.text());
        EXPECT_FALSE(fragment.charFormat().isAnchor());
        if (fragment.charFormat().isImageFormat()) {
            ++pictures;
            const QTextImageFormat image = fragment.charFormat().toImageFormat();
            // The picture must resolve through the document's resource lookup under its image
            // name. Loading the text is not enough; a non-null image or pixmap has to come back.
            const auto data = document.resource(QTextDocument::ImageResource, QUrl(image.name()));
            EXPECT_FALSE(data.value<QImage>().isNull() && data.value<QPixmap>().isNull()) << "picture not drawn";
            EXPECT_EQ(image.width(), 32);
        }
    }
    // Exactly one picture is expected: the one from the picture text, with no duplicate and none
    // dropped.
    EXPECT_EQ(pictures, 1);

    ASSERT_FALSE(parts.blocks.isEmpty());
    // A <br> becomes a LineSeparator inside the block, so section 0 is the first visual line. It
    // must be the picture's object replacement character followed directly by the title, which
    // puts the picture on the same line as the title and before it.
    const QString firstLine = parts.blocks.first().text().section(QChar::LineSeparator, 0, 0);
    EXPECT_EQ(firstLine, QString(QChar::ObjectReplacementCharacter) + u"Fahrzeug geparkt"_s);

    bool rule = false;
    bool centred = false;
    for (const QTextBlock& block : parts.blocks) {
        // The rule can sit on any block, so the flag is collected across all of them.
        rule = rule || block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth);
        // The body's second paragraph is found by its exact plain text, and only that block's
        // alignment decides centred.
        if (block.text() == u"Will remain there untill all cars are deleted or deleted on car-park."_s)
            centred = block.blockFormat().alignment().testFlag(Qt::AlignHCenter);
    }
    EXPECT_TRUE(rule);
    EXPECT_TRUE(centred);
    EXPECT_TRUE(document.toPlainText().contains(u"Car parked on car-park"_s));
    // If any tag of the three texts had been taken literally, a '<' would show up in the plain
    // text.
    EXPECT_FALSE(document.toPlainText().contains(u'<')) << "a tag of the Park texts was shown as text";
}

// Only the notice's own tags are markup; anything else reaches the screen as the characters it is.
TEST(NoticeBoxMarkup, EverythingElseIsShownAsText)
{
    struct Case
    {
        QString markup;
        QString shown;
    };
    // Each case pairs an input with the plain text the document must show. In "<<b>b>" only the
    // inner <b> is markup, so "<" and "b>" stay as text and join to "<b>". In the 20000 case only
    // the last '<' opens the b tag, so 19999 of them remain.
    const Case cases[] = {
        {u"<a href=\"http://example.com/\">link</a>"_s, u"<a href=\"http://example.com/\">link</a>"_s},
        {u"<script>alert(1)</script>"_s, u"<script>alert(1)</script>"_s},
        {u"<font color=red>rot</font>"_s, u"<font color=red>rot</font>"_s},
        {u"Tom & Jerry &lt; \"zitiert\""_s, u"Tom & Jerry &lt; \"zitiert\""_s},
        {u"<<b>b>"_s, u"<b>"_s},
        {u"offen <b"_s, u"offen <b"_s},
        {u"</ P></i><br/ x>"_s, u"</ P></i><br/ x>"_s},
        {QString(20000, u'<') + u"b>fett"_s, QString(19999, u'<') + u"fett"_s},
        // pictures the program does not have are left out, never looked up
        {u"<img src=\"http://example.com/x.png\" align=\"left\">weg"_s, u"weg"_s},
        {u"<img src=\"/etc/passwd\">weg"_s, u"weg"_s},
        {u"<img src=\"qrc:/ok\">weg"_s, u"weg"_s},
    };
    for (const Case& c : cases) {
        const QString rich = NoticeBox::toRichText(c.markup);
        QTextDocument document;
        document.setHtml(rich);
        EXPECT_EQ(document.toPlainText(), c.shown) << qPrintable(c.markup);
        // Apart from the text itself, no case may create a link or an embedded image.
        for (const QTextFragment& fragment : fragmentsOf(document).all) {
            EXPECT_FALSE(fragment.charFormat().isAnchor()) << qPrintable(c.markup);
            EXPECT_FALSE(fragment.charFormat().isImageFormat()) << qPrintable(c.markup);
        }
    }
}

class NoticeBoxWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_main = std::make_unique<QWidget>();
        // The line edit and the layout are parented to m_main, so releasing m_main deletes them
        // too.
        m_input = new QLineEdit(m_main.get());
        (new QVBoxLayout(m_main.get()))->addWidget(m_input);
        m_main->setGeometry(100, 100, 800, 600);
        m_main->show();
        m_main->activateWindow();
        m_input->setFocus();
        // The window manager may activate the window late, so the test waits for it. An ASSERT in
        // SetUp stops the test body from running when activation never happens.
        ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == m_main.get(); }));
    }

    std::unique_ptr<QWidget> m_main;
    QLineEdit* m_input = nullptr;
};

TEST_F(NoticeBoxWindowTest, BurstStacksBelowEachOtherKeepsTheFocusAndCloses)
{
    NoticeBox box(m_main.get());
    QList<QPointer<QWidget>> shown;
    for (int i = 0; i < 3; ++i) {
        // showNotice is called three times in a row, without letting events run in between, to
        // form a burst.
        box.showNotice(parkTitle, parkPicture, parkBody);
        ASSERT_EQ(box.visibleNotices().size(), i + 1);
        shown.append(box.visibleNotices().constLast());
        // The opacity is 230/255, about 0.90, as soon as showNotice returns, so the call returns
        // only after the fade-in has finished.
        EXPECT_NEAR(opacityOf(shown.constLast()), 230.0 / 255.0, 0.01) << "returned before the fade-in ended";
    }

    const auto* label = shown.first()->findChild<QLabel*>();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), NoticeBox::toRichText(composed(parkTitle, parkPicture, parkBody)));

    const QRect main(m_main->mapToGlobal(QPoint(0, 0)), m_main->size());
    const QRect first = shown.first()->geometry();
    // For the 800 by 600 main window, the first notice's centre is at x = left + 400 and y = top +
    // (600 - 20) / 2 = top + 290, within one pixel.
    EXPECT_NEAR(first.center().x(), main.center().x(), 1);
    EXPECT_NEAR(first.top() + first.height() / 2, main.top() + (main.height() - 20) / 2, 1);
    for (int i = 1; i < shown.size(); ++i) {
        const QRect above = shown.at(i - 1)->geometry();
        const QRect below = shown.at(i)->geometry();
        // Each later notice starts one pixel below the bottom of the one before it and shares its
        // left edge.
        EXPECT_EQ(below.top(), above.top() + above.height() + 1) << "notice " << i;
        EXPECT_EQ(below.left(), above.left()) << "notice " << i;
    }

    for (const QPointer<QWidget>& notice : shown) {
        EXPECT_TRUE(notice->isVisible());
        // No notice takes activation or focus from the main window or from the line edit in it.
        EXPECT_TRUE(notice->testAttribute(Qt::WA_ShowWithoutActivating));
        EXPECT_FALSE(notice->isActiveWindow());
    }
    EXPECT_EQ(QApplication::activeWindow(), m_main.get());
    EXPECT_EQ(QApplication::focusWidget(), m_input);

    EXPECT_TRUE(waitUntil([&] { return box.visibleNotices().isEmpty(); }));
    // QPointer turns null once its widget is deleted, so this waits for the deferred deletions and
    // not just for the notices to hide.
    EXPECT_TRUE(waitUntil([&] { return std::ranges::all_of(shown, [](const auto& n) { return n.isNull(); }); }))
        << "a closed notice was not deleted";
    EXPECT_EQ(QApplication::activeWindow(), m_main.get());
}

// The window may be closed while a notice is still fading in (events run meanwhile); later notices
// go over the screen instead.
TEST_F(NoticeBoxWindowTest, SurvivesTheMainWindowClosingDuringTheFadeIn)
{
    NoticeBox box(m_main.get());
    // The timer fires a quarter of the way into the fade and destroys the main window while
    // showNotice is still waiting for the fade to finish.
    QTimer::singleShot(NoticeBox::fadeMilliseconds / 4, &box, [this] { m_main.reset(); });
    box.showNotice(u"<b>eins</b>"_s, {}, u"Text"_s);
    // A null m_main after showNotice returns shows that events ran during the fade.
    EXPECT_EQ(m_main, nullptr) << "returned before the fade-in ended";
    // The notice whose parent window went away is no longer among the visible ones.
    EXPECT_TRUE(box.visibleNotices().isEmpty());

    // With no main window left, a second notice is still shown, and it disappears again in the
    // usual way.
    box.showNotice(u"<b>zwei</b>"_s, u"<img src=ok align=right>"_s, u"Text"_s);
    ASSERT_EQ(box.visibleNotices().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return box.visibleNotices().isEmpty(); }));
}
