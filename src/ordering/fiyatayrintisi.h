#pragma once
// "Fiyat Ayrıntısı": where the price of a line comes from, step by step, each to the cent: the list price,
// the campaign price when it applies, the unit price and the quantity, each discount rate with what it
// takes, the net, the net unit price, the VAT-inclusive unit price, the VAT and the total. The figures
// are those the stock dialog and the basket show (the same functions compute them). The stock dialog,
// the basket's row menu and the list window open it.

#include "memtable.h"
#include "stokayarinti.h"
#include "tutarlar.h"

#include <QDialog>

class QPushButton;

namespace tarvik {
class DataGrid;
}

class Tfiyatayrintisi : public QDialog
{
public:
    // `baslik`: the stock as the window's title names it.
    Tfiyatayrintisi(QWidget *owner, const FiyatAyrintisi &ayrinti, const QString &baslik);
    ~Tfiyatayrintisi() override;

    tarvik::DataGrid *kalemler;
    tarvik::MemTable tablo{QStringLiteral("fiyatayrintisi")};
    QPushButton *KapatTus;

    // The rows: caption, the rate or the rule, the amount (null for the quantity's row).
    struct Satir
    {
        QString kalem;
        QString oran;
        QVariant tutar;
    };
    static std::vector<Satir> Satirlar(const FiyatAyrintisi &a);
};

// The breakdown of `satir` for `miktar` pieces: a list row's price, rates and campaign price, or a
// basket line's own unit price and rates.
FiyatAyrintisi FiyatAyrintisiOf(const StokSatiri &satir, double miktar);
// Shows the breakdown modally over `owner`.
void FiyatAyrintisiGoster(QWidget *owner, const StokSatiri &satir, double miktar);
