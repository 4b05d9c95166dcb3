#pragma once

#include <QString>

// The filter and order of one listing view (the Results view or the Car Park view). The pieces
// are glued with blanks exactly as the statements have always been written, so the statement
// texts stay recognisable in logs and tests.
struct ListingView
{
    QString markFilter;  // e.g. "kennung=1"; empty shows every mark
    QString queryFilter; // e.g. "queryid = 7"; empty shows every query
    QString orderClause; // e.g. "order by gefunden desc"
    QString whereClause; // the composed condition, kept for "Delete All"

    static QString queryFilterFor(int queryId);

    // Composes whereClause from the filters and returns the view's statement text.
    QString compose();
};
