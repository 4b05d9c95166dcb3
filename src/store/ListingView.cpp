/*
 * Builds a listing view's SELECT text from its filters and order, and leaves the composed
 * condition in whereClause.
 */
#include "ListingView.h"

using namespace Qt::StringLiterals;

QString ListingView::queryFilterFor(int queryId)
{
    return u"queryid = "_s + QString::number(queryId);
}

QString ListingView::compose()
{
    const QString prefix1 = markFilter.isEmpty() ? QString() : u"where"_s;
    QString prefix2;
    if (!queryFilter.isEmpty())
        prefix2 = markFilter.isEmpty() ? u"where"_s : u"and"_s;
    // With markFilter "kennung=1" and an empty queryFilter, this gives "where kennung=1" followed
    // by two blanks.
    whereClause = prefix1 + u' ' + markFilter + u' ' + prefix2 + u' ' + queryFilter;
    return u"select * from fahrzeug  "_s + whereClause + u' ' + orderClause;
}
