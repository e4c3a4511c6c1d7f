#pragma once
// "Listeden Ekle": a list of codes and quantities into the basket in one go. The user pastes the list
// (from Excel, an estimate, an e-mail) or opens a .csv, .txt, .xlsx or .ods file; "Önizle" looks every code up in
// the background (several at once, each on its own connection clone) and the preview shows per line the
// stock found, the candidates to choose from, or "bulunamadı". Lines are fixed (double-click), given
// their candidate, or removed (Delete); "Sepete Ekle" adds what was found, with a progress bar and
// "İptal", and says at the end how many lines went in. The main window opens it from the basket tab and
// the general menu; the previous orders and the order detail open it with an earlier order's lines
// ("Siparişi Tekrarla"):
//
//   ListedenEkleAc(siparisOrtami());                         // an empty list to paste into
//   ListedenEkleAc(siparisOrtami(), SiparisKalemleri(satirlar)); // an order again, looked up at once

#include "hizlisiparis.h"
#include "memtable.h"
#include "stokayarinti.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace tarvik {
class DataGrid;
class SpinBox;
} // namespace tarvik

class Tlisteekle : public QDialog
{
    Q_OBJECT
public:
    explicit Tlisteekle(const SiparisOrtami &o);
    ~Tlisteekle() override;

    QPlainTextEdit *liste;
    QPushButton *DosyaAcTus, *OnizleTus, *SepeteEkleTus, *IptalTus, *KapatTus;
    QProgressBar *ilerleme;
    QLabel *ozet;
    tarvik::DataGrid *onizleme;
    tarvik::MemTable satirlar{QStringLiteral("satirlar")};
    QMenu *satirMenusu;
    QAction *AdaySecA, *DuzeltA, *KaldirA, *FiyatA;

    // The lines as they stand (while a run works on them, as they stood when it started).
    const std::vector<ListeKalemi> &kalemler() const { return kalemler_; }
    bool calisiyor() const { return static_cast<bool>(is_); }
    // What the last add said.
    const QString &rapor() const { return rapor_; }

    // "Önizle": the pasted text as lines, looked up. The same text again looks up only the lines left
    // (after a cancel or a failed look-up), keeping what was chosen and fixed.
    void OnizleClick();
    // Lines given by the opener (an earlier order) or read from a file, looked up.
    void KalemleriYukle(std::vector<ListeKalemi> kalemler);
    // A .csv, .txt, .xlsx or .ods file as the list; false (the reason shown) when it cannot be read.
    bool DosyaYukle(const QString &yol);
    void DosyaAcClick();
    void SepeteEkleClick();
    void IptalClick();
    // The preview's commands on line `i` of kalemler().
    void AdaySec(int i, int aday);
    void SatirDuzelt(int i, const QString &kod, double miktar);
    void SatirKaldir(int i);
    // The line under the preview's focus; -1 when none.
    int odaktakiKalem() const;

    // How "Dosya Aç" asks for a file (tests answer it without a dialog).
    using DosyaSecici = std::function<QString(QWidget *parent)>;
    static DosyaSecici setDosyaSecici(DosyaSecici secici);

Q_SIGNALS:
    // A look-up or add run has ended and the preview shows its outcome.
    void bitti();

protected:
    void closeEvent(QCloseEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void tabloyuDoldur();
    void dugmeleriAyarla();
    void cozumle();
    void ciftTiklama();
    void adayPenceresi(int i);
    void duzeltmePenceresi(int i);
    void fiyatAyrintisi(int i);

    friend Tlisteekle *ListedenEkleAc(const SiparisOrtami &o, std::vector<ListeKalemi> kalemler);
    SiparisOrtami o_;
    std::vector<ListeKalemi> kalemler_;
    QString onizlenenMetin_; // the text the lines came from
    std::shared_ptr<ListeIsi> is_; // the run going on, if any
    QString rapor_;
};

// Opens the list window for the account of `o.sbilgi` (one at a time per opener: an open one is brought
// to the front, and given `kalemler` when there are any). Returns the window; it frees itself on close.
Tlisteekle *ListedenEkleAc(const SiparisOrtami &o, std::vector<ListeKalemi> kalemler = {});

// "Siparişi Tekrarla": the lines of order `idno` (SiparisAyrintisi2) fetched in the background, then the
// list window with them, looked up at today's prices. A failure is shown and no window opens.
void SiparisiTekrarla(const SiparisOrtami &o, std::int32_t idno);
