#pragma once
// What the windows of sent orders share: the order lines' columns, the totals of an order's lines, and
// the bottom panel with the order's footer ("Sipariş Bilgileri", the two messages) and its totals
// ("Tutar"). The order detail, the order movements and the open balances are built from these.

#include "transfer_objects.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QVBoxLayout;

namespace tarvik {
class DataGrid;
class MemTable;
} // namespace tarvik

// The three lists of order lines. Their columns differ a little: the detail shows the discount as text,
// the movements the first rate and the stock status, the balances both and the columns by user type.
enum class SiparisListesi { Ayrinti, Hareketler, Bakiyeler };

// Declares the columns of `liste` in their order (shown, offered in the column menu, hidden) and what
// the three grids share: read-only, typing searches, no group box, the footer with the count under
// "Sipariş Tarihi" and the sums of "Miktar" and "Kalan Bakiye". Row and header heights are 40 px for
// the detail and the balances.
void SiparisGridiHazirla(tarvik::DataGrid *grid, SiparisListesi liste, const QString &accessibleName);

// The columns of the lists that depend on the user type: shown and offered for the types that see them,
// hidden and withdrawn from the column menu for the rest. `gomulu`: the balances list embedded in the
// main window's tab (the only one that shows the stocks' order quantities).
void SiparisKolonlariniUygula(tarvik::DataGrid *grid, SiparisListesi liste, std::int32_t musteriTipi, bool gomulu = false);

// The totals of an order's lines, added up as the basket adds its selected lines, so that the basket, the
// order confirmation, the previous orders and the order itself agree to the kuruş. Every line counts; the
// VAT is each line's own (VERGITUTARI: its VAT rate on its net, as the basket rounds it), whatever the
// mix of rates.
struct SiparisToplami
{
    double toplam = 0;  // Σ TUTAR, rounded to two decimals after every line
    double indirim = 0; // Σ INDIRIMTUTAR, the same way
    double ara = 0;     // toplam − indirim, rounded
    double vergi = 0;   // Σ VERGITUTARI, the same way
    double genel = 0;   // ara + vergi, rounded
};
// The rate a list without the lines' VAT (no VERGITUTARI column) is taken at: 18 percent of the net.
inline constexpr double kSabitKdvCarpani = 1.18;
// An empty or closed table, or one without TUTAR or INDIRIMTUTAR, gives zeros; an empty amount counts 0.
SiparisToplami SiparisToplamiHesapla(const tarvik::MemTable &satirlar);

// The display of the totals: "#,###,##0.00"; the grand total "#,###,##00.00" (7.5 shows "07,50").
QString TutarMetni(double tutar);
QString GenelToplamMetni(double tutar);

// The note of the order taker as shown: the message, then, when the seller's note is not blank after
// trimming, a separator line, "Satıcı Notu:" and the note as received, each on a line of its own.
QString AlaninNotu(const QString &bizimMesaj, const QString &saticiNotu);

// The bottom of the order windows, left to right: the order's footer, the two messages, the totals and
// the buttons "Kapat" and "Excel Kaydet". The messages can be typed into; what is typed is not kept.
class SiparisAltPanel : public QWidget
{
    Q_OBJECT
public:
    explicit SiparisAltPanel(QWidget *parent = nullptr);

    QLabel *_sipdurun, *_teslimcinsi, *_kargocinsi, *_kargo, *_veren;
    QPlainTextEdit *_sizin, *_bizim;
    QLabel *aratoplaml, *indiriml, *nettutarl, *vergil, *geneltoplaml;
    QPushButton *Button1; // "Kapat"
    QPushButton *Button2; // "Excel Kaydet"
    QVBoxLayout *tuslar;  // the column of buttons, for a window's own

    // T, D, N and V with the totals' mask, G with the grand total's. No row is ever hidden.
    void ToplamYaz(const SiparisToplami &t);
    // The five footer values and the two messages; the seller's note only with `saticiNotu`.
    void DipYaz(const TSiparisDipAyrinti &dip, bool saticiNotu);
};

// Holds an opener's busy state for one flow: mesgul(true) when made, mesgul(false) when the last
// continuation holding it has run or been dropped.
class MesgulTutucu
{
public:
    static std::shared_ptr<MesgulTutucu> Basla(std::function<void(bool)> mesgul);
    ~MesgulTutucu();
    MesgulTutucu(const MesgulTutucu &) = delete;
    MesgulTutucu &operator=(const MesgulTutucu &) = delete;

private:
    explicit MesgulTutucu(std::function<void(bool)> mesgul) : mesgul_(std::move(mesgul)) {}
    std::function<void(bool)> mesgul_;
};

// The place and size of the order windows on the screen of `w`: left at 50 px, the screen's width less
// 100, its height less 150; `top` from the screen's top, or centred when negative.
void SiparisPenceresiYerlestir(QWidget *w, int top = -1);
