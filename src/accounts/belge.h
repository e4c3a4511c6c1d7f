#pragma once
// Documents the server makes as PDF (a card payment's receipt, the account reports): fetched in the
// background, saved under their name in the user's documents folder whole or not at all, then opened with
// the desktop's PDF viewer.

#include "remote_connection.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QIODevice;
class QObject;
class TServerMethods1Client;

// The call that brings a document: it returns the stream and sets the announced length.
using BelgeCagrisi = std::function<QIODevice *(TServerMethods1Client &proxy, std::int64_t &boy)>;

// What became of a document request.
enum class BelgeSonucu {
    Acildi,    // saved and handed to the viewer
    Yok,       // the server has no document (length 0): nothing saved
    Eksik,     // fewer or more bytes came than announced: nothing saved
    Yazilamadi, // the file could not be written: nothing saved
    Hata        // the server could not be reached or the call failed (shown): nothing saved
};

// The path of the document file `ad` in the user's documents folder (BelgelerKlasoruAl); empty when the
// desktop names no documents folder: the caller then says so and saves nothing.
QString BelgeYolu(const QString &ad);

// What the caller shows when BelgeYolu is empty: "Belgeler klasörü bulunamadı; <ne> kaydedilemedi." (an
// error box).
void BelgelerKlasoruYok(const QString &ne);

// Deletes `dosya` (a stale document is never shown), runs `cagri` on a worker through a clone of `ayar`
// opened with one attempt, saves the document to `dosya` when it came whole (creating its folder when it
// is missing: a desktop account may have no documents folder yet) and opens it (shellOpen).
// Then, unless `context` is gone, `bitti` runs on its thread. An unreachable server or an error of the
// call is shown through the error display; a document that did not come whole, or could not be written,
// says so in a warning. Nothing is saved in any of those cases.
void BelgeAl(QObject *context, std::shared_ptr<const tarvik::RemoteConnection> ayar, const QString &dosya, BelgeCagrisi cagri,
             std::function<void(BelgeSonucu)> bitti = {});
