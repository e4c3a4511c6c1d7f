// The representatives' reports window against a real tarvik-server with its demo orders (user rep2, who
// sees every representative's accounts): the received orders by representative with their sums and counts
// as the server's own answer gives them, the sold stocks with their totals, the tab in front loaded alone, an empty period, the fixed columns of
// both tables, failures, and the Excel export read back.
//
// With TARVIK_RAPOR_PNG set to a folder, pictures of both tabs are written there.

#include "await.h"
#include "controls.h"
#include "datagrid.h"
#include "demo_login.h"
#include "gridexport.h"
#include "localenv.h"
#include "look.h"
#include "memtable.h"
#include "money.h"
#include "raporform.h"
#include "server_process.h"
#include "servermethods.h"
#include "tarihsec.h"
#include "test_support_qt.h"
#include "test_support_widgets.h"
#include "workbook_reader.h"

#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <map>
#include <optional>

using namespace Qt::Literals::StringLiterals;
using tarvik::DataColumn;
using tarvik::DataTable;
using tarvik::DbxType;
using tarvik::GridModel;

namespace {

const QString kPara = QStringLiteral("#,###,##0.00");

QString para(double v)
{
    return tarvik::formatFloat(v, kPara);
}

// The columns the server answers with and the window's tables hold, as the reports define them.
const std::vector<DataColumn> kSiparis = {
    {u"SATICIADI"_s, DbxType::WideString, 50}, {u"IDNO"_s, DbxType::Double, 0},
    {u"CARINO"_s, DbxType::Int32, 0},          {u"TARIH"_s, DbxType::Date, 0},
    {u"KUR"_s, DbxType::WideString, 5},        {u"KURTL"_s, DbxType::Double, 0},
    {u"VERENIDNO"_s, DbxType::Int32, 0},       {u"KARGO"_s, DbxType::WideString, 50},
    {u"TESLIM"_s, DbxType::WideString, 50},    {u"VEREN"_s, DbxType::WideString, 50},
    {u"CARIKOD"_s, DbxType::WideString, 25},   {u"CARIADI"_s, DbxType::WideString, 100},
    {u"DURUM"_s, DbxType::WideString, 100},    {u"KARGOADI"_s, DbxType::WideString, 50},
    {u"VERGI"_s, DbxType::Double, 0},          {u"NETTUTAR"_s, DbxType::Double, 0},
    {u"TUTAR"_s, DbxType::Double, 0},
};
const std::vector<DataColumn> kStok = {
    {u"BARKOD"_s, DbxType::WideString, 50}, {u"KOD"_s, DbxType::WideString, 50},
    {u"ADI"_s, DbxType::WideString, 100},   {u"DEPARTMAN"_s, DbxType::WideString, 50},
    {u"MIKTAR"_s, DbxType::Double, 0},      {u"NETTUTAR"_s, DbxType::Double, 0},
    {u"TLVERGI"_s, DbxType::Double, 0},     {u"TUTAR"_s, DbxType::Double, 0},
};

std::vector<DataColumn> columnsOf(const DataTable &t)
{
    return t.columns();
}
std::vector<DataColumn> columnsOf(const tarvik::MemTable &t)
{
    std::vector<DataColumn> out;
    for (int c = 0; c < t.columnCount(); ++c)
        out.push_back(t.column(c));
    return out;
}

void expectColumns(const std::vector<DataColumn> &actual, const std::vector<DataColumn> &expected, const char *what)
{
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].name, expected[i].name) << what << " #" << i;
        EXPECT_EQ(actual[i].type, expected[i].type) << what << ' ' << expected[i].name.toStdString();
        EXPECT_EQ(actual[i].size, expected[i].size) << what << ' ' << expected[i].name.toStdString();
    }
}

QDate lastMonthStart()
{
    const QDate today = QDate::currentDate();
    return QDate(today.year(), today.month(), 1).addMonths(-1);
}
QDate lastMonthEnd()
{
    return lastMonthStart().addMonths(1).addDays(-1);
}

void picture(QWidget *w, const char *name)
{
    const QString dir = qEnvironmentVariable("TARVIK_RAPOR_PNG");
    if (dir.isEmpty() || !w)
        return;
    QDir().mkpath(dir);
    QApplication::processEvents();
    w->grab().save(QDir(dir).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
}

class ReportsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home_.isValid());
        server_.emplace(QStringList{QStringLiteral("--db"), home_.filePath(QStringLiteral("demo.db")),
                                    QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("300"),
                                    QStringLiteral("--demo-user"), QStringLiteral("rep2")});
        ASSERT_NE(server_->port(), 0);
        qputenv("TARVIK_SERVER", server_->address().toUtf8());
        if (!qEnvironmentVariableIsEmpty("TARVIK_RAPOR_PNG"))
            tarvik::applyZirconLook();
        tarvik::SunucuAyarla(bagc_);
        demoGirisi(bagc_, QStringLiteral("rep2"));
        direct([&](TServerMethods1Client &p) { sbilgi_.Kopyala(*p.BuyukGetir(BilgisayarIdAl())); });
        ASSERT_EQ(sbilgi_.MusteriTipi(), 2);
        owner_ = std::make_unique<QWidget>();
        owner_->resize(1200, 800);
        owner_->show();
    }
    void TearDown() override
    {
        if (owner_) {
            for (Traporform *w : owner_->findChildren<Traporform *>())
                w->close();
            waitUntil([] { return tarvik::pendingBackgroundWork() == 0; }, 30000);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        owner_.reset();
        qunsetenv("TARVIK_SERVER");
    }
    template<class F> void direct(F f)
    {
        tarvik::RemoteConnection c;
        tarvik::SunucuAyarla(c);
        demoGirisi(c, QStringLiteral("rep2"));
        c.open();
        TServerMethods1Client proxy(c.DBXConnection());
        f(proxy);
        c.close();
    }
    std::unique_ptr<TSonucBilgisi> identity() const
    {
        auto k = std::make_unique<TSonucBilgisi>();
        k->Kopyala(sbilgi_);
        return k;
    }
    DataTable receivedOrders(const QDate &from, const QDate &to)
    {
        DataTable t;
        direct([&](TServerMethods1Client &p) {
            t = p.RaporAlinanSiparisler(identity(), GunSayisi(from), GunSayisi(to))->table();
        });
        return t;
    }
    DataTable soldStocks(const QDate &from, const QDate &to)
    {
        DataTable t;
        direct([&](TServerMethods1Client &p) {
            t = p.RaporEnCokSatilanStoklar(identity(), GunSayisi(from), GunSayisi(to))->table();
        });
        return t;
    }
    Traporform *open()
    {
        RaporlariAc(owner_.get(), bagc_, sbilgi_);
        const QList<Traporform *> windows = owner_->findChildren<Traporform *>();
        return windows.size() == 1 ? windows.front() : nullptr;
    }
    // "Göster" on the tab in front for the period; true when the load has ended (the window busy meanwhile).
    static bool show(Traporform &w, const QDate &from, const QDate &to)
    {
        w.tarih1->setDate(from);
        w.tarih2->setDate(to);
        QWidget *grid = w.sPageControl1->currentWidget() == w.alinanSiparisler
            ? static_cast<QWidget *>(w.cxGrid1DBTableView1)
            : w.cxGrid2DBTableView1;
        w.Button1->click();
        EXPECT_TRUE(w.mesgulMu());
        EXPECT_FALSE(w.Button1->isEnabled());
        EXPECT_FALSE(grid->isEnabled());
        EXPECT_TRUE(w.yukleniyor->isVisible());
        const bool ended = waitUntil([&] { return !w.mesgulMu() && tarvik::pendingBackgroundWork() == 0; }, 60000);
        EXPECT_TRUE(w.Button1->isEnabled());
        EXPECT_TRUE(grid->isEnabled());
        EXPECT_FALSE(w.yukleniyor->isVisible());
        return ended;
    }

    std::unique_ptr<QWidget> owner_;
    tarvik::RemoteConnection bagc_;
    TSonucBilgisi sbilgi_;
    std::optional<ServerProcess> server_;

private:
    QTemporaryDir home_;
};

} // namespace

// What the server answers is taken column by column into the declared table, texts cut to their size; an
// answer that lacks a column or brings the wrong kind of value is refused whole, naming the column.
TEST(Reports, AnAnswerIsCopiedIntoTheDeclaredColumnsOrRefused)
{
    const std::vector<DataColumn> declared = {{u"AD"_s, DbxType::WideString, 5},
                                              {u"NO"_s, DbxType::Int32, 0},
                                              {u"TARIH"_s, DbxType::Date, 0},
                                              {u"TUTAR"_s, DbxType::Double, 0}};
    DataTable fits; // other order, other but fitting types, an extra column, a null
    fits.addColumn(u"TUTAR"_s, DbxType::Int32);
    fits.addColumn(u"FAZLA"_s, DbxType::WideString);
    fits.addColumn(u"tarih"_s, DbxType::DateTime);
    fits.addColumn(u"NO"_s, DbxType::Double);
    fits.addColumn(u"AD"_s, DbxType::WideString);
    fits.appendRow({12, u"x"_s, QDateTime(QDate(2026, 11, 30), QTime(14, 5)), 7.0, u"MEHMET KAYA"_s});
    fits.appendRow({QVariant(), u"y"_s, QVariant(), 2.6, u""_s});
    const DataTable t = Traporform::SabitKolonlaraKopyala(u"siparis"_s, declared, fits);
    expectColumns(columnsOf(t), declared, "copy");
    ASSERT_EQ(t.rowCount(), 2);
    EXPECT_EQ(t.value(0, 0).toString(), u"MEHME"_s); // cut to the column's size
    EXPECT_EQ(t.value(0, 1), QVariant(7));
    EXPECT_EQ(t.value(0, 2), QVariant(QDate(2026, 11, 30)));
    EXPECT_EQ(t.value(0, 3), QVariant(12.0));
    EXPECT_EQ(t.value(1, 1), QVariant(3));
    EXPECT_TRUE(t.isNull(1, 2));
    EXPECT_TRUE(t.isNull(1, 3));

    const struct
    {
        const char *column;
        DbxType type;
        const char *message;
    } refused[] = {
        {nullptr, DbxType::Unknown, "siparis: Field 'TUTAR' not found"},
        {"TUTAR", DbxType::WideString,
         "siparis: Type mismatch for field 'TUTAR', expecting: Double actual: WideString"},
        {"TUTAR", DbxType::Date, "siparis: Type mismatch for field 'TUTAR', expecting: Double actual: Date"},
    };
    for (const auto &c : refused) {
        DataTable bad;
        bad.addColumn(u"AD"_s, DbxType::WideString);
        bad.addColumn(u"NO"_s, DbxType::Int32);
        bad.addColumn(u"TARIH"_s, DbxType::Date);
        if (c.column)
            bad.addColumn(QString::fromLatin1(c.column), c.type);
        try {
            Traporform::SabitKolonlaraKopyala(u"siparis"_s, declared, bad);
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const tarvik::DatabaseError &e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message));
        }
    }
}

// The window as it opens, and its two tables: the columns of the server's answers and of the tables are
// the declared ones, names, types and text widths.
TEST_F(ReportsTest, OpensMaximisedWithTheDeclaredColumnsAndClosesItself)
{
    QPointer<Traporform> w = open();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->windowTitle(), u"Raporlar"_s);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->windowState() & Qt::WindowMaximized);
    EXPECT_TRUE(w->isModal());
    EXPECT_EQ(QApplication::activeModalWidget(), w.data());
    EXPECT_EQ(w->sPageControl1->currentWidget(), w->alinanSiparisler);
    EXPECT_EQ(w->sPageControl1->tabText(0), u"Alınan Siparişler"_s);
    EXPECT_EQ(w->sPageControl1->tabText(1), u"Satılan Stoklar"_s);
    EXPECT_EQ(w->tarih1->day(), QDate::currentDate());
    EXPECT_EQ(w->tarih2->day(), QDate::currentDate());
    EXPECT_EQ(w->Label1->text(), u"Tarihler"_s);
    EXPECT_EQ(w->Label1->buddy(), w->tarih1);
    EXPECT_EQ(w->tarih1->accessibleName(), u"Başlangıç tarihi"_s);
    EXPECT_EQ(w->tarih2->accessibleName(), u"Bitiş tarihi"_s);
    EXPECT_EQ(w->Button1->text(), u"Göster"_s);
    EXPECT_EQ(w->excelButon->text(), u"Excel Kaydet"_s);
    // Every control outside the grids' own parts has a name a screen reader reads.
    for (QWidget *c : w->findChildren<QWidget *>()) {
        bool inGrid = false;
        for (QWidget *p = c->parentWidget(); p && p != w; p = p->parentWidget())
            inGrid = inGrid || qobject_cast<tarvik::DataGrid *>(p);
        if (inGrid
            || !(qobject_cast<QAbstractButton *>(c) || qobject_cast<QAbstractSpinBox *>(c) || qobject_cast<QLabel *>(c)
                 || qobject_cast<tarvik::DataGrid *>(c) || qobject_cast<QTabWidget *>(c) || c == w->yukleniyor))
            continue;
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(c);
        EXPECT_TRUE(a && !a->text(QAccessible::Name).trimmed().isEmpty()) << c->metaObject()->className();
    }

    expectColumns(columnsOf(w->siparis), kSiparis, "siparis");
    expectColumns(columnsOf(w->stok), kStok, "stok");
    EXPECT_EQ(w->siparis.recordCount(), 0);
    EXPECT_EQ(w->stok.recordCount(), 0);
    const QDate from = QDate::currentDate().addDays(-365), to = QDate::currentDate();
    expectColumns(columnsOf(receivedOrders(from, to)), kSiparis, "RaporAlinanSiparisler");
    expectColumns(columnsOf(soldStocks(from, to)), kStok, "RaporEnCokSatilanStoklar");

    // The grids: the columns in their order under the Turkish captions of their fields, the hidden ones
    // offered in the column menu.
    tarvik::DataGrid *g = w->cxGrid1DBTableView1;
    QStringList order, captions, shown;
    for (int c = 0; c < g->columnCount(); ++c) {
        order << g->column(c).field;
        captions << g->caption(c);
        if (g->isColumnVisible(g->column(c).field))
            shown << g->column(c).field;
    }
    EXPECT_EQ(order,
              (QStringList{u"SATICIADI"_s, u"TARIH"_s, u"IDNO"_s, u"VERGI"_s, u"NETTUTAR"_s, u"TUTAR"_s, u"CARINO"_s,
                           u"KUR"_s, u"KURTL"_s, u"VERENIDNO"_s, u"KARGO"_s, u"TESLIM"_s, u"VEREN"_s, u"CARIKOD"_s,
                           u"CARIADI"_s, u"DURUM"_s, u"KARGOADI"_s}));
    EXPECT_EQ(captions,
              (QStringList{u"Temsilci"_s, u"Tarih"_s, u"Kayıt No"_s, u"Vergi Tutarı"_s, u"Net Tutar"_s, u"Tutar"_s, u"Cari No"_s,
                           u"Kur"_s, u"Kur TL"_s, u"Veren No"_s, u"Kargo"_s, u"Teslim"_s, u"Veren"_s, u"Cari Kod"_s,
                           u"Cari Adı"_s, u"Durum"_s, u"Kargo Adı"_s}));
    EXPECT_EQ(shown,
              (QStringList{u"TARIH"_s, u"VERGI"_s, u"NETTUTAR"_s, u"TUTAR"_s, u"KARGO"_s, u"TESLIM"_s, u"VEREN"_s,
                           u"CARIKOD"_s, u"CARIADI"_s, u"DURUM"_s, u"KARGOADI"_s}));
    EXPECT_TRUE(g->isColumnOffered(u"IDNO"_s));
    EXPECT_EQ(g->groupedFields(), QStringList{u"SATICIADI"_s});
    EXPECT_TRUE(g->isGroupBoxVisible());
    EXPECT_TRUE(w->cxGrid2DBTableView1->isGroupBoxVisible());
    EXPECT_EQ(w->cxGrid2DBTableView1->visibleColumns().size(), kStok.size());
    // Empty tables: the footers read 0.
    EXPECT_EQ(g->footerText(u"TUTAR"_s), u"0,00"_s);
    EXPECT_EQ(g->footerText(u"TARIH"_s), u"0"_s);

    // Escape closes the window, which frees itself; the owner is usable again.
    QTest::keyClick(w, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(w.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Last month's orders by representative: one line each, ascending, with the sum of the amounts and the
// count of orders the server's answer gives for that representative; the grid's footer the totals.
TEST_F(ReportsTest, TheReceivedOrdersByRepresentativeAddUpAsTheServersAnswer)
{
    const QDate from = lastMonthStart(), to = lastMonthEnd();
    const DataTable answer = receivedOrders(from, to);
    std::map<QString, std::pair<int, double>> byRep;
    double total = 0;
    for (int r = 0; r < answer.rowCount(); ++r) {
        auto &[count, sum] = byRep[answer.value(r, u"SATICIADI").toString()];
        ++count;
        sum += answer.value(r, u"TUTAR").toDouble();
        total += answer.value(r, u"TUTAR").toDouble();
    }
    ASSERT_GE(byRep.size(), 2u) << "the demo has orders of several representatives last month";
    QStringList reps;
    for (const auto &[rep, _] : byRep)
        reps << rep;
    QCollator turkish{QLocale(QLocale::Turkish, QLocale::Turkey)};
    std::sort(reps.begin(), reps.end(), [&](const QString &a, const QString &b) { return turkish.compare(a, b) < 0; });

    Traporform *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(show(*w, from, to));
    EXPECT_EQ(w->siparis.recordCount(), answer.rowCount());
    tarvik::DataGrid *g = w->cxGrid1DBTableView1;
    GridModel *m = g->model();
    const int tutar = g->columnIndex(u"TUTAR"_s), tarih = g->columnIndex(u"TARIH"_s);
    ASSERT_EQ(m->rowCount(), 2 * reps.size());
    for (int i = 0; i < reps.size(); ++i) {
        SCOPED_TRACE(reps[i].toStdString());
        const QModelIndex group = m->index(2 * i, 0), footer = m->index(2 * i + 1, 0);
        EXPECT_EQ(m->rowKind(group), GridModel::RowKind::Group);
        EXPECT_EQ(group.data().toString(), u"Temsilci: "_s + reps[i]);
        EXPECT_EQ(m->rowKind(footer), GridModel::RowKind::Footer);
        EXPECT_EQ(m->index(2 * i + 1, tutar).data().toString(), para(byRep[reps[i]].second));
        EXPECT_EQ(m->index(2 * i + 1, tarih).data().toString(), QString::number(byRep[reps[i]].first));
        EXPECT_EQ(m->rowCount(group), byRep[reps[i]].first);
    }
    EXPECT_EQ(g->footerText(u"TUTAR"_s), para(total));
    EXPECT_EQ(g->footerText(u"TARIH"_s), QString::number(answer.rowCount()));
    // Collapsed: one line per representative, then its footer.
    int lines = 0;
    for (QModelIndex i = m->index(0, 0); i.isValid(); i = g->view()->indexBelow(i)) {
        EXPECT_EQ(m->rowKind(i), lines % 2 == 0 ? GridModel::RowKind::Group : GridModel::RowKind::Footer) << lines;
        ++lines;
    }
    EXPECT_EQ(lines, 2 * reps.size());
    // Opened, every date, amount and code is read whole.
    g->expandAll();
    QCoreApplication::processEvents();
    for (const tarvik::DataGrid::UnfitText &u : g->unfitTexts())
        EXPECT_FALSE(u.part == tarvik::DataGrid::UnfitText::Part::Cell && u.fixedContent)
            << u.field.toStdString() << ": " << u.text.toStdString();
    // The money format on every floating-point column, none on the others.
    for (int c = 0; c < w->siparis.columnCount(); ++c)
        EXPECT_EQ(w->siparis.displayMask(c), w->siparis.columnType(c) == DbxType::Double ? kPara : QString())
            << w->siparis.column(c).name.toStdString();
}

// "Göster" loads the tab in front only; switching tabs loads nothing. The sold stocks with their totals
// as the server's answer gives them, the first one focused; a period with nothing empties the tab's list
// alone, its footers reading 0.
TEST_F(ReportsTest, EachTabLoadsOnlyOnGosterAndAnEmptyPeriodReadsZero)
{
    const QDate from = QDate::currentDate().addDays(-90), to = QDate::currentDate();
    const QDate future = QDate::currentDate().addYears(1);
    Traporform *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(show(*w, from, to));
    const int orders = w->siparis.recordCount();
    ASSERT_GT(orders, 0);

    w->sPageControl1->setCurrentWidget(w->satilanStoklar);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w->mesgulMu());
    EXPECT_EQ(tarvik::pendingBackgroundWork(), 0);
    EXPECT_EQ(w->stok.recordCount(), 0);
    ASSERT_TRUE(show(*w, from, to));
    const DataTable answer = soldStocks(from, to);
    ASSERT_GT(answer.rowCount(), 0);
    EXPECT_EQ(w->stok.recordCount(), answer.rowCount());
    EXPECT_EQ(w->siparis.recordCount(), orders);
    tarvik::DataGrid *g = w->cxGrid2DBTableView1;
    for (const char16_t *f : {u"MIKTAR", u"NETTUTAR", u"TLVERGI", u"TUTAR"}) {
        double sum = 0;
        for (int r = 0; r < answer.rowCount(); ++r)
            sum += answer.value(r, QStringView(f)).toDouble();
        EXPECT_EQ(g->footerText(QString::fromUtf16(f)), para(sum)) << QString::fromUtf16(f).toStdString();
    }
    EXPECT_EQ(g->focusedRowIndex(), 0);
    EXPECT_EQ(g->focusedRecord().text(u"BARKOD"_s), answer.value(0, u"BARKOD").toString());

    // Back to the orders: as they were, not reloaded.
    w->sPageControl1->setCurrentWidget(w->alinanSiparisler);
    QCoreApplication::processEvents();
    EXPECT_EQ(tarvik::pendingBackgroundWork(), 0);
    EXPECT_EQ(w->siparis.recordCount(), orders);

    // Nothing in a period to come: the orders' list empties, the stocks keep theirs; then the stocks too.
    ASSERT_TRUE(show(*w, future, future.addDays(30)));
    EXPECT_EQ(w->siparis.recordCount(), 0);
    EXPECT_EQ(w->cxGrid1DBTableView1->model()->rowCount(), 0);
    EXPECT_EQ(w->cxGrid1DBTableView1->footerText(u"TUTAR"_s), u"0,00"_s);
    EXPECT_EQ(w->cxGrid1DBTableView1->footerText(u"TARIH"_s), u"0"_s);
    EXPECT_EQ(w->stok.recordCount(), answer.rowCount());
    w->sPageControl1->setCurrentWidget(w->satilanStoklar);
    ASSERT_TRUE(show(*w, future, future.addDays(30)));
    EXPECT_EQ(w->stok.recordCount(), 0);
    for (const char16_t *f : {u"MIKTAR", u"NETTUTAR", u"TLVERGI", u"TUTAR"})
        EXPECT_EQ(g->footerText(QString::fromUtf16(f)), u"0,00"_s);
    EXPECT_FALSE(g->focusedRecord().isValid());
}

// A server's error shows its class and message; a server that cannot be reached shows the connection
// box. Either way the list keeps what it had and "Göster" works again.
TEST_F(ReportsTest, FailuresAreShownAndTheListKeepsItsRows)
{
    Traporform *w = open();
    ASSERT_NE(w, nullptr);
    const QDate from = QDate::currentDate().addDays(-60), to = QDate::currentDate();
    ASSERT_TRUE(show(*w, from, to));
    const int orders = w->siparis.recordCount();
    ASSERT_GT(orders, 0);
    const auto previousPause = tarvik::setPauseFunction([](int) {});
    const struct
    {
        const char *what;
        QDate from;
        QString text;
    } cases[] = {
        {"a day the server refuses", QDate(1899, 12, 30), u"EConvertError: Geçersiz tarih: 0"_s},
        {"no server", from, kBaglantiKurulamiyor},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (QByteArrayView(c.what) == "no server")
            server_.reset();
        RecordedBoxes boxes;
        ASSERT_TRUE(show(*w, c.from, to));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_EQ(boxes.shown[0].text, c.text);
        EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Hata);
        EXPECT_EQ(w->siparis.recordCount(), orders);
    }
    tarvik::setPauseFunction(previousPause);
}

// "Excel Kaydet" writes the grid in front: the received orders with every group opened, its rows and its
// footer, then the totals; the sold stocks with their totals.
TEST_F(ReportsTest, ExcelHoldsTheGridInFront)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    Traporform *w = open();
    ASSERT_NE(w, nullptr);
    const QDate from = lastMonthStart(), to = lastMonthEnd();
    ASSERT_TRUE(show(*w, from, to));
    w->sPageControl1->setCurrentWidget(w->satilanStoklar);
    ASSERT_TRUE(show(*w, from, to));
    QStringList asked;
    const auto previous = tarvik::setSaveFileDialog([&](QWidget *, const QString &, const QString &filter) {
        EXPECT_EQ(filter, u"Excel|*.xls*"_s);
        asked << dir.filePath(asked.isEmpty() ? u"stoklar"_s : u"siparisler.xls"_s);
        return asked.back();
    });
    w->excelButon->click();
    w->sPageControl1->setCurrentWidget(w->alinanSiparisler);
    w->excelButon->click();
    tarvik::setSaveFileDialog(previous);
    ASSERT_EQ(asked.size(), 2);
    const QString python = pythonWithOpenpyxl();
    if (python.isEmpty())
        GTEST_SKIP() << "python3 with openpyxl is not installed (scripts/deps.sh --tests)";

    const QJsonArray stocks = readWorkbook(python, dir.filePath(u"stoklar.xlsx"_s));
    ASSERT_EQ(stocks.size(), w->stok.recordCount() + 2); // captions, rows, totals
    QStringList captions;
    for (const QJsonValue &c : stocks[0].toArray())
        captions << c.toArray()[1].toString();
    EXPECT_EQ(captions,
              (QStringList{u"Barkod"_s, u"Stok Kodu"_s, u"Açıklama"_s, u"Departman"_s, u"Miktar"_s, u"Net Tutar"_s,
                           u"Vergi (TL)"_s, u"Tutar"_s}));
    const QJsonArray stockTotals = stocks.last().toArray();
    for (int c = 4; c < 8; ++c) {
        double sum = 0;
        for (int r = 0; r < w->stok.recordCount(); ++r)
            sum += w->stok.value(r, c).toDouble();
        EXPECT_EQ(stockTotals[c].toArray()[0].toString(), u"n"_s);
        EXPECT_NEAR(stockTotals[c].toArray()[1].toString().toDouble(), sum, 0.005) << c;
    }

    const QJsonArray orders = readWorkbook(python, dir.filePath(u"siparisler.xlsx"_s));
    ASSERT_GT(orders.size(), 0);
    EXPECT_EQ(orders[0].toArray()[0].toArray()[1].toString(), u"Tarih"_s);
    EXPECT_EQ(orders[0].toArray()[3].toArray()[1].toString(), u"Tutar"_s);
    int groups = 0, dated = 0;
    for (const QJsonValue &row : orders) {
        const QJsonArray cells = row.toArray();
        const QString kind = cells[0].toArray()[0].toString();
        groups += kind == u"s" && cells[0].toArray()[1].toString().startsWith(u"Temsilci: ");
        dated += kind == u"d";
    }
    const int reps = w->cxGrid1DBTableView1->model()->rowCount() / 2;
    EXPECT_EQ(groups, reps);
    EXPECT_EQ(dated, w->siparis.recordCount());
    // Captions, per representative a group line, its rows and its footer, then the totals.
    EXPECT_EQ(orders.size(), 1 + 2 * reps + w->siparis.recordCount() + 1);
    const QJsonArray totals = orders.last().toArray();
    EXPECT_EQ(totals[0].toArray()[1].toString().toDouble(), w->siparis.recordCount());
    double sum = 0;
    for (int r = 0; r < w->siparis.recordCount(); ++r)
        sum += w->siparis.value(r, w->siparis.fieldIndex(u"TUTAR")).toDouble();
    EXPECT_NEAR(totals[3].toArray()[1].toString().toDouble(), sum, 0.005);
}

// Pictures of both tabs after "Göster" for last month (TARVIK_RAPOR_PNG): the orders by representative,
// the orders of three months with the first representative opened, and the stocks sold.
TEST_F(ReportsTest, Pictures)
{
    if (qEnvironmentVariableIsEmpty("TARVIK_RAPOR_PNG"))
        GTEST_SKIP() << "TARVIK_RAPOR_PNG is not set";
    Traporform *w = open();
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(show(*w, lastMonthStart(), lastMonthEnd()));
    picture(w, "alinan-siparisler");
    // Three months, the first representative opened.
    ASSERT_TRUE(show(*w, lastMonthStart().addMonths(-2), lastMonthEnd()));
    w->cxGrid1DBTableView1->view()->expand(w->cxGrid1DBTableView1->model()->index(0, 0));
    picture(w, "alinan-siparisler-uc-ay");
    w->sPageControl1->setCurrentWidget(w->satilanStoklar);
    ASSERT_TRUE(show(*w, lastMonthStart(), lastMonthEnd()));
    picture(w, "satilan-stoklar");
}
