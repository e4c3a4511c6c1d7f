#pragma once
// Quick ordering without a window: the codes of a list looked up in the catalogue, and the lines found
// put into the basket, on the same server methods the stock search and the stock dialog use.
//
// A code is searched as the search box searches it (StokAraGetir with the box's folding). A row whose
// barcode, OEM numbers, maker code or finish code is the code (compared without blanks and punctuation)
// is the stock; several such rows, or only rows that merely contain the words, are candidates for the
// user to choose from; no row is "bulunamadı". Lines are added the way the stock dialog adds a new line
// (SepetEkle2 with the stock's own price, rates and campaign flag); a stock that already has a basket
// line gets its quantity added to that line (SepetGuncelle2 with the line's own values), so a stock never
// has two lines. Lines added once are never sent again: a second "Sepete Ekle" after a failure sends only
// what failed, and a line whose answer was lost counts as added when the basket already shows it.

#include "quick_list.h"
#include "stokayarinti.h"

#include <atomic>
#include <vector>

namespace tarvik {
class DataTable;
class TcpConnection;
} // namespace tarvik

enum class ListeDurumu {
    Duzeltilmeli, // the list's own problem: a quantity out of range, a code too short
    Bekliyor,     // not looked up yet
    Bulundu,
    AdaySecilecek,
    Bulunamadi,
    Aranamadi,    // the look-up failed (the connection, the server)
    Eklendi,
    Eklenemedi,
};

struct ListeKalemi
{
    int kaynak = 0; // the line's number in the list
    QString kod;
    double miktar = 1;
    QString sorun;                 // what is wrong with the line as the list gave it
    std::int32_t oncekiStokno = 0; // the stock of an earlier order, preferred among the rows found
    ListeDurumu durum = ListeDurumu::Bekliyor;
    std::vector<StokSatiri> adaylar;
    int secilen = -1;
    QString aciklama; // what happened: why it was not found, not added, or what was chosen
    // Set while an add's answer is unknown (the connection broke): the basket quantity of the stock
    // that shows it arrived.
    double beklenenSepetMiktari = -1;

    const StokSatiri *stok() const { return secilen >= 0 && secilen < static_cast<int>(adaylar.size()) ? &adaylar[static_cast<std::size_t>(secilen)] : nullptr; }
    // The line of a list as a line to look up.
    static ListeKalemi Listeden(const tarvik::ListLine &satir);
};

// The text of a line's state, as the preview shows it.
QString DurumMetni(const ListeKalemi &k);

// The rows of StokAraGetir as the stocks of one look-up: sets `adaylar`, `secilen`, `durum` and `aciklama`.
void KodSonucunuUygula(ListeKalemi &k, const tarvik::DataTable &sonuc);
// A stock row of a list's table (StokAraGetir's columns) as the stock dialog reads it.
StokSatiri StokSatiriOku(const tarvik::DataTable &tablo, int satir);

// What a background run has done, for the window's progress bar, and its cancel.
struct ListeIsi
{
    std::atomic<int> biten{0};
    std::atomic<bool> iptal{false};
    int toplam = 0;
};

// Looks up every line waiting (Bekliyor) on up to `paralel` cloned connections at once. Each line gets
// its own outcome; a failed look-up says why and the others go on. Stops taking new lines on cancel
// (those stay Bekliyor). Runs on a worker thread; nothing else may touch `kalemler` meanwhile.
void KodlariCoz(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, std::vector<ListeKalemi> &kalemler, ListeIsi &is,
                int paralel = 4);

struct EklemeRaporu
{
    int eklenen = 0;    // lines now in the basket through this run
    int basarisiz = 0;  // lines that failed; each says why
    int kalan = 0;      // lines found but left by a cancel
};

// Adds every found line not added yet (Bulundu, or Eklenemedi with a stock), in list order, on one
// cloned connection; lines of the same stock go as one. Raises ConnectionError when the server cannot be
// reached at all (nothing was sent then). Runs on a worker thread.
EklemeRaporu ListeyiSepeteEkle(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, std::vector<ListeKalemi> &kalemler,
                               ListeIsi &is);

// One code of a barcode scanner: looked up, then added with quantity 1 or its basket line raised by 1.
struct TaramaSonucu
{
    bool eklendi = false;
    StokSatiri stok;
    double sepettekiMiktar = 0; // the stock's basket quantity after the scan
    int aday = 0;               // rows that matched when not exactly one stock did
};
TaramaSonucu BarkodEkle(const tarvik::RemoteConnection &ayar, const TSonucBilgisi &bilgi, const QString &kod);

// The lines of an earlier order (SiparisAyrintisi2's rows) as lines to look up again: their barcode,
// quantity and stock.
std::vector<ListeKalemi> SiparisKalemleri(const tarvik::DataTable &satirlar);
