/*
 * Checks MoTranslator against the German catalogue the program ships and against MO files the test
 * builds itself. buildMo lays entries out in either byte order, writeFile puts them in a temporary
 * directory, and expectLookups compares each translate result with the expected text and,
 * separately, with its nullness, so a missing entry is told apart from an empty translation. The
 * damage cases start from one good image and overwrite single header or table words. Every failed
 * load must leave the translator empty, even one that had just loaded a good file.
 */
#include "services/MoTranslator.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// The PEMVARO_PROGRAM_DIR macro is joined to the relative path by string-literal concatenation, so
// this test reads the real built catalogue rather than one written here.
const QString kCatalogue = QStringLiteral(PEMVARO_PROGRAM_DIR "/locale/de/LC_MESSAGES/default.mo");

// The MO header is seven 32-bit words (magic, revision, count, two table offsets, hash size and
// hash offset), so the table of originals starts right after it, at byte 28.
constexpr qsizetype kOriginalTable = 28;

using MoEntries = QList<std::pair<QByteArray, QByteArray>>;

// "first\0second...", the way a MO file keeps plural forms.
QByteArray forms(std::initializer_list<QByteArrayView> parts)
{
    QByteArray joined;
    for (QByteArrayView part : parts) {
        // The NUL goes only between parts, so the last form has no separator of its own; buildMo
        // appends the terminating NUL.
        if (!joined.isEmpty())
            joined.append('\0');
        joined.append(part);
    }
    return joined;
}

// Overwrites the 32-bit word at byte at in the chosen order; the caller keeps at + 4 within data,
// as every damage case below does by writing into the header or the tables.
void putWord(QByteArray& data, qsizetype at, quint32 value, bool bigEndian = false)
{
    if (bigEndian)
        qToBigEndian(value, data.data() + at);
    else
        qToLittleEndian(value, data.data() + at);
}

// A MO file laid out as msgfmt lays it out: header, table of originals, table of translations, then
// the NUL-terminated strings; no hash table.
QByteArray buildMo(const MoEntries& entries, bool bigEndian = false)
{
    // With the seven sample entries the originals table spans bytes 28..84, the translations table
    // 84..140, and the first string starts at byte 140.
    const auto count = quint32(entries.size());
    const quint32 translationTable = kOriginalTable + 8 * count;
    // The buffer starts zero-filled, so the revision word and the hash-table size and offset stay
    // 0: revision 0 and no hash table.
    QByteArray data(translationTable + 8 * count, '\0');
    const auto put = [&](qsizetype at, quint32 value) { putWord(data, at, value, bigEndian); };
    // The magic word, written in the chosen order; nothing else in the file marks its byte order,
    // so the reader has to tell the order from this word.
    put(0, 0x950412de);
    put(8, count);
    put(12, kOriginalTable);
    put(16, translationTable);
    // Each table entry is the string's length without its NUL, then the offset where it begins;
    // taking the offset from the current size before appending lays the strings end to end,
    // original then translation for each entry.
    const auto addString = [&](qsizetype tableEntry, const QByteArray& text) {
        put(tableEntry, quint32(text.size()));
        put(tableEntry + 4, quint32(data.size()));
        data.append(text).append('\0');
    };
    for (quint32 i = 0; i < count; ++i) {
        addString(kOriginalTable + 8 * i, entries.at(i).first);
        addString(translationTable + 8 * i, entries.at(i).second);
    }
    return data;
}

// The header is the translation of the empty original; it names the charset the translations are
// decoded with and the plural rule that picks between forms.
const QByteArray kUtf8Header = QByteArrayLiteral("Content-Type: text/plain; charset=UTF-8\n"
                                                 "Plural-Forms: nplurals=2; plural=(n != 1);\n");

const MoEntries& sampleEntries()
{
    // Covers the header, a context-free entry, the same source with and without a context (context
    // and source joined by the \x04 byte, as gettext keys them), a non-ASCII key, a plural pair,
    // and an empty translation, which must read as no entry.
    static const MoEntries entries = {
        {{}, kUtf8Header},
        {"Park", "Parken"},
        {"Settings", "Optionen"},
        {"TFMain\x04Settings", "Einstellungen"},
        {"Lösche Inserat", "Delete ad"},
        {forms({"%n car", "%n cars"}), forms({"%n Auto", "%n Autos"})},
        {"Untranslated", {}},
    };
    return entries;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content)
{
    // A failed write is reported, but the path is still returned, so the following load fails too
    // and the test stops at its own ASSERT.
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        ADD_FAILURE() << "cannot write " << path.toStdString();
    return path;
}

struct Lookup
{
    const char* context;
    const char* source;
    QString expected; // null: no entry
};

void expectLookups(const MoTranslator& translator, const QList<Lookup>& lookups)
{
    for (const Lookup& lookup : lookups) {
        SCOPED_TRACE(std::string(lookup.context) + " / " + lookup.source);
        const QString translated = translator.translate(lookup.context, lookup.source);
        EXPECT_EQ(translated, lookup.expected);
        // QString() and an empty QString compare equal, so nullness is checked on its own: null
        // means the translator has no entry, which lets Qt fall back to the source text.
        EXPECT_EQ(translated.isNull(), lookup.expected.isNull());
    }
}

} // namespace

// The lookups pin texts in several contexts, including the empty context, and texts that read the
// same in both languages must have no entry at all, so their lookups give null.
TEST(MoTranslatorTest, BuiltCatalogueGivesTheGermanTexts)
{
    MoTranslator translator;
    ASSERT_TRUE(translator.loadCatalogue(kCatalogue)) << translator.errorString().toStdString();
    EXPECT_FALSE(translator.isEmpty());
    EXPECT_TRUE(translator.errorString().isEmpty());
    expectLookups(translator, {
                                  {"TFMain", "Start Search", u"Suche Starten"_s},
                                  {"TFMain", "Results", u"Ergebnisse"_s},
                                  {"TFMain", "Settings", u"Einstellungen"_s},
                                  {"TFMain", "Change", u"&Ändern"_s},
                                  {"TFMain", "Email notif", u"Email Nachricht"_s},
                                  {"FindBar", "Find &Next", u"&Weitersuchen"_s},
                                  {"FindBar", "Find &Last", u"Voriges"_s},
                                  {"FindBar", "Upper/Lowercase", u"Groß-/Klein"_s},
                                  {"FindBar", "Close", u"Schließen"_s},
                                  {"ResultsPage", "Delete All", u"Alle löschen"_s},
                                  {"ListingGrid", "Model", u"Modell"_s},
                                  {"ListingGrid", "Portal", u"Boerse"_s},
                                  {"SettingsPage", "Show new ads only", u"Nur neue Treffer anzeigen"_s},
                                  {"SettingsPage", "Font", u"Schriftart:"_s},
                                  {"SettingsPage", "Takes effect at the next start.", u"Wirkt beim nächsten Start."_s},
                                  {"QueryDetailsDialog", "Put your email here for immediate notification",
                                   u"Email eintragen für Benachrichtigung"_s},
                                  {"", "Queries", u"Suchen"_s},
                                  // Texts that read the same in both languages have no entry.
                                  {"SettingsPage", "Settings", QString()},
                                  {"ResultsPage", "Phone1", QString()},
                                  {"CarParkPage", "Lösche Inserat", QString()},
                                  {"FindBar", "Find &Nächstes", QString()},
                                  {"TFMain", "Please wait until all queries are finished.", QString()},
                              });
}

TEST(MoTranslatorTest, InstalledTranslatorServesQtTranslate)
{
    MoTranslator translator;
    ASSERT_TRUE(translator.loadCatalogue(kCatalogue)) << translator.errorString().toStdString();
    ASSERT_TRUE(QCoreApplication::installTranslator(&translator));
    // A context the catalogue does not list still gets the translation, and a text without an
    // entry comes back as its source.
    const QString results = QCoreApplication::translate("AnyContext", "Results");
    const QString phone = QCoreApplication::translate("AnyContext", "Phone1");
    // The application keeps a pointer to the installed translator, so it is removed before the
    // local goes out of scope; afterwards the source text returns.
    QCoreApplication::removeTranslator(&translator);

    EXPECT_EQ(results, u"Ergebnisse"_s);
    EXPECT_EQ(phone, u"Phone1"_s);
    EXPECT_EQ(QCoreApplication::translate("AnyContext", "Results"), u"Results"_s);
}

// The parameter chooses the byte order buildMo writes: true for big-endian.
class MoTranslatorByteOrderTest : public ::testing::TestWithParam<bool>
{
};

TEST_P(MoTranslatorByteOrderTest, ReadsContextsPluralsAndUmlautKeys)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MoTranslator translator;
    ASSERT_TRUE(translator.loadCatalogue(writeFile(dir, u"sample.mo"_s, buildMo(sampleEntries(), GetParam()))))
        << translator.errorString().toStdString();
    // TFMain finds its own Settings entry, while SettingsPage falls back to the entry without a
    // context; an empty source gives no entry rather than the header, and an empty translation
    // counts as none.
    expectLookups(translator, {
                                  {"TFMain", "Settings", u"Einstellungen"_s},
                                  {"SettingsPage", "Settings", u"Optionen"_s},
                                  {"", "Park", u"Parken"_s},
                                  {"CarParkPage", "Lösche Inserat", u"Delete ad"_s},
                                  {"X", "Untranslated", QString()},
                                  {"X", "", QString()},
                              });
    // A null context is treated as no context, and a null source finds nothing.
    EXPECT_TRUE(translator.translate(nullptr, nullptr).isNull());
    EXPECT_EQ(translator.translate(nullptr, "Park"), u"Parken"_s);
    // With the header's rule n != 1, n = 1 gives index 0 (the singular) and n = 3 gives index 1
    // (the plural); without a count the first form comes back.
    EXPECT_EQ(translator.translate("X", "%n car", nullptr, 1), u"%n Auto"_s);
    EXPECT_EQ(translator.translate("X", "%n car", nullptr, 3), u"%n Autos"_s);
    EXPECT_EQ(translator.translate("X", "%n car"), u"%n Auto"_s);
}

// The name generator gives each instance a readable suffix instead of its index.
INSTANTIATE_TEST_SUITE_P(BothByteOrders, MoTranslatorByteOrderTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("BigEndian") : std::string("LittleEndian");
                         });

TEST(MoTranslatorTest, DecodesTheCharsetTheHeaderNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MoTranslator translator;
    // The translation bytes are in the charset the header names, so the expected text comes out
    // only if that charset is used to decode them.
    const MoEntries latin1 = {{{}, "Content-Type: text/plain; charset=ISO-8859-1\n"},
                              {"Size", "Gr\xf6\xdf"
                                       "e"}};
    ASSERT_TRUE(translator.loadCatalogue(writeFile(dir, u"latin1.mo"_s, buildMo(latin1))))
        << translator.errorString().toStdString();
    EXPECT_EQ(translator.translate("X", "Size"), u"Größe"_s);
}

TEST(MoTranslatorTest, DamagedCatalogueLoadsNothing)
{
    const QByteArray good = buildMo(sampleEntries());
    const auto damaged = [&good](const std::function<void(QByteArray&)>& damage) {
        QByteArray data = good;
        damage(data);
        return data;
    };
    // translationTable is 28 + 8 * 7 = 84. The NUL case sets the length of translation entry 1
    // (Parken) from 6 to 5, so the byte after the claimed string is a letter, not a NUL. The
    // offset and length cases hit entry 1 of the originals, at bytes 40 and 36.
    const qsizetype translationTable = kOriginalTable + 8 * sampleEntries().size();
    // Bytes 8, 12 and 16 hold the count and the two table offsets. A count of 1000 asks for tables
    // of 8000 bytes each, far longer than the file, and 0xffffffff entries of 8 bytes overflow 32
    // bits. A table offset of 4 points into the header itself, and an offset equal to the file
    // size leaves no room for the table.
    const QList<std::pair<const char*, QByteArray>> cases = {
        {"empty", {}},
        {"truncated header", good.left(20)},
        {"truncated strings", good.left(good.size() - 4)},
        {"bad magic", damaged([](QByteArray& d) { putWord(d, 0, 0x12345678); })},
        {"unknown revision", damaged([](QByteArray& d) { putWord(d, 4, 0x00010000); })},
        {"huge count", damaged([](QByteArray& d) { putWord(d, 8, 0xffffffff); })},
        {"count past the tables", damaged([](QByteArray& d) { putWord(d, 8, 1000); })},
        {"original table past the end", damaged([](QByteArray& d) { putWord(d, 12, 0xfffffff0); })},
        {"translation table past the end", damaged([&](QByteArray& d) { putWord(d, 16, quint32(d.size())); })},
        {"table inside the header", damaged([](QByteArray& d) { putWord(d, 12, 4); })},
        {"hash table past the end", damaged([](QByteArray& d) {
             // The hash table is 0x40000000 words long at offset 0x7fffffff; its size in bytes, 4
             // * 0x40000000, no longer fits in 32 bits, so the bound holds only if it is computed
             // without wrapping.
             putWord(d, 20, 0x40000000);
             putWord(d, 24, 0x7fffffff);
         })},
        {"string offset past the end", damaged([](QByteArray& d) { putWord(d, kOriginalTable + 8 + 4, 0xffffffff); })},
        {"string length past the end", damaged([](QByteArray& d) { putWord(d, kOriginalTable + 8, 0xfffffff0); })},
        {"string without its NUL", damaged([&](QByteArray& d) { putWord(d, translationTable + 8, 5); })},
        {"translation not UTF-8", buildMo({{{}, kUtf8Header}, {"Park", "Parken \xff"}})},
        {"unsupported charset", buildMo({{{}, "Content-Type: text/plain; charset=CHARSET\n"}, {"Park", "Parken"}})},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString goodPath = writeFile(dir, u"good.mo"_s, good);
    for (const auto& [name, data] : cases) {
        SCOPED_TRACE(name);
        MoTranslator translator;
        // A failed load also drops what an earlier load brought.
        ASSERT_TRUE(translator.loadCatalogue(goodPath));
        // Each damaged image gets its own file, named after its case.
        EXPECT_FALSE(translator.loadCatalogue(writeFile(dir, QString::fromLatin1(name) + u".mo"_s, data)));
        EXPECT_FALSE(translator.errorString().isEmpty());
        EXPECT_TRUE(translator.isEmpty());
        // Park has a translation in the good file, so null here shows the earlier entries were
        // dropped.
        EXPECT_TRUE(translator.translate("", "Park").isNull());
    }
}

TEST(MoTranslatorTest, RefusesWhatIsNotACatalogueFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString oversized = dir.filePath(u"oversized.mo"_s);
    {
        // Sparse: the test costs no disk space.
        QFile file(oversized);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        QByteArray start = buildMo(sampleEntries());
        ASSERT_EQ(file.write(start), start.size());
        // resize extends the file past the written catalogue, and the extension reads as zero
        // bytes.
        ASSERT_TRUE(file.resize(64 * 1024 * 1024));
    }
    // A missing file, a directory, a device that reads zeros without end, and a 64 MiB file whose
    // first bytes are a valid catalogue: the last one is refused for its size alone. Each error
    // message must name the path.
    const QList<QString> paths = {dir.filePath(u"missing.mo"_s), dir.path(), u"/dev/zero"_s, oversized};
    for (const QString& path : paths) {
        SCOPED_TRACE(path.toStdString());
        MoTranslator translator;
        EXPECT_FALSE(translator.loadCatalogue(path));
        EXPECT_TRUE(translator.errorString().contains(path)) << translator.errorString().toStdString();
        EXPECT_TRUE(translator.isEmpty());
    }
}
