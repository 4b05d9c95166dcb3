/*
 * Tests the SQLite store on disk. They cover building the database file, refusing files it cannot
 * use, loading the data module's models, storing listings cut to column widths, and concurrent
 * inserts. The helpers in the anonymous namespace hash a file, write one, list a table's column
 * names and fetch one scalar. Each test works either on a path inside its own QTemporaryDir or on
 * the m_path of the FreshDatabaseTest fixture, used here as Database. Tests that hold several
 * connections at once give each a name of its own.
 */
#include "store/DatabaseConnection.h"
#include "store/DatabaseError.h"
#include "store/ListingRecord.h"
#include "store/QueriesTableModel.h"
#include "store/Statements.h"
#include "store/TDataModule1.h"
#include "store/Windows1252.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTemporaryDir>
#include <QVariant>

#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// Gives an empty array when the file cannot be opened, so a missing file hashes the same before
// and after and can still be compared.
QByteArray fileHash(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList columnsOf(QSqlDatabase& db, const QString& table)
{
    QStringList names;
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(u"PRAGMA table_info("_s + table + u')'));
    while (q.next())
        names << q.value(1).toString();
    return names;
}

// Gives an invalid QVariant when the statement returns no row; a failing statement is reported
// with its text but does not end the test.
QVariant scalar(QSqlDatabase& db, const QString& statement)
{
    QSqlQuery q(db);
    EXPECT_TRUE(q.exec(statement)) << statement.toStdString();
    return q.next() ? q.value(0) : QVariant();
}

using Database = FreshDatabaseTest;

} // namespace

TEST(DatabaseFile, BuildCreatesTheFullLayoutAndNeverOverwritesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"fahrzeug.fdb"_s);
    ASSERT_EQ(runCreateDatabaseStep(path), 0);
    // Only the database file itself may remain in the directory; a journal, WAL or temporary file
    // left by the build would make the list longer.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{u"fahrzeug.fdb"_s}); // nothing left behind

    {
        QSqlDatabase db = DatabaseConnection::open(u"layout"_s, path);
        EXPECT_EQ(
            columnsOf(db, u"FAHRZEUG"_s),
            (u"F_ID TYP_ID KAT_ID HER_ID TREIBS_ID GETR_ID F_ART_ID KBU_ID MODELL INTERN_ID OLD_INTERN_ID "
             u"KILOMETER FARBE KW HU AU TUEREN PREIS HAENDLER_PREIS MWST_SATZ WAEHRUNGS_KUERZEL MWST_AUSWEIS "
             u"AUSSTATTUNG BEMERKUNG_INTERN BEMERKUNG_PRI BEMERKUNG_HAE HUBRAUM ZYLINDER LEERGEWICHT SITZPLAETZE "
             u"BILDER B_TAGESANGEBOT AKTIV STD_ID FAHRGESTELLNUMMER NOVA PREIS_VHB INTERNET HERSTELLER URL BOERSE "
             u"GEFUNDEN ERSTZULASSUNG KENNUNG QUERYID TELEFON1 TELEFON2 TELEFON3 ORT PLZ BILD1 BILD1URL"_s)
                .split(u' '));
        EXPECT_EQ(columnsOf(db, u"QUERIES"_s),
                  (u"ID BOERSE URL EMAILNOTIF SMSNOTIF BESCHREIBUNG ACTIVE SITE_ID SEARCHURL STATUS"_s).split(u' '));
        EXPECT_EQ(columnsOf(db, u"SITES"_s), (u"ID NAME URL"_s).split(u' '));

        QSqlQuery sites(db);
        ASSERT_TRUE(sites.exec(u"select NAME, URL from SITES order by ID"_s));
        QStringList names;
        while (sites.next()) {
            names << sites.value(0).toString();
            EXPECT_TRUE(sites.value(1).toString().startsWith(u"https://"_s));
        }
        // The four marketplace sites are seeded in ID order, and the loop above requires an https
        // address for each.
        EXPECT_EQ(names, (QStringList{u"Mobile"_s, u"Autoscout24"_s, u"Autobild"_s, u"Pkw"_s}));
        EXPECT_EQ(scalar(db, u"PRAGMA journal_mode"_s).toString(), u"wal"_s);

        // A user row is added so that the rebuild below has data of its own that must survive.
        ASSERT_TRUE(QSqlQuery(db).exec(u"insert into QUERIES (BESCHREIBUNG) values ('mine')"_s));
        DatabaseConnection::close(db);
    }

    // A rebuild keeps the user's data, and keeps even a file that is not a database at all.
    const QByteArray before = fileHash(path);
    ASSERT_EQ(runCreateDatabaseStep(path), 0);
    EXPECT_EQ(fileHash(path), before);

    // A file that is not a database is also left byte for byte as it was, and the step still
    // reports 0.
    writeFile(path, "not a database");
    ASSERT_EQ(runCreateDatabaseStep(path), 0);
    EXPECT_EQ(fileHash(path), QCryptographicHash::hash("not a database", QCryptographicHash::Sha256));
}

TEST(DatabaseFile, TheProgramNeverCreatesOrChangesAFileItCannotUse)
{
    QTemporaryDir dir;
    // Each case is one state of the file: absent, text repeated 200 times, or zero bytes.
    const struct
    {
        const char* name;
        std::optional<QByteArray> content; // none: the file does not exist
    } cases[] = {
        {"missing", std::nullopt},
        {"garbage", QByteArray("this is not a database, just text\n").repeated(200)},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name) + u".fdb"_s);
        if (c.content)
            writeFile(path, *c.content);
        // For the missing case this is empty and must stay empty, because the file must not come
        // into being.
        const QByteArray before = fileHash(path);

        QString message;
        // The open must throw DatabaseError; if it does not, message stays empty and the first
        // check fails.
        try {
            DatabaseConnection::open(u"refused"_s, path);
        } catch (const DatabaseError& e) {
            message = e.message();
        }
        EXPECT_FALSE(message.isEmpty()) << c.name;
        // The message must name the refused path, so the user can tell which file was meant.
        EXPECT_TRUE(message.contains(path)) << message.toStdString();
        EXPECT_EQ(QFile::exists(path), c.content.has_value()) << c.name;
        EXPECT_EQ(fileHash(path), before) << c.name;
        // No WAL file may appear beside the file. The failed open must not leave a connection
        // registered under the name it asked for.
        EXPECT_FALSE(QFile::exists(path + u"-wal"_s)) << c.name;
        EXPECT_FALSE(QSqlDatabase::contains(u"refused"_s)) << c.name;
    }
}

TEST_F(Database, DataModuleOpensItsDatasetsAndOrdersQueriesStably)
{
    {
        // In the fresh table the three rows get IDs 1 ("b"), 2 ("a") and 3 ("a").
        QSqlDatabase db = DatabaseConnection::open(u"setup"_s, m_path);
        QSqlQuery q(db);
        for (const char* description : {"b", "a", "a"})
            ASSERT_TRUE(
                q.exec(u"insert into QUERIES (BESCHREIBUNG) values ('%1')"_s.arg(QLatin1StringView(description))));
        DatabaseConnection::close(db);
    }

    TDataModule1 module;
    module.connectDatabase(m_path);
    module.openDatasets();

    QueriesTableModel* queries = module.ZTQueries();
    // The query list is ordered by description and then by ID. That gives a/2, a/3, b/1, so equal
    // descriptions keep their ID order.
    ASSERT_EQ(queries->rowCount(), 3);
    const int id = queries->record().indexOf(u"ID"_s);
    const int description = queries->record().indexOf(u"BESCHREIBUNG"_s);
    EXPECT_EQ(queries->index(0, description).data().toString(), u"a"_s);
    EXPECT_EQ(queries->index(0, id).data().toInt(), 2);
    EXPECT_EQ(queries->index(1, id).data().toInt(), 3);
    EXPECT_EQ(queries->index(2, description).data().toString(), u"b"_s);
    EXPECT_EQ(module.ZTSites()->rowCount(), 4);
    // Before any view is opened explicitly, the listing view runs the designed statement.
    EXPECT_EQ(module.ZQFahrzeug()->query().lastQuery(), Statements::kDesignedListingView);

    // A change through the query list is in the database at once.
    ASSERT_TRUE(queries->setData(queries->index(2, description), u"c"_s));
    EXPECT_EQ(scalar(module.ZConnection1(), u"select BESCHREIBUNG from QUERIES where ID = 1"_s).toString(), u"c"_s);

    // A rejected view statement leaves that view closed; the next good one opens it again.
    EXPECT_THROW(module.openView(module.ZQFahrzeug(), u"select * from fahrzeug  where nonsense order by"_s),
                 DatabaseError);
    // No columns means the rejected statement left the view closed, not still showing its last
    // result.
    EXPECT_EQ(module.ZQFahrzeug()->columnCount(), 0);
    module.openView(module.ZQFahrzeug(), u"select * from fahrzeug  where kennung=1   order by gefunden desc"_s);
    // 52 is the number of FAHRZEUG columns listed in the layout test above, because the statement
    // selects all of them.
    EXPECT_EQ(module.ZQFahrzeug()->columnCount(), 52);

    module.closeDatasets();
    // Closing the datasets also drops the module's connection.
    EXPECT_FALSE(module.isConnected());
}

TEST_F(Database, ListingsAreStoredCutToTheirColumnsWithEveryByteIntact)
{
    QSqlDatabase db = DatabaseConnection::open(u"listings"_s, m_path);
    // Holds bytes 1 to 255, so every nonzero byte value ends up in some stored field.
    QByteArray allBytes;
    for (int b = 1; b < 256; ++b)
        allBytes.append(char(b));

    ListingRecord older;
    older.marketplace = "Mobile";
    // 74 bytes plus "Zu lang" makes 81; MODELL keeps only the first 75.
    older.title = allBytes.left(74) + "Zu lang";
    // 60 bytes are cut to 50 in HERSTELLER, and the 8-digit postal code is cut to 6 in PLZ.
    older.manufacturer = QByteArray(60, 'M');
    older.postalCode = "12345678";
    older.detailUrl = "https://example.test/" + allBytes.mid(100); // URL is unlimited
    // The two found times lie two milliseconds apart across midnight, so the newest-first order
    // depends on both the date and the milliseconds.
    older.found = QDateTime(QDate(2026, 12, 9), QTime(23, 59, 59, 999));
    older.mileage = 150000;
    const qint64 olderId = insertListing(db, older);

    ListingRecord newer = older;
    newer.title = "\xC4"
                  "rger mit dem Gr\xFC"
                  "nen";
    newer.price = 12500;
    newer.found = QDateTime(QDate(2026, 12, 10), QTime(0, 0, 0, 1));
    // The explicit length 8 keeps the bytes after the embedded zero; the picture must come back
    // with all of them.
    newer.picture = QByteArray("\xFF\xD8\xFF\0jpeg", 8);
    newer.phone1 = "0171 1234567";
    const qint64 newerId = insertListing(db, newer);
    EXPECT_GT(newerId, olderId);

    QSqlQuery q(db);
    ASSERT_TRUE(q.exec(Statements::kScannerListings));
    ASSERT_TRUE(q.next()); // newest first
    EXPECT_EQ(q.value(u"F_ID"_s).toLongLong(), newerId);
    // Text columns come back as QString; encoding that to Windows-1252 must give the original
    // bytes again.
    EXPECT_EQ(Windows1252::encode(q.value(u"MODELL"_s).toString()), newer.title);
    EXPECT_EQ(q.value(u"PREIS"_s).toDouble(), 12500.0);
    EXPECT_EQ(q.value(u"BILD1"_s).toByteArray(), *newer.picture);
    EXPECT_EQ(q.value(u"TELEFON1"_s).toString(), u"0171 1234567"_s);
    // A phone that was not set is stored as NULL, not as an empty string.
    EXPECT_TRUE(q.value(u"TELEFON2"_s).isNull());
    ASSERT_TRUE(q.next());
    EXPECT_EQ(Windows1252::encode(q.value(u"MODELL"_s).toString()), older.title.left(75));
    EXPECT_EQ(Windows1252::encode(q.value(u"HERSTELLER"_s).toString()), QByteArray(50, 'M'));
    EXPECT_EQ(q.value(u"PLZ"_s).toString(), u"123456"_s);
    EXPECT_EQ(Windows1252::encode(q.value(u"URL"_s).toString()), older.detailUrl);
    EXPECT_TRUE(q.value(u"PREIS"_s).isNull()); // no price read: none stored
    EXPECT_EQ(q.value(u"KILOMETER"_s).toInt(), 150000);
    // KENNUNG is 0 for a listing inserted without one.
    EXPECT_EQ(q.value(u"KENNUNG"_s).toInt(), 0);
    // Ends the active read before the connection is closed.
    q.finish();
    DatabaseConnection::close(db);
}

TEST_F(Database, SixteenConnectionsInsertingAtOnceNeverFindTheDatabaseLocked)
{
    // 16 writers with 150 rows each must leave exactly 2400 rows.
    constexpr int kThreads = 16;
    constexpr int kRowsEach = 150;
    std::atomic<int> failures{0};
    std::vector<std::string> errors(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread opens its own connection under its own name, "writer0" to "writer15",
        // because a QSqlDatabase connection belongs to the thread that made it.
        threads.emplace_back([&, t] {
            try {
                QSqlDatabase db = DatabaseConnection::open(u"writer%1"_s.arg(t), m_path);
                for (int i = 0; i < kRowsEach; ++i) {
                    ListingRecord r;
                    r.marketplace = "Pkw";
                    r.title = "Thread " + QByteArray::number(t) + " listing " + QByteArray::number(i);
                    r.found = QDateTime::currentDateTime();
                    insertListing(db, r);
                }
                DatabaseConnection::close(db);
            } catch (const std::exception& e) {
                // Each thread writes only its own slot of errors, so the vector needs no lock; the
                // atomic counter tallies failures.
                errors[t] = e.what();
                ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    for (const auto& e : errors)
        EXPECT_TRUE(e.empty()) << e;
    EXPECT_EQ(failures.load(), 0);

    QSqlDatabase db = DatabaseConnection::open(u"count"_s, m_path);
    // 16 × 150 = 2400. Any insert lost to a lock or an error lowers the count.
    EXPECT_EQ(scalar(db, u"select count(*) from FAHRZEUG"_s).toInt(), kThreads * kRowsEach);
    DatabaseConnection::close(db);
}
