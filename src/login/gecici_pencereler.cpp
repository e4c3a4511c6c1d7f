/*
 * Tells the user that a new version is out and asks them to install it, then ends the process with
 * exit code 0.
 */
#include "gecici_pencereler.h"

#include "messages.h"
#include "process_end.h"

void geciciGuncelleme(QWidget *, int version)
{
    MesajGoster(QStringLiteral("Programın yeni sürümü (%1) yayınlandı. Lütfen yeni sürümü kurunuz.").arg(version), MesajTuru::Bilgi,
                MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    tarvik::endProcess(0);
}
