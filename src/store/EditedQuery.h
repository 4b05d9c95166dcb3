#pragma once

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
    void writeInto(QSqlRecord& record, bool isNew) const;

    // A typed text as its QUERIES column keeps it: what Windows-1252 can say of it ('?' for the rest), cut to the
    // column's width.
    static QString storableText(const QString& text, QStringView column);
};
