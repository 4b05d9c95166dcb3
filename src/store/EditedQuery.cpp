/*
 * Writes an edited query into a QUERIES record, passing the typed texts through storableText
 * first.
 */
#include "store/EditedQuery.h"

#include "store/ColumnWidths.h"
#include "store/Windows1252.h"

using namespace Qt::StringLiterals;

void EditedQuery::writeInto(QSqlRecord& record, bool isNew) const
{
    record.setValue(u"URL"_s, capturedUrl);
    record.setValue(u"BOERSE"_s, marketplace);
    record.setValue(u"SITE_ID"_s, siteId);
    record.setValue(u"SEARCHURL"_s, searchUrl);
    // A changed row is always stored as active (1).
    record.setValue(u"ACTIVE"_s, isNew ? 0 : 1);
    record.setValue(u"EMAILNOTIF"_s, storableText(email, u"EMAILNOTIF"));
    record.setValue(u"BESCHREIBUNG"_s, storableText(description, u"BESCHREIBUNG"));
    if (isNew)
        record.setGenerated(u"ID"_s, false); // the database gives the key
}

QString EditedQuery::storableText(const QString& text, QStringView column)
{
    // Converting to Windows-1252 and back before cutting makes the cut count the characters as
    // stored: a 60-character description keeps its first 50.
    return ColumnWidths::cut(Windows1252::decode(Windows1252::encode(text)), ColumnWidths::widthOf(u"QUERIES", column));
}
