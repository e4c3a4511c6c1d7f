// The dialogs of an open order balance, "Bakiye Değiştir" and "Fiyat Değiştir", on the offscreen platform:
// the row they read, what they show, and the keys a user presses.

#include "bakiyedialoglari.h"
#include "controls.h"
#include "datatable.h"
#include "memtable.h"
#include "test_support_qt.h"

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace {

using tarvik::DataColumn;
using tarvik::DbxType;

QString accessibleName(QWidget *w)
{
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
    return i ? i->text(QAccessible::Name) : QString();
}

// Shown and active, so that keys and focus behave as for a user.
void showActive(QDialog &d)
{
    d.show();
    QApplication::setActiveWindow(&d);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
}

// A text that is cut off: a wrapped text taller than its label, another one wider or taller.
bool clipped(const QLabel *l)
{
    if (l->wordWrap())
        return l->heightForWidth(l->width()) > l->height() + 1;
    const QSize need = l->sizeHint();
    return need.width() > l->width() + 1 || need.height() > l->height() + 1;
}

BakiyeSatiri sampleRow()
{
    BakiyeSatiri s;
    s.idno = 41;
    s.stokno = 1207;
    s.sirano = 3;
    s.stokharNo = 988;
    s.miktar = 12;
    s.teslimEdilen = 2.5;
    s.kalan = 9.5;
    s.birimFiyat = 245.9;
    s.indirim1 = 10;
    s.barkod = QStringLiteral("8690123456789");
    s.aciklama = QStringLiteral("ÖN FREN BALATASI SERAMİK TAKIM");
    s.finishkod = QStringLiteral("FB-204");
    s.marka = QStringLiteral("TARVİK");
    s.model = QStringLiteral("DOBLO 1.3 MJT 2010-2015");
    s.eldeki = QStringLiteral("1.234,00");
    return s;
}

} // namespace

// ---------------------------------------------------------------------------------------------------
// Reading the row

TEST(BalanceDialogs, ReadsTheCurrentRowAndMissingColumnsAsNothing)
{
    tarvik::MemTable t(QStringLiteral("bakiyesepet"));
    t.createTable({DataColumn{QStringLiteral("IDNO"), DbxType::Int32, 0}, DataColumn{QStringLiteral("STOK_STOKNO"), DbxType::Int32, 0},
                   DataColumn{QStringLiteral("SIRANO"), DbxType::Int32, 0}, DataColumn{QStringLiteral("STOKHAR_NO"), DbxType::Int32, 0},
                   DataColumn{QStringLiteral("MIKTAR"), DbxType::Double, 0}, DataColumn{QStringLiteral("KALAN"), DbxType::Double, 0},
                   DataColumn{QStringLiteral("TESLIMEDILEN"), DbxType::Double, 0},
                   DataColumn{QStringLiteral("BIRIMFIYAT"), DbxType::Double, 0},
                   DataColumn{QStringLiteral("INDIRIMORANI1"), DbxType::Double, 0},
                   DataColumn{QStringLiteral("BARKOD"), DbxType::WideString, 20}, DataColumn{QStringLiteral("ACIKLAMA"), DbxType::WideString, 60},
                   DataColumn{QStringLiteral("FINISHKOD"), DbxType::WideString, 20}, DataColumn{QStringLiteral("MARKA"), DbxType::WideString, 20},
                   DataColumn{QStringLiteral("MODEL"), DbxType::WideString, 40}, DataColumn{QStringLiteral("ELDEKI"), DbxType::Double, 0},
                   DataColumn{QStringLiteral("KDV"), DbxType::Double, 0}});
    t.appendRecord({1, 2, 3, 4, 1.0, 1.0, 0.0, 1.0, 0.0, QStringLiteral("X"), QStringLiteral("Y"), QString(), QString(), QString(), 5.0, 18.0});
    t.appendRecord({41, 1207, 3, 988, 12.0, 9.5, 2.5, 245.9, 10.0, QStringLiteral("8690123456789"), QStringLiteral("ÖN FREN BALATASI"),
                    QStringLiteral("FB-204"), QStringLiteral("TARVİK"), QStringLiteral("DOBLO"), 1234.0, 20.0});
    t.setDisplayMask(u"ELDEKI", QStringLiteral("#,##0.00"));
    t.setRecNo(1); // the focused line, not the first

    const BakiyeSatiri s = BakiyeSatiriOku(t);
    EXPECT_EQ(s.idno, 41);
    EXPECT_EQ(s.stokno, 1207);
    EXPECT_EQ(s.sirano, 3);
    EXPECT_EQ(s.stokharNo, 988);
    EXPECT_EQ(s.miktar, 12.0);
    EXPECT_EQ(s.kalan, 9.5);
    EXPECT_EQ(s.teslimEdilen, 2.5);
    EXPECT_EQ(s.birimFiyat, 245.9);
    EXPECT_EQ(s.indirim1, 10.0);
    EXPECT_EQ(s.kdv, 20.0);
    EXPECT_EQ(s.barkod, QStringLiteral("8690123456789"));
    EXPECT_EQ(s.aciklama, QStringLiteral("ÖN FREN BALATASI"));
    EXPECT_EQ(s.finishkod, QStringLiteral("FB-204"));
    EXPECT_EQ(s.marka, QStringLiteral("TARVİK"));
    EXPECT_EQ(s.model, QStringLiteral("DOBLO"));
    EXPECT_EQ(s.eldeki, QStringLiteral("1.234,00")); // as the list shows it, through its mask

    // A table with only some of the columns, an open one without rows, a closed one: nothing is raised.
    tarvik::MemTable partial;
    partial.createTable({DataColumn{QStringLiteral("IDNO"), DbxType::Int32, 0}, DataColumn{QStringLiteral("KALAN"), DbxType::Double, 0}});
    partial.appendRecord({7, 3.0});
    tarvik::MemTable noRows;
    noRows.createTable({DataColumn{QStringLiteral("IDNO"), DbxType::Int32, 0}, DataColumn{QStringLiteral("BARKOD"), DbxType::WideString, 20}});
    tarvik::MemTable closed;
    struct Case
    {
        const char *what;
        const tarvik::MemTable *table;
        int idno;
        double kalan;
    };
    for (const Case &c : {Case{"partial", &partial, 7, 3.0}, Case{"no rows", &noRows, 0, 0.0}, Case{"closed", &closed, 0, 0.0}}) {
        SCOPED_TRACE(c.what);
        BakiyeSatiri r;
        ASSERT_NO_THROW(r = BakiyeSatiriOku(*c.table));
        EXPECT_EQ(r.idno, c.idno);
        EXPECT_EQ(r.kalan, c.kalan);
        EXPECT_EQ(r.stokharNo, 0);
        EXPECT_EQ(r.miktar, 0.0);
        EXPECT_EQ(r.birimFiyat, 0.0);
        EXPECT_EQ(r.kdv, 0.0);
        EXPECT_TRUE(r.barkod.isEmpty());
        EXPECT_TRUE(r.eldeki.isEmpty());
    }
}

// ---------------------------------------------------------------------------------------------------
// Bakiye Değiştir

TEST(BalanceDialogs, BalanceFillShowsShortestQuantitiesAndHidesStockFromCustomers)
{
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    Tbakiyedegistir d(&owner);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("Bakiye Değiştir"));

    // Each user type in turn on the same dialog, so the row also comes back after it was hidden.
    struct Case
    {
        int type;
        bool stockShown;
    };
    BakiyeSatiri s = sampleRow();
    for (const Case &c : {Case{0, false}, Case{1, true}, Case{2, true}, Case{3, true}, Case{0, false}}) {
        SCOPED_TRACE(testing::Message() << "user type " << c.type);
        d.adet->setValue(7);
        d.Doldur(s, c.type);
        EXPECT_EQ(d.elimizdeBaslik->isVisibleTo(&d), c.stockShown);
        EXPECT_EQ(d.elimizde->isVisibleTo(&d), c.stockShown);
        EXPECT_EQ(d.adet->value(), 1); // the new balance always starts at 1
        EXPECT_EQ(d.yeniBakiye(), 1);
    }
    EXPECT_EQ(d.elimizdeBaslik->text(), QStringLiteral("Elimizde:"));
    EXPECT_EQ(d.barkod->text(), QStringLiteral("8690123456789"));
    EXPECT_EQ(d.adi->text(), QStringLiteral("ÖN FREN BALATASI SERAMİK TAKIM"));
    EXPECT_EQ(d.finishkod->text(), QStringLiteral("FB-204"));
    EXPECT_EQ(d.marka->text(), QStringLiteral("TARVİK"));
    EXPECT_EQ(d.model->text(), QStringLiteral("DOBLO 1.3 MJT 2010-2015"));
    EXPECT_EQ(d.alinansiparis->text(), QStringLiteral("12"));
    EXPECT_EQ(d.teslimedilen->text(), QStringLiteral("2,5"));
    EXPECT_EQ(d.eskibakiye->text(), QStringLiteral("9,5"));
    EXPECT_EQ(d.elimizde->text(), QStringLiteral("1.234,00"));

    // Quantities as their shortest decimal text.
    struct Quantity
    {
        double value;
        const char *text;
    };
    for (const Quantity &q : {Quantity{5, "5"}, Quantity{2.5, "2,5"}, Quantity{0, "0"}, Quantity{0.125, "0,125"}, Quantity{1500, "1500"},
                              Quantity{-3, "-3"}}) {
        s.miktar = s.teslimEdilen = s.kalan = q.value;
        d.Doldur(s, 1);
        EXPECT_EQ(d.alinansiparis->text(), QString::fromLatin1(q.text));
        EXPECT_EQ(d.teslimedilen->text(), QString::fromLatin1(q.text));
        EXPECT_EQ(d.eskibakiye->text(), QString::fromLatin1(q.text));
    }

    // The box: whole numbers 1 … 1000, with the focus once shown; the dialog keeps its size, centred on
    // its owner.
    EXPECT_EQ(d.adet->minimum(), 1);
    EXPECT_EQ(d.adet->maximum(), 1000);
    showActive(d);
    EXPECT_TRUE(d.adet->hasFocus());
    EXPECT_EQ(d.minimumSize(), d.maximumSize());
    EXPECT_LE((d.geometry().center() - owner.geometry().center()).manhattanLength(), 2);

    EXPECT_EQ(accessibleName(d.adet), QStringLiteral("Yeni bakiye"));
    EXPECT_EQ(accessibleName(d.barkod), QStringLiteral("Barkod"));
    EXPECT_EQ(accessibleName(d.adi), QStringLiteral("Açıklama"));
    EXPECT_EQ(accessibleName(d.alinansiparis), QStringLiteral("Alınan sipariş"));
    EXPECT_EQ(accessibleName(d.teslimedilen), QStringLiteral("Teslim Edilen"));
    EXPECT_EQ(accessibleName(d.elimizde), QStringLiteral("Elimizde"));
    EXPECT_EQ(accessibleName(d.eskibakiye), QStringLiteral("Eski bakiye"));
    EXPECT_EQ(accessibleName(d.Button1), QStringLiteral("Değiştir"));
    EXPECT_EQ(accessibleName(d.Button2), QStringLiteral("Vazgeç"));
}

TEST(BalanceDialogs, BalanceKeysAndButtons)
{
    // What is typed into the box after emptying it, then the key or button; the result and the new balance.
    enum Action { Enter, Escape, Change, Cancel };
    struct Case
    {
        const char *typed;
        Action action;
        QDialog::DialogCode result;
        int balance;
    };
    for (const Case &c : {
             Case{"7", Enter, QDialog::Accepted, 7},
             Case{"1000", Enter, QDialog::Accepted, 1000},
             Case{"1001", Enter, QDialog::Accepted, 100}, // the last digit does not fit the range and is refused
             Case{"", Enter, QDialog::Accepted, 1},       // an emptied box reads as the least balance
             Case{"0", Enter, QDialog::Accepted, 1},
             Case{"abc", Enter, QDialog::Accepted, 1}, // letters are refused
             Case{"7\b", Enter, QDialog::Accepted, 1}, // a value typed and removed again is not used
             Case{"25", Change, QDialog::Accepted, 25},
             Case{"25", Escape, QDialog::Rejected, 25},
             Case{"25", Cancel, QDialog::Rejected, 25},
         }) {
        SCOPED_TRACE(testing::Message() << '"' << c.typed << "\" action " << c.action);
        Tbakiyedegistir d;
        d.Doldur(sampleRow(), 1);
        showActive(d);
        d.adet->selectAll();
        QTest::keyClick(d.adet, Qt::Key_Backspace);
        for (const char *p = c.typed; *p; ++p) {
            if (*p == '\b')
                QTest::keyClick(d.adet, Qt::Key_Backspace);
            else
                QTest::keyClick(d.adet, *p);
        }
        switch (c.action) {
        case Enter:
            QTest::keyClick(d.adet, Qt::Key_Return);
            break;
        case Escape:
            QTest::keyClick(d.adet, Qt::Key_Escape);
            break;
        case Change:
            QTest::mouseClick(d.Button1, Qt::LeftButton);
            break;
        case Cancel:
            QTest::mouseClick(d.Button2, Qt::LeftButton);
            break;
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d.yeniBakiye(), c.balance);
        EXPECT_GE(d.yeniBakiye(), 1);
    }
}

// ---------------------------------------------------------------------------------------------------
// Fiyat Değiştir

TEST(BalanceDialogs, PriceBoxesShowMoneyAndTheNetFollowsEveryKey)
{
    const QString mask = QStringLiteral(",0.00 TL;-,0.00 TL");
    const QString rateMask = QStringLiteral("0.00");
    EXPECT_EQ(tarvik::formatFloat(200, mask), QStringLiteral("200,00 TL"));
    EXPECT_EQ(tarvik::formatFloat(1234.5, mask), QStringLiteral("1.234,50 TL"));

    // The line's price and rate are put into the boxes; a key released in the named box after its text was
    // replaced by `typed` shows the net and the VAT-inclusive price.
    enum Box { Price, Rate };
    struct Case
    {
        double price, rate;
        Box box;
        const char *typed;
        const char *net, *withVat;
    };
    for (const Case &c : {
             Case{200, 0, Rate, "10", "180,00", "212,40"},
             Case{200, 10, Rate, "0", "200,00", "236,00"},
             Case{0, 0, Price, "5", "05,00", "05,90"},
             Case{0, 10, Price, "200", "180,00", "212,40"},
             Case{0, 10, Price, "1.234,5", "1.111,05", "1.311,04"},
             Case{0, 10, Price, "0,5", "00,45", "00,53"},
             Case{100, 0, Rate, "12,5", "87,50", "103,25"},
             Case{100, 0, Rate, "-10", "100,00", "118,00"}, // a rate that is not above 0 leaves the price
             Case{100, 0, Rate, "150", "00,00", "00,00"},   // the rate stops at 100
             Case{200, 10, Price, "abc", "00,00", "00,00"},  // a price that reads as no number counts as 0
             Case{200, 10, Rate, "oran", "200,00", "236,00"},
             Case{200, 10, Rate, "", "200,00", "236,00"}, // the emptying key alone
         }) {
        SCOPED_TRACE(testing::Message() << c.price << " / " << c.rate << (c.box == Price ? " price " : " rate ") << '"' << c.typed << '"');
        Tfiyatdegistir d;
        d.Doldur(c.price, c.rate, 18);
        showActive(d);
        // The line's own figures before any key.
        EXPECT_EQ(d.LBLNET->text(), tarvik::formatFloat(Tfiyatdegistir::NetFiyat(c.price, c.rate), QStringLiteral("#,###,##00.00")));
        tarvik::CurrencyBox *box = c.box == Price ? d._fiyat : d._iskonto;
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Backspace);
        QTest::keyClicks(box, QString::fromUtf8(c.typed));
        EXPECT_EQ(d.LBLNET->text(), QString::fromUtf8(c.net));
        EXPECT_EQ(d.LABELKDV->text(), QString::fromUtf8(c.withVat));
    }

    // A key that changes nothing recomputes from the values put in; the price box shows money, the rate
    // box a rate.
    Tfiyatdegistir d;
    d.Doldur(1234.5, 10, 18);
    EXPECT_EQ(d._fiyat->displayMask(), mask);
    EXPECT_EQ(d._iskonto->displayMask(), rateMask);
    EXPECT_EQ(d._fiyat->text(), QStringLiteral("1.234,50 TL"));
    EXPECT_EQ(d._iskonto->text(), QStringLiteral("10,00"));
    EXPECT_EQ(d.LBLNET->text(), QStringLiteral("1.111,05"));
    QTest::keyClick(d._iskonto, Qt::Key_End);
    EXPECT_EQ(d.LBLNET->text(), QStringLiteral("1.111,05"));
    EXPECT_EQ(d.LABELKDV->text(), QStringLiteral("1.311,04"));
    EXPECT_EQ(Tfiyatdegistir::NetFiyat(200, 10), 180.0);
    EXPECT_EQ(Tfiyatdegistir::NetFiyat(200, 0), 200.0);
}

// Opened on a line, the dialog shows the line's net and VAT-inclusive prices at once, at the line's own
// VAT rate, rounded as the basket rounds them; the rate reads as a rate.
TEST(BalanceDialogs, PriceDialogShowsTheLinesFiguresAtOnceAtItsOwnRate)
{
    const struct
    {
        double price, rate, kdv;
        const char *rateText, *net, *withVat;
    } cases[] = {
        {200, 10, 18, "10,00", "180,00", "212,40"},
        {200, 10, 20, "10,00", "180,00", "216,00"},
        {270, 0, 20, "0,00", "270,00", "324,00"},
        {99.99, 12.5, 10, "12,50", "87,49", "96,24"}, // 87.49125 → 87.49; 87.49 × 1.1 = 96.239 → 96.24
        {1234.5, 10, 8, "10,00", "1.111,05", "1.199,93"},
        {5, 0, 1, "0,00", "05,00", "05,05"},
        {0.05, 0, 20, "0,00", "00,05", "00,06"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.price << " / " << c.rate << " at " << c.kdv << " %");
        Tfiyatdegistir d;
        d.Doldur(c.price, c.rate, c.kdv);
        showActive(d);
        EXPECT_EQ(d._iskonto->text(), QString::fromLatin1(c.rateText));
        EXPECT_EQ(d.LBLNET->text(), QString::fromUtf8(c.net));
        EXPECT_EQ(d.LABELKDV->text(), QString::fromUtf8(c.withVat));
        EXPECT_EQ(d.kdvOrani(), c.kdv);
    }
    EXPECT_EQ(Tfiyatdegistir::KdvDahilFiyat(180, 18), 212.4);
    EXPECT_EQ(Tfiyatdegistir::KdvDahilFiyat(180, 20), 216.0);
    EXPECT_EQ(Tfiyatdegistir::KdvDahilFiyat(100, 18), 118.0); // an 18 % line as before
}

// With a sender, "Değiştir" sends while the dialog stays open and waits; a refusal is said in its words
// and leaves the dialog with what was typed; what the server took closes it with OK.
TEST(BalanceDialogs, ChangeDialogsSendWhileOpenAndKeepWhatWasTypedWhenRefused)
{
    enum Kind { Balance, Price };
    for (const Kind kind : {Balance, Price}) {
        SCOPED_TRACE(kind == Balance ? "Bakiye Değiştir" : "Fiyat Değiştir");
        Tbakiyedegistir balance;
        Tfiyatdegistir price;
        DegisiklikDialogu &d = kind == Balance ? static_cast<DegisiklikDialogu &>(balance) : price;
        QPushButton *change = kind == Balance ? balance.Button1 : price.Button1;
        QPushButton *cancel = kind == Balance ? balance.Button2 : price.Button2;
        QWidget *box = kind == Balance ? static_cast<QWidget *>(balance.adet) : price._fiyat;
        balance.Doldur(sampleRow(), 1);
        price.Doldur(245.9, 10, 20);
        int sent = 0;
        d.gonder = [&] { ++sent; };
        showActive(d);
        if (kind == Balance) {
            balance.adet->setValue(50);
        } else {
            price._fiyat->setFocus();
            price._fiyat->selectAll();
            QTest::keyClicks(price._fiyat, QStringLiteral("270"));
        }

        QTest::mouseClick(change, Qt::LeftButton);
        EXPECT_EQ(sent, 1);
        EXPECT_TRUE(d.isVisible());
        EXPECT_TRUE(d.gonderiliyor());
        EXPECT_FALSE(change->isEnabled());
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_FALSE(box->isEnabled());
        QTest::keyClick(&d, Qt::Key_Escape); // the answer comes first
        d.close();
        EXPECT_TRUE(d.isVisible());

        {
            RecordedBoxes boxes;
            d.Reddedildi(QStringLiteral("Net fiyat 243,00 TL, bu cari için katalog net fiyatı 250,00 TL'nin altında olamaz"));
            ASSERT_EQ(boxes.shown.size(), 1u);
            EXPECT_EQ(boxes.shown[0].text, QStringLiteral("Net fiyat 243,00 TL, bu cari için katalog net fiyatı 250,00 TL'nin altında olamaz"));
            EXPECT_EQ(boxes.shown[0].kind, MesajTuru::Uyari);
        }
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.gonderiliyor());
        EXPECT_TRUE(change->isEnabled());
        EXPECT_TRUE(box->isEnabled());
        if (kind == Balance)
            EXPECT_EQ(balance.yeniBakiye(), 50);
        else
            EXPECT_EQ(price._fiyat->value(), 270.0);

        // Again; this time it is taken.
        if (kind == Balance)
            QTest::keyClick(balance.adet, Qt::Key_Return);
        else
            QTest::mouseClick(change, Qt::LeftButton);
        EXPECT_EQ(sent, 2);
        EXPECT_TRUE(d.isVisible());
        d.Alindi();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
}

TEST(BalanceDialogs, PriceDialogWindowNamesAndButtons)
{
    QWidget owner;
    owner.setGeometry(50, 40, 1000, 760);
    owner.show();
    enum Action { Change, Cancel, Escape };
    struct Case
    {
        Action action;
        QDialog::DialogCode result;
    };
    for (const Case &c : {Case{Change, QDialog::Accepted}, Case{Cancel, QDialog::Rejected}, Case{Escape, QDialog::Rejected}}) {
        SCOPED_TRACE(int(c.action));
        Tfiyatdegistir d(&owner);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Fiyat Değiştir"));
        d.Doldur(99.9, 5, 18);
        showActive(d);
        EXPECT_EQ(d.size(), QSize(432, 246));
        EXPECT_NE(d.minimumSize(), d.maximumSize()); // sizeable
        EXPECT_LE((d.geometry().center() - owner.geometry().center()).manhattanLength(), 2);
        EXPECT_EQ(accessibleName(d._fiyat), QStringLiteral("Fiyat"));
        EXPECT_EQ(accessibleName(d._iskonto), QStringLiteral("İndirim Oranı %"));
        EXPECT_EQ(accessibleName(d.LBLNET), QStringLiteral("Net Fiyat"));
        EXPECT_EQ(accessibleName(d.LABELKDV), QStringLiteral("KDV Dahil Fiyat"));
        EXPECT_EQ(accessibleName(d.Button1), QStringLiteral("Değiştir"));
        EXPECT_EQ(accessibleName(d.Button2), QStringLiteral("Vazgeç"));
        d._fiyat->setFocus();
        QTest::keyClick(d._fiyat, Qt::Key_Return); // Enter in a box closes nothing
        EXPECT_TRUE(d.isVisible());
        switch (c.action) {
        case Change:
            QTest::mouseClick(d.Button1, Qt::LeftButton);
            break;
        case Cancel:
            QTest::mouseClick(d.Button2, Qt::LeftButton);
            break;
        case Escape:
            QTest::keyClick(d._fiyat, Qt::Key_Escape);
            break;
        }
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d._fiyat->value(), 99.9);
        EXPECT_EQ(d._iskonto->value(), 5.0);
    }
}

// Both dialogs filled as a user sees them: no text is cut off. With TARVIK_BALANCE_PNG_DIR set the
// pictures are written there.
TEST(BalanceDialogs, LookOfBothDialogs)
{
    // A representative, and a customer on a line with a long description.
    std::vector<QImage> balance;
    for (int type : {2, 0}) {
        Tbakiyedegistir b;
        BakiyeSatiri s = sampleRow();
        if (type == 0)
            s.aciklama = QStringLiteral("ARKA AMORTİSÖR TAKOZU SAĞ SOL TAKIM KOMPLE RULMANLI GÜÇLENDİRİLMİŞ TİP (2 ADET)");
        b.Doldur(s, type);
        b.adet->setValue(8);
        showActive(b);
        for (QLabel *l : b.findChildren<QLabel *>()) {
            if (l->isVisible()) {
                EXPECT_FALSE(clipped(l)) << l->text().toStdString();
            }
        }
        balance.push_back(b.grab().toImage());
    }

    Tfiyatdegistir f;
    f.Doldur(1234.5, 12.5, 20);
    showActive(f);
    QTest::keyClick(f._iskonto, Qt::Key_End);
    EXPECT_EQ(f.LBLNET->text(), QStringLiteral("1.080,19"));
    for (QLabel *l : f.findChildren<QLabel *>())
        EXPECT_FALSE(clipped(l)) << l->text().toStdString();
    for (tarvik::CurrencyBox *k : {f._fiyat, f._iskonto})
        EXPECT_LE(k->fontMetrics().horizontalAdvance(k->text()) + 12, k->width()) << k->text().toStdString();
    const QImage price = f.grab().toImage();

    const QString dir = qEnvironmentVariable("TARVIK_BALANCE_PNG_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(balance[0].save(dir + QStringLiteral("/bakiyedegistir.png")));
        EXPECT_TRUE(balance[1].save(dir + QStringLiteral("/bakiyedegistir_musteri.png")));
        EXPECT_TRUE(price.save(dir + QStringLiteral("/fiyatdegistir.png")));
    }
}
