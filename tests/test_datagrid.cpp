// The data grid: its model under QAbstractItemModelTester, the column menu, widths, footer and group
// summaries, filters and the focused row, value lists, custom-drawn and picture cells, detaching and
// update brackets, incremental search, double click.

#include "datagrid.h"
#include "grid_test_support.h"
#include "gridlogic.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace Qt::Literals::StringLiterals;

namespace {

// A grid over the orders as a window would describe it.
struct OrdersGrid
{
    MemTable table{u"sepet"_s};
    DataGrid grid;

    OrdersGrid()
    {
        gridtest::fillOrders(table);
        grid.setTable(&table);
        grid.addColumn({.field = u"SEC"_s, .caption = u"Seç"_s, .fixed = true, .kind = CellKind::CheckBox});
        grid.addColumn({.field = u"SIRANO"_s, .show = Show::Hidden, .weight = 0});
        grid.addColumn({.field = u"SATICIADI"_s, .caption = u"Satıcı"_s, .weight = 2});
        grid.addColumn({.field = u"BARKOD"_s, .caption = u"Barkod"_s, .weight = 2});
        grid.addColumn({.field = u"ADI"_s, .caption = u"Açıklama"_s, .weight = 3});
        grid.addColumn({.field = u"MARKA"_s, .caption = u"Marka"_s, .show = Show::No, .weight = 2});
        grid.addColumn({.field = u"MIKTAR"_s, .caption = u"Miktar"_s});
        grid.addColumn({.field = u"TUTAR"_s, .caption = u"Tutar"_s});
        grid.addColumn({.field = u"TARIH"_s, .caption = u"Tarih"_s, .show = Show::No});
        grid.addColumn({.field = u"DURUM"_s, .caption = u"Durum"_s, .kind = CellKind::Icons,
                        .icons = gridtest::statusIcons(), .alignment = Qt::AlignCenter});
        grid.resize(1030, 400);
    }

    QStringList column(const QString &field) const
    {
        QStringList out;
        for (int r : grid.rowsInOrder())
            out.append(grid.sourceText(r, field));
        return out;
    }
};

QStringList actionTexts(QMenu *menu)
{
    QStringList out;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            out.append(a->text());
    return out;
}

QAction *actionNamed(QMenu *menu, const QString &text)
{
    for (QAction *a : menu->actions())
        if (a->text() == text)
            return a;
    return nullptr;
}

} // namespace

TEST(GridModel, PassesTheModelTesterThroughEveryShape)
{
    OrdersGrid g;
    QAbstractItemModelTester tester(g.grid.model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    g.grid.sortBy(u"TUTAR"_s, Qt::DescendingOrder);
    g.grid.setFilter(u"MARKA"_s, {ColumnFilter::Equals, u"BOSCH"_s});
    g.grid.groupBy({u"SATICIADI"_s});
    g.grid.setGroupSummaries({{SummaryKind::Sum, u"TUTAR"_s}, {SummaryKind::Count, {}, u"ADI"_s}});
    g.grid.groupBy({u"SATICIADI"_s, u"MARKA"_s});
    g.table.appendRecord({9, u"ZEYNEP"_s, u"8690009"_s, u"TEST"_s, u"BOSCH"_s, 1.0, 10.0, QDate(2024, 3, 9), 1, 0});
    g.table.first();
    g.table.edit();
    g.table.setField(u"TUTAR"_s, 1.0);
    g.table.post();
    g.table.last();
    g.table.deleteRow();
    g.grid.detach();
    g.grid.attach();
    g.grid.clearFilters();
    g.grid.groupBy({});
    g.table.close();
    EXPECT_EQ(g.grid.model()->rowCount(), 0);
}

TEST(DataGrid, ColumnMenuOffersExactlyTheOfferedColumns)
{
    OrdersGrid g;
    std::unique_ptr<QMenu> menu(g.grid.createColumnMenu());
    // SEC is shown but fixed, SIRANO hidden and not offered; the rest are offered, checked when shown.
    EXPECT_EQ(actionTexts(menu.get()),
              (QStringList{u"Satıcı"_s, u"Barkod"_s, u"Açıklama"_s, u"Marka"_s, u"Miktar"_s, u"Tutar"_s, u"Tarih"_s,
                           u"Durum"_s}));
    QStringList checked;
    for (QAction *a : menu->actions())
        if (a->isChecked())
            checked.append(a->text());
    EXPECT_EQ(checked, (QStringList{u"Satıcı"_s, u"Barkod"_s, u"Açıklama"_s, u"Miktar"_s, u"Tutar"_s, u"Durum"_s}));

    // Choosing an entry shows or hides its column.
    actionNamed(menu.get(), u"Marka"_s)->trigger();
    EXPECT_TRUE(g.grid.isColumnVisible(u"MARKA"_s));
    EXPECT_FALSE(g.grid.view()->isColumnHidden(g.grid.columnIndex(u"MARKA"_s)));
    actionNamed(menu.get(), u"Barkod"_s)->trigger();
    EXPECT_TRUE(g.grid.view()->isColumnHidden(g.grid.columnIndex(u"BARKOD"_s)));

    // A window withdraws one column and offers another (the user-type rules).
    g.grid.setColumnOffered(u"DURUM"_s, false);
    g.grid.setColumnVisible(u"DURUM"_s, false);
    g.grid.setColumnOffered(u"SIRANO"_s, true);
    menu.reset(g.grid.createColumnMenu());
    const QStringList now = actionTexts(menu.get());
    EXPECT_FALSE(now.contains(u"Durum"_s));
    EXPECT_TRUE(now.contains(u"Sıra No"_s)); // no caption of its own: its field's Turkish caption

    // The header menu carries the column menu as its submenu.
    std::unique_ptr<QMenu> header(g.grid.createHeaderMenu(g.grid.columnIndex(u"ADI"_s)));
    QMenu *sub = nullptr;
    for (QAction *a : header->actions())
        if (a->menu())
            sub = a->menu();
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(actionTexts(sub), now);
}

TEST(DataGrid, WeightRuleAndScreenThreshold)
{
    OrdersGrid g;
    // Visible: SEC 1, SATICIADI 2, BARKOD 2, ADI 3, MIKTAR 1, TUTAR 1, DURUM 1 = 11; (1030 - 30) / 11 = 90.
    struct Case
    {
        int screenWidth;
        bool weights;
    };
    for (const Case c : {Case{1152, false}, Case{1153, true}, Case{1920, true}, Case{1024, false}}) {
        SCOPED_TRACE(c.screenWidth);
        for (int i = 0; i < g.grid.columnCount(); ++i)
            g.grid.view()->header()->resizeSection(i, 33);
        KolonGenislikAyarla(g.grid, c.screenWidth);
        const int adi = g.grid.columnWidth(u"ADI"_s), sec = g.grid.columnWidth(u"SEC"_s);
        if (c.weights) {
            EXPECT_EQ(adi, 270);
            EXPECT_EQ(sec, 90);
            EXPECT_EQ(g.grid.columnWidth(u"BARKOD"_s), 180);
            g.grid.setColumnVisible(u"MARKA"_s, true); // hidden columns keep their width
            EXPECT_EQ(g.grid.columnWidth(u"MARKA"_s), 33);
            g.grid.setColumnVisible(u"MARKA"_s, false);
        } else {
            // Best fit: the description column is as wide as its longest text, not 3 units.
            const int longest = g.grid.view()->fontMetrics().horizontalAdvance(u"FREN BALATASI ÖN"_s);
            EXPECT_GE(adi, longest);
            EXPECT_NE(adi, 270);
        }
    }
    // Nothing is resized when the visible weights sum to 0.
    for (const QString &f : {u"SEC"_s, u"SATICIADI"_s, u"BARKOD"_s, u"ADI"_s, u"MIKTAR"_s, u"TUTAR"_s, u"DURUM"_s})
        g.grid.setColumnVisible(f, false);
    g.grid.setColumnVisible(u"SIRANO"_s, true);
    g.grid.setColumnWidth(u"SIRANO"_s, 77);
    EXPECT_FALSE(g.grid.applyWeights());
    EXPECT_EQ(g.grid.columnWidth(u"SIRANO"_s), 77);
}

TEST(DataGrid, CaptionsAreNeverCutInsideAWordTheGridScrollsInstead)
{
    OrdersGrid g;
    g.grid.show();
    const QHeaderView *h = g.grid.view()->header();
    const QFontMetrics fm(h->font());
    // Wide enough: exactly the weight rule, as before (1030 and 1366 px: units of 90 and 121).
    for (const int width : {1030, 1366}) {
        SCOPED_TRACE(width);
        g.grid.resize(width, 400);
        ASSERT_TRUE(g.grid.applyWeights());
        std::vector<int> weights, widths;
        for (int c : g.grid.visibleColumns()) {
            weights.push_back(g.grid.column(c).weight);
            widths.push_back(h->sectionSize(c));
        }
        EXPECT_EQ(widths, weightedWidths(weights, width));
        EXPECT_FALSE(g.grid.view()->horizontalScrollBar()->isVisible());
    }
    // Too narrow for the weights and then for the captions: each caption keeps its longest word (on two
    // lines when it has two words), the grid scrolls sideways; by the weights and by best fit alike.
    for (const int screen : {1366, 1000}) {
        for (const int width : {520, 300}) {
            SCOPED_TRACE(testing::Message() << screen << " " << width);
            g.grid.resize(width, 400);
            KolonGenislikAyarla(g.grid, screen);
            QApplication::processEvents();
            int total = 0;
            QScrollBar *bar = g.grid.view()->horizontalScrollBar();
            for (int c : g.grid.visibleColumns()) {
                total += h->sectionSize(c);
                const QString caption = g.grid.caption(c);
                // Each caption here is one word: never narrower than it, with the padding.
                EXPECT_GE(h->sectionSize(c) - 8, fm.horizontalAdvance(caption)) << caption.toStdString();
                // Scrolled to, the column's caption fits as the header draws it (with or without its button).
                bar->setValue(h->sectionPosition(c));
                QApplication::processEvents();
                for (const DataGrid::UnfitText &u : g.grid.unfitTexts())
                    EXPECT_FALSE(u.part == DataGrid::UnfitText::Part::Header && u.column == c) << caption.toStdString();
            }
            bar->setValue(0);
            if (total > g.grid.view()->viewport()->width()) {
                EXPECT_TRUE(g.grid.view()->horizontalScrollBar()->isVisible());
                EXPECT_GE(g.grid.view()->horizontalScrollBar()->maximum(), total - g.grid.view()->viewport()->width());
            }
            if (width == 300) {
                EXPECT_GT(total, g.grid.view()->viewport()->width());
            }
        }
    }
    // The sorted column's caption makes room for the sort mark too.
    g.grid.resize(300, 400);
    g.grid.applyWeights();
    const int miktar = g.grid.columnIndex(u"MIKTAR"_s);
    const int unsorted = h->sectionSize(miktar);
    g.grid.sortBy(u"MIKTAR"_s);
    QApplication::processEvents();
    EXPECT_EQ(h->sectionSize(miktar), unsorted + 10);
}

TEST(DataGrid, FooterSumsAndCountsFollowTheFilter)
{
    OrdersGrid g;
    g.grid.setFooterSummaries({
        {SummaryKind::Count, u"ADI"_s},
        {SummaryKind::Sum, u"MIKTAR"_s},
        {SummaryKind::Sum, u"TUTAR"_s},
        {SummaryKind::Count, {}, u"TARIH"_s},
    });
    EXPECT_EQ(g.grid.footerText(u"ADI"_s), u"8"_s);
    EXPECT_EQ(g.grid.footerText(u"MIKTAR"_s), u"29,00"_s);     // the column's mask "#,###,##0.00"
    EXPECT_EQ(g.grid.footerText(u"TUTAR"_s), u"14.349,90"_s);  // the null amount counts as 0
    EXPECT_EQ(g.grid.footerText(u"TARIH"_s), u"8"_s);
    EXPECT_EQ(g.grid.footerText(u"BARKOD"_s), QString());

    g.grid.setFilter(u"MARKA"_s, {ColumnFilter::Equals, u"MANN"_s});
    EXPECT_EQ(g.grid.footerText(u"ADI"_s), u"3"_s);
    EXPECT_EQ(g.grid.footerText(u"TUTAR"_s), u"339,00"_s);

    // A posted edit reaches the footer.
    g.table.locate(u"SIRANO"_s, 2);
    g.table.edit();
    g.table.setField(u"TUTAR"_s, 100.0);
    g.table.post();
    EXPECT_EQ(g.grid.footerText(u"TUTAR"_s), u"340,75"_s);
    g.grid.clearFilters();
    EXPECT_EQ(g.grid.footerText(u"ADI"_s), u"8"_s);
}

TEST(DataGrid, GroupingWithGroupFootersAndCollapse)
{
    OrdersGrid g;
    g.grid.setGroupBoxVisible(true);
    g.grid.setGroupSummaries({{SummaryKind::Sum, u"TUTAR"_s}, {SummaryKind::Count, {}, u"ADI"_s}});
    g.grid.groupBy({u"SATICIADI"_s});
    GridModel *m = g.grid.model();
    // Groups in Turkish order (A, Ç, Z), each followed by its footer.
    ASSERT_EQ(m->rowCount(), 6);
    const QStringList expected = {u"Satıcı: AHMET"_s, {}, u"Satıcı: ÇAĞLA"_s, {}, u"Satıcı: ZEYNEP"_s, {}};
    const int tutar = g.grid.columnIndex(u"TUTAR"_s), adi = g.grid.columnIndex(u"ADI"_s);
    const QStringList sums = {u"6.448,75"_s, u"240,75"_s, u"7.660,40"_s};
    const QStringList counts = {u"3"_s, u"2"_s, u"3"_s};
    for (int i = 0; i < 3; ++i) {
        const QModelIndex group = m->index(2 * i, 0), footer = m->index(2 * i + 1, 0);
        EXPECT_EQ(m->rowKind(group), GridModel::RowKind::Group);
        EXPECT_EQ(group.data().toString(), expected[2 * i]);
        EXPECT_EQ(m->rowKind(footer), GridModel::RowKind::Footer);
        EXPECT_EQ(m->index(2 * i + 1, tutar).data().toString(), sums[i]);
        EXPECT_EQ(m->index(2 * i + 1, adi).data().toString(), counts[i]);
        EXPECT_EQ(m->rowCount(group), counts[i].toInt());
    }
    EXPECT_EQ(g.column(u"SATICIADI"_s),
              (QStringList{u"AHMET"_s, u"AHMET"_s, u"AHMET"_s, u"ÇAĞLA"_s, u"ÇAĞLA"_s, u"ZEYNEP"_s, u"ZEYNEP"_s,
                           u"ZEYNEP"_s}));

    // Collapsed, the view shows one line per representative and its footer.
    g.grid.show();
    g.grid.collapseAll();
    QStringList lines;
    for (QModelIndex i = m->index(0, 0); i.isValid(); i = g.grid.view()->indexBelow(i))
        lines.append(i.data(GridModel::RowKindRole).toInt() == int(GridModel::RowKind::Group) ? i.data().toString()
                                                                                             : u"footer"_s);
    EXPECT_EQ(lines, (QStringList{u"Satıcı: AHMET"_s, u"footer"_s, u"Satıcı: ÇAĞLA"_s, u"footer"_s,
                                  u"Satıcı: ZEYNEP"_s, u"footer"_s}));
    // The collapsed state survives a reload of the table.
    g.table.locate(u"SIRANO"_s, 1);
    g.table.edit();
    g.table.setField(u"SATICIADI"_s, u"ZEYNEP"_s);
    g.table.post();
    EXPECT_FALSE(g.grid.view()->isExpanded(m->index(0, 0)));
    EXPECT_EQ(m->index(5, tutar).data().toString(), u"8.910,90"_s);
    g.grid.expandAll();
    EXPECT_TRUE(g.grid.view()->isExpanded(m->index(0, 0)));
    // Two levels.
    g.grid.groupBy({u"MARKA"_s, u"SATICIADI"_s});
    EXPECT_EQ(g.grid.groupedFields(), (QStringList{u"MARKA"_s, u"SATICIADI"_s}));
    ASSERT_EQ(m->rowCount(), 4);
    EXPECT_EQ(m->rowCount(m->index(0, 0)), 4); // BOSCH: AHMET, ZEYNEP (+ footers)
}

TEST(DataGrid, FilterSortAndFocusedRowValues)
{
    OrdersGrid g;
    QSignalSpy focused(&g.grid, &DataGrid::focusedRecordChanged);
    g.grid.show();
    // A loaded table focuses its first row.
    EXPECT_EQ(g.grid.focusedRowIndex(), 0);
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 1);

    const int marka = g.grid.columnIndex(u"MARKA"_s);
    std::unique_ptr<QMenu> filter(g.grid.createFilterMenu(marka));
    EXPECT_EQ(actionTexts(filter.get()), (QStringList{u"(Tümü)"_s, u"(Boş)"_s, u"(Boş Değil)"_s, u"BOSCH"_s, u"MANN"_s}));
    actionNamed(filter.get(), u"MANN"_s)->trigger();
    g.grid.sortBy(u"MIKTAR"_s, Qt::DescendingOrder);

    // The MANN lines sorted by quantity, descending: 2 (10), 7 (6), 5 (3).
    EXPECT_EQ(g.column(u"SIRANO"_s), (QStringList{u"2"_s, u"7"_s, u"5"_s}));
    EXPECT_EQ(g.grid.focusedRowIndex(), 0);
    GridRow row = g.grid.focusedRecord();
    EXPECT_EQ(row.value(u"SIRANO"_s).toInt(), 2);
    EXPECT_EQ(row.text(u"ADI"_s), u"YAĞ FİLTRESİ"_s);
    EXPECT_EQ(row.text(u"TUTAR"_s), u"98,25"_s);     // as shown, through the mask
    EXPECT_EQ(row.text(u"DURUM"_s), u"Yok"_s);       // icon columns read as their value names
    ASSERT_TRUE(g.grid.focusRowIndex(2));
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 5);
    ASSERT_FALSE(focused.isEmpty());
    EXPECT_EQ(focused.last().at(0).toInt(), g.grid.focusedRecord().sourceRow());

    // A filter that leaves nothing: no focused row.
    g.grid.setFilter(u"ADI"_s, {ColumnFilter::Equals, u"YOK BÖYLE"_s});
    EXPECT_EQ(g.grid.focusedRowIndex(), -1);
    EXPECT_FALSE(g.grid.focusedRecord().isValid());
    EXPECT_EQ(focused.last().at(0).toInt(), -1);
    // "(Tümü)" in one column, then clearing all filters.
    filter.reset(g.grid.createFilterMenu(g.grid.columnIndex(u"ADI"_s)));
    actionNamed(filter.get(), u"(Tümü)"_s)->trigger();
    EXPECT_EQ(g.grid.rowsInOrder().size(), 3u);
    g.grid.clearFilters();
    EXPECT_EQ(g.grid.rowsInOrder().size(), 8u);

    // Sorting can be switched off: a header click then keeps the source order.
    g.grid.setSortingEnabled(false);
    Q_EMIT g.grid.view()->header()->sectionClicked(g.grid.columnIndex(u"ADI"_s));
    EXPECT_EQ(g.column(u"SIRANO"_s).first(), u"1"_s);
    g.grid.setSortingEnabled(true);
    Q_EMIT g.grid.view()->header()->sectionClicked(g.grid.columnIndex(u"ADI"_s));
    EXPECT_EQ(g.column(u"ADI"_s).first(), u"AMORTİSÖR ARKA"_s);
}

TEST(DataGrid, ValueListComparesByValueAcrossTypes)
{
    DataGrid grid;
    UnboundRows *rows = grid.useUnboundRows({u"DURUM"_s});
    grid.addColumn({.field = u"DURUM"_s, .kind = CellKind::Icons, .icons = gridtest::statusIcons()});
    const QVariant values[] = {1, u"1"_s, 1.0, u"3"_s, 7, QVariant()};
    for (const QVariant &v : values)
        rows->setValue(rows->appendRow(), u"DURUM"_s, v);
    QStringList names;
    for (int r = 0; r < rows->rowCount(); ++r)
        names.append(grid.model()->index(r, 0).data(Qt::AccessibleTextRole).toString());
    EXPECT_EQ(names, (QStringList{u"Var"_s, u"Var"_s, u"Var"_s, u"Yolda"_s, u"7"_s, QString()}));
}

TEST(DataGrid, CustomDrawnCellsGetRowIndexSelectionAndValues)
{
    OrdersGrid g;
    struct Call
    {
        int rowIndex;
        bool selected;
        int sirano;
    };
    std::vector<Call> calls;
    g.grid.addColumn({.caption = u"Fiyat Bilgisi"_s, .kind = CellKind::Custom,
                      .draw = [&calls](QPainter &p, const CellPaint &cell) {
                          calls.push_back({cell.rowIndex, cell.selected, cell.row.value(u"SIRANO"_s).toInt()});
                          p.fillRect(cell.rect, cell.selected ? QColor(210, 240, 249) : QColor(Qt::magenta));
                          return true;
                      },
                      .width = 120});
    g.grid.setRowHeight(30);
    // The focus stays on its record (SIRANO 1) when the user sorts: on the last row.
    g.grid.sortBy(u"SIRANO"_s, Qt::DescendingOrder);
    g.grid.show();
    const QImage shot = g.grid.grab().toImage();
    ASSERT_GE(calls.size(), 8u);
    std::map<int, Call> byRow;
    for (const Call &c : calls)
        byRow[c.rowIndex] = c;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(byRow[i].sirano, 8 - i);
        EXPECT_EQ(byRow[i].selected, i == 7);
    }
    // What the callback drew is on screen, and the grid drew no text over it.
    EXPECT_EQ(g.grid.focusedRowIndex(), 7);
    const QRect cell = g.grid.view()->visualRect(g.grid.model()->index(1, g.grid.columnCount() - 1));
    const QPoint at = g.grid.view()->viewport()->mapTo(&g.grid, cell.center());
    EXPECT_EQ(shot.pixelColor(at), QColor(Qt::magenta));
}

TEST(DataGrid, PicturesFromBytesAndBadBytesShowNothing)
{
    DataGrid grid;
    UnboundRows *rows = grid.useUnboundRows({u"duyuru"_s, u"baslik"_s});
    grid.addColumn({.field = u"duyuru"_s, .kind = CellKind::Picture, .width = 200});
    grid.addColumn({.field = u"baslik"_s, .show = Show::Hidden});
    grid.setRowHeight(120);
    grid.setHeaderVisible(false);
    grid.setIndicatorWidth(0);
    QImage green(160, 100, QImage::Format_RGB32);
    green.fill(QColor(0, 160, 0));
    const QByteArray garbage("\xff\xd8\xff\xe0 this is not really a JPEG", 30);
    const QByteArray inputs[] = {gridtest::pictureBytes(green, "PNG"), garbage, gridtest::pictureBytes(green, "BMP"),
                                 gridtest::pictureBytes(green, "JPG"), QByteArray()};
    for (const QByteArray &b : inputs)
        rows->setValue(rows->appendRow(), u"duyuru"_s, b);
    grid.resize(240, 5 * 120 + 10);
    grid.show();
    const QImage shot = grid.grab().toImage();
    for (int r = 0; r < 5; ++r) {
        SCOPED_TRACE(r);
        const QRect cell = grid.view()->visualRect(grid.model()->index(r, 0));
        const QColor c = shot.pixelColor(grid.view()->viewport()->mapTo(&grid, cell.center()));
        const bool picture = r == 0 || r == 2 || r == 3;
        EXPECT_EQ(c.green() > 120 && c.red() < 60, picture) << c.name().toStdString();
    }
}

TEST(DataGrid, DetachAndUpdateBracketsDeferTheRows)
{
    OrdersGrid g;
    g.grid.detach();
    EXPECT_EQ(g.grid.model()->rowCount(), 0);
    // The table is refilled while the grid is detached: the grid hears nothing of it.
    g.table.emptyTable();
    g.table.appendRecord({42, u"AHMET"_s});
    EXPECT_EQ(g.grid.model()->rowCount(), 0);
    g.grid.attach();
    ASSERT_EQ(g.grid.model()->rowCount(), 1);
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 42);

    g.grid.beginUpdate();
    g.grid.beginUpdate();
    g.table.appendRecord({43, u"ZEYNEP"_s});
    g.grid.setFilter(u"SATICIADI"_s, {ColumnFilter::Equals, u"ZEYNEP"_s});
    g.grid.endUpdate();
    EXPECT_EQ(g.grid.rowsInOrder().size(), 1u); // still as before the bracket
    EXPECT_EQ(g.grid.sourceText(g.grid.rowsInOrder()[0], u"SIRANO"_s), u"42"_s);
    g.grid.endUpdate();
    ASSERT_EQ(g.grid.rowsInOrder().size(), 1u);
    EXPECT_EQ(g.grid.sourceText(g.grid.rowsInOrder()[0], u"SIRANO"_s), u"43"_s);
}

TEST(DataGrid, IncrementalSearchInTheFocusedColumn)
{
    OrdersGrid g;
    g.grid.show();
    g.grid.view()->setFocus();
    g.grid.setFocusedColumn(u"ADI"_s);
    QTest::keyClicks(g.grid.view(), u"HAV"_s);
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 5);
    EXPECT_FALSE(g.grid.incrementalSearch(u"XYZ"_s));
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 5); // no match: focus stays
    EXPECT_TRUE(g.grid.incrementalSearch(u"şarj"_s));               // without regard to case
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 3);
    g.grid.setIncrementalSearch(false);
    g.grid.view()->keyboardSearch(u"P"_s);
    EXPECT_EQ(g.grid.focusedRecord().value(u"SIRANO"_s).toInt(), 3);
}

TEST(DataGrid, DoubleClickReportsTheFocusedColumnAndRowMenuOpens)
{
    OrdersGrid g;
    g.grid.setRowHeight(28);
    g.grid.show();
    QSignalSpy clicks(&g.grid, &DataGrid::doubleClicked);
    QTreeView *v = g.grid.view();
    for (const QString &field : {u"SEC"_s, u"BARKOD"_s}) {
        const QRect cell = v->visualRect(g.grid.model()->index(2, g.grid.columnIndex(field)));
        QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(v->viewport(), Qt::LeftButton, {}, cell.center());
    }
    ASSERT_EQ(clicks.size(), 2);
    EXPECT_EQ(clicks.at(0).at(0).toString(), u"Seç"_s);
    EXPECT_EQ(clicks.at(1).at(0).toString(), u"Barkod"_s);
    EXPECT_EQ(g.grid.focusedRowIndex(), 2);

    QMenu menu;
    menu.addAction(u"Satır Değiştir"_s);
    g.grid.setRowMenu(&menu);
    const QRect cell = v->visualRect(g.grid.model()->index(4, g.grid.columnIndex(u"ADI"_s)));
    QContextMenuEvent event(QContextMenuEvent::Mouse, cell.center(), v->viewport()->mapToGlobal(cell.center()));
    QApplication::sendEvent(v->viewport(), &event);
    EXPECT_TRUE(menu.isVisible());
    EXPECT_EQ(g.grid.focusedRowIndex(), 4); // the row under the mouse is focused first
    menu.close();
}

TEST(DataGrid, AccessibleCellsHeadersAndControls)
{
    OrdersGrid g;
    GridModel *m = g.grid.model();
    EXPECT_EQ(m->headerData(g.grid.columnIndex(u"ADI"_s), Qt::Horizontal).toString(), u"Açıklama"_s);
    EXPECT_EQ(m->index(0, g.grid.columnIndex(u"SEC"_s)).data(Qt::AccessibleTextRole).toString(), u"Seçili"_s);
    EXPECT_EQ(m->index(1, g.grid.columnIndex(u"SEC"_s)).data(Qt::AccessibleTextRole).toString(), u"Seçili değil"_s);
    EXPECT_EQ(m->index(0, g.grid.columnIndex(u"DURUM"_s)).data(Qt::AccessibleTextRole).toString(), u"Var"_s);
    g.grid.setGroupBoxVisible(true);
    g.grid.groupBy({u"MARKA"_s});
    const QList<QToolButton *> chips = g.grid.groupBoxWidget()->findChildren<QToolButton *>();
    ASSERT_EQ(chips.size(), 1);
    EXPECT_EQ(chips[0]->accessibleName(), u"Marka"_s);
    chips[0]->click(); // removes that grouping
    EXPECT_TRUE(g.grid.groupedFields().isEmpty());
}

TEST(GridWidths, SharedWidthsGiveMinimumsFirstAndTheWeightsTheRest)
{
    struct Case
    {
        const char *what;
        std::vector<int> weights, minimums;
        int gridWidth;
        std::vector<int> widths;
    };
    const Case cases[] = {
        // (630 - 30) / 6 = 100: no minimum binds, the plain weight rule.
        {"as the weight rule", {1, 2, 3}, {0, 150, 250}, 630, {100, 200, 300}},
        {"one floored", {1, 1, 2}, {150, 0, 0}, 430, {150, 83, 166}},
        // Flooring two leaves 170 for two units of weight.
        {"a floor after another", {1, 1, 1, 1}, {120, 110, 0, 0}, 430, {120, 110, 85, 85}},
        // The second falls below its minimum only once the first has taken its floor.
        {"cascade", {1, 1, 1}, {200, 90, 0}, 330, {200, 90, 10}},
        {"minimums wider than the grid", {1, 1}, {300, 300}, 430, {300, 300}},
        {"a weight of 0 with a minimum", {0, 2}, {50, 0}, 330, {50, 250}},
        {"a weight of 0 without one", {0, 2}, {0, 0}, 330, {0, 300}},
        {"weights sum to 0", {0, 0}, {50, 50}, 330, {}},
        {"narrower than the margin", {1, 1}, {0, 0}, 20, {0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(sharedWidths(c.weights, c.minimums, c.gridWidth), c.widths);
    }
    // Without minimums it is the weight rule itself.
    EXPECT_EQ(sharedWidths({1, 2, 3, 2}, {}, 1366), weightedWidths({1, 2, 3, 2}, 1366));
}

TEST(GridWidths, FittedWidthsShrinkOnlyRunningText)
{
    struct Case
    {
        const char *what;
        std::vector<int> widths, minimums;
        std::vector<bool> flexible;
        int available;
        std::vector<int> out;
    };
    const Case cases[] = {
        {"fits already", {100, 200}, {0, 0}, {false, true}, 300, {100, 200}},
        {"text gives way", {100, 300, 100}, {0, 50, 0}, {false, true, false}, 300, {100, 100, 100}},
        {"in proportion", {100, 300, 100}, {0, 0, 0}, {true, true, false}, 300, {50, 150, 100}},
        // 200 for 600 of text: 100 each, but the first keeps 150; the rest is 50.
        {"down to a minimum", {200, 300, 300}, {0, 150, 40}, {false, true, true}, 400, {200, 150, 50}},
        {"numbers wider than the grid", {500, 100}, {0, 40}, {false, true}, 300, {500, 40}},
        {"a minimum above the width is the width", {100, 80}, {0, 200}, {false, true}, 150, {100, 80}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fittedWidths(c.widths, c.minimums, c.flexible, c.available), c.out);
    }
}

TEST(GridText, FitTextWrapsAtBlanksAndMarksWhatItLeavesOut)
{
    QFont font(u"DejaVu Sans"_s);
    font.setPixelSize(13);
    const QFontMetrics fm(font);
    const int line = fm.lineSpacing();
    const int amount = fm.horizontalAdvance(u"6.086,28"_s);
    const int word = fm.horizontalAdvance(u"Kampanyalı"_s);
    struct Case
    {
        const char *what;
        QString text;
        QSize box;
        bool wrap, keepBreaks;
        QStringList lines;
        bool fits;
    };
    const QString dots = u"…"_s;
    const Case cases[] = {
        {"an amount that fits", u"6.086,28"_s, {amount, line}, false, true, {u"6.086,28"_s}, true},
        {"an amount one pixel short", u"6.086,28"_s, {amount - 1, line}, false, true,
         {fm.elidedText(u"6.086,28"_s, Qt::ElideRight, amount - 1)}, false},
        {"two words on two lines", u"Kampanyalı Fiyat"_s, {word + 2, 2 * line}, true, false, {u"Kampanyalı"_s, u"Fiyat"_s}, true},
        {"three words, room for two lines", u"Kampanyalı Kampanyalı Kampanyalı"_s, {word + 2, 2 * line}, true, false,
         {u"Kampanyalı"_s, fm.elidedText(u"Kampanyalı Kampanyalı"_s, Qt::ElideRight, word + 2)}, false},
        {"a word longer than the box", u"ALINANSIPARIS"_s, {word, 2 * line}, true, false,
         {fm.elidedText(u"ALINANSIPARIS"_s, Qt::ElideRight, word)}, false},
        {"own line breaks kept", u"Liste Fiyatı: 1,00\r\nNetFiyat: 2,00\r\n"_s, {500, 3 * line}, false, true,
         {u"Liste Fiyatı: 1,00"_s, u"NetFiyat: 2,00"_s}, true},
        {"line breaks as blanks", u"Verenin\nNotu"_s, {500, line}, false, false, {u"Verenin Notu"_s}, true},
        {"more lines than room", u"bir\niki\nüç"_s, {fm.horizontalAdvance(u"bir"_s) + 1, 2 * line}, false, true,
         {u"bir"_s, fm.elidedText(u"iki üç"_s, Qt::ElideRight, fm.horizontalAdvance(u"bir"_s) + 1)}, false},
        {"empty", QString(), {50, line}, true, true, {QString()}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const FittedText f = fitText(fm, c.text, c.box, c.wrap, c.keepBreaks);
        EXPECT_EQ(f.lines, c.lines);
        EXPECT_EQ(f.fits, c.fits);
        if (!c.fits) {
            EXPECT_TRUE(f.lines.back().endsWith(dots) || f.lines.back().isEmpty()) << f.lines.back().toStdString();
        }
    }
}

namespace {

// Orders with amounts in the thousands and a long barcode, in a grid narrower than its columns want.
struct NarrowGrid
{
    MemTable table{u"sepet"_s};
    DataGrid grid;
    NarrowGrid()
    {
        gridtest::fillOrders(table);
        for (int r = 0; r < table.recordCount(); ++r) {
            table.setRecNo(r);
            table.edit();
            table.setField(u"BARKOD"_s, QString(u"86900012345" + QString::number(r)));
            table.setField(u"TUTAR"_s, 123456.78 * (r + 1));
            table.post();
        }
        grid.setTable(&table);
        grid.addColumn({.field = u"BARKOD"_s, .caption = u"Barkod"_s, .weight = 1, .fitContent = true});
        grid.addColumn({.field = u"ADI"_s, .caption = u"Açıklama"_s, .weight = 3, .wordWrap = true});
        grid.addColumn({.field = u"SATICIADI"_s, .caption = u"Satıcı"_s, .weight = 2});
        grid.addColumn({.field = u"MIKTAR"_s, .caption = u"Miktar"_s, .weight = 1});
        grid.addColumn({.field = u"TUTAR"_s, .caption = u"Tutar"_s, .weight = 1});
        grid.setFooterSummaries({{SummaryKind::Sum, u"TUTAR"_s}});
        grid.setRowHeight(40);
        grid.resize(520, 400);
        grid.show();
    }
    int need(const QString &field) const { return grid.contentWidth(grid.columnIndex(field)); }
};

} // namespace

TEST(DataGrid, ColumnsReadWholeGetTheirTextsWidthBeforeTheWeightsShare)
{
    NarrowGrid g;
    EXPECT_TRUE(g.grid.isFixedContent(g.grid.columnIndex(u"BARKOD"_s)));   // told so
    EXPECT_TRUE(g.grid.isFixedContent(g.grid.columnIndex(u"TUTAR"_s)));    // a number
    EXPECT_FALSE(g.grid.isFixedContent(g.grid.columnIndex(u"ADI"_s)));     // running text
    // The footer's sum is wider than any amount above it, and counts.
    const QFontMetrics fm(g.grid.view()->font());
    EXPECT_GE(g.need(u"TUTAR"_s), fm.horizontalAdvance(g.grid.footerText(u"TUTAR"_s)) + 8);

    ASSERT_TRUE(g.grid.applyWeights());
    // (520 - 30) / 8 = 61 a unit: too little for the barcode and the amounts, which get what they need.
    for (const QString &f : {u"BARKOD"_s, u"TUTAR"_s, u"MIKTAR"_s})
        EXPECT_GE(g.grid.columnWidth(f), g.need(f)) << f.toStdString();
    // The running text shares the rest by weight (3 : 2) and everything stays inside the grid.
    int total = 0;
    for (int c : g.grid.visibleColumns())
        total += g.grid.view()->header()->sectionSize(c);
    EXPECT_LE(total, 520 - 30);
    EXPECT_NEAR(g.grid.columnWidth(u"ADI"_s) * 2, g.grid.columnWidth(u"SATICIADI"_s) * 3, 6);
    for (const DataGrid::UnfitText &u : g.grid.unfitTexts())
        EXPECT_FALSE(u.fixedContent && u.part != DataGrid::UnfitText::Part::Header) << u.text.toStdString();

    // A width set while the rule holds is kept; the others share what is left.
    g.grid.setColumnWidth(u"SATICIADI"_s, 60);
    EXPECT_EQ(g.grid.columnWidth(u"SATICIADI"_s), 60);
    EXPECT_GE(g.grid.columnWidth(u"TUTAR"_s), g.need(u"TUTAR"_s));
    // ... but never less than its text needs, for a column read whole.
    g.grid.setColumnWidth(u"TUTAR"_s, 20);
    EXPECT_EQ(g.grid.columnWidth(u"TUTAR"_s), g.need(u"TUTAR"_s));

    // The widest amount is measured anew when the rows change: here a negative one with more digits.
    g.table.setRecNo(3);
    g.table.edit();
    g.table.setField(u"TUTAR"_s, -987654321.5);
    g.table.post();
    const QString text = g.grid.sourceText(3, u"TUTAR"_s);
    EXPECT_TRUE(text.startsWith(u'-')) << text.toStdString();
    EXPECT_GE(g.need(u"TUTAR"_s), fm.horizontalAdvance(text) + 8);
    QApplication::processEvents();
    EXPECT_GE(g.grid.columnWidth(u"TUTAR"_s), fm.horizontalAdvance(text) + 8);
}

TEST(DataGrid, TheRuleFollowsNewRowsUntilTheUserSizesAColumn)
{
    NarrowGrid g;
    g.grid.applyWeights();
    const int before = g.grid.columnWidth(u"TUTAR"_s);
    // Larger amounts arrive: the column grows with them once the event loop has run.
    for (int r = 0; r < g.table.recordCount(); ++r) {
        g.table.setRecNo(r);
        g.table.edit();
        g.table.setField(u"TUTAR"_s, 98765432.1 * (r + 1));
        g.table.post();
    }
    QApplication::processEvents();
    EXPECT_GT(g.grid.columnWidth(u"TUTAR"_s), before);
    EXPECT_GE(g.grid.columnWidth(u"TUTAR"_s), g.need(u"TUTAR"_s));
    EXPECT_TRUE(g.grid.hasWidthRule());

    // The user drags a divider: from then on the widths are the user's.
    QHeaderView *h = g.grid.view()->header();
    const int c = g.grid.columnIndex(u"ADI"_s);
    const QPoint divider(h->sectionViewportPosition(c) + h->sectionSize(c) - 1, h->height() / 2);
    QTest::mousePress(h->viewport(), Qt::LeftButton, {}, divider);
    QTest::mouseMove(h->viewport(), divider + QPoint(30, 0));
    QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, divider + QPoint(30, 0));
    EXPECT_FALSE(g.grid.hasWidthRule());
    const int chosen = g.grid.columnWidth(u"ADI"_s);
    g.table.setRecNo(0);
    g.table.edit();
    g.table.setField(u"TUTAR"_s, 1.0);
    g.table.post();
    QApplication::processEvents();
    EXPECT_EQ(g.grid.columnWidth(u"ADI"_s), chosen);
}

TEST(DataGrid, TextsThatDoNotFitEndInAnEllipsisAndAreReported)
{
    NarrowGrid g;
    g.grid.applyWeights();
    // The user makes the amounts too narrow: they are reported, as faults of a column read whole.
    g.grid.bestFit(); // widths the user's from here on
    g.grid.setColumnWidth(u"TUTAR"_s, 40);
    g.grid.setColumnWidth(u"ADI"_s, 50);
    const std::vector<DataGrid::UnfitText> unfit = g.grid.unfitTexts();
    int amounts = 0, texts = 0, footers = 0;
    for (const DataGrid::UnfitText &u : unfit) {
        if (u.field == u"TUTAR"_s && u.part == DataGrid::UnfitText::Part::Cell) {
            ++amounts;
            EXPECT_TRUE(u.fixedContent);
            EXPECT_GT(u.needed, u.available);
        }
        if (u.field == u"TUTAR"_s && u.part == DataGrid::UnfitText::Part::Footer)
            ++footers;
        if (u.field == u"ADI"_s)
            texts += u.fixedContent ? 100 : 1;
    }
    EXPECT_EQ(amounts, g.table.recordCount()); // every row is on screen
    EXPECT_EQ(footers, 1);
    EXPECT_GT(texts, 0);
    EXPECT_LT(texts, 100);

    // A column wide enough reports nothing.
    g.grid.setColumnWidth(u"TUTAR"_s, g.need(u"TUTAR"_s));
    for (const DataGrid::UnfitText &u : g.grid.unfitTexts())
        EXPECT_NE(u.field, u"TUTAR"_s) << u.text.toStdString();
}

TEST(DataGrid, BestFitWithinTheGridKeepsWhatIsReadWhole)
{
    NarrowGrid g;
    g.table.setRecNo(0);
    g.table.edit();
    g.table.setField(u"ADI"_s, u"ÇOK UZUN BİR STOK AÇIKLAMASI, ÖN VE ARKA FREN BALATASI TAKIMI, SENSÖRLÜ"_s);
    g.table.post();
    g.grid.bestFit();
    const int fitted = g.grid.columnWidth(u"ADI"_s);
    KolonGenislikAyarla(g.grid, 1152); // a screen of 1152: best fit, within the grid
    EXPECT_LT(g.grid.columnWidth(u"ADI"_s), fitted);
    int total = 0;
    for (int c : g.grid.visibleColumns())
        total += g.grid.view()->header()->sectionSize(c);
    EXPECT_LE(total, 520 - 30);
    for (const QString &f : {u"BARKOD"_s, u"TUTAR"_s, u"MIKTAR"_s})
        EXPECT_GE(g.grid.columnWidth(f), g.need(f)) << f.toStdString();
    for (const DataGrid::UnfitText &u : g.grid.unfitTexts())
        EXPECT_FALSE(u.fixedContent && u.part != DataGrid::UnfitText::Part::Header) << u.text.toStdString();
}
