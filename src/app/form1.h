#pragma once
// The main window: the program. It owns the connection template `bagc`, the identity record `sbilgi`,
// the in-memory tables of the lists and the tabs that show them; it runs the login, adapts itself to
// the user type, starts the start-up loads and refreshes what the server publishes when it is notified.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "transfer_objects.h"

#include <QMainWindow>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAction;
class QGridLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QTabWidget;
class QToolButton;
class QPushButton;
class Tacilisreklam;
class Tbakiyesiparisler;

namespace tarvik {
class BusyIndicator;
class CallbackChannelManager;
class DataGrid;
class Marquee;
class TGifResim;
} // namespace tarvik

// What one load of an information tab works on and hands over: the connection settings and the identity
// values taken when the tab was shown, and the result of the worker thread, which the main thread swaps
// into the tab's table (or view). Every load has its own, so overlapping loads never share a table.
struct SekmeYuku
{
    std::unique_ptr<tarvik::RemoteConnection> baglanti; // settings only: each call opens a clone of it
    std::int32_t carino = 0;
    std::int32_t musteriTipi = 0;
    bool geldi = false; // the result below is complete
    tarvik::DataTable tablo;
    struct Duyuru
    {
        QByteArray resim;
        QString baslik, arama;
    };
    std::vector<Duyuru> duyurular;
};

class TForm1 : public QMainWindow
{
    Q_OBJECT
public:
    // Creates the window; with `withLogin` (the program) the login runs inside, as the program starts.
    explicit TForm1(bool withLogin = true, QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- state
    tarvik::RemoteConnection bagc;
    TSonucBilgisi sbilgi;
    std::int32_t _acilisadet = 0;
    tarvik::MemTable stok, sepet, YENILER, kampstok, ONCEKILER, EKSTRE;

    // ---- header
    QLabel *Image1;
    QLabel *kullanicilbl, *cariadilbl, *saticilbl;
    tarvik::TGifResim *GifResim1;
    QToolButton *Button3;
    QMenu *Genelmenu;
    QAction *M1, *N4, *httpwwwvesparcom1, *G1, *R1;
    QAction *L1; // "Listeden Ekle"

    // ---- search bar
    QLabel *Image2;
    QLineEdit *araedit;
    QToolButton *SpeedButton2, *SpeedButton1;
    QToolButton *taramaTus;  // the scanner mode, beside the search box
    QLabel *taramaSonucu;    // what the last scan did
    QPushButton *musteritus;
    tarvik::BusyIndicator *gifstokara, *gifyeniler, *gifkampanyali, *gifduyuru, *gifoncekiler, *gifekstre, *gifsepet, *gifbakiye;

    // ---- banner strip, tabs, legend, bottom band
    tarvik::TGifResim *RxGIFAnimator2;
    QTabWidget *sPageControl1;
    QWidget *sstoklistesi, *ssepet, *sonceki, *sccariekstre, *syeniler, *skampanyali, *sTabSheetduyuru, *sTabbakiyeler;
    tarvik::DataGrid *cxGrid1DBTableView1;        // stock list
    tarvik::DataGrid *cxGridDBTableView1;         // basket
    tarvik::DataGrid *cxGridDBTableView2;         // previous orders
    tarvik::DataGrid *cxGridDBTableView4;         // account statement
    tarvik::DataGrid *cxGridDBTableView5;         // new stocks
    tarvik::DataGrid *cxGridDBTableViewkampanyali; // campaign stocks
    tarvik::DataGrid *cxGridduyuruBandedDuyuru;    // announcements
    QWidget *Panel3;
    tarvik::Marquee *kayanyazi;

    // ---- operations
    void GirisYap();
    void KullaniciTipiniUygula();
    // The header labels from `sbilgi`. Main thread only.
    void AnaBilgiAl();
    // The start-up sequence: the header at once, the other steps and the opening adverts queued.
    void BaslangicYuklemeleri();
    // Called on the notification channel's thread: queues the same sequence to the main thread.
    void GeriBildirimAlQue();
    void BildirimKaydet();
    // "Mail Gönder", "Şifre Değiştirme İsteği": their windows; the entry waits while its window is open.
    void M1Click();
    void N4Click();
    // "Raporlar" (types 1 and 2): the reports window.
    void R1Click();
    // "Listeden Ekle" (the general menu and the basket tab): the list window for the current account.
    void L1Click();
    void G1Click();
    void httpwwwvesparcom1Click();
    // "Başka Cari Seç" (types 1 and 2): the customer selection; then, whatever was chosen, the header,
    // the basket, the tab counters and the stock list follow the account of the identity record.
    void musteritusClick();
    void BaskaCariSec(std::function<void()> bitti = {});
    // The width rule of a grid: each visible column gets its weight's share of the width on screens wider
    // than 1152 pixels, else every column fits its content.
    static void KolonGenislikAyarla(tarvik::DataGrid *grid);

    // ---- stock search and stock list
    QMenu *popstok;
    QAction *S2, *B1, *S3;
    // The search box's key filter: Turkish letters to their plain forms, then upper case.
    static QString AramaMetniSuz(const QString &typed);
    // Enter in the search box, or "Ara": searches the text of the box.
    void StokAramasiBaslat();
    void SpeedButton2Click();
    void SpeedButton1Click();
    // Puts `text` into the search box and searches it (announcements and adverts hand a text over). While
    // a search runs, the text waits and is searched when that search has ended.
    void StokAramasiYap(const QString &text);
    // The text handed over while a search ran, searched when it ends.
    const std::optional<QString> &bekleyenArama() const { return bekleyenArama_; }
    // The worker step: the stock list of `text` through a clone of `ayar`. Raises ConnectionError when the
    // check fails, the server's error when the call fails, ConversionError when the result has no IND1.
    static tarvik::DataTable StokBul(const tarvik::RemoteConnection &ayar, const QString &text, const TSonucBilgisi &bilgi);
    // The stock list's layout for the window width: narrow (below 1153 pixels) or wide.
    void StokKolonDuzenle();
    static void StokKolonDuzenle(tarvik::DataGrid *grid, int windowWidth);
    // The text of the "Fiyat Bilgisi" cell: three or four lines, each ended by "\r\n".
    static QString FiyatBilgisiMetni(const QVariant &liste, const QVariant &kampanya, const QVariant &net, const QVariant &kdvDahil);
    void cxGrid1DBTableView1DblClick();
    void S2Click();
    void S3Click();
    void B1Click();
    // Hand-off to the stock dialog from the stock list.
    void SepeteEkleAc(int stokno);
    // The scanner mode: a code typed into the search box and ended with Enter (as a barcode scanner
    // types it) goes into the basket with quantity 1, or raises its stock's basket line by 1. A short
    // sound and a line beside the box say what was added; an unknown code has a sound of its own and a
    // line in red, and the box keeps the focus. Codes scanned while one is on its way wait their turn.
    bool taramaModu() const;
    void TaramaEkle(const QString &kod);
    int bitenTaramalar() const { return bitenTaramalar_; }

    // ---- basket tab
    QLabel *aratoplaml, *indiriml, *nettutarl, *vergil, *geneltoplaml;
    QLabel *indirimCaption, *vergiCaption;
    QPushButton *Button1, *Button2, *Button4, *Button5;
    QLabel *lbluyarbakiye;
    QMenu *PopupMenu1;
    QAction *Deitir1, *SatrSil1, *HepsiniSil1;
    QAction *FiyatAyrintisi1; // "Fiyat Ayrıntısı" of the focused line
    QPushButton *ListedenEkleTus; // "Listeden Ekle"
    void FiyatAyrintisi1Click();
    // The basket's totals over its selected lines, each sum rounded to two decimals after every line.
    struct SepetToplami
    {
        double toplam = 0, indirim = 0, ara = 0, vergi = 0, genel = 0;
    };
    static SepetToplami SepetToplamiHesapla(tarvik::MemTable &sepet);
    void ssepetShow();
    // Reloads `sepet` from the server in the background (the tab's indicator shows, its grid and buttons
    // wait); then the caption and the totals. A failure leaves `sepet` as it was and is shown. `sonra`
    // runs last, with true when the basket was reloaded.
    void SepetYenile(std::function<void(bool yenilendi)> sonra = {});
    void SepetToplamHesapla();
    // Stores the selection of lines on the server, all on one connection, in the background. When the
    // server refuses, the basket is reloaded, so that its ticks are the server's again, and the error
    // shown once.
    void SecimKaydet(std::vector<std::pair<int, int>> secimler);
    void SecimKaydet(int sirano, int secim) { SecimKaydet({{sirano, secim}}); }
    void CariBakiyeUyariBak();
    // A basket operation runs (reload, selection, deletion, an add or change, the order): while any does,
    // the basket's indicator shows and its grid, "Hepsini Seç", "Seçimleri Kaldır" and "Gönder" wait.
    // Calls nest.
    void sepetMesgul(bool mesgul);
    bool sepetMesgulMu() const { return sepetIsleri_ > 0; }
    void Button4Click();
    void Button5Click();
    void Deitir1Click();
    void cxGridDBTableView1DblClick(const QString &columnCaption);
    void SatrSil1Click();
    // The description a deleted line is sent with: barcode, "-", stock name.
    static QString SilmeAciklamasi(const QString &barkod, const QString &stokadi);
    void HepsiniSil1Click();
    void Button2Click();
    // "Gönder": the order confirmation for the selected lines.
    void Button1Click();
    // The stock dialog for a basket line.
    void SepetSatirDegistir(int sirano);
    // What the ordering windows get from this window: itself as owner, the connection, a copy of the
    // identity record as it is now and the basket reload.
    struct SiparisOrtami siparisOrtami();
    // How many warning fetches of the basket tab have ended.
    int bitenUyarilar() const { return bitenUyarilar_; }

    // ---- what the server publishes: the steps of the start-up sequence. Each fetches in the background
    // with its own clone of `bagc` and applies what came on the main thread; then `sonra` runs (with the
    // error that escaped the step, if any: the sequence then ends early). A failed connection check shows
    // the connection box once and goes on with the next step.
    using AdimSonu = std::function<void(std::exception_ptr kacan)>;
    // The news band: the server's text as HTML, or an empty band when the text is blank. Errors of the
    // call escape.
    void KayanYaziAl(AdimSonu sonra = {});
    // The three banners. Errors of their calls leave the pictures as they were.
    void BannerREsimAl(AdimSonu sonra = {});
    void BannerREsimAlUst(AdimSonu sonra = {});
    void BannerREsimAlAlt(AdimSonu sonra = {});
    // The number of opening adverts into `_acilisadet` (0 on any error) and the announcements caption.
    void AcilisReklamAdetAl(AdimSonu sonra = {});
    // The tab counters from BalonGetir. Errors of the call escape.
    void BalonYaz(AdimSonu sonra = {});
    // Offers the opening adverts when the server reported any (one advert window at a time).
    void AcilisReklamGoster();
    // What a chosen advert asks for: the campaign tab, the new-stocks tab, or a stock search.
    void AcilisReklamEylemi(const QString &arama);
    // The picture actions of the banners, with the bytes as they came (empty: withdrawn).
    void BaslikBanneriUygula(const QByteArray &resim);
    void SeritBanneriUygula(const QByteArray &resim);
    void AltBantUygula(const QByteArray &resim);
    // The five counters of one row of BalonGetir as tab captions.
    void BalonlariYaz(std::int32_t sepetAdet, std::int32_t yeniAdet, std::int32_t kampanyaAdet, std::int32_t duyuruAdet, double bakiye);
    // The balances count as its caption shows it: the shortest general decimal form of the user's locale.
    static QString GenelSayi(double value);
    void KayanYaziYaz(const QString &metin);

    // ---- bottom band: the picture band over the news band
    QWidget *Panel5 = nullptr;
    tarvik::Marquee *RealTimeMarquee1 = nullptr;
    QLabel *Image3 = nullptr; // holds the picture band's bitmap
    // The advert window while it is open.
    Tacilisreklam *acilisReklami() const;

    // How many times the start-up sequence has run to its end (once at start, once per notification).
    int startupRuns() const { return startupRuns_; }
    tarvik::CallbackChannelManager *channel() const { return channel_.get(); }

    // The host the web link opens (the firm's web site).
    static QString webSitesi();

    // ---- information tabs: new stocks, campaign stocks, announcements, previous orders, statement
    QMenu *poponceki = nullptr;
    QAction *S1 = nullptr, *SipariBakiyeleriniz1 = nullptr, *T1 = nullptr;
    QAction *SiparisiTekrarla1 = nullptr; // "Siparişi Tekrarla"
    QMenu *popekstre = nullptr;
    QAction *H1 = nullptr;
    // Each reloads its list through the tab load pattern; run whenever the tab is shown.
    void syenilerShow();
    void skampanyaliShow();
    void sTabSheetduyuruShow();
    void soncekiShow();
    void sccariekstreShow();
    // Load steps, on a worker thread, through a clone of `yuk.baglanti`: fill `yuk`. A failed connection
    // check raises ConnectionError, a failed call the server's error, a result without the columns the
    // tab needs ConversionError; the tab load shows it once its grid is back.
    static void YenileriGetir(SekmeYuku &yuk);
    static void KampanyalilariGetir(SekmeYuku &yuk);
    static void DuyurulariGetir(SekmeYuku &yuk);
    static void OncekileriGetir(SekmeYuku &yuk);
    static void EkstreGetir(SekmeYuku &yuk);
    // The statement's running balance into BAKIYE and D, in row order.
    void EkstreBakiyeHesapla();
    static void EkstreBakiyeHesapla(tarvik::MemTable &tablo);
    // Grid and menu handlers.
    void cxGridDBTableView5DblClick();
    void cxGridDBTableViewkampanyaliDblClick();
    void cxGridduyuruBandedDuyuruDblClick();
    void cxGridDBTableView2DblClick();
    void cxGridDBTableView4DblClick();
    void S1Click();
    void SipariBakiyeleriniz1Click();
    void T1Click();
    // "Siparişi Tekrarla": the focused order's lines in the list window, looked up at today's prices.
    void SiparisiTekrarla1Click();
    void H1Click();
    // Hand-offs to the windows that open from these tabs. The order windows load in the background: the
    // previous orders' indicator turns, and the entries that open them wait until the window shows.
    void SepeteEkleSekmeden(int stokno, bool kampanyali);
    void SiparisAyrintisiAc(int idno);
    void SiparisBakiyeleriAc();
    void TumSiparislerAc(int stokno);
    void HareketIncele(int idno, const QString &turadi, int carino);
    bool pencereAciliyor() const { return pencereAcilislari_ > 0; }

    // ---- the "Bakiyeler" tab: a new balances window on every show, freed on every hide.
    void sTabbakiyelerShow();
    void sTabbakiyelerHide();
    Tbakiyesiparisler *bakiyePenceresi() const;
    // Refreshes the tab counters (BalonYaz) after each change a balances window of this account makes.
    void bakiyeSayaciniBagla(Tbakiyesiparisler &w);
    // How many loads of the information tabs have ended (their grid restored).
    int bitenSekmeYuklemeleri() const { return bitenSekmeYuklemeleri_; }

Q_SIGNALS:
    // A run of the start-up sequence has ended: every step has applied what it fetched (or the run was cut
    // short by an escaped error, which is shown right after) and the opening adverts have been offered.
    // startupRuns() already counts the run.
    void startupFinished();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildHeader(QWidget *header);
    void buildSearchBar(QWidget *bar);
    void buildTabs();
    void buildLegend(QWidget *legend);
    void declareColumns();
    void declareStockColumns();
    void declareBasketColumns();
    void buildBasketTab();
    void setBasketCaption();
    // SepetYenile; with `gorunumuAyir` (the tab's show) the grid is detached and frozen while it loads.
    void sepetiYukle(bool gorunumuAyir, std::function<void(bool)> sonra);
    void buildStockSearch();
    int focusedStockNo() const;
    void baglaSekmeler();
    void sekmeDegisti(int index);
    void startupSequence(bool foreground);
    void sonrakiAdim(std::size_t adim, bool bildirim);
    void sirayiBitir(bool bildirim, std::exception_ptr kacan);
    // A banner step: `cagri` fetches the stream and its announced size; `uygula` gets the bytes when the
    // transfer is whole (empty when the server published nothing).
    void bannerAdimi(QByteArray (*cagri)(tarvik::TcpConnection &, std::int64_t &), void (TForm1::*uygula)(const QByteArray &), AdimSonu sonra);
    // What the order windows get from this window, with the busy state of their opening.
    struct SiparisOrtami pencereOrtami(tarvik::BusyIndicator *gosterge);
    void pencereAcilisi(tarvik::BusyIndicator *gosterge, bool basladi);
    // Opens a window of the general menu through `ac`, with `giris` disabled until it has closed.
    void genelMenuPenceresi(QAction *giris, const std::function<void(std::function<void()>)> &ac);

    std::unique_ptr<tarvik::CallbackChannelManager> channel_;
    int startupRuns_ = 0;
    bool siraCalisiyor_ = false;  // a run of the start-up sequence is on its way
    bool siraTekrar_ = false;     // a notification came meanwhile: run it once more after it
    Tacilisreklam *reklam_ = nullptr;
    int bitenUyarilar_ = 0;
    int bitenSekmeYuklemeleri_ = 0;
    int sepetIsleri_ = 0;
    bool stokDuzeniBekliyor_ = false; // a resize came while a search ran
    std::optional<QString> bekleyenArama_; // handed over while a search ran
    int pencereAcilislari_ = 0;
    QWidget *gosterilenSekme_ = nullptr;
    Tbakiyesiparisler *bakiyePenceresi_ = nullptr; // the embedded balances window while the tab shows
    void sonrakiTarama();
    QStringList taramaKuyrugu_;
    bool taramaCalisiyor_ = false;
    int bitenTaramalar_ = 0;
};

// The tab load pattern: on the main thread the tab's indicator shows and its grid is disabled, detached
// and frozen; `load` runs on a worker thread of the network pool and returns true when it failed without
// an error; then, unless `guard` is gone, on the main thread `extra` runs, the grid is re-attached,
// thawed and enabled, `after` runs, the indicator hides, and a failure shows the connection error box
// once. An error raised by `load` is shown instead, through the error display, after all that.
struct TabLoad
{
    tarvik::BusyIndicator *indicator = nullptr;
    tarvik::DataGrid *grid = nullptr;
    std::function<bool()> load;
    std::function<void()> extra;
    std::function<void()> after; // steps that need the re-attached, thawed grid (widths fitted to content)
};
void runTabLoad(QObject *guard, TabLoad tab);
