#pragma once

#include "store/ColumnWidths.h"
#include "store/Windows1252.h"

#include <QSqlRecord>
#include <QString>
#include <QStringView>
#include <QVariant>

// What the query editor decides about a saved query, and how a QUERIES row keeps it. Whoever stores a query (the
// window's New Query and Change, pemvaro-tool add-query) writes it through writeInto, so every row is written alike.
struct EditedQuery
{
    QString capturedUrl; // URL: the address the search check accepted, as it rewrote it
    QString marketplace; // BOERSE: the portal's name
    QVariant siteId;     // SITE_ID: the portal's ID in SITES
    QString searchUrl;   // SEARCHURL; a null text stores NULL
    QString email;       // EMAILNOTIF, as typed
    QString description; // BESCHREIBUNG, as typed

    // Sets the fields of the row the editor decides. A new row (isNew) starts inactive and gets its ID from the
    // database; the others (STATUS, SMSNOTIF) keep what record holds.
    void writeInto(QSqlRecord& record, bool isNew) const
    {
        using namespace Qt::StringLiterals;
        record.setValue(u"URL"_s, capturedUrl);
        record.setValue(u"BOERSE"_s, marketplace);
        record.setValue(u"SITE_ID"_s, siteId);
        record.setValue(u"SEARCHURL"_s, searchUrl);
        record.setValue(u"ACTIVE"_s, isNew ? 0 : 1);
        record.setValue(u"EMAILNOTIF"_s, storableText(email, u"EMAILNOTIF"));
        record.setValue(u"BESCHREIBUNG"_s, storableText(description, u"BESCHREIBUNG"));
        if (isNew)
            record.setGenerated(u"ID"_s, false);
    }

    // A typed text as its QUERIES column keeps it: what Windows-1252 can say of it, cut to the column's width.
    static QString storableText(const QString& text, QStringView column)
    {
        return ColumnWidths::cut(Windows1252::decode(Windows1252::encode(text)),
                                 ColumnWidths::widthOf(u"QUERIES", column));
    }
};
