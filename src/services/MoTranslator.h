#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QTranslator>

// Shows the user interface in German from the GNU gettext catalogue beside the program. The MO
// file is parsed here rather than through libintl so that the language does not depend on the
// process locale or on which locales the system has installed.
class MoTranslator : public QTranslator
{
    Q_OBJECT

public:
    explicit MoTranslator(QObject* parent = nullptr);

    // Reads a MO file of either byte order. A msgctxt entry is keyed "context\x04msgid", as msgfmt
    // writes it. On a missing, unreadable or malformed file it returns false, the translator is
    // left empty and errorString() says why; a previously loaded catalogue is dropped either way.
    bool loadCatalogue(const QString& moFilePath);
    QString errorString() const;

    // "context\x04source" first, then source alone. A text without an entry gives a null QString,
    // which makes Qt show the source text.
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
    bool isEmpty() const override;

private:
    // The forms of one entry: one for an ordinary entry, singular first for a plural entry.
    QHash<QByteArray, QStringList> m_entries;
    QString m_errorString;
};
