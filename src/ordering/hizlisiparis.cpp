#include "hizlisiparis.h"

#include "await.h"
#include "datatable.h"
#include "errors.h"
#include "remote_connection.h"
#include "servermethods.h"

#include <QHash>

#include <cmath>
#include <map>
#include <mutex>
#include <thread>

namespace {

// The columns whose text may be the code a user has: barcodes, OEM numbers, the maker's and the finish code.
constexpr const char16_t *kKodKolonlari[] = {u"BARKOD", u"BARKOD_BARKODNO", u"OEM1", u"OEM2", u"OEM3", u"OEM4",
                                             u"OEMNO", u"URETICIKODU", u"FINISHKOD", u"DPKOD"};
constexpr int kEnCokAday = 20;

QString metin(const tarvik::DataTable &t, int satir, QStringView kolon)
{
    const int c = t.indexOf(kolon);
    return c < 0 || t.isNull(satir, c) ? QString() : t.value(satir, c).toString();
}

double sayi(const tarvik::DataTable &t, int satir, QStringView kolon)
{
    const int c = t.indexOf(kolon);
    return c < 0 || t.isNull(satir, c) ? 0.0 : t.real(satir, c);
}

std::unique_ptr<TSonucBilgisi> kopya(const TSonucBilgisi &bilgi)
{
    auto k = std::make_unique<TSonucBilgisi>();
    k->Kopyala(bilgi);
    return k;
}

// A basket line as the add needs it.
struct SepetSatiri
{
    std::int32_t sirano = 0;
    double miktar = 0;
    StokSatiri satir;
};

std::map<std::int32_t, SepetSatiri> sepetiOku(tarvik::TcpConnection &c, std::int32_t carino)
{
    const tarvik::DataTable t = TServerMethods1Client(&c).SepetVer2(carino);
    for (const char16_t *k : {u"STOKNO", u"SIRANO", u"MIKTAR", u"BIRIMFIYAT"})
        if (t.indexOf(k) < 0)
            throw tarvik::ConversionError(QStringLiteral("Sepette %1 sütunu yok.").arg(QString::fromUtf16(k)));
    std::map<std::int32_t, SepetSatiri> sepet;
    for (int r = 0; r < t.rowCount(); ++r) {
        SepetSatiri s;
        s.sirano = static_cast<std::int32_t>(sayi(t, r, u"SIRANO"));
        s.miktar = sayi(t, r, u"MIKTAR");
        s.satir.kaynak = StokKaynagi::Sepet;
        s.satir.stokno = static_cast<std::int32_t>(sayi(t, r, u"STOKNO"));
        s.satir.sirano = s.sirano;
        s.satir.barkod = metin(t, r, u"BARKOD");
        s.satir.adi = metin(t, r, u"STOKADI");
        s.satir.kdv = sayi(t, r, u"KDV");
        s.satir.fiyat = sayi(t, r, u"BIRIMFIYAT");
        s.satir.ind1 = sayi(t, r, u"INDIRIMORANI1");
        s.satir.ind2 = sayi(t, r, u"INDIRIMORANI2");
        s.satir.ind3 = sayi(t, r, u"INDIRIMORANI3");
        s.satir.ind4 = sayi(t, r, u"INDIRIMORANI4");
        s.satir.miktar = s.miktar;
        sepet.emplace(s.satir.stokno, std::move(s));
    }
    return sepet;
}

// Adds `miktar` of `stok`: a new line, or the stock's basket line raised. The server's answer (1 done).
std::int32_t ekle(tarvik::TcpConnection &c, const TSonucBilgisi &bilgi, const StokSatiri &stok, double miktar, const SepetSatiri *varolan)
{
    TServerMethods1Client p(&c);
    if (varolan) {
        const StokSatiri &s = varolan->satir;
        return p.SepetGuncelle2(kopya(bilgi), bilgi.CARINO(), 0, s.barkod, s.adi, varolan->miktar + miktar, std::round(s.kdv), s.fiyat,
                                s.ind1, bilgi.Sirano(), varolan->sirano, s.ind2, s.ind3, s.ind4);
    }
    return p.SepetEkle2(kopya(bilgi), bilgi.CARINO(), stok.stokno, stok.barkod, stok.adi, miktar, std::round(stok.kdv), stok.fiyat, stok.ind1,
                        bilgi.Sirano(), stok.k, stok.ind2, stok.ind3, stok.ind4);
}

tarvik::DataTable ara(tarvik::TcpConnection &c, const TSonucBilgisi &bilgi, const QString &kod)
{
    tarvik::DataTable t = TServerMethods1Client(&c).StokAraGetir(tarvik::foldSearchText(kod), kopya(bilgi));
    if (t.indexOf(u"STOK_STOKNO") < 0 || t.indexOf(u"IND1") < 0)
        throw tarvik::ConversionError(QStringLiteral("Stok aramasının sonucunda stok numarası ya da indirim oranı yok."));
    return t;
}

} // namespace

ListeKalemi ListeKalemi::Listeden(const tarvik::ListLine &satir)
{
    ListeKalemi k;
    k.kaynak = satir.source;
    k.kod = satir.code;
    k.miktar = satir.quantity;
    k.sorun = satir.problem;
    k.durum = satir.problem.isEmpty() ? ListeDurumu::Bekliyor : ListeDurumu::Duzeltilmeli;
    return k;
}

QString DurumMetni(const ListeKalemi &k)
{
    switch (k.durum) {
    case ListeDurumu::Duzeltilmeli: return QStringLiteral("Düzeltiniz: ") + k.sorun;
    case ListeDurumu::Bekliyor: return QStringLiteral("Aranacak");
    case ListeDurumu::Bulundu: return k.aciklama.isEmpty() ? QStringLiteral("Bulundu") : QStringLiteral("Bulundu (%1)").arg(k.aciklama);
    case ListeDurumu::AdaySecilecek:
        return k.aciklama.isEmpty() ? QStringLiteral("%1 aday: seçiniz").arg(k.adaylar.size())
                                    : QStringLiteral("%1 aday: seçiniz (%2)").arg(k.adaylar.size()).arg(k.aciklama);
    case ListeDurumu::Bulunamadi: return k.aciklama.isEmpty() ? QStringLiteral("bulunamadı") : QStringLiteral("bulunamadı (%1)").arg(k.aciklama);
    case ListeDurumu::Aranamadi: return QStringLiteral("Aranamadı: ") + k.aciklama;
    case ListeDurumu::Eklendi: return k.aciklama.isEmpty() ? QStringLiteral("Sepete eklendi") : QStringLiteral("Sepete eklendi (%1)").arg(k.aciklama);
    case ListeDurumu::Eklenemedi: return QStringLiteral("Eklenemedi: ") + k.aciklama;
    }
    return {};
}

StokSatiri StokSatiriOku(const tarvik::DataTable &t, int r)
{
    StokSatiri s;
    s.kaynak = StokKaynagi::StokListesi;
    s.stokno = static_cast<std::int32_t>(sayi(t, r, u"STOK_STOKNO"));
    s.barkod = metin(t, r, u"BARKOD");
    s.adi = metin(t, r, u"ADI");
    s.marka = metin(t, r, u"MARKA");
    s.finishkod = metin(t, r, u"FINISHKOD");
    s.model = metin(t, r, u"MODEL");
    s.indirimyazi = metin(t, r, u"INDIRIMYAZI");
    s.kdv = sayi(t, r, u"KDV");
    s.fiyat = sayi(t, r, u"FIYAT");
    s.ind1 = sayi(t, r, u"IND1");
    s.ind2 = sayi(t, r, u"IND2");
    s.ind3 = sayi(t, r, u"IND3");
    s.ind4 = sayi(t, r, u"IND4");
    s.k = static_cast<std::int32_t>(sayi(t, r, u"K"));
    s.listeFiyati = sayi(t, r, u"LISTEFIYAT1");
    s.kampanyaFiyati = sayi(t, r, u"KAMPFIYAT");
    return s;
}

void KodSonucunuUygula(ListeKalemi &k, const tarvik::DataTable &t)
{
    k.adaylar.clear();
    k.secilen = -1;
    k.aciklama.clear();
    const QString anahtar = tarvik::codeKey(k.kod);
    std::vector<int> tam, diger;
    int onceki = -1;
    for (int r = 0; r < t.rowCount(); ++r) {
        bool esit = false;
        for (const char16_t *kolon : kKodKolonlari)
            esit = esit || (!anahtar.isEmpty() && tarvik::codeKey(metin(t, r, kolon)) == anahtar);
        (esit ? tam : diger).push_back(r);
        if (k.oncekiStokno != 0 && static_cast<std::int32_t>(sayi(t, r, u"STOK_STOKNO")) == k.oncekiStokno)
            onceki = r;
    }
    if (onceki >= 0) {
        k.adaylar.push_back(StokSatiriOku(t, onceki));
        k.secilen = 0;
        k.durum = ListeDurumu::Bulundu;
        return;
    }
    const std::vector<int> &secenekler = tam.empty() ? diger : tam;
    for (int r : secenekler) {
        if (static_cast<int>(k.adaylar.size()) >= kEnCokAday)
            break;
        k.adaylar.push_back(StokSatiriOku(t, r));
    }
    if (k.oncekiStokno != 0)
        k.aciklama = QStringLiteral("önceki sipariş stoku artık yok");
    if (k.adaylar.empty()) {
        k.durum = ListeDurumu::Bulunamadi;
    } else if (tam.size() == 1 && k.oncekiStokno == 0) {
        k.secilen = 0;
        k.durum = ListeDurumu::Bulundu;
    } else {
        k.durum = ListeDurumu::AdaySecilecek;
    }
}

void KodlariCoz(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, std::vector<ListeKalemi> &kalemler, ListeIsi &is, int paralel)
{
    std::vector<std::size_t> bekleyen;
    for (std::size_t i = 0; i < kalemler.size(); ++i)
        if (kalemler[i].durum == ListeDurumu::Bekliyor)
            bekleyen.push_back(i);
    std::atomic<std::size_t> sira{0};
    // When the server cannot be reached at all, the lines left are not tried one by one (each would wait
    // through the connection's attempts): they get the same reason.
    std::mutex kesintiKilidi;
    QString kesinti;
    auto calis = [&] {
        try {
            std::unique_ptr<tarvik::ClonedConnection> baglanti;
            for (std::size_t n; !is.iptal.load() && (n = sira.fetch_add(1)) < bekleyen.size();) {
                ListeKalemi &k = kalemler[bekleyen[n]];
                {
                    const std::lock_guard kilit(kesintiKilidi);
                    if (!kesinti.isEmpty()) {
                        k.durum = ListeDurumu::Aranamadi;
                        k.aciklama = kesinti;
                        is.biten.fetch_add(1);
                        continue;
                    }
                }
                bool aciliyor = false;
                try {
                    if (!baglanti) {
                        aciliyor = true;
                        baglanti = std::make_unique<tarvik::ClonedConnection>(ayar);
                        aciliyor = false;
                    }
                    KodSonucunuUygula(k, ara(baglanti->connection(), bilgi, k.kod));
                } catch (const std::exception &) {
                    k.durum = ListeDurumu::Aranamadi;
                    k.aciklama = tarvik::errorText(std::current_exception());
                    // A broken connection is opened again for the next line; one that cannot be opened
                    // ends the look-ups.
                    if (tarvik::isConnectionError(std::current_exception())) {
                        baglanti.reset();
                        if (aciliyor) {
                            const std::lock_guard kilit(kesintiKilidi);
                            kesinti = k.aciklama;
                        }
                    }
                }
                is.biten.fetch_add(1);
            }
        } catch (const std::exception &e) {
            // Nothing above lets an error out; a failure to close a connection ends this thread's share.
            qWarning("tarvik: a look-up thread of the list stopped: %s", e.what());
        }
    };
    const int threads = std::max(1, std::min<int>(paralel, static_cast<int>(bekleyen.size())));
    std::vector<std::thread> isciler;
    for (int i = 1; i < threads; ++i)
        isciler.emplace_back(calis);
    calis();
    for (std::thread &t : isciler)
        t.join();
}

EklemeRaporu ListeyiSepeteEkle(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, std::vector<ListeKalemi> &kalemler, ListeIsi &is)
{
    EklemeRaporu rapor;
    auto baglanti = std::make_unique<tarvik::ClonedConnection>(ayar);
    std::map<std::int32_t, SepetSatiri> sepet = sepetiOku(baglanti->connection(), bilgi.CARINO());
    auto sepetteki = [&](std::int32_t stokno) {
        const auto it = sepet.find(stokno);
        return it == sepet.end() ? 0.0 : it->second.miktar;
    };

    // Stocks in list order, each with the lines that ask for it.
    std::vector<std::pair<std::int32_t, std::vector<std::size_t>>> stoklar;
    for (std::size_t i = 0; i < kalemler.size(); ++i) {
        ListeKalemi &k = kalemler[i];
        const bool bekliyor = k.durum == ListeDurumu::Bulundu || (k.durum == ListeDurumu::Eklenemedi && k.stok());
        if (!bekliyor || !k.stok())
            continue;
        // An add whose answer was lost: the basket tells whether it arrived.
        if (k.durum == ListeDurumu::Eklenemedi && k.beklenenSepetMiktari >= 0 && sepetteki(k.stok()->stokno) >= k.beklenenSepetMiktari) {
            k.durum = ListeDurumu::Eklendi;
            k.aciklama = QStringLiteral("önceki denemede eklenmiş");
            k.beklenenSepetMiktari = -1;
            ++rapor.eklenen;
            continue;
        }
        const std::int32_t stokno = k.stok()->stokno;
        auto it = std::find_if(stoklar.begin(), stoklar.end(), [stokno](const auto &s) { return s.first == stokno; });
        if (it == stoklar.end())
            stoklar.push_back({stokno, {i}});
        else
            it->second.push_back(i);
    }
    for (const auto &[stokno, satirlar] : stoklar) {
        if (is.iptal.load()) {
            rapor.kalan += static_cast<int>(satirlar.size());
            continue;
        }
        double miktar = 0;
        for (std::size_t i : satirlar)
            miktar += kalemler[i].miktar;
        const auto varolan = sepet.find(stokno);
        const SepetSatiri *satir = varolan == sepet.end() ? nullptr : &varolan->second;
        const double beklenen = sepetteki(stokno) + miktar;
        std::int32_t sonuc = -1;
        QString neden;
        bool belirsiz = false;
        try {
            if (!baglanti)
                baglanti = std::make_unique<tarvik::ClonedConnection>(ayar);
            sonuc = ekle(baglanti->connection(), bilgi, *kalemler[satirlar.front()].stok(), miktar, satir);
            if (sonuc != 1)
                neden = QStringLiteral("sunucu satırı almadı (sonuç %1)").arg(sonuc);
        } catch (const std::exception &) {
            neden = tarvik::errorText(std::current_exception());
            belirsiz = tarvik::isConnectionError(std::current_exception());
            if (belirsiz)
                baglanti.reset();
        }
        for (std::size_t i : satirlar) {
            ListeKalemi &k = kalemler[i];
            if (sonuc == 1) {
                k.durum = ListeDurumu::Eklendi;
                k.aciklama = satir ? QStringLiteral("sepetteki satıra eklendi") : QString();
                k.beklenenSepetMiktari = -1;
                ++rapor.eklenen;
            } else {
                k.durum = ListeDurumu::Eklenemedi;
                k.aciklama = neden;
                k.beklenenSepetMiktari = belirsiz ? beklenen : -1;
                ++rapor.basarisiz;
            }
            is.biten.fetch_add(1);
        }
        if (sonuc == 1) {
            if (satir) {
                varolan->second.miktar = beklenen;
            } else {
                // The new line's number is the server's; the next run reads the basket again.
                SepetSatiri yeni;
                yeni.miktar = beklenen;
                yeni.satir = *kalemler[satirlar.front()].stok();
                sepet.emplace(stokno, std::move(yeni));
            }
        }
    }
    return rapor;
}

TaramaSonucu BarkodEkle(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, const QString &kod)
{
    TaramaSonucu sonuc;
    tarvik::ClonedConnection baglanti(ayar);
    ListeKalemi k;
    k.kod = kod;
    KodSonucunuUygula(k, ara(baglanti.connection(), bilgi, kod));
    if (!k.stok()) {
        sonuc.aday = static_cast<int>(k.adaylar.size());
        return sonuc;
    }
    sonuc.stok = *k.stok();
    const auto sepet = sepetiOku(baglanti.connection(), bilgi.CARINO());
    const auto varolan = sepet.find(sonuc.stok.stokno);
    const SepetSatiri *satir = varolan == sepet.end() ? nullptr : &varolan->second;
    const std::int32_t cevap = ekle(baglanti.connection(), bilgi, sonuc.stok, 1, satir);
    if (cevap != 1)
        throw tarvik::RemoteError(QStringLiteral("ESepetEklenmedi"), QStringLiteral("Sunucu satırı almadı (sonuç %1).").arg(cevap));
    sonuc.eklendi = true;
    sonuc.sepettekiMiktar = (satir ? satir->miktar : 0) + 1;
    return sonuc;
}

std::vector<ListeKalemi> SiparisKalemleri(const tarvik::DataTable &t)
{
    std::vector<ListeKalemi> kalemler;
    for (int r = 0; r < t.rowCount(); ++r) {
        tarvik::ListLine satir;
        satir.source = r + 1;
        satir.code = metin(t, r, u"BARKOD").trimmed();
        satir.quantity = sayi(t, r, u"MIKTAR");
        satir.problem = tarvik::quantityProblem(satir.quantity);
        if (tarvik::codeKey(satir.code).size() < 3)
            satir.problem = QStringLiteral("Siparişin satırında barkod yok");
        ListeKalemi k = ListeKalemi::Listeden(satir);
        k.oncekiStokno = static_cast<std::int32_t>(sayi(t, r, u"STOKNO"));
        kalemler.push_back(std::move(k));
    }
    return kalemler;
}
