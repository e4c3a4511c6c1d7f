/*
 * Builds document paths in the user's documents folder and fetches a server document into one of
 * them. BelgeAl deletes the old file, then runs the call on a worker through a one-attempt clone
 * of the settings. The worker reads exactly the announced length, creates the folder and saves the
 * file whole. It records the outcome in a shared Sonuc. The continuation, on `context`'s thread,
 * turns that outcome into opening the file or a message, then reports it to `bitti`.
 */
#include "belge.h"

#include "await.h"
#include "gridexport.h"
#include "localenv.h"
#include "messages.h"
#include "servermethods.h"
#include "stream_copy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

QString BelgeYolu(const QString &ad)
{
    // An empty folder name yields an empty path rather than "/ad", so callers can test isEmpty and
    // call BelgelerKlasoruYok.
    const QString klasor = BelgelerKlasoruAl();
    if (klasor.isEmpty())
        return {};
    return klasor + u'/' + ad;
}

void BelgelerKlasoruYok(const QString &ne)
{
    MesajGoster(QStringLiteral("Belgeler klasörü bulunamadı; ") + ne + QStringLiteral(" kaydedilemedi."), MesajTuru::Hata,
                MesajDugmesi::Tamam, MesajDugmesi::Tamam);
}

void BelgeAl(QObject *context, std::shared_ptr<const tarvik::RemoteConnection> ayar, const QString &dosya, BelgeCagrisi cagri,
             std::function<void(BelgeSonucu)> bitti)
{
    // Done before the request, so a failed or missing download never leaves the previous receipt
    // to be opened.
    if (QFile::exists(dosya))
        QFile::remove(dosya);
    struct Sonuc
    {
        BelgeSonucu durum = BelgeSonucu::Yok;
        QString hata;
    };
    // Shared between the worker, which writes it, and the continuation, which reads it after the
    // worker has ended; it starts as Yok.
    auto sonuc = std::make_shared<Sonuc>();
    Baslat([ayar, dosya, cagri, sonuc] {
        tarvik::withCloneOnce(*ayar, [&](tarvik::TcpConnection &c) {
            TServerMethods1Client proxy(&c);
            std::int64_t boy = 0;
            QIODevice *akis = cagri(proxy, boy);
            // An announced length of 0 means the server has no such document; the stream is not
            // read and nothing is written.
            if (boy == 0) {
                sonuc->durum = BelgeSonucu::Yok;
                return;
            }
            // Empty when the byte count differs from `boy`. The file is then left absent rather
            // than truncated.
            const std::optional<QByteArray> bayt = tarvik::readAnnounced(akis, boy);
            if (!bayt) {
                sonuc->durum = BelgeSonucu::Eksik;
                return;
            }
            // The documents folder of a new desktop account may not be there yet.
            const QString klasor = QFileInfo(dosya).absolutePath();
            if (!QDir().mkpath(klasor)) {
                sonuc->hata = QStringLiteral("%1 klasörü oluşturulamadı.").arg(QDir::toNativeSeparators(klasor));
                sonuc->durum = BelgeSonucu::Yazilamadi;
                return;
            }
            // saveWhole puts its failure text into sonuc->hata, which the Yazilamadi message below
            // appends after the path.
            sonuc->durum = tarvik::saveWhole(dosya, *bayt, &sonuc->hata) ? BelgeSonucu::Acildi : BelgeSonucu::Yazilamadi;
        });
    })->Await(context, [dosya, sonuc, bitti](std::exception_ptr hata) {
        if (hata) {
            tarvik::showError(hata);
        } else {
            switch (sonuc->durum) {
            case BelgeSonucu::Acildi:
                tarvik::shellOpen(dosya);
                break;
            case BelgeSonucu::Yok:
                MesajGoster(QStringLiteral("Sunucuda bu belge yok."), MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                break;
            case BelgeSonucu::Eksik:
                MesajGoster(QStringLiteral("Belge eksik geldi, kaydedilmedi. Lütfen tekrar deneyiniz."), MesajTuru::Uyari,
                            MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                break;
            case BelgeSonucu::Yazilamadi:
                MesajGoster(QStringLiteral("Belge kaydedilemedi: ") + dosya + QStringLiteral("\r\n") + sonuc->hata, MesajTuru::Hata,
                            MesajDugmesi::Tamam, MesajDugmesi::Tamam);
                break;
            // The worker never sets Hata; a thrown error arrives as `hata` and is shown above.
            case BelgeSonucu::Hata:
                break;
            }
        }
        // `bitti` gets Hata whenever an exception came back; otherwise it gets the worker's
        // outcome.
        if (bitti)
            bitti(hata ? BelgeSonucu::Hata : sonuc->durum);
    });
}
