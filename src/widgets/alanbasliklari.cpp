#include "alanbasliklari.h"

#include "gridcolumn.h"

#include <QHash>

namespace tarvik {

QString alanBasligi(const QString &field)
{
    // Where a window of the program names a field, the same name is used here.
    static const QHash<QString, QString> basliklar = [] {
        const std::pair<const char16_t *, const char16_t *> liste[] = {
            // stocks
            {u"STOKNO", u"Stok No"},
            {u"STOK_STOKNO", u"Stok No"},
            {u"BARKOD", u"Barkod"},
            {u"BARKOD_BARKODNO", u"Barkod No"},
            {u"KOD", u"Stok Kodu"},
            {u"ADI", u"Açıklama"},
            {u"STOKADI", u"Stok Açıklama"},
            {u"DIGERADI", u"Diğer Adı"},
            {u"ENADI", u"Yabancı Adı"},
            {u"OEM1", u"Oem1"},
            {u"OEM2", u"Oem2"},
            {u"OEM3", u"Oem3"},
            {u"OEM4", u"Oem4"},
            {u"OEMNO", u"Oem No"},
            {u"URETICIKODU", u"Üretici Kod"},
            {u"FINISHKOD", u"Finish Kod"},
            {u"DPKOD", u"DP Kodu"},
            {u"PKOD", u"P Kodu"},
            {u"MARKA", u"Marka"},
            {u"MODEL", u"Model"},
            {u"ANAGRUP", u"Ana Grup"},
            {u"ALTGRUP", u"Alt Grup"},
            {u"OZELKOD", u"Özel Kod"},
            {u"DEPARTMAN", u"Departman"},
            {u"BIRIM", u"Birim"},
            {u"KALAN", u"Kalan"},
            {u"ELDEKI", u"Eldeki"},
            {u"ALINANSIPARIS", u"Alınan Sipariş"},
            {u"VERILENSIPARIS", u"Verilen Sipariş"},
            // amounts
            {u"MIKTAR", u"Miktar"},
            {u"KDV", u"KDV"},
            {u"FIYAT", u"Fiyat"},
            {u"ILKFIYAT", u"İlk Fiyat"},
            {u"BIRIMFIYAT", u"Birim Fiyat"},
            {u"NETBIRIMFIYAT", u"Net Fiyat"},
            {u"INDIRIM", u"İndirim %"},
            {u"INDIRIMORANI1", u"İn.Oranı%"},
            {u"INDIRIMORANI2", u"İn.Oranı2%"},
            {u"INDIRIMORANI3", u"İn.Oranı3%"},
            {u"INDIRIMORANI4", u"İn.Oranı4%"},
            {u"INDIRIMTUTAR", u"İndirim Tutar"},
            {u"TUTAR", u"Tutar"},
            {u"NETTUTAR", u"Net Tutar"},
            {u"VERGI", u"Vergi Tutarı"},
            {u"VERGITUTARI", u"Vergi Tutarı"},
            {u"TLVERGI", u"Vergi (TL)"},
            {u"KUR", u"Kur"},
            {u"KURTL", u"Kur TL"},
            {u"KUR_KURSIMGE", u"Kur Simgesi"},
            // orders
            {u"IDNO", u"Kayıt No"},
            {u"SIRANO", u"Sıra No"},
            {u"SIPARISNO", u"Sipariş No"},
            {u"SIPARISTIPI", u"Sipariş Tipi"},
            {u"VERILISTARIHI", u"Sipariş Tarihi"},
            {u"TARIH", u"Tarih"},
            {u"SAAT", u"Saat"},
            {u"AKTAR", u"Aktarım"},
            {u"VEREN", u"Veren"},
            {u"VERENIDNO", u"Veren No"},
            {u"VERENSIRANO", u"Veren Sıra No"},
            {u"TESLIM", u"Teslim"},
            {u"TESLIMID", u"Teslim No"},
            {u"TESLIMEDILEN", u"Teslim Edilen"},
            {u"KARGO", u"Kargo"},
            {u"KARGOID", u"Kargo No"},
            {u"KARGOADI", u"Kargo Adı"},
            {u"STOKHAR_NO", u"Hareket No"},
            {u"ACIKLAMA", u"Açıklama"},
            {u"DURUM", u"Durum"},
            // accounts
            {u"CARINO", u"Cari No"},
            {u"CARIKOD", u"Cari Kod"},
            {u"CARIADI", u"Cari Adı"},
            {u"STOKCARIKOD", u"Cari Kod"},
            {u"STOKHAR_CARINO", u"Cari No"},
            {u"SATICISI", u"Temsilci"},
            {u"SATICIADI", u"Temsilci"},
            {u"TLBAKIYE", u"Bakiye (TL)"},
            {u"D", u"B/A"},
            {u"SEPET", u"Sepet"},
            {u"ALINDI", u"Alındı"},
            {u"ONAYLANDI", u"Onaylandı"},
            {u"GORULDU", u"Görüldü"},
            {u"HAZIRLANDI", u"Hazırlandı"},
            {u"PARCALIHAZIRLANDI", u"Eksik Hazırlandı"},
            {u"SEVKEDILDI", u"Sevk Edildi"},
            {u"KOD1", u"Kod 1"},
            {u"KOD2", u"Kod 2"},
            {u"KOD3", u"Kod 3"},
            {u"KOD4", u"Kod 4"},
            {u"KOD5", u"Kod 5"},
            {u"TEL1", u"Telefon 1"},
            {u"TEL2", u"Telefon 2"},
            {u"GSM", u"Gsm"},
            {u"FAX1", u"Fax 1"},
            {u"FAX2", u"Fax 2"},
            {u"EMAIL", u"E-mail"},
            {u"ILCE", u"İlçe"},
            {u"IL", u"İl"},
            {u"ADRES1", u"Adres 1"},
            {u"ADRES2", u"Adres 2"},
            {u"YETKILI", u"Yetkili"},
            {u"VADE", u"Vade (Gün)"},
            {u"VADEKONTROLGUN", u"Vade Kontrol Gün"},
            {u"VADEKONTROLAY", u"Vade Kontrol Ay"},
            {u"VERGIDAIRESI", u"Vergi Dairesi"},
            {u"VERGINO", u"Vergi No"},
            // documents
            {u"SUBE_NO", u"Şube No"},
            {u"IRSALIYETIPINO", u"İrsaliye Tip No"},
        };
        QHash<QString, QString> h;
        for (const auto &[alan, baslik] : liste)
            h.insert(QString::fromUtf16(alan), QString::fromUtf16(baslik));
        return h;
    }();
    return basliklar.value(field);
}

QString captionOf(const GridColumn &column)
{
    if (!column.caption.isEmpty())
        return column.caption;
    const QString baslik = alanBasligi(column.field);
    return baslik.isEmpty() ? column.field : baslik;
}

} // namespace tarvik
