#include "messages.h"

#include <cstdio>

namespace tarvik {

namespace {

MessagePresenter &presenter()
{
    static MessagePresenter p;
    return p;
}

int headlessAnswer(const MessageRequest &r)
{
    std::fprintf(stderr, "%s: %s\n", r.style == BoxStyle::Plain ? "Mesaj" : qPrintable(mesajBasligi(r.kind)), qPrintable(r.text));
    if (r.buttons.testFlag(MesajDugmesi::Tamam))
        return mrOk;
    if (r.buttons.testFlag(MesajDugmesi::Evet))
        return mrYes;
    if (r.buttons.testFlag(MesajDugmesi::Tekrar))
        return mrRetry;
    return mrNone;
}

int present(const MessageRequest &request)
{
    if (const auto &p = presenter())
        return p(request);
    return headlessAnswer(request);
}

} // namespace

MessagePresenter setMessagePresenter(MessagePresenter p)
{
    std::swap(presenter(), p);
    return p;
}

QString mesajBasligi(MesajTuru kind)
{
    switch (kind) {
    case MesajTuru::Uyari: return QStringLiteral("Uyarı");
    case MesajTuru::Hata: return QStringLiteral("Hata");
    case MesajTuru::Bilgi: return QStringLiteral("Bilgi");
    case MesajTuru::Soru: return QStringLiteral("Soru");
    }
    return {};
}

void showApplicationError(const QString &message)
{
    MesajGoster(message, MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
}

void showStandardWarning(const QString &text)
{
    present({text, MesajTuru::Uyari, MesajDugmesi::Tamam, MesajDugmesi::Tamam, BoxStyle::StandardWarning});
}

void showPlainMessage(const QString &text)
{
    present({text, MesajTuru::Bilgi, MesajDugmesi::Tamam, MesajDugmesi::Tamam, BoxStyle::Plain});
}

} // namespace tarvik

int MesajGoster(const QString &text, MesajTuru kind, MesajDugmeleri buttons, MesajDugmesi defaultButton, int)
{
    return tarvik::present({text, kind, buttons, defaultButton});
}
