#include "store/ListingView.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

struct Composition
{
    QString markFilter;
    QString queryFilter;
    QString statement;
};

QString blanks(QString withMarks)
{
    return withMarks.replace(u'\u2423', u' ');
}

} // namespace

// The statement texts are the contract with everything that reads the views: blank for blank.
TEST(ListingView, ComposesTheStatementsBlankForBlank)
{
    const QString order = u"order by gefunden desc"_s;
    const Composition cases[] = {
        {{}, {}, u"select␣*␣from␣fahrzeug␣␣␣␣␣␣order␣by␣gefunden␣desc"_s},
        {u"kennung=1"_s, {}, u"select␣*␣from␣fahrzeug␣␣where␣kennung=1␣␣␣order␣by␣gefunden␣desc"_s},
        {{}, ListingView::queryFilterFor(7), u"select␣*␣from␣fahrzeug␣␣␣␣where␣queryid␣=␣7␣order␣by␣gefunden␣desc"_s},
        {u"kennung=1"_s, ListingView::queryFilterFor(7),
         u"select␣*␣from␣fahrzeug␣␣where␣kennung=1␣and␣queryid␣=␣7␣order␣by␣gefunden␣desc"_s},
        // the Car Park view
        {u"kennung=2"_s, {}, u"select␣*␣from␣fahrzeug␣␣where␣kennung=2␣␣␣order␣by␣gefunden␣desc"_s},
        // a query without an ID filters on 0
        {{}, ListingView::queryFilterFor(0), u"select␣*␣from␣fahrzeug␣␣␣␣where␣queryid␣=␣0␣order␣by␣gefunden␣desc"_s},
    };
    for (const Composition& c : cases) {
        ListingView view{c.markFilter, c.queryFilter, order, {}};
        const QString statement = view.compose();
        EXPECT_EQ(statement, blanks(c.statement)) << c.markFilter.toStdString() << " / " << c.queryFilter.toStdString();
        EXPECT_TRUE(statement.endsWith(view.whereClause + u' ' + order));
    }
}

TEST(ListingView, WhereClauseKeepsItsBlanksForDeleteAll)
{
    ListingView view{{}, {}, u"order by gefunden desc"_s, {}};
    view.compose();
    EXPECT_EQ(view.whereClause, u"   "_s); // "DELETE FROM FAHRZEUG " + this deletes every listing
}
