/*
 * Exercises the listing grid, a table view over the data module's listing views, together with its
 * column model, picture delegate, find bar and stored column layout. The ListingGridTest fixture
 * opens a fresh database through FreshDatabaseTest, connects TDataModule1 and opens its datasets.
 * Each test then inserts rows with add, reopens the Results view with reread, and builds a grid
 * over it, usually shown offscreen through shownGrid so that section sizes, row heights and cell
 * rectangles exist. Input reaches the grid as synthetic key, mouse and help events sent straight
 * to the view, its viewport or its header. The tests that need no database check only the designed
 * columns and layout round trips.
 */
#include "app/ListingGrid.h"
#include "app/FindBar.h"
#include "app/LanguageSetup.h"
#include "app/ListingColumns.h"
#include "app/ListingColumnsModel.h"
#include "app/PictureDelegate.h"
#include "app/ResultsPage.h"
#include "app/SettingsPage.h"
#include "store/ListingRecord.h"
#include "store/QueriesTableModel.h"
#include "store/TDataModule1.h"
#include "support/TestDatabase.h"

#include <QAbstractButton>
#include <QAbstractItemDelegate>
#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QSqlQuery>
#include <QSqlQueryModel>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QToolTip>

#include <gtest/gtest.h>

#include <ostream>

using namespace Qt::StringLiterals;

// gtest picks up this overload for QString arguments, so a failed comparison prints the text in
// quotes instead of the object's raw bytes.
void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

using Kind = ListingColumn::Kind;

// Ordering by f_id keeps rows in the order they were added, which lets the tests name rows by the
// position of their add call.
const QString kByInsertion = u"select * from fahrzeug order by f_id"_s;

// Every field gets a fixed value that later expectations depend on. Mileage 123456 is shown as
// "123.456", price 12500 as "12.500", and the found time 14:07:09.123 as "05.03.2024 14:07:09".
// The URL ends in the title, so it identifies the row.
ListingRecord listing(const QByteArray& manufacturer, const QByteArray& title)
{
    ListingRecord record;
    record.detailUrl = "https://example.test/" + title;
    record.marketplace = "Mobile";
    record.manufacturer = manufacturer;
    record.title = title;
    record.mileage = 123456;
    record.firstRegistration = "03/2019";
    record.postalCode = "80331";
    record.price = 12500;
    record.queryId = 1;
    record.found = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 123));
    record.mark = 1;
    record.phone1 = "0171 1234567";
    return record;
}

// Encodes a single-colour picture as JPEG at quality 90 into memory. With only one colour, the
// pixels of the drawn thumbnail stay close to it, and the picture test compares against that
// colour.
QByteArray jpeg(const QColor& colour, QSize size = QSize(120, 90))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Damaged pictures are expected here; the decoder's complaints about each would bury the output.
struct QuietPictureDecoder
{
    // Filter rules are process-wide, so this switches off only the JPEG reader's category, and the
    // destructor replaces the rules when the object goes out of scope. Keep the object alive
    // across every decode whose warnings should be hidden.
    QuietPictureDecoder() { QLoggingCategory::setFilterRules(u"qt.gui.imageio.jpeg=false"_s); }
    ~QuietPictureDecoder() { QLoggingCategory::setFilterRules(QString()); }
};

void sendKey(QWidget* target, int key)
{
    // sendEvent delivers synchronously, so the effect of the key can be checked as soon as this
    // returns. Both press and release are sent, so a widget that acts on either sees a complete
    // keystroke.
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(target, &release);
}

void sendMouse(QWidget* target, QEvent::Type type, QPoint position)
{
    // A real release reports no buttons still held, while press and double-click report the left
    // button, so code that reads buttons() sees the same as from a user.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(position), target->mapToGlobal(QPointF(position)), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void click(QWidget* target, QPoint position)
{
    // A press and a release at one point, with no double-click event; where a double-click is
    // needed, the tests send that sequence by hand.
    sendMouse(target, QEvent::MouseButtonPress, position);
    sendMouse(target, QEvent::MouseButtonRelease, position);
}

void clickHeader(QHeaderView* header, int logicalColumn)
{
    // Aims at the middle of the section as placed in the header's viewport, which receives the
    // mouse events. The section must be visible, since a hidden one has no position there.
    click(header->viewport(),
          QPoint(header->sectionViewportPosition(logicalColumn) + header->sectionSize(logicalColumn) / 2,
                 header->height() / 2));
}

// The German catalogue installed while the object lives, as the window does for "Sprache" 0.
struct GermanWindow
{
    // installed keeps what apply reported, so tests can assert the catalogue was found before they
    // compare texts. The destructor applies "1" again, so the German texts end with the object.
    GermanWindow() : installed(LanguageSetup::apply(u"0"_s, QStringLiteral(PEMVARO_PROGRAM_DIR))) {}
    ~GermanWindow() { LanguageSetup::apply(u"1"_s, QStringLiteral(PEMVARO_PROGRAM_DIR)); }
    const bool installed;
};

// The width the view's own delegate asks for to show the cell's text whole.
int wantedWidth(const QTableView* view, const QModelIndex& index)
{
    // Builds the style option from the view's own state, font and metrics, as the view does before
    // painting. The delegate's size hint then matches the width it would need when drawing this
    // cell.
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    option.fontMetrics = QFontMetrics(option.font);
    option.widget = view;
    return view->itemDelegateForIndex(index)->sizeHint(option, index).width();
}

// Each test gets its own database file, so row ids start afresh and no test sees another test's
// rows.
class ListingGridTest : public FreshDatabaseTest
{
protected:
    void SetUp() override
    {
        FreshDatabaseTest::SetUp();
        // If the base fixture failed to provide a database, there is nothing to connect to. gtest
        // also skips the test body after a fatal failure in SetUp.
        if (HasFatalFailure())
            return;
        // The connection must exist before the datasets are opened over it.
        m_module.connectDatabase(m_path);
        m_module.openDatasets();
    }

    // Writes straight through the module's connection. The tests call reread afterwards, so the
    // view is opened again over the new rows.
    qint64 add(const ListingRecord& record) { return insertListing(m_module.ZConnection1(), record); }
    // Passing another statement reopens the same view with a different column order or selection;
    // the default keeps insertion order.
    void reread(const QString& statement = kByInsertion) { m_module.openView(m_module.ZQFahrzeug(), statement); }

    // A results grid over the Results view, shown offscreen.
    std::unique_ptr<ListingGrid> shownGrid(QSize size = QSize(900, 500))
    {
        // The Results grid's designed columns fix the column indices the tests use, from 0
        // (indicator) to 10 (found).
        auto grid = std::make_unique<ListingGrid>(resultsGridColumns(), resultsFindBarTexts());
        grid->setListingModel(m_module.ZQFahrzeug());
        grid->resize(size);
        grid->show();
        // Lets the show and resize take effect, so header sections, row heights and visual
        // rectangles are laid out before the caller measures or clicks.
        QApplication::processEvents();
        return grid;
    }

    TDataModule1 m_module;
};

// Needs no database: it compares the two designed column tables with what the grids build from
// them. In the Results table Telefon2 has width 0 and so starts hidden. The car-park table has ten
// columns to the Results table's eleven.
TEST(ListingGridColumnsTest, BothGridsHaveTheirDesignedColumns)
{
    struct Expected
    {
        const char* header;
        const char* field;
        int width;
        bool right;
        bool alignHeader;
        Kind kind;
    };
    const QList<Expected> results = {
        {"", "", 15, false, false, Kind::Indicator},
        {"Pic", "BILD1", 44, false, false, Kind::Picture},
        {"Model", "MODELL", 70, false, false, Kind::Template},
        {"Portal", "BOERSE", 122, false, false, Kind::Text},
        {"Kilometer", "KILOMETER", 71, true, true, Kind::Integer},
        {"Price", "PREIS", 60, true, true, Kind::Price},
        {"Registration Date", "ERSTZULASSUNG", 49, true, true, Kind::Figure},
        {"ZipCode", "PLZ", 60, true, true, Kind::Figure},
        {"Telefon1", "TELEFON1", 61, true, true, Kind::Figure},
        {"Telefon2", "TELEFON2", 0, true, true, Kind::Figure},
        {"Found", "GEFUNDEN", 294, false, false, Kind::Found},
    };
    const QList<Expected> carPark = {
        {"", "", 11, false, false, Kind::Indicator},
        {"Model", "MODELL", 64, true, false, Kind::Template},
        {"Portal", "BOERSE", 64, false, false, Kind::Text},
        {"Kilometer", "KILOMETER", 64, true, true, Kind::Integer},
        {"Price", "PREIS", 64, true, true, Kind::Price},
        {"Registration Date", "ERSTZULASSUNG", 60, true, true, Kind::Figure},
        {"Zipcode", "PLZ", 60, true, true, Kind::Figure},
        {"Telefon1", "TELEFON1", 64, true, true, Kind::Figure},
        {"Telefon2", "TELEFON2", 107, true, true, Kind::Figure},
        {"Found", "GEFUNDEN", 305, false, false, Kind::Found},
    };
    // Each tuple pairs a grid's columns with its expected table and with the find bar texts a
    // ListingGrid needs to be built.
    for (const auto& [columns, expected, texts] : {std::tuple{resultsGridColumns(), results, resultsFindBarTexts()},
                                                   std::tuple{carParkGridColumns(), carPark, carParkFindBarTexts()}}) {
        ASSERT_EQ(columns.size(), expected.size());
        ListingGrid grid(columns, texts);
        // In the design font every shown section must be at least as wide as designed; the header
        // text or the values may make it wider.
        QFont designFont(u"DejaVu Sans"_s);
        designFont.setPixelSize(kDesignFontPixelSize);
        grid.setGridFont(designFont);
        const QHeaderView* header = grid.view()->horizontalHeader();
        // Taken once, before any user sizing, so it must report the designed widths even for
        // sections the grid widened to fit their header.
        const GridLayout layout = grid.gridLayout();
        for (qsizetype i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(i);
            const ListingColumn& column = columns[i];
            EXPECT_STREQ(column.header, expected[i].header);
            EXPECT_EQ(column.field, QLatin1StringView(expected[i].field));
            EXPECT_EQ(column.width, expected[i].width);
            EXPECT_EQ(bool(column.alignment & Qt::AlignRight), expected[i].right);
            EXPECT_EQ(column.alignHeader, expected[i].alignHeader);
            EXPECT_EQ(column.kind, expected[i].kind);
            // The grid shows the same: header text, hidden when designed with width 0, and in the
            // font of the design at least the designed width (wider where the header or the values
            // need it). Its layout reports the designed widths while the user has sized nothing.
            EXPECT_EQ(grid.columnsModel()->headerData(int(i), Qt::Horizontal).toString(),
                      QString::fromUtf8(expected[i].header));
            EXPECT_EQ(header->isSectionHidden(int(i)), expected[i].width == 0);
            if (expected[i].width > 0) {
                EXPECT_GE(header->sectionSize(int(i)), expected[i].width);
            }
            EXPECT_EQ(layout.widths[i], expected[i].width);
            EXPECT_EQ(grid.fieldOfColumn(int(i)), QLatin1StringView(expected[i].field));
        }
    }
}

TEST_F(ListingGridTest, ShowsFormattedValuesFoundByFieldName)
{
    add(listing("Volkswagen", "Golf 1.4 TSI"));
    // The second row has no price and no mileage, and was found at 23:59:58.007. It shows that
    // empty values stay empty and that seconds are cut, not rounded up.
    ListingRecord unpriced = listing("Opel", "Corsa");
    unpriced.price.reset();
    unpriced.mileage.reset();
    unpriced.found = QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58, 7));
    add(unpriced);

    // The grid finds its fields by name, whatever the order of the view's columns.
    for (const QString& statement :
         {kByInsertion, u"select gefunden, telefon1, preis, plz, modell, f_id, kilometer, erstzulassung, boerse, "
                        u"hersteller, bild1, telefon2, url from fahrzeug order by f_id"_s}) {
        // The second statement lists the columns in another order; both statements must give the
        // same cells.
        SCOPED_TRACE(statement.toStdString());
        reread(statement);
        ListingGrid grid(resultsGridColumns(), resultsFindBarTexts());
        grid.setListingModel(m_module.ZQFahrzeug());
        const ListingColumnsModel* model = grid.columnsModel();
        // Columns follow the Results design: 2 model, 3 portal, 4 kilometer, 5 price, 6
        // registration, 7 postal code, 8 first phone, 10 found.
        ASSERT_EQ(model->rowCount(), 2);
        const auto shown = [model](int row, int column) { return model->data(model->index(row, column)).toString(); };
        EXPECT_EQ(shown(0, 2), u"Golf 1.4 TSI"_s);
        // The model cell displays the title, while the manufacturer travels in its own role, which
        // the cell draws above the title.
        EXPECT_EQ(model->data(model->index(0, 2), ListingColumnsModel::ManufacturerRole).toString(), u"Volkswagen"_s);
        EXPECT_EQ(shown(0, 3), u"Mobile"_s);
        // Whole numbers get a dot every three digits: 123456 becomes "123.456" and 12500 becomes
        // "12.500".
        EXPECT_EQ(shown(0, 4), u"123.456"_s);
        EXPECT_EQ(shown(0, 5), u"12.500"_s);
        EXPECT_EQ(shown(0, 6), u"03/2019"_s);
        EXPECT_EQ(shown(0, 7), u"80331"_s);
        EXPECT_EQ(shown(0, 8), u"0171 1234567"_s);
        EXPECT_EQ(shown(0, 10), u"05.03.2024 14:07:09"_s);
        // A null price or mileage gives no value at all, not "0", so the cell stays empty.
        EXPECT_FALSE(model->data(model->index(1, 4)).isValid());
        EXPECT_FALSE(model->data(model->index(1, 5)).isValid());
        EXPECT_EQ(shown(1, 10), u"31.12.2023 23:59:58"_s);
        // The indicator and picture columns carry no display text.
        EXPECT_FALSE(model->data(model->index(0, 0)).isValid());
        EXPECT_FALSE(model->data(model->index(0, 1)).isValid());
        // Right-aligned columns report AlignRight for their cells and, where alignHeader is set,
        // for their header too; the model column stays left-aligned.
        EXPECT_EQ(model->data(model->index(0, 5), Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
        EXPECT_EQ(model->headerData(5, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignRight, Qt::AlignRight);
        EXPECT_EQ(model->headerData(2, Qt::Horizontal, Qt::TextAlignmentRole).toInt() & Qt::AlignLeft, Qt::AlignLeft);

        // After a re-read the first row is current, and the caller reads any field of it.
        EXPECT_EQ(grid.currentRow(), 0);
        EXPECT_EQ(grid.currentValue(u"URL"_s).toString(), u"https://example.test/Golf 1.4 TSI"_s);
        // A row past the end is clamped to the last one: with two rows, 7 gives 1.
        grid.setCurrentRow(7);
        EXPECT_EQ(grid.currentRow(), 1);
        // In a fresh database the second row added has id 2.
        EXPECT_EQ(grid.currentValue(u"F_ID"_s).toLongLong(), 2);
        // An unknown field name gives an invalid value; the call does not fail.
        EXPECT_FALSE(grid.currentValue(u"NO_SUCH_FIELD"_s).isValid());
    }
}

TEST_F(ListingGridTest, StoredTextThatIsNoNumberOrTimeIsShownAsStored)
{
    add(listing("Ford", "Focus"));
    QSqlQuery damage(m_module.ZConnection1());
    // Writes text into the price and found columns, and a mileage far beyond any integer range, so
    // that the grid's number and time formats cannot read these values.
    ASSERT_TRUE(damage.exec(u"update fahrzeug set preis = 'auf Anfrage', gefunden = 'gestern', kilometer = 1e300"_s));
    reread();
    ListingGrid grid(resultsGridColumns(), resultsFindBarTexts());
    grid.setListingModel(m_module.ZQFahrzeug());
    const ListingColumnsModel* model = grid.columnsModel();
    // Values that cannot be read are shown as stored rather than dropped.
    EXPECT_EQ(model->data(model->index(0, 5)).toString(), u"auf Anfrage"_s);
    EXPECT_EQ(model->data(model->index(0, 10)).toString(), u"gestern"_s);
    // The 1e300 mileage must still show something, but its exact text is left open.
    EXPECT_FALSE(model->data(model->index(0, 4)).toString().isEmpty());
}

TEST_F(ListingGridTest, HeaderClicksAskForAnOrderOnlyWhereTheDatabaseCanOrder)
{
    add(listing("Audi", "A4"));
    reread();
    auto grid = shownGrid();
    // Records each sortRequested signal with its column and field name.
    QList<std::pair<int, QString>> requests;
    QObject::connect(grid.get(), &ListingGrid::sortRequested, [&](int column, const QString& field) {
        requests.append({column, field});
    });
    QHeaderView* header = grid->view()->horizontalHeader();

    // Columns 0 (indicator) and 1 (picture) cannot be ordered by the database, so clicking them
    // sends nothing. Each other column sends its own index and field.
    const struct
    {
        int column;
        QString field; // empty: no request
    } cases[] = {{0, QString()}, {1, QString()}, {2, u"MODELL"_s}, {5, u"PREIS"_s}, {10, u"GEFUNDEN"_s}};
    for (const auto& [column, field] : cases) {
        SCOPED_TRACE(column);
        requests.clear();
        clickHeader(header, column);
        if (field.isEmpty()) {
            EXPECT_TRUE(requests.isEmpty());
        } else {
            ASSERT_EQ(requests.size(), 1);
            EXPECT_EQ(requests[0], std::pair(column, field));
        }
        // The grid never sorts or marks a column by itself.
        EXPECT_EQ(header->sortIndicatorSection(), -1);
    }

    // Once the owner marks price as descending, a click on kilometer only sends a request. The
    // mark stays on price, and the current row does not move.
    grid->showSortIndicator(5, Qt::DescendingOrder);
    clickHeader(header, 4);
    EXPECT_EQ(header->sortIndicatorSection(), 5);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
    EXPECT_EQ(grid->currentRow(), 0);
}

TEST_F(ListingGridTest, KeysAndDoubleClickReachTheOwner)
{
    for (const char* title : {"A3", "A4", "A6"})
        add(listing("Audi", title));
    reread();
    auto grid = shownGrid();
    QStringList log;
    // The log records signals in the order they arrive, so each expected list also fixes their
    // order.
    QObject::connect(grid.get(), &ListingGrid::openRequested, [&] { log.append(u"open"_s); });
    QObject::connect(grid.get(), &ListingGrid::deletePressed, [&] { log.append(u"delete"_s); });
    QObject::connect(grid.get(), &ListingGrid::keyPressed,
                     [&](int key) { log.append(u"key "_s + QKeySequence(key).toString()); });
    QTableView* view = grid->view();

    // Return and Enter both open, and Delete asks for a delete; each is followed by keyPressed.
    // Down only reports the key and moves the current row, as the view's own navigation does.
    // QKeySequence names Key_Delete "Del".
    const struct
    {
        int key;
        QStringList expected;
        int rowAfter;
    } cases[] = {
        {Qt::Key_Return, {u"open"_s, u"key Return"_s}, 0},
        {Qt::Key_Enter, {u"open"_s, u"key Enter"_s}, 0},
        {Qt::Key_Delete, {u"delete"_s, u"key Del"_s}, 0},
        {Qt::Key_Down, {u"key Down"_s}, 1},
    };
    for (const auto& [key, expected, rowAfter] : cases) {
        SCOPED_TRACE(key);
        // Every case starts from the first row, so rowAfter shows whether the key moved it.
        grid->setCurrentRow(0);
        log.clear();
        sendKey(view, key);
        EXPECT_EQ(log, expected);
        EXPECT_EQ(grid->currentRow(), rowAfter);
    }

    log.clear();
    const QPoint cell = view->visualRect(grid->columnsModel()->index(2, 3)).center();
    // Sends the same sequence a real double-click produces: press, release, double-click, release.
    // Only the double-click opens, and only once; the first press already makes row 2 current.
    sendMouse(view->viewport(), QEvent::MouseButtonPress, cell);
    sendMouse(view->viewport(), QEvent::MouseButtonRelease, cell);
    sendMouse(view->viewport(), QEvent::MouseButtonDblClick, cell);
    sendMouse(view->viewport(), QEvent::MouseButtonRelease, cell);
    EXPECT_EQ(log, QStringList{u"open"_s});
    EXPECT_EQ(grid->currentRow(), 2);
    EXPECT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"A6"_s);
}

TEST(ListingGridLayoutTest, LayoutSurvivesARoundTripAndLayoutsOfAnotherSize)
{
    // Needs no database: only the header and the layout it reports are checked.
    ListingGrid first(resultsGridColumns(), resultsFindBarTexts());
    QHeaderView* header = first.view()->horizontalHeader();
    // The portal gets width 150, found (10) moves to visual position 2, and price moves to
    // position 4. Telefon2 stays hidden and so is stored with width 0.
    header->resizeSection(3, 150);
    header->moveSection(header->visualIndex(10), 2);
    header->moveSection(header->visualIndex(5), 4);
    const GridLayout stored = first.gridLayout();
    EXPECT_EQ(stored.widths[3], 150);
    EXPECT_EQ(stored.widths[9], 0);
    // order holds, for each visual position, the logical column shown there.
    EXPECT_EQ(stored.order[2], 10);

    ListingGrid second(resultsGridColumns(), resultsFindBarTexts());
    second.applyGridLayout(stored);
    EXPECT_EQ(second.gridLayout(), stored);
    EXPECT_TRUE(second.view()->horizontalHeader()->isSectionHidden(9));

    // Layouts written for another number of columns, or damaged, apply as far as they fit.
    const struct
    {
        // A stored layout to apply, and what the first four widths and visual positions must be
        // afterwards.
        GridLayout layout;
        QList<int> widthsAfter; // of the first columns
        QList<int> orderAfter;  // of the first visual positions
    } cases[] = {
        {{{15, 50}, {0, 3}}, {15, 50, 70, 122}, {0, 3, 1, 2}},
        {{{15, 44, 70, 122, 71, 60, 49, 60, 61, 0, 294, 80, 90}, {0, 12, 10, 10, -1, 2, 99}},
         {15, 44, 70, 122},
         {0, 10, 2, 1}},
        {{{15, 44, 99999}, {}}, {15, 44, 5000, 122}, {0, 1, 2, 3}},
        // The indicator column stays at the left edge.
        {{{}, {4, 0, 1}}, {15, 44, 70, 122}, {0, 4, 1, 2}},
    };
    // Widths {15, 50} set the first two columns and leave 70 and 122 as designed; order {0, 3}
    // places those two, and the rest follow in their own order, giving {0, 3, 1, 2}. In the second
    // case the extra widths are ignored. From {0, 12, 10, 10, -1, 2, 99} only 0, 10 and 2 are
    // kept: 12, -1 and 99 are out of range, and the second 10 repeats. That gives {0, 10, 2, 1}. A
    // width of 99999 is capped at 5000.
    for (const auto& [layout, widthsAfter, orderAfter] : cases) {
        ListingGrid grid(resultsGridColumns(), resultsFindBarTexts());
        grid.applyGridLayout(layout);
        const GridLayout applied = grid.gridLayout();
        // Whatever the input, there is one width per column, and the order is a permutation of all
        // eleven columns.
        EXPECT_EQ(applied.widths.size(), 11);
        EXPECT_EQ(applied.widths.mid(0, 4), widthsAfter);
        EXPECT_EQ(applied.order.mid(0, 4), orderAfter);
        QList<int> sorted = applied.order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, QList<int>({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    }
}

TEST_F(ListingGridTest, RowHeightsAndFontReachCellsAndHeader)
{
    add(listing("Seat", "Ibiza"));
    reread();
    auto grid = shownGrid();
    QTableView* view = grid->view();
    // Before any setRowHeights call, the grid uses rows of 40 pixels and a header of 20.
    EXPECT_EQ(view->rowHeight(0), 40);
    EXPECT_EQ(view->horizontalHeader()->height(), 20);

    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(11);
    grid->setGridFont(font);
    // The first value sets the header height and the second the row height: with an 11 pixel font,
    // 21 and 42.
    grid->setRowHeights(11 + 10, 2 * 11 + 20);
    QApplication::processEvents();
    EXPECT_EQ(view->rowHeight(0), 42);
    EXPECT_EQ(view->horizontalHeader()->height(), 21);
    EXPECT_EQ(view->font().pixelSize(), 11);
    EXPECT_EQ(view->horizontalHeader()->font().pixelSize(), 11);
}

TEST_F(ListingGridTest, PicturesAreDrawnOnceDecodedAndBrokenOnesDrawNothing)
{
    const QuietPictureDecoder quiet;
    // Three rows: a red picture, bytes that start like a JPEG but hold no picture, and no picture
    // at all.
    ListingRecord red = listing("Fiat", "500");
    red.picture = jpeg(QColor(220, 20, 20));
    add(red);
    ListingRecord broken = listing("Fiat", "Panda");
    broken.picture = QByteArray("\xff\xd8\xff\xe0 this is no picture", 24);
    add(broken);
    add(listing("Fiat", "Tipo"));
    reread();
    auto grid = shownGrid();
    QTableView* view = grid->view();
    const auto* delegate = qobject_cast<PictureDelegate*>(view->itemDelegateForColumn(1));
    ASSERT_NE(delegate, nullptr);

    // One grab paints every visible cell and decodes each picture; all the pixel checks read this
    // image.
    const QImage shot = view->viewport()->grab().toImage();
    const auto pixelOf = [&](int row) {
        return shot.pixelColor(view->visualRect(grid->columnsModel()->index(row, 1)).center());
    };
    const QColor picture = pixelOf(0);
    // JPEG is lossy, so the test only needs a clearly red pixel, not exactly 220, 20, 20.
    EXPECT_GT(picture.red(), 180);
    EXPECT_LT(picture.green(), 70);
    // Row 1's broken picture and row 2's missing one must look the same.
    EXPECT_EQ(pixelOf(1), pixelOf(2)); // the broken picture leaves its cell as empty as no picture
    EXPECT_NE(pixelOf(1).rgb(), picture.rgb());

    // The model cell: a rule drawn almost across the cell, with the manufacturer above it and the
    // model below it.
    const QRect model = view->visualRect(grid->columnsModel()->index(1, 2)).adjusted(2, 2, -2, -3);
    const QRgb base = view->palette().color(QPalette::Base).rgb();
    // For each pixel row from top to bottom, counts the pixels across the inset cell that differ
    // from the base colour. Returns the largest count and its row; if nothing is marked, the row
    // returned is y0.
    const auto marked = [&](int top, int bottom, int y0 = -1) {
        int most = 0, line = y0;
        for (int y = top; y <= bottom; ++y) {
            int count = 0;
            for (int x = model.left(); x <= model.right(); ++x)
                count += shot.pixel(x, y) != base;
            if (count > most)
                most = count, line = y;
        }
        return std::pair(most, line);
    };
    // The longest marked row is taken as the rule. It must cover more than 70 percent of the cell,
    // for example more than 70 of 100 pixels.
    const auto [ruleLength, ruleY] = marked(model.top(), model.bottom());
    EXPECT_GT(ruleLength, model.width() * 7 / 10);
    // A gap of two pixels on each side keeps the rule's own edge out of the checks for text above
    // and below it.
    EXPECT_GT(marked(model.top(), ruleY - 2).first, 0);
    EXPECT_GT(marked(ruleY + 2, model.bottom()).first, 0);

    // Painting again, as scrolling back does, decodes nothing again.
    const int decoded = delegate->decodeCount();
    // At least the two rows with picture bytes were decoded during the first paint.
    EXPECT_GE(decoded, 2);
    view->viewport()->grab();
    // An unchanged count shows that decode results, including the failed one, are reused on
    // repaint.
    EXPECT_EQ(delegate->decodeCount(), decoded);
}

TEST_F(ListingGridTest, DamagedPicturesNeverBreakTheGrid)
{
    const QuietPictureDecoder quiet;
    const QByteArray good = jpeg(QColor(30, 140, 60), QSize(200, 150));
    // A fixed seed gives the same damaged set on every run, so a failure can be repeated.
    QRandomGenerator random(20240305);
    QList<QByteArray> damaged;
    // Truncations: bounded(size) gives 0 to size-1 bytes, so an empty picture can occur too.
    for (int i = 0; i < 24; ++i)
        damaged.append(good.left(random.bounded(int(good.size()))));
    // Copies of the good picture with eight bytes overwritten at random places.
    for (int i = 0; i < 24; ++i) {
        QByteArray bytes = good;
        for (int flips = 0; flips < 8; ++flips)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        damaged.append(bytes);
    }
    // A JPEG start marker followed by 1 to 4095 random bytes.
    for (int i = 0; i < 8; ++i) {
        QByteArray garbage(random.bounded(1, 4096), '\0');
        for (char& byte : garbage)
            byte = char(random.bounded(256));
        damaged.append(QByteArray("\xff\xd8\xff", 3) + garbage);
    }
    // A header that claims a giant picture must not allocate one.
    QByteArray giant = good;
    // 0xFF 0xC0 starts a baseline JPEG frame header. After its two-byte length and one-byte
    // precision come the two-byte height and width, which are overwritten so the picture claims
    // 65535 by 65535 pixels.
    const qsizetype frame = giant.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GT(frame, 0);
    giant[frame + 5] = char(0xff);
    giant[frame + 6] = char(0xff);
    giant[frame + 7] = char(0xff);
    giant[frame + 8] = char(0xff);
    damaged.append(giant);

    // One transaction wraps all 57 inserts: 24 + 24 + 8 + 1 pictures.
    m_module.ZConnection1().transaction();
    for (const QByteArray& bytes : std::as_const(damaged)) {
        ListingRecord record = listing("Skoda", "Octavia");
        record.picture = bytes;
        add(record);
        // The direct decode must never return a picture wider than the 42 pixels asked for,
        // whatever the bytes.
        EXPECT_LE(PictureDelegate::decodeScaled(bytes, QSize(42, 38)).width(), 42);
    }
    m_module.ZConnection1().commit();
    reread();
    auto grid = shownGrid(QSize(900, 400));
    QScrollBar* scroll = grid->view()->verticalScrollBar();
    // Paints screen by screen down to the end, at most 20 screens, so every row's picture is drawn
    // and decoded. Reaching the row count check means no paint crashed.
    for (int screen = 0; screen < 20 && scroll->value() < scroll->maximum(); ++screen) {
        grid->view()->viewport()->grab();
        scroll->setValue(scroll->value() + scroll->pageStep());
    }
    // Every damaged picture is its own row, so there are 57 rows.
    EXPECT_EQ(grid->columnsModel()->rowCount(), int(damaged.size()));
}

TEST_F(ListingGridTest, FindMovesTheCurrentRowAndHonoursMatchCase)
{
    // Rows 0 to 4 are "Golf", "Polo", "golf Variant", "Passat" and "GOLF GTI".
    for (const char* title : {"Golf", "Polo", "golf Variant", "Passat", "GOLF GTI"})
        add(listing("Volkswagen", title));
    reread();
    auto grid = shownGrid();
    FindBar* bar = grid->findBar();
    ASSERT_EQ(grid->currentRow(), 0);

    // "golf" ignoring case, searching forward from row 0, skips the current row and finds row 2,
    // then row 4, then nothing; row 4 stays current and a message appears. Matching case forward
    // from row 2, "GOLF GTI" does not match. The search covers the shown texts: "12.500" matches
    // the formatted price, "05.03.2024" matches the found time, and "Volkswagen", held in the
    // model cell's manufacturer role, is found too.
    const struct
    {
        const char* text;
        bool matchCase;
        bool forward;
        int rowBefore;
        int rowAfter; // the row before when nothing is found
        bool found;
    } cases[] = {
        {"golf", false, true, 0, 2, true},        {"golf", false, true, 2, 4, true},
        {"golf", false, true, 4, 4, false},       {"golf", false, false, 4, 2, true},
        {"golf", true, true, 0, 2, true},         {"golf", true, true, 2, 2, false},
        {"Golf", true, false, 4, 0, true},        {"12.500", false, true, 1, 2, true},
        {"05.03.2024", false, false, 3, 2, true}, {"Volkswagen", true, true, 3, 4, true},
        {"Zafira", false, true, 0, 0, false},
    };
    for (const auto& [text, matchCase, forward, rowBefore, rowAfter, found] : cases) {
        SCOPED_TRACE(std::string(text) + (forward ? " forward from " : " backward from ") + std::to_string(rowBefore));
        bar->setText(QString::fromUtf8(text));
        bar->matchCaseButton()->setChecked(matchCase);
        grid->setCurrentRow(rowBefore);
        (forward ? bar->findNextButton() : bar->findPreviousButton())->click();
        EXPECT_EQ(grid->currentRow(), rowAfter);
        // The bar shows a message exactly when nothing was found.
        EXPECT_EQ(bar->message().isEmpty(), found);
    }

    bar->setText(u"polo"_s);
    bar->matchCaseButton()->setChecked(false);
    // With highlighting on, only matching cells get a background. Closing the bar removes the
    // marks, and activate shows the bar again.
    bar->highlightButton()->setChecked(true);
    const ListingColumnsModel* model = grid->columnsModel();
    EXPECT_TRUE(model->data(model->index(1, 2), Qt::BackgroundRole).isValid());
    EXPECT_FALSE(model->data(model->index(0, 2), Qt::BackgroundRole).isValid());
    bar->closeButton()->click();
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(model->data(model->index(1, 2), Qt::BackgroundRole).isValid());
    bar->activate();
    EXPECT_FALSE(bar->isHidden());
}

TEST_F(ListingGridTest, RowsAreReadOnlyAsFarAsTheGridNeedsThem)
{
    m_module.ZConnection1().transaction();
    for (int i = 0; i < 1200; ++i)
        add(listing("Renault", i == 1000 ? "Needle" : "Clio"));
    m_module.ZConnection1().commit();
    reread();
    auto grid = shownGrid();
    ListingColumnsModel* model = grid->columnsModel();
    const int readAtFirst = model->rowCount();
    // The model reads rows only as the view needs them, so after showing, fewer than 1000 rows are
    // read and more remain.
    EXPECT_LT(readAtFirst, 1000);
    EXPECT_TRUE(model->canFetchMore(QModelIndex()));

    grid->findBar()->setText(u"needle"_s);
    // findNext reads further rows until it reaches the match, but stops there, short of all 1200.
    EXPECT_TRUE(grid->findNext());
    EXPECT_EQ(grid->currentRow(), 1000);
    EXPECT_EQ(grid->currentValue(u"MODELL"_s).toString(), u"Needle"_s);
    EXPECT_LT(model->rowCount(), 1200);

    // A row past the end makes the grid read to the end and clamp to the last row, 1199.
    grid->setCurrentRow(5000);
    EXPECT_EQ(grid->currentRow(), 1199);

    // The data module may drop its views at any time; the grid is left empty, never dangling.
    m_module.closeDatasets();
    // After the module closes its views, the model holds no rows and no row is current. The final
    // grab checks that an emptied grid can still be painted.
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_EQ(grid->currentRow(), -1);
    grid->view()->viewport()->grab();
}

TEST_F(ListingGridTest, NumbersDatesAndPhonesAreNeverCutAndHeadersFitInEveryFontSize)
{
    ListingRecord usual = listing("Volkswagen", "Golf");
    // Long values, such as a six-digit mileage, phone numbers with a country code and a price of
    // 1.250.000, must all fit in their columns.
    usual.mileage = 136000;
    usual.firstRegistration = "09/2005";
    usual.phone1 = "+49 171 1234567";
    usual.phone2 = "0171 7654321";
    add(usual);
    ListingRecord dear = listing("Porsche", "911 GT3");
    dear.price = 1250000;
    dear.phone1 = "+49 (0)89 / 123 456 78";
    add(dear);
    reread();

    // German: the window the faults were seen in, with its own header texts.
    const GermanWindow german;
    // The German catalogue must be present; otherwise the header texts would not be the ones under
    // test.
    ASSERT_TRUE(german.installed);
    const struct
    {
        QList<ListingColumn> columns;
        const FindBarTexts& texts;
    } grids[] = {{resultsGridColumns(), resultsFindBarTexts()}, {carParkGridColumns(), carParkFindBarTexts()}};
    // Both grids are checked at 8, 12 and 16 points, each built afresh over the same view.
    for (const auto& [columns, texts] : grids) {
        for (const int points : {8, 12, 16}) {
            SCOPED_TRACE(std::to_string(points) + " pt, " + std::to_string(columns.size()) + " columns");
            ListingGrid grid(columns, texts);
            grid.setListingModel(m_module.ZQFahrzeug());
            const QFont font(u"DejaVu Sans"_s, points);
            grid.setGridFont(font);
            const int h = QFontInfo(font).pixelSize();
            // The row heights follow the font: the header is the pixel size plus 10, and the rows
            // are twice the pixel size plus 20.
            grid.setRowHeights(h + 10, 2 * h + 20);
            grid.resize(1600, 400);
            grid.show();
            QApplication::processEvents();
            const QTableView* view = grid.view();
            const QHeaderView* header = view->horizontalHeader();
            const ListingColumnsModel* model = grid.columnsModel();
            for (int column = 0; column < model->columnCount(); ++column) {
                if (header->isSectionHidden(column))
                    continue;
                const QString title = model->headerData(column, Qt::Horizontal).toString();
                // Every shown header with text gets at least its size hint, so no header is cut.
                if (!title.isEmpty()) {
                    EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << title.toStdString();
                }
                // Only kinds for which keepsValuesWhole holds are checked for whole values; other
                // kinds may be cut.
                if (!keepsValuesWhole(columns[column].kind))
                    continue;
                for (int row = 0; row < model->rowCount(); ++row) {
                    const QModelIndex index = model->index(row, column);
                    const QString text = model->data(index).toString();
                    // Each cell is at least as wide as its delegate asks for, and cutTextAt finds
                    // nothing cut at its centre.
                    EXPECT_LE(wantedWidth(view, index), view->visualRect(index).width()) << text.toStdString();
                    EXPECT_EQ(grid.cutTextAt(view->visualRect(index).center()), QString()) << text.toStdString();
                }
            }
        }
    }
}

TEST_F(ListingGridTest, WidthsTheUserSetOrStoredStayWhateverTheFont)
{
    add(listing("Volkswagen", "Golf"));
    reread();
    auto grid = shownGrid();
    QTableView* view = grid->view();
    QHeaderView* header = view->horizontalHeader();

    // Starts from the grid's own layout, so only the changed widths differ.
    GridLayout stored = grid->gridLayout();
    stored.widths[3] = 200;          // Portal, wider than the grid makes it
    stored.widths[5] = 30;           // Price, narrower than its values
    // A width left at its designed value stays under the grid's control and follows the font.
    ASSERT_EQ(stored.widths[4], 71); // Kilometer as designed: left to the grid
    grid->applyGridLayout(stored);
    // A width set by dragging counts as the user's, like the stored ones.
    header->resizeSection(7, 33); // the user drags the postal code narrower

    int kilometerWidth = 0;
    // kilometerWidth starts at 0, so the 8 pt pass only needs a positive width, and the 16 pt pass
    // needs a wider one than at 8 pt.
    for (const int points : {8, 16}) {
        SCOPED_TRACE(points);
        grid->setGridFont(QFont(u"DejaVu Sans"_s, points));
        EXPECT_EQ(header->sectionSize(3), 200);
        EXPECT_EQ(header->sectionSize(5), 30);
        EXPECT_EQ(header->sectionSize(7), 33);
        EXPECT_GT(header->sectionSize(4), kilometerWidth);
        kilometerWidth = header->sectionSize(4);
    }
    stored.widths[7] = 33;
    // The reported layout keeps the stored widths, the dragged 33, and the designed 71 for
    // kilometer, not the size the font produced.
    EXPECT_EQ(grid->gridLayout(), stored);
    // What the narrow price column cuts, its tool tip shows.
    EXPECT_EQ(grid->cutTextAt(view->visualRect(grid->columnsModel()->index(0, 5)).center()), u"12.500"_s);
}

TEST_F(ListingGridTest, ACutTextShowsWholeInItsToolTip)
{
    // A title far too long for the model column.
    const QString longTitle = u"Golf VII 2.0 TDI Highline DSG Navi Xenon Standheizung AHK Panoramadach"_s;
    add(listing("Volkswagen", longTitle.toUtf8()));
    add(listing("VW", "Up"));
    reread();
    auto grid = shownGrid();
    QTableView* view = grid->view();
    const auto centreOf = [&](int row, int column) {
        return view->visualRect(grid->columnsModel()->index(row, column)).center();
    };

    // A cut model cell gives the manufacturer and the title on two lines. The "VW Up" cell and the
    // portal, price and picture cells show their whole content and give an empty text.
    const struct
    {
        int row;
        int column;
        QString toolTip; // empty: the cell shows all of its text
    } cases[] = {
        {0, 2, u"Volkswagen\n"_s + longTitle},
        {1, 2, QString()},
        {0, 3, QString()},
        {0, 5, QString()},
        {0, 1, QString()},
    };
    for (const auto& [row, column, toolTip] : cases) {
        SCOPED_TRACE(std::to_string(row) + ", " + std::to_string(column));
        EXPECT_EQ(grid->cutTextAt(centreOf(row, column)), toolTip);
    }

    const QPoint cut = centreOf(0, 2);
    // A real tool-tip request at the same point shows the same text. hideText stops the tip from
    // outlasting the test.
    QHelpEvent help(QEvent::ToolTip, cut, view->viewport()->mapToGlobal(cut));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_EQ(QToolTip::text(), u"Volkswagen\n"_s + longTitle);
    QToolTip::hideText();
}

// The German window shows the designed catalogue texts, and leaves as they are the texts designed to read the same
// in both languages, the car-park find bar's own and the stored statuses.
TEST_F(ListingGridTest, TheGermanWindowShowsTheDesignedTexts)
{
    // Each status is stored as both description and status; stored texts are not translated.
    QSqlQuery insert(m_module.ZConnection1());
    for (const char* status : {"Initialising...", "Scanning...", "Done!"}) {
        insert.prepare(u"insert into QUERIES (BESCHREIBUNG, STATUS) values (?, ?)"_s);
        insert.addBindValue(QString::fromLatin1(status));
        insert.addBindValue(QString::fromLatin1(status));
        ASSERT_TRUE(insert.exec());
    }
    const GermanWindow german;
    ASSERT_TRUE(german.installed);

    const struct
    {
        const FindBarTexts& texts;
        QStringList captions; // find next, find previous, highlight, match case, close
    } bars[] = {
        {resultsFindBarTexts(), {u"&Weitersuchen"_s, u"Voriges"_s, u"Markieren"_s, u"Groß-/Klein"_s, u"Schließen"_s}},
        {carParkFindBarTexts(),
         {u"Find &Nächstes"_s, u"Find &Letztes"_s, u"Markieren"_s, u"Upper-/Lowercase"_s, u"Schließen"_s}},
    };
    for (const auto& [texts, captions] : bars) {
        const FindBar bar(texts);
        EXPECT_EQ(
            QStringList({bar.findNextButton()->text(), bar.findPreviousButton()->text(), bar.highlightButton()->text(),
                         bar.matchCaseButton()->text(), bar.closeButton()->toolTip()}),
            captions);
    }

    // These pages keep the texts designed to read alike in both languages, so German leaves "Pic",
    // "Phone1" and "Settings" as they are.
    const ResultsPage results;
    EXPECT_EQ(results.DBAdvGrid1->columnsModel()->headerData(1, Qt::Horizontal).toString(), u"Pic"_s);
    EXPECT_EQ(results.Phone1Button->text(), u"Phone1"_s);
    const SettingsPage settings;
    EXPECT_EQ(settings.findChild<QLabel*>()->text(), u"Settings"_s);

    // A grid over the queries table with columns of its own. The header text is marked in the
    // ListingGrid context, and "Description" is expected under German too.
    const QList<ListingColumn> queryColumns = {
        {QString(), "", Qt::AlignLeft, false, 13, Kind::Indicator},
        {u"BESCHREIBUNG"_s, QT_TRANSLATE_NOOP("ListingGrid", "Description"), Qt::AlignLeft, false, 204, Kind::Text},
        {u"STATUS"_s, QT_TRANSLATE_NOOP("ListingGrid", "State"), Qt::AlignLeft, false, 169, Kind::Text},
    };
    ListingGrid queries(queryColumns, resultsFindBarTexts());
    ASSERT_TRUE(m_module.ZTQueries()->select());
    queries.setListingModel(m_module.ZTQueries());
    const ListingColumnsModel* model = queries.columnsModel();
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), u"Description"_s);
    QStringList shown;
    for (int row = 0; row < model->rowCount(); ++row)
        shown << model->data(model->index(row, 2)).toString();
    // The statuses come back in the order ZTQueries selects them, which differs from insertion
    // order, and exactly as stored.
    EXPECT_EQ(shown, QStringList({u"Done!"_s, u"Initialising..."_s, u"Scanning..."_s}));
}

} // namespace
