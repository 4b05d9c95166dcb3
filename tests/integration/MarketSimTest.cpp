#include "support/MarketSim.h"
#include "services/TextCleanup.h"

#include <gtest/gtest.h>
#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

const QByteArray kSearch = "/fahrzeuge/searchresults.html?isSearchRequest=true&sortOption.sortBy=creationTime"
                           "&sortOption.sortOrder=DESCENDING";

using Reply = ::MarketSim::Reply;

// The simulator under test, started by the tests' common helper.
class Simulator : public ::MarketSim
{
public:
    Simulator() : ::MarketSim(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim")) {}
};

// The result page as the watcher's Mobile rules see it: comments deleted, then the cleanup.
QByteArray prepared(const QByteArray& page)
{
    QByteArray text = QString::fromLatin1(page).remove(QRegularExpression(u"<![^>]*>"_s)).toLatin1();
    cleanPageText(text);
    return text;
}

QRegularExpression rule(const QString& pattern)
{
    return QRegularExpression(pattern, QRegularExpression::CaseInsensitiveOption |
                                           QRegularExpression::DotMatchesEverythingOption);
}

// The first match of pattern in text, or of inner within that match when given; empty when none.
QByteArray find(const QByteArray& text, const QString& pattern, const QString& inner = {})
{
    const QString found = rule(pattern).match(QString::fromLatin1(text)).captured();
    if (inner.isEmpty() || found.isEmpty())
        return found.toLatin1();
    return rule(inner).match(found).captured().toLatin1();
}

// Every plain table row of a prepared page, the header row first.
QList<QByteArray> rows(const QByteArray& preparedPage)
{
    QList<QByteArray> found;
    auto matches = rule(u"<tr[\\ ]*>.*?</tr>"_s).globalMatch(QString::fromLatin1(preparedPage));
    while (matches.hasNext())
        found << matches.next().captured().toLatin1();
    return found;
}

QByteArray nextPage(const QByteArray& preparedPage)
{
    return find(preparedPage, u"searchresults[^>]*><img src=\"/static/resources/images/icons/page_forward.gif\""_s,
                u"searchresults[^\"]*"_s);
}

QByteArray listingId(const QByteArray& row)
{
    return find(row, u"showDetails.html\\?id=[0-9]+"_s).mid(20);
}

// The control address answers one line per listing: number, title, price, mileage, registration, postal code,
// picture address, picture bytes, phone 1, phone 2.
QList<QList<QByteArray>> listings(const QByteArray& text)
{
    QList<QList<QByteArray>> lines;
    for (const QByteArray& line : text.split('\n'))
        if (!line.isEmpty())
            lines << line.split('\t');
    return lines;
}

QByteArray withoutLast(const QByteArray& text, qsizetype count)
{
    return text.left(std::max<qsizetype>(text.size() - count, 0));
}

QByteArray pathOf(const QByteArray& url)
{
    return url.mid(url.indexOf('/', 7));
}

class MarketSimulator : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_simulator.start({u"--seed"_s, u"7"_s, u"--listings"_s, u"45"_s, u"--page-size"_s, u"20"_s}));
    }

    Simulator m_simulator;
};

} // namespace

TEST_F(MarketSimulator, ResultPagesComeNewestFirstWithAForwardLinkOnAllButTheLast)
{
    QList<QByteArray> walked;
    QByteArray target = kSearch;
    const QList<qsizetype> expectedRows{20, 20, 5};
    for (int page = 1; page <= 3; ++page) {
        SCOPED_TRACE(page);
        const Reply reply = m_simulator.get(target);
        ASSERT_EQ(reply.status, 200);
        const QByteArray text = prepared(reply.body);
        const QList<QByteArray> found = rows(text);
        ASSERT_EQ(found.size(), 1 + expectedRows[page - 1]);
        EXPECT_TRUE(found.first().contains("<th"));
        for (qsizetype i = 1; i < found.size(); ++i)
            walked << listingId(found[i]);

        const QByteArray next = nextPage(text);
        if (page == 3) {
            EXPECT_EQ(next, QByteArray());
        } else {
            EXPECT_EQ(next, kSearch.mid(11) + "&pageNumber=" + QByteArray::number(page + 1));
            target = "/fahrzeuge/" + next;
        }
    }

    QList<QByteArray> newestFirst;
    for (const QList<QByteArray>& listing : listings(m_simulator.body("/control/listings")))
        newestFirst << listing[0];
    EXPECT_EQ(walked, newestFirst);
    EXPECT_EQ(walked.size(), 45);
}

TEST_F(MarketSimulator, TheMobileRulesReadWhatTheMarketplaceOffers)
{
    const QByteArray page = prepared(m_simulator.body(kSearch));
    const QList<QByteArray> found = rows(page);
    const QList<QList<QByteArray>> offered = listings(m_simulator.body("/control/listings"));
    ASSERT_EQ(found.size(), 21);
    for (qsizetype i = 1; i < found.size(); ++i) {
        const QByteArray& row = found[i];
        const QList<QByteArray>& listing = offered[i - 1];
        SCOPED_TRACE(listing[0].constData());
        const QByteArray description = find(row, u"td class=\"description\".*?</div>"_s);
        ASSERT_FALSE(description.isEmpty());
        QByteArray title = withoutLast(find(description, u">[^<]*</a>"_s), 3);
        tidyTitle(title);
        EXPECT_EQ(QString::fromLatin1(title).toUtf8(), listing[1]);
        EXPECT_EQ(removeDots(withoutLast(find(row, u"[0-9][0-9]*\\.?[0-9]* EUR"_s), 4)), listing[2]);
        EXPECT_EQ(removeDots(find(row, u"td class=\"mileage.*?</td>"_s, u"[0-9]{0,4}\\.?[0-9]{1,3}"_s)), listing[3]);
        EXPECT_EQ(
            find(row, u"td class=\"first-registration\".*?</td>"_s, u"\\b[0-9]?[0-9]\\/[0-9][0-9][0-9][0-9]\\b"_s),
            listing[4]);
        EXPECT_EQ(find(row, u"<br.*?<br"_s, u"[0-9]{5}"_s), listing[5]);
        EXPECT_EQ(find(row, u"img.*?alt=\"\"[\\ ]*title=\"Fahrzeugbild\"[\\ ]*src=\"http.*?JPG"_s, u"http.*?jpg"_s),
                  listing[6]);

        const QByteArray detailLink = find(description, u"showDetails.html[^\"]*"_s);
        ASSERT_TRUE(detailLink.startsWith("showDetails.html?id=" + listing[0] + "&"));
        QByteArray detail = m_simulator.body("/fahrzeuge/" + detailLink);
        cleanPageText(detail);
        QList<QByteArray> phones;
        auto numbers = rule(u"\\+[0-9]*[0-9]* \\(0\\)[0-9| ]*"_s).globalMatch(QString::fromLatin1(detail));
        while (numbers.hasNext())
            phones << numbers.next().captured().toLatin1();
        phones.resize(2);
        EXPECT_EQ(phones, listing.mid(8, 2));
    }

    // What the query editor's probe reads, case-sensitively.
    const QString text = QString::fromLatin1(page);
    EXPECT_EQ(QRegularExpression(u"class=\"popupSelectLink\">[^<]*<"_s).match(text).captured(),
              u"class=\"popupSelectLink\">45 Treffer<"_s);
    EXPECT_EQ(QRegularExpression(u"href=\"[^\"]*\">Suche ver"_s).match(text).captured(),
              u"href=\"searchresults.html?isSearchRequest=true&sortOption.sortBy=creationTime&sortOption.sortOrder="
              "DESCENDING\">Suche ver"_s);
}

TEST_F(MarketSimulator, AddedListingsComeFirst)
{
    const QList<QList<QByteArray>> added = listings(m_simulator.body("/control/add?count=2"));
    const QList<QList<QByteArray>> twins = listings(m_simulator.body("/control/add?copies=2"));
    ASSERT_EQ(added.size(), 2);
    ASSERT_EQ(twins.size(), 2);
    EXPECT_EQ(twins[0].mid(1, 5), twins[1].mid(1, 5));
    EXPECT_NE(twins[0][0], twins[1][0]);

    const QByteArray page = prepared(m_simulator.body(kSearch));
    const QList<QByteArray> found = rows(page);
    ASSERT_GE(found.size(), 5);
    EXPECT_EQ(QList<QByteArray>({listingId(found[1]), listingId(found[2]), listingId(found[3]), listingId(found[4])}),
              QList<QByteArray>({twins[0][0], twins[1][0], added[0][0], added[1][0]}));
    EXPECT_TRUE(page.contains(">49 Treffer<"));
}

TEST_F(MarketSimulator, TheLogRecordsEveryMarketplaceRequestInOrder)
{
    const QList<QByteArray> listing = listings(m_simulator.body("/control/listings")).first();
    const QList<QByteArray> targets{kSearch + "&pageNumber=2", "/fahrzeuge/showDetails.html?id=" + listing[0],
                                    pathOf(listing[6]), "/nowhere?x=1"};
    EXPECT_EQ(m_simulator.body("/control/reset-log"), "ok\n");
    QByteArray expected;
    for (const QByteArray& target : targets) {
        m_simulator.get(target);
        expected += "GET " + target + "\n";
    }
    EXPECT_EQ(m_simulator.body("/control/log"), expected);
    m_simulator.get("/control/reset-log");
    EXPECT_EQ(m_simulator.body("/control/log"), QByteArray());
}

TEST_F(MarketSimulator, FaultsHitTheChosenRequestsOnly)
{
    const QList<QByteArray> first = listings(m_simulator.body("/control/listings")).first();
    const QByteArray picture = pathOf(first[6]);
    const QByteArray detail = "/fahrzeuge/showDetails.html?id=" + first[0];
    ASSERT_FALSE(picture.isEmpty());
    enum class Expect
    {
        ErrorStatus,
        NoRows,
        CutShort,
    };
    struct Case
    {
        QByteArray fault;
        QByteArray target;
        QByteArray untouched;
        Expect expect;
        // Only the next request is hit; otherwise every one until the fault is switched off.
        bool once;
    };
    const QList<Case> cases{
        {"mode=500&count=1", kSearch, "/control/listings", Expect::ErrorStatus, true},
        {"mode=empty&count=1", kSearch, "/control/listings", Expect::NoRows, true},
        {"mode=reset&count=1&path=/pictures/", picture, kSearch, Expect::CutShort, true},
        {"mode=500&path=/fahrzeuge/showDetails.html", detail, kSearch, Expect::ErrorStatus, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.fault.constData());
        ASSERT_EQ(m_simulator.body("/control/fault?" + test.fault), "ok\n");
        const Reply untouched = m_simulator.get(test.untouched);
        EXPECT_EQ(untouched.status, 200);
        EXPECT_EQ(untouched.body.size(), untouched.contentLength);

        for (int request = 0; request < (test.once ? 1 : 2); ++request) {
            const Reply faulted = m_simulator.get(test.target);
            switch (test.expect) {
            case Expect::ErrorStatus:
                EXPECT_EQ(faulted.status, 500);
                break;
            case Expect::NoRows: {
                EXPECT_EQ(faulted.status, 200);
                const QByteArray text = prepared(faulted.body);
                EXPECT_EQ(rows(text).size(), 1);
                EXPECT_EQ(nextPage(text), QByteArray());
                break;
            }
            case Expect::CutShort:
                EXPECT_EQ(faulted.status, 200);
                EXPECT_GT(faulted.contentLength, 0);
                EXPECT_LT(faulted.body.size(), faulted.contentLength);
                break;
            }
        }
        if (!test.once) {
            EXPECT_EQ(m_simulator.body("/control/fault?mode=none"), "ok\n");
        }
        const Reply after = m_simulator.get(test.target);
        EXPECT_EQ(after.status, 200);
        EXPECT_EQ(after.body.size(), after.contentLength);
    }
}

TEST_F(MarketSimulator, PicturesHaveExactlyTheAskedSize)
{
    struct Case
    {
        int bytes;
        // Empty: the listing keeps the letter case it was made with.
        QByteArray extension;
    };
    for (const Case& test : {Case{9999, "jpg"}, Case{10000, "JPG"}, Case{1000, ""}}) {
        SCOPED_TRACE(test.bytes);
        QByteArray target = "/control/add?picture-size=" + QByteArray::number(test.bytes);
        if (!test.extension.isEmpty())
            target += "&picture=" + test.extension;
        const QList<QList<QByteArray>> added = listings(m_simulator.body(target));
        ASSERT_EQ(added.size(), 1);
        const QByteArray url = added[0][6];
        const QByteArray extension = test.extension.isEmpty() ? url.right(3) : test.extension;
        EXPECT_EQ(extension.toLower(), "jpg");
        EXPECT_EQ(url, "http://127.0.0.1:" + QByteArray::number(m_simulator.port()) + "/pictures/" + added[0][0] + "." +
                           extension);
        EXPECT_EQ(added[0][7], QByteArray::number(test.bytes));
        const Reply reply = m_simulator.get(pathOf(url));
        EXPECT_EQ(reply.status, 200);
        EXPECT_TRUE(reply.headers.contains("Content-Type: image/jpeg"));
        EXPECT_EQ(reply.body.size(), test.bytes);
        EXPECT_TRUE(reply.body.startsWith("\xFF\xD8"));
        EXPECT_TRUE(reply.body.endsWith("\xFF\xD9"));
    }
}

TEST(MarketSimSeed, TheSameSeedGivesTheSamePages)
{
    const QStringList common{u"--listings"_s, u"30"_s, u"--host-name"_s, u"sim.example:8080"_s};
    Simulator first;
    Simulator second;
    Simulator other;
    ASSERT_TRUE(first.start(QStringList{u"--seed"_s, u"11"_s} + common));
    ASSERT_TRUE(second.start(QStringList{u"--seed"_s, u"11"_s} + common));
    ASSERT_TRUE(other.start(QStringList{u"--seed"_s, u"12"_s} + common));

    const QList<QList<QByteArray>> offered = listings(first.body("/control/listings"));
    QList<QByteArray> targets{kSearch, kSearch + "&pageNumber=2", "/fahrzeuge/showDetails.html?id=" + offered[3][0]};
    for (const QList<QByteArray>& listing : offered)
        if (!listing[6].isEmpty())
            targets << pathOf(listing[6]);
    for (const QByteArray& target : targets) {
        SCOPED_TRACE(target.constData());
        const QByteArray body = first.body(target);
        EXPECT_FALSE(body.isEmpty());
        EXPECT_EQ(body, second.body(target));
    }
    EXPECT_TRUE(first.body(kSearch).contains("src=\"http://sim.example:8080/pictures/"));
    EXPECT_NE(first.body(kSearch), other.body(kSearch));
}

TEST(MarketSimInput, BadOptionsAndControlValuesAreRefusedWithAReason)
{
    for (const QStringList& arguments : QList<QStringList>{{u"--page-size"_s, u"0"_s},
                                                           {u"--rate"_s, u"often"_s},
                                                           {u"--host-name"_s, u"a\"b"_s},
                                                           {u"--listings"_s},
                                                           {u"--colour"_s, u"red"_s}}) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QProcess process;
        process.start(QStringLiteral(PEMVARO_PROGRAM_DIR "/pemvaro-marketsim"), arguments);
        ASSERT_TRUE(process.waitForFinished(20000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_TRUE(process.readAllStandardError().startsWith("pemvaro-marketsim: "));
    }

    Simulator simulator;
    ASSERT_TRUE(simulator.start({}));
    for (const QByteArray& target :
         {QByteArray("/control/add?count=0"), QByteArray("/control/add?price=12.500"),
          QByteArray("/control/add?picture-size=99"), QByteArray("/control/fault?mode=slow")}) {
        SCOPED_TRACE(target.constData());
        const Reply reply = simulator.get(target);
        EXPECT_EQ(reply.status, 400);
        EXPECT_FALSE(reply.body.isEmpty());
    }
    EXPECT_EQ(listings(simulator.body("/control/listings")).size(), 50);
}
