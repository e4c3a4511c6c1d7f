#pragma once
// "Raporlar" (Traporform): the representatives' two period lists, computed by the server. "Alınan
// Siparişler" holds the orders taken between two days, grouped by representative (one line per
// representative with the sum of the amounts and the count of orders, opened on demand); "Satılan
// Stoklar" the stocks sold in the period with the sums of quantity and amounts. "Göster" loads the list
// of the tab in front, and only that one; switching the tab loads nothing. "Excel Kaydet" writes the
// grid in front to a workbook.
//
// Opened from the main window's "Raporlar" (user types 1 and 2):
//
//   RaporlariAc(this, bagc, sbilgi);
//
// A load runs in the background: the window shows it is busy, "Göster" and the grid being loaded wait
// until it has ended. A connection that cannot be made shows the connection box, a server's error its
// class and message; in both cases the list keeps what it had.

#include "datatable.h"
#include "memtable.h"
#include "remote_connection.h"
#include "transfer_objects.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QPushButton;
class QTabWidget;
class TServerMethods1Client;

namespace tarvik {
class BusyIndicator;
class DataGrid;
class DatePicker;
} // namespace tarvik

class Traporform : public QDialog
{
    Q_OBJECT
public:
    // `bagc` is cloned (the window's own connection settings), `sbilgi` copied.
    Traporform(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi);
    ~Traporform() override;

    std::unique_ptr<tarvik::RemoteConnection> bag;
    TSonucBilgisi sbilgi;
    // The received orders and the sold stocks, with the columns below from the start.
    tarvik::MemTable siparis{QStringLiteral("siparis")};
    tarvik::MemTable stok{QStringLiteral("stok")};

    // The fixed columns of the two tables (names, types, widths of the texts).
    static const std::vector<tarvik::DataColumn> &SiparisKolonlari();
    static const std::vector<tarvik::DataColumn> &StokKolonlari();
    // The rows of a server's answer in a table of `kolonlar`: each column taken by its name, a text cut to
    // the column's size; a missing column, or one whose values do not fit the declared type (text in a
    // number or date column, a number in a date column), raises an error naming it; nothing is half copied.
    static tarvik::DataTable SabitKolonlaraKopyala(const QString &tablo,
                                                   const std::vector<tarvik::DataColumn> &kolonlar,
                                                   const tarvik::DataTable &gelen);

    QLabel *Label1; // "Tarihler"
    tarvik::DatePicker *tarih1, *tarih2;
    QPushButton *Button1; // "Göster"
    QPushButton *excelButon; // "Excel Kaydet"
    tarvik::BusyIndicator *yukleniyor;
    QTabWidget *sPageControl1;
    QWidget *alinanSiparisler, *satilanStoklar; // the two tabs
    tarvik::DataGrid *cxGrid1DBTableView1; // the received orders
    tarvik::DataGrid *cxGrid2DBTableView1; // the sold stocks

    // "Göster": the list of the tab in front. Ignored while a load runs.
    void Button1Click();
    // The two loads; `bitti` (may be empty) gets true when the list was replaced.
    void AlinanSiparisleriGetir(std::function<void(bool)> bitti = {});
    void SatilanStoklariGetir(std::function<void(bool)> bitti = {});
    // "Excel Kaydet": the grid in front.
    void excelKaydetClick();

    bool mesgulMu() const { return mesgul_; }

private:
    using Cagri = std::function<const tarvik::TableReader *(TServerMethods1Client &, std::unique_ptr<TSonucBilgisi>,
                                                            double, double)>;
    void getir(tarvik::MemTable &tablo, tarvik::DataGrid *grid, const std::vector<tarvik::DataColumn> &kolonlar,
               Cagri cagri, std::function<void(bool)> bitti);
    void mesgul(bool on, tarvik::DataGrid *grid);

    bool mesgul_ = false;
};

// Opens the reports window over `owner`, maximised and modal to it, and returns at once; the window frees
// itself when closed. `bagc` is cloned and `sbilgi` copied: neither needs to outlive the call.
void RaporlariAc(QWidget *owner, const tarvik::RemoteConnection &bagc, const TSonucBilgisi &sbilgi);
