// The main window's stock search and stock list: the search bar, the search on a worker thread, the
// stock grid with its columns, its layout for narrow and wide windows, the price summary cell and the
// row menu.

#include "form1.h"

#include "await.h"
#include "controls.h"
#include "datagrid.h"
#include "errors.h"
#include "hizlisiparis.h"
#include "icons.h"
#include "look.h"
#include "messages.h"
#include "quick_list.h"
#include "remote_connection.h"
#include "servermethods.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <optional>
#include <utility>

using tarvik::CellKind;
using tarvik::DataGrid;
using tarvik::Show;

namespace {

const QString kStokListesi = QStringLiteral("Stok Listesi");
const QString kFiyatBilgisi = QStringLiteral("Fiyat Bilgisi");
// The price columns the wide layout shows and the narrow one sums up in "Fiyat Bilgisi".
const QString kPriceColumns[] = {QStringLiteral("KDVDAHIL"), QStringLiteral("NETFIYAT"), QStringLiteral("KAMPFIYAT"),
                                 QStringLiteral("LISTEFIYAT1")};

// Events of the search box: Enter searches.
class SearchKeys : public QObject
{
public:
    SearchKeys(TForm1 *form) : QObject(form), form_(form) {}
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key != Qt::Key_Return && key != Qt::Key_Enter)
            return false;
        if (form_->taramaModu()) {
            const QString kod = form_->araedit->text();
            form_->araedit->clear();
            form_->TaramaEkle(kod);
        } else {
            form_->StokAramasiBaslat();
        }
        return true;
    }

private:
    TForm1 *form_;
};

} // namespace

QString TForm1::AramaMetniSuz(const QString &typed)
{
    return tarvik::foldSearchText(typed);
}

void TForm1::declareStockColumns()
{
    DataGrid *g = cxGrid1DBTableView1;
    auto text = [g](const char16_t *field, const char16_t *caption, Show show, int weight) {
        g->addColumn({.field = QString::fromUtf16(field), .caption = caption ? QString::fromUtf16(caption) : QString(), .show = show,
                      .weight = weight, .wordWrap = true});
    };
    g->addColumn({.field = QStringLiteral("DURUM"), .caption = QStringLiteral("Durum"), .kind = CellKind::Icons, .icons = tarvik::durumListesi(),
                  .alignment = Qt::AlignHCenter});
    text(u"OEM1", u"Oem1", Show::No, 2);
    text(u"OEM2", u"Oem2", Show::No, 2);
    text(u"OEM3", u"Oem3", Show::No, 2);
    g->addColumn({.field = QStringLiteral("BARKOD"), .caption = QStringLiteral("Barkod"), .weight = 2, .wordWrap = true, .fitContent = true});
    text(u"ADI", u"Açıklama", Show::Yes, 3);
    text(u"OEM4", u"Oem4", Show::No, 2);
    text(u"STOK_STOKNO", nullptr, Show::Hidden, 1);
    text(u"FINISHKOD", u"Finish Kod", Show::No, 2);
    text(u"URETICIKODU", u"Üretici Kod", Show::No, 2);
    g->addColumn({.field = QStringLiteral("RESIM"), .caption = QStringLiteral("Resim"), .weight = 1, .kind = CellKind::Icons,
                  .icons = tarvik::resimListesi(),
                  .alignment = Qt::AlignHCenter});
    text(u"BARKOD_BARKODNO", nullptr, Show::Hidden, 1);
    text(u"DIGERADI", u"Diğer Adı", Show::No, 3);
    text(u"DPKOD", nullptr, Show::Hidden, 2);
    text(u"OEMNO", u"Oem No", Show::No, 2);
    text(u"BIRIM", u"Birim", Show::No, 1);
    text(u"MARKA", u"Marka", Show::Yes, 2);
    text(u"MODEL", u"Model", Show::Yes, 2);
    text(u"ANAGRUP", u"Ana Grup", Show::No, 2);
    text(u"OZELKOD", u"Özel Kod", Show::Yes, 2);
    text(u"KALAN", nullptr, Show::Hidden, 1);
    text(u"PKOD", nullptr, Show::Hidden, 1);
    text(u"KDV", nullptr, Show::No, 1);
    text(u"ALINANSIPARIS", nullptr, Show::Hidden, 1);
    text(u"VERILENSIPARIS", nullptr, Show::Hidden, 1);
    text(u"LISTEFIYAT1", u"Liste Fiyatı", Show::Yes, 2);
    text(u"KAMPFIYAT", u"Kampanyalı Fiyat", Show::Yes, 2);
    text(u"FIYAT", u"Liste Fiyatı", Show::No, 2);
    g->addColumn({.field = QStringLiteral("Y"), .caption = QStringLiteral("Yeni"), .kind = CellKind::Icons, .icons = tarvik::bayrakListesi(),
                  .alignment = Qt::AlignHCenter});
    g->addColumn({.field = QStringLiteral("K"), .caption = QStringLiteral("Kampanyalı"), .kind = CellKind::Icons, .icons = tarvik::bayrakListesi(),
                  .alignment = Qt::AlignHCenter});
    g->addColumn({.field = QStringLiteral("INDIRIMYAZI"), .caption = QStringLiteral("İndirim Oran"), .weight = 2,
                  .alignment = Qt::AlignHCenter, .wordWrap = true, .fitContent = true});
    text(u"NETFIYAT", u"Net Fiyatı", Show::Yes, 2);
    text(u"KDVDAHIL", u"KDV Dahil Fiyat", Show::Yes, 3);
    // The summary's lines are read whole: the column is as wide as its longest line.
    auto fiyatBilgisi = [](const tarvik::GridRow &row) {
        return QString(FiyatBilgisiMetni(row.value(QStringLiteral("LISTEFIYAT1")), row.value(QStringLiteral("KAMPFIYAT")),
                                         row.value(QStringLiteral("NETFIYAT")), row.value(QStringLiteral("KDVDAHIL"))))
            .replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
            .trimmed();
    };
    g->addColumn({.field = kFiyatBilgisi, .caption = kFiyatBilgisi, .show = Show::No, .weight = 2, .kind = CellKind::Custom,
                  .draw = [fiyatBilgisi](QPainter &p, const tarvik::CellPaint &cell) {
                      const QColor fill = cell.selected ? QColor(210, 240, 249) : cell.rowIndex % 2 == 0 ? QColor(241, 241, 241) : QColor(Qt::white);
                      p.fillRect(cell.rect, fill);
                      if (cell.font)
                          p.setFont(*cell.font);
                      p.setPen(Qt::black);
                      p.setClipRect(cell.rect);
                      // 10 px in from the sides; a line wider than that ends in "…" rather than losing digits.
                      tarvik::drawFittedText(p, tarvik::DataGrid::textRect(cell.rect, 10), Qt::AlignRight | Qt::AlignVCenter,
                                             fiyatBilgisi(cell.row));
                      return true;
                  },
                  .multiLine = true,
                  .fitContent = true,
                  .textOf = fiyatBilgisi,
                  .padding = 10});
    g->setHeaderHeight(40);
    g->setRowHeight(60);
    g->setIndicatorWidth(5);
    g->setGridLineColor(QColor(192, 192, 192));
    g->setGroupBoxVisible(false);
    g->setFooterVisible(true);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(13);
    f.setBold(false);
    g->setFont(f);
}

QString TForm1::FiyatBilgisiMetni(const QVariant &liste, const QVariant &kampanya, const QVariant &net, const QVariant &kdvDahil)
{
    // An empty price shows as an empty value after its caption.
    auto money = [](const QVariant &v) {
        bool ok = false;
        const double d = v.toDouble(&ok);
        return v.isValid() && !v.isNull() && ok ? tarvik::formatFloat(d, u"#,###,##0.00") : QString();
    };
    QString text = QStringLiteral("Liste Fiyatı: ") + money(liste) + QStringLiteral("\r\n");
    if (kampanya.toDouble() > 0)
        text += QStringLiteral("Kampanyalı Fiyat: ") + money(kampanya) + QStringLiteral("\r\n");
    text += QStringLiteral("NetFiyat: ") + money(net) + QStringLiteral("\r\n");
    text += QStringLiteral("KDV li Fiyat: ") + money(kdvDahil) + QStringLiteral("\r\n");
    return text;
}

void TForm1::buildStockSearch()
{
    QFont big(QStringLiteral("Tahoma"));
    big.setPixelSize(20);
    araedit->setFont(big);
    araedit->setFixedWidth(340);
    araedit->installEventFilter(new SearchKeys(this));
    connect(araedit, &QLineEdit::textEdited, this, [this](const QString &typed) {
        const QString clean = AramaMetniSuz(typed);
        if (clean == typed)
            return;
        const int cursor = araedit->cursorPosition();
        araedit->setText(clean);
        araedit->setCursorPosition(cursor);
    });
    connect(SpeedButton2, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
    connect(SpeedButton1, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
    SpeedButton2->setIcon(QIcon(tarvik::searchPicture(22)));
    SpeedButton2->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    connect(taramaTus, &QToolButton::toggled, this, [this](bool acik) {
        araedit->setPlaceholderText(acik ? QStringLiteral("Barkodu okutun")
                                         : QStringLiteral("Stok kodu, OEM no, barkod veya stok adı"));
        taramaSonucu->setText(acik ? QStringLiteral("Okuyucu modu açık") : QString());
        taramaSonucu->setStyleSheet(QString());
        araedit->selectAll();
        araedit->setFocus();
    });

    popstok = new QMenu(this);
    S2 = popstok->addAction(QStringLiteral("Sepete Ekle"));
    popstok->addSeparator();
    B1 = popstok->addAction(QStringLiteral("Sipariş Bakiyeleriniz"));
    popstok->addSeparator();
    S3 = popstok->addAction(QStringLiteral("Siparişleri Göster"));
    connect(S2, &QAction::triggered, this, &TForm1::S2Click);
    connect(S3, &QAction::triggered, this, &TForm1::S3Click);
    connect(B1, &QAction::triggered, this, &TForm1::B1Click);
    cxGrid1DBTableView1->setRowMenu(popstok);
    connect(cxGrid1DBTableView1, &DataGrid::doubleClicked, this, [this](const QString &) { cxGrid1DBTableView1DblClick(); });
    connect(cxGrid1DBTableView1, &DataGrid::resized, this, [this] { StokKolonDuzenle(); });
}

bool TForm1::taramaModu() const
{
    return taramaTus->isChecked();
}

void TForm1::TaramaEkle(const QString &kod)
{
    const QString k = kod.simplified();
    if (k.isEmpty())
        return;
    taramaKuyrugu_ << k;
    if (!taramaCalisiyor_)
        sonrakiTarama();
}

void TForm1::sonrakiTarama()
{
    if (taramaKuyrugu_.isEmpty()) {
        taramaCalisiyor_ = false;
        return;
    }
    taramaCalisiyor_ = true;
    const QString kod = taramaKuyrugu_.takeFirst();
    // What a scan did, beside the box: it never takes the focus from it, so the next scan goes on.
    auto yaz = [this](const QString &metin, bool iyi) {
        taramaSonucu->setText(metin);
        taramaSonucu->setToolTip(metin);
        taramaSonucu->setStyleSheet(iyi ? QStringLiteral("QLabel { color: rgb(0, 110, 40); font-weight: bold; }")
                                        : QStringLiteral("QLabel { color: rgb(190, 0, 0); font-weight: bold; }"));
    };
    if (tarvik::codeKey(kod).size() < 3) {
        tarvik::sesCal(tarvik::Ses::Bilinmiyor);
        yaz(QStringLiteral("Bilinmeyen kod: %1").arg(kod), false);
        ++bitenTaramalar_;
        QTimer::singleShot(0, this, [this] { sonrakiTarama(); });
        return;
    }
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(sbilgi);
    auto sonuc = std::make_shared<TaramaSonucu>();
    sepetMesgul(true);
    Baslat([ayar, bilgi, kod, sonuc] { *sonuc = BarkodEkle(*ayar, *bilgi, kod); })->Await(this, [this, kod, sonuc, yaz](std::exception_ptr hata) {
        sepetMesgul(false);
        if (hata) {
            tarvik::sesCal(tarvik::Ses::Bilinmiyor);
            yaz(QStringLiteral("%1 eklenemedi: %2").arg(kod, tarvik::errorText(hata)), false);
        } else if (sonuc->eklendi) {
            tarvik::sesCal(tarvik::Ses::Eklendi);
            yaz(QStringLiteral("Eklendi: 1 × %1 – %2 (sepette %3)").arg(sonuc->stok.barkod, sonuc->stok.adi).arg(sonuc->sepettekiMiktar), true);
            SepetYenile();
        } else if (sonuc->aday > 0) {
            tarvik::sesCal(tarvik::Ses::Bilinmiyor);
            yaz(QStringLiteral("%1: tek bir stok değil (%2 stok uyuyor); aratıp listeden seçin").arg(kod).arg(sonuc->aday), false);
        } else {
            tarvik::sesCal(tarvik::Ses::Bilinmiyor);
            yaz(QStringLiteral("Bilinmeyen kod: %1").arg(kod), false);
        }
        ++bitenTaramalar_;
        sonrakiTarama();
    });
}

void TForm1::SpeedButton2Click()
{
    if (araedit->isEnabled())
        StokAramasiBaslat();
}

void TForm1::StokAramasiYap(const QString &text)
{
    if (!araedit->isEnabled()) {
        // A search is running (its box waits): this one runs once it has ended. Of several handed over
        // meanwhile, the last runs.
        bekleyenArama_ = text;
        return;
    }
    araedit->setText(text); // as written: the key filter acts on what the user types, not on handed-over texts
    StokAramasiBaslat();
}

void TForm1::StokAramasiBaslat()
{
    if (!araedit->isEnabled())
        return;
    if (sPageControl1->currentWidget() != sstoklistesi)
        sPageControl1->setCurrentWidget(sstoklistesi);
    if (araedit->text().trimmed().size() < 3) {
        MesajGoster(QStringLiteral("Lütfen en az 3 harf giriniz !"), MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
        return;
    }
    const QString text = araedit->text();
    araedit->setEnabled(false);
    gifstokara->show();
    cxGrid1DBTableView1->detach();
    cxGrid1DBTableView1->beginUpdate();
    cxGrid1DBTableView1->clearFilters();

    struct Search
    {
        bool hata = true; // until the packet has come
        tarvik::DataTable packet;
    };
    auto search = std::make_shared<Search>();
    auto bilgi = std::make_shared<TSonucBilgisi>();
    bilgi->Kopyala(sbilgi);
    auto ayar = std::shared_ptr<const tarvik::RemoteConnection>(bagc.clone());
    Baslat([search, bilgi, ayar, text] {
        search->packet = StokBul(*ayar, text, *bilgi);
        search->hata = false;
    })->Await(this, [this, search] {
        // A failure's error (the connection text, or what the server said) is shown after this.
        const bool hata = search->hata;
        if (!hata) {
            stok.assignDataPacket(std::move(search->packet));
            SayiBicimiAyarla(stok);
        }
        araedit->setEnabled(true);
        cxGrid1DBTableView1->attach();
        cxGrid1DBTableView1->endUpdate();
        if (stokDuzeniBekliyor_)
            StokKolonDuzenle(); // the window was resized while the search ran; widths the user chose stay otherwise
        araedit->selectAll();
        araedit->setFocus();
        gifstokara->hide();
        if (hata) {
            if (stok.isOpen())
                stok.emptyTable();
            tarvik::setTabCaption(sPageControl1->tabBar(), sPageControl1->indexOf(sstoklistesi), kStokListesi);
        }
        if (bekleyenArama_) {
            // From the event loop, not from inside this continuation (it may warn with a box).
            QTimer::singleShot(0, this, [this] {
                if (std::optional<QString> metin = std::exchange(bekleyenArama_, std::nullopt))
                    StokAramasiYap(*metin);
            });
        }
    });
}

tarvik::DataTable TForm1::StokBul(const tarvik::RemoteConnection &ayar, const QString &text, const TSonucBilgisi &bilgi)
{
    tarvik::DataTable packet = tarvik::withClone(ayar, [&](tarvik::TcpConnection &c) {
        auto copy = std::make_unique<TSonucBilgisi>();
        copy->Kopyala(bilgi);
        return TServerMethods1Client(&c).StokAraGetir(text, std::move(copy));
    });
    if (packet.indexOf(u"IND1") < 0)
        throw tarvik::ConversionError(QStringLiteral("Stok listesinde IND1 (birinci indirim oranı) sütunu yok."));
    return packet;
}

void TForm1::SpeedButton1Click()
{
    if (!araedit->isEnabled())
        return;
    if (stok.isOpen()) {
        stok.emptyTable();
        tarvik::setTabCaption(sPageControl1->tabBar(), sPageControl1->indexOf(sstoklistesi), kStokListesi);
    }
    if (sPageControl1->currentWidget() != sstoklistesi)
        sPageControl1->setCurrentWidget(sstoklistesi);
    cxGrid1DBTableView1->clearFilters();
    araedit->clear();
    araedit->selectAll();
    araedit->setFocus();
}

void TForm1::StokKolonDuzenle()
{
    if (!araedit->isEnabled()) {
        stokDuzeniBekliyor_ = true; // not while a search runs: once it has ended
        return;
    }
    stokDuzeniBekliyor_ = false;
    StokKolonDuzenle(cxGrid1DBTableView1, width());
}

void TForm1::StokKolonDuzenle(DataGrid *g, int windowWidth)
{
    const bool narrow = windowWidth < 1153;
    g->beginUpdate();
    for (const QString &c : kPriceColumns)
        g->setColumnVisible(c, !narrow);
    g->setColumnVisible(kFiyatBilgisi, narrow);
    g->setRowHeight(narrow ? 100 : 60);
    g->applyWeights();
    if (narrow) {
        for (const char *c : {"OEM1", "OEM2", "OEM3"})
            g->setColumnWidth(QString::fromLatin1(c), 80);
        g->setColumnWidth(kFiyatBilgisi, 150);
    }
    g->endUpdate();
}

int TForm1::focusedStockNo() const
{
    const tarvik::GridRow row = cxGrid1DBTableView1->focusedRecord();
    if (!row.isValid())
        return 0;
    return row.value(QStringLiteral("STOK_STOKNO")).toInt();
}

void TForm1::cxGrid1DBTableView1DblClick()
{
    if (const int stokno = focusedStockNo())
        SepeteEkleAc(stokno);
}

void TForm1::S2Click()
{
    cxGrid1DBTableView1DblClick();
}

void TForm1::S3Click()
{
    if (const int stokno = focusedStockNo())
        TumSiparislerAc(stokno);
}

// "Sipariş Bakiyeleriniz" here does what the entry of the same name does on the previous orders: it shows
// the account's open balances.
void TForm1::B1Click()
{
    if (focusedStockNo())
        SiparisBakiyeleriAc();
}

