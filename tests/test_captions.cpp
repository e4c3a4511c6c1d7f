// What a dealer reads above the grids' columns: every column a window shows or offers in its column menu
// has a caption, its own or the Turkish caption of its field, never the server's field name (CARIKOD,
// ALINANSIPARIS, TLVERGI…), for every user type. And the main window's menu button: a click anywhere on
// it opens the general menu.

#include "alanbasliklari.h"
#include "controls.h"
#include "ayrinti_evrak.h"
#include "ayrinti_siparis.h"
#include "bakiyesiparisler.h"
#include "datagrid.h"
#include "fiyatayrintisi.h"
#include "form1.h"
#include "grid_test_support.h" // QString in failure messages
#include "listeekle.h"
#include "raporform.h"
#include "seccari.h"
#include "tumsiparisler.h"
#include "test_support_qt.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::Literals::StringLiterals;
using tarvik::DataGrid;

namespace {

// The columns of the grids in `w` that a user sees or can show, whose header is the server's field name.
QStringList rawCaptions(QWidget &w)
{
    QStringList raw;
    for (const DataGrid *g : w.findChildren<DataGrid *>()) {
        for (int c = 0; c < g->columnCount(); ++c) {
            const QString field = g->column(c).field;
            if (!g->isColumnVisible(field) && !g->isColumnOffered(field))
                continue;
            // The server's field names are in capitals (a field named as a word, "Tarih", reads as one).
            if (g->column(c).caption.isEmpty() && tarvik::alanBasligi(field).isEmpty() && field == field.toUpper())
                raw << g->objectName() + u'.' + field;
        }
    }
    return raw;
}

} // namespace

TEST(Captions, NoColumnShowsItsFieldName)
{
    const tarvik::RemoteConnection bagc;
    for (int tip = 0; tip <= 4; ++tip) {
        SCOPED_TRACE(tip);
        TSonucBilgisi bilgi;
        bilgi.setMusteriTipi(tip);
        bilgi.setCARINO(100);
        TForm1 ana(false);
        ana.sbilgi.Kopyala(bilgi);
        ana.KullaniciTipiniUygula();
        EXPECT_EQ(rawCaptions(ana), QStringList()) << "main window";
        for (const bool gomulu : {false, true}) {
            Tbakiyesiparisler bakiyeler(nullptr, bagc, bilgi, gomulu);
            EXPECT_EQ(rawCaptions(bakiyeler), QStringList()) << (gomulu ? "balances tab" : "balances window");
        }
        Ttumsiparisler hareketler(nullptr, bagc, bilgi, 0);
        EXPECT_EQ(rawCaptions(hareketler), QStringList()) << "order movements";
    }
    TSonucBilgisi temsilci;
    temsilci.setMusteriTipi(2);
    Tseccari cari(nullptr, bagc, temsilci);
    EXPECT_EQ(rawCaptions(cari), QStringList()) << "customer selection";
    Traporform raporlar(nullptr, bagc, temsilci);
    EXPECT_EQ(rawCaptions(raporlar), QStringList()) << "reports";
    Tayrinti_siparis ayrinti;
    EXPECT_EQ(rawCaptions(ayrinti), QStringList()) << "order detail";
    Tayrinti_fatura fatura;
    EXPECT_EQ(rawCaptions(fatura), QStringList()) << "invoice";
    Tayrinti_tahsilat tahsilat;
    EXPECT_EQ(rawCaptions(tahsilat), QStringList()) << "collection";
    QWidget sahip;
    tarvik::RemoteConnection ayar;
    SiparisOrtami o{.owner = &sahip, .bagc = &ayar, .sbilgi = temsilci};
    Tlisteekle liste(o);
    EXPECT_EQ(rawCaptions(liste), QStringList()) << "list window";
    Tfiyatayrintisi fiyat(nullptr, FiyatAyrintisi{}, u"Fiyat Ayrıntısı"_s);
    EXPECT_EQ(rawCaptions(fiyat), QStringList()) << "price breakdown";

    // The captions the windows give stay; the ones they leave out read as a dealer says them, in the
    // headers, the group rows of the reports and the column menus alike.
    const DataGrid *g = cari.cxGrid1DBTableView1;
    const std::pair<const char16_t *, const char16_t *> cariler[] = {
        {u"CARIKOD", u"Cari Kod"},       {u"CARIADI", u"Cari Adı"},      {u"TLBAKIYE", u"Bakiye (TL)"},
        {u"HAZIRLANDI", u"Hazırlandı"}, {u"PARCALIHAZIRLANDI", u"Eksik Hazırlandı"}, {u"SATICISI", u"Temsilci"},
    };
    for (const auto &[field, caption] : cariler)
        EXPECT_EQ(g->caption(g->columnIndex(QString::fromUtf16(field))), QString::fromUtf16(caption));
    TForm1 ana(false);
    ana.sbilgi.setMusteriTipi(1);
    ana.KullaniciTipiniUygula();
    for (DataGrid *stok : {ana.cxGrid1DBTableView1, ana.cxGridDBTableView5, ana.cxGridDBTableViewkampanyali}) {
        EXPECT_EQ(stok->caption(stok->columnIndex(u"ALINANSIPARIS"_s)), u"Alınan Sipariş"_s);
        EXPECT_EQ(stok->caption(stok->columnIndex(u"VERILENSIPARIS"_s)), u"Verilen Sipariş"_s);
    }
    EXPECT_EQ(ana.cxGrid1DBTableView1->caption(ana.cxGrid1DBTableView1->columnIndex(u"OEM1"_s)), u"Oem1"_s);
    EXPECT_EQ(ana.cxGridDBTableView2->caption(ana.cxGridDBTableView2->columnIndex(u"CARIKOD"_s)), u"Cari Kod"_s);
    EXPECT_EQ(ana.cxGridDBTableView4->caption(ana.cxGridDBTableView4->columnIndex(u"D"_s)), u"B/A"_s);
    const DataGrid *stoklar = raporlar.cxGrid2DBTableView1;
    EXPECT_EQ(stoklar->caption(stoklar->columnIndex(u"TLVERGI"_s)), u"Vergi (TL)"_s);
    EXPECT_EQ(stoklar->model()->headerData(stoklar->columnIndex(u"NETTUTAR"_s), Qt::Horizontal).toString(), u"Net Tutar"_s);
    QMenu *menu = cari.cxGrid1DBTableView1->createColumnMenu();
    QStringList entries;
    for (const QAction *a : menu->actions())
        entries << a->text();
    delete menu;
    EXPECT_TRUE(entries.contains(u"Vergi Dairesi"_s)) << entries.join(u", ").toStdString();
    EXPECT_FALSE(entries.contains(u"VERGIDAIRESI"_s));
}

// The menu button is one large face with the menu icon: a click on the icon opens the general menu, as
// a click on its edge does.
TEST(MainWindowMenu, AClickAnywhereOnTheButtonOpensTheMenu)
{
    TForm1 w(false);
    w.resize(1366, 740);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_FALSE(w.Button3->accessibleDescription().isEmpty());
    const QRect face = w.Button3->rect();
    for (const QPoint at : {face.center(), QPoint(face.left() + 8, face.top() + 8), QPoint(face.right() - 4, face.bottom() - 6)}) {
        SCOPED_TRACE(at.x());
        SCOPED_TRACE(at.y());
        QPointer<QMenu> opened;
        bool checked = false;
        // The menu runs its own loop while it is open: a timer looks at it and closes it.
        QTimer::singleShot(300, &w, [&] {
            checked = true;
            opened = qobject_cast<QMenu *>(QApplication::activePopupWidget());
            if (opened)
                opened->close();
        });
        QTest::mouseClick(w.Button3, Qt::LeftButton, {}, at);
        ASSERT_TRUE(waitUntil([&] { return checked; }, 5000));
        EXPECT_EQ(opened.data(), w.Genelmenu);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    }
}

// At the narrow screens some dealers have (800 and 1000 pixels) the header and the search bar keep
// their order: no control lies over another, "Ara" and "Temizle" keep their text, and the
// representative's line that does not fit ends in "…" with the whole line as its tooltip.
TEST(MainWindowHeader, NarrowWindowsShortenTheLinesAndOverlapNothing)
{
    TForm1 w(false);
    w.sbilgi.setMusteriTipi(2);
    w.sbilgi.setADI(u"Ayşe Yılmaz"_s);
    w.sbilgi.setCariAdi(u"Kuzey Anadolu Otomotiv Yedek Parça Sanayi ve Ticaret Limited Şirketi"_s);
    w.sbilgi.setSaticiAdi(u"Mehmet Karaosmanoğlu"_s);
    w.sbilgi.setSaticiTelefon(u"0 (532) 123 45 67"_s);
    w.sbilgi.setSaticiMail(u"mehmet.karaosmanoglu@tarvik.com.tr"_s);
    w.KullaniciTipiniUygula();
    w.AnaBilgiAl();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    for (const int width : {800, 1000, 1366, 1600}) {
        SCOPED_TRACE(width);
        w.resize(width, 700);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        w.saticilbl->repaint();
        w.cariadilbl->repaint();
        // The search bar: every control whole, side by side.
        std::vector<QWidget *> bar = {w.Image2, w.araedit, w.SpeedButton2, w.SpeedButton1, w.taramaTus, w.musteritus};
        for (std::size_t i = 0; i < bar.size(); ++i) {
            SCOPED_TRACE((bar[i]->accessibleName().isEmpty() ? bar[i]->objectName() : bar[i]->accessibleName()).toStdString());
            ASSERT_TRUE(bar[i]->isVisibleTo(&w));
            const QRect r(bar[i]->mapTo(&w, QPoint(0, 0)), bar[i]->size());
            EXPECT_LE(r.right(), w.width() - 1);
            if (i + 1 < bar.size()) {
                const QRect next(bar[i + 1]->mapTo(&w, QPoint(0, 0)), bar[i + 1]->size());
                EXPECT_LT(r.right(), next.left()) << "over its neighbour";
            }
        }
        for (QToolButton *b : {w.SpeedButton2, w.SpeedButton1, w.taramaTus})
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        EXPECT_GE(w.musteritus->width(), w.musteritus->sizeHint().width());
        EXPECT_GE(w.araedit->width(), 150);
        // The header: the values between the logo and the banner, the banner and the menu whole.
        const int bannerLeft = w.GifResim1->mapTo(&w, QPoint(0, 0)).x();
        EXPECT_EQ(w.GifResim1->width(), 409);
        EXPECT_EQ(w.Button3->width(), 84);
        EXPECT_LE(w.Button3->mapTo(&w, QPoint(w.Button3->width(), 0)).x(), w.width());
        for (QLabel *l : {w.kullanicilbl, w.cariadilbl, w.saticilbl}) {
            SCOPED_TRACE(l->text().toStdString());
            EXPECT_LE(l->mapTo(&w, QPoint(l->width(), 0)).x(), bannerLeft);
            EXPECT_GE(l->mapTo(&w, QPoint(0, 0)).x(), w.Image1->mapTo(&w, QPoint(w.Image1->width(), 0)).x());
            const bool fits =
                tarvik::fitText(l->fontMetrics(), l->text(), l->contentsRect().size(), l->wordWrap(), false).fits;
            EXPECT_EQ(l->toolTip(), fits ? QString() : l->text()) << "a shortened line has the whole line as its tooltip";
        }
        if (width <= 1000) {
            EXPECT_FALSE(tarvik::fitText(w.saticilbl->fontMetrics(), w.saticilbl->text(), w.saticilbl->contentsRect().size(), true, false).fits)
                << "the case this test is about";
        }
    }
}
