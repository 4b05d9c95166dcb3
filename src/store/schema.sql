-- The listing database that ships beside the program (fahrzeug.fdb). The build runs this script
-- once, when the file is absent; the program itself never creates or alters the layout.
--
-- Column order and names are those of the original database, unused columns included, so that
-- "select *" statements see the layout every part of the program expects. Widths of the text
-- columns are enforced by the program when it stores a value (SQLite does not enforce them).
-- GEFUNDEN holds local time as text 'YYYY-MM-DD HH:MM:SS.zzz', which sorts in time order.

PRAGMA journal_mode = WAL;
PRAGMA user_version = 1;

BEGIN;

CREATE TABLE FAHRZEUG (
    F_ID               INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    TYP_ID             SMALLINT,
    KAT_ID             SMALLINT,
    HER_ID             SMALLINT,
    TREIBS_ID          SMALLINT,
    GETR_ID            SMALLINT,
    F_ART_ID           SMALLINT,
    KBU_ID             SMALLINT,
    MODELL             VARCHAR(75),
    INTERN_ID          VARCHAR(100),
    OLD_INTERN_ID      VARCHAR(100),
    KILOMETER          INTEGER,
    FARBE              VARCHAR(30),
    KW                 SMALLINT,
    HU                 VARCHAR(7),
    AU                 VARCHAR(7),
    TUEREN             SMALLINT,
    PREIS              DOUBLE PRECISION,
    HAENDLER_PREIS     DOUBLE PRECISION,
    MWST_SATZ          DOUBLE PRECISION,
    WAEHRUNGS_KUERZEL  VARCHAR(3),
    MWST_AUSWEIS       SMALLINT,
    AUSSTATTUNG        VARCHAR(100),
    BEMERKUNG_INTERN   TEXT,
    BEMERKUNG_PRI      TEXT,
    BEMERKUNG_HAE      TEXT,
    HUBRAUM            VARCHAR(8),
    ZYLINDER           SMALLINT,
    LEERGEWICHT        SMALLINT,
    SITZPLAETZE        SMALLINT,
    BILDER             VARCHAR(10),
    B_TAGESANGEBOT     SMALLINT,
    AKTIV              SMALLINT,
    STD_ID             INTEGER,
    FAHRGESTELLNUMMER  VARCHAR(20),
    NOVA               DOUBLE PRECISION,
    PREIS_VHB          SMALLINT,
    INTERNET           SMALLINT,
    HERSTELLER         VARCHAR(50),
    URL                BLOB,
    BOERSE             VARCHAR(50),
    GEFUNDEN           TIMESTAMP,
    ERSTZULASSUNG      VARCHAR(12),
    KENNUNG            INTEGER,
    QUERYID            INTEGER,
    TELEFON1           VARCHAR(50),
    TELEFON2           VARCHAR(50),
    TELEFON3           VARCHAR(50),
    ORT                VARCHAR(50),
    PLZ                VARCHAR(6),
    BILD1              BLOB,
    BILD1URL           VARCHAR(100)
);

-- Both views sort newest first and filter by mark and by query.
CREATE INDEX FAHRZEUG_GEFUNDEN ON FAHRZEUG (GEFUNDEN);
CREATE INDEX FAHRZEUG_KENNUNG ON FAHRZEUG (KENNUNG, GEFUNDEN);
CREATE INDEX FAHRZEUG_QUERYID ON FAHRZEUG (QUERYID, GEFUNDEN);

CREATE TABLE QUERIES (
    ID            INTEGER PRIMARY KEY AUTOINCREMENT,
    BOERSE        VARCHAR(50),
    URL           BLOB,
    EMAILNOTIF    VARCHAR(50),
    SMSNOTIF      VARCHAR(50),
    BESCHREIBUNG  VARCHAR(50),
    ACTIVE        SMALLINT,
    SITE_ID       SMALLINT,
    SEARCHURL     TEXT,
    STATUS        VARCHAR(30)
);

CREATE TABLE SITES (
    ID    INTEGER PRIMARY KEY,
    NAME  VARCHAR(20),
    URL   TEXT
);

INSERT INTO SITES (ID, NAME, URL) VALUES
    (1, 'Mobile', 'https://www.mobile.de/'),
    (2, 'Autoscout24', 'https://www.autoscout24.de/'),
    (3, 'Autobild', 'https://www.autobild.de/marktplatz/'),
    (4, 'Pkw', 'https://www.pkw.de/');

COMMIT;
