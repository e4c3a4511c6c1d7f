#pragma once
// The two dialogs of an open order balance: "Bakiye Değiştir" (a new balance quantity) and "Fiyat
// Değiştir" (a new unit price and discount rate). Both only collect values; the balances window sends
// them and reloads its list.

#include <QDialog>
#include <QString>

#include <cstdint>
#include <functional>

class QLabel;
class QPushButton;

namespace tarvik {
class CurrencyBox;
class MemTable;
class SpinBox;
} // namespace tarvik

// What the balance changes read from the focused line of the balances list, once, before anything else
// happens (a list reloaded meanwhile does not change what is sent).
struct BakiyeSatiri
{
    std::int32_t idno = 0;      // IDNO: the order the line belongs to
    std::int32_t stokno = 0;    // STOK_STOKNO
    std::int32_t sirano = 0;    // SIRANO: the basket line the order line came from
    std::int32_t stokharNo = 0; // STOKHAR_NO: the order line
    double miktar = 0;          // MIKTAR: ordered
    double kalan = 0;           // KALAN: open balance
    double teslimEdilen = 0;    // TESLIMEDILEN: delivered
    double birimFiyat = 0;      // BIRIMFIYAT
    double indirim1 = 0;        // INDIRIMORANI1
    double kdv = 0;             // KDV: the line's VAT rate in percent
    // The texts as the list shows them.
    QString barkod, aciklama, finishkod, marka, model, eldeki;
};

// Reads the current row of the balances table. A missing column (or a closed table, or one without rows)
// reads as 0 or empty text; a text cell in a number column that reads as no number raises the table's
// ConversionError.
BakiyeSatiri BakiyeSatiriOku(const tarvik::MemTable &bakiyesepet);

// A change dialog whose values may be sent while it stays open. With `gonder` set, "Değiştir" (and a key
// that confirms) calls it and the dialog waits, its controls off and Escape ignored, until the sender
// answers: Alindi() closes it with OK; Reddedildi(text) shows the text as a warning and leaves the dialog
// open with what was typed, for another try or "Vazgeç". Without `gonder`, "Değiştir" closes it with OK.
class DegisiklikDialogu : public QDialog
{
    Q_OBJECT
public:
    using QDialog::QDialog;

    std::function<void()> gonder;
    bool gonderiliyor() const { return gonderiliyor_; }
    void Alindi();
    void Reddedildi(const QString &metin);
    void reject() override;

protected:
    // "Değiştir": sends, or closes with OK when there is no sender.
    void Onayla();
    // Turns the controls a user types into and presses on or off while a change is sent.
    virtual void kontrolleriAc(bool acik) = 0;
    // Where the user goes on after a refusal.
    virtual void odakla() = 0;

private:
    bool gonderiliyor_ = false;
};

// "Bakiye Değiştir": the line's description and quantities, and the new balance (a whole number from 1
// to 1000, starting at 1). "Değiştir" or Enter in the box (when its value is above 0) confirms, "Vazgeç"
// or Escape closes with Cancel.
class Tbakiyedegistir : public DegisiklikDialogu
{
    Q_OBJECT
public:
    explicit Tbakiyedegistir(QWidget *owner = nullptr);

    QLabel *barkod, *adi, *finishkod, *marka, *model;
    QLabel *alinansiparis, *teslimedilen, *elimizde, *eskibakiye;
    QLabel *elimizdeBaslik; // the caption "Elimizde:"
    tarvik::SpinBox *adet;
    QPushButton *Button1; // "Değiştir"
    QPushButton *Button2; // "Vazgeç"

    // Fills the labels from the line; quantities as the shortest decimal text (5 → "5", 2.5 → "2,5").
    // For user type 0 the "Elimizde:" row is hidden.
    void Doldur(const BakiyeSatiri &satir, std::int32_t musteriTipi);
    // The new balance as the box holds it.
    int yeniBakiye() const;

protected:
    void showEvent(QShowEvent *e) override;
    void kontrolleriAc(bool acik) override;
    void odakla() override;

private:
    void adetKeyDown();
    // The width is fixed; the height follows the wrapped texts and the rows shown.
    void boyutAyarla();
};

// "Fiyat Değiştir": the unit price and the discount rate of the line's rest; the net price and the
// VAT-inclusive price are shown from the start and follow every key released in either box.
class Tfiyatdegistir : public DegisiklikDialogu
{
    Q_OBJECT
public:
    explicit Tfiyatdegistir(QWidget *owner = nullptr);

    tarvik::CurrencyBox *_fiyat;   // money: "1.234,50 TL"
    tarvik::CurrencyBox *_iskonto; // a rate in percent: "12,50"
    QLabel *LBLNET;   // net price
    QLabel *LABELKDV; // net price with the line's VAT
    QPushButton *Button1; // "Değiştir"
    QPushButton *Button2; // "Vazgeç"

    // Puts the line's price and rate into the boxes, keeps the line's VAT rate (percent) and shows the
    // net and VAT-inclusive prices at once.
    void Doldur(double fiyat, double iskonto, double kdvOrani);
    // P − R × P / 100 when R > 0, else P; LBLNET shows it and LABELKDV the VAT-inclusive price of it,
    // both "#,###,##00.00".
    void NetHesapla();
    static double NetFiyat(double fiyat, double oran);
    // The VAT-inclusive price of a net unit price, rounded as the basket rounds it: the net to the kuruş,
    // then net × (1 + rate / 100) to the kuruş. 180 at 18 % gives 212.40, at 20 % 216.00.
    static double KdvDahilFiyat(double net, double kdvOrani);
    double kdvOrani() const { return kdvOrani_; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *e) override;
    void kontrolleriAc(bool acik) override;
    void odakla() override;

private:
    double kdvOrani_ = 0;
};
