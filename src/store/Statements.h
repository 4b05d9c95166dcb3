#pragma once

#include <QString>

// Statement texts that several parts of the program must issue identically.
namespace Statements {

// The text both listing views are opened with before their first composition.
inline const QString kDesignedListingView = QStringLiteral("select * from fahrzeug");

// A scanner's own snapshot of the stored listings.
inline const QString kScannerListings = QStringLiteral("select * from fahrzeug order by gefunden desc");

// "Delete All" appends the Results view's where clause to this.
inline const QString kDeleteAllPrefix = QStringLiteral("DELETE FROM FAHRZEUG ");

// The order of the query list. Scanners address their query by its position in this order, so
// the window and every scanner must see the same order: ID breaks ties between equal descriptions.
inline const QString kQueriesOrder = QStringLiteral("BESCHREIBUNG ASC, ID ASC");

} // namespace Statements
