#include "address.h"

namespace tarvik {

bool parseHostPort(const QString &text, QString *host, quint16 *port)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    bool ok = false;
    const uint p = text.mid(colon + 1).toUInt(&ok);
    if (!ok || p > 65535)
        return false;
    *host = text.left(colon);
    if (host->startsWith(QLatin1Char('[')) && host->endsWith(QLatin1Char(']')))
        *host = host->mid(1, host->size() - 2);
    *port = static_cast<quint16>(p);
    return true;
}

void defaultServer(QString *host, quint16 *port)
{
    const QString env = qEnvironmentVariable("TARVIK_SERVER");
    if (!env.isEmpty() && parseHostPort(env, host, port))
        return;
    *host = QStringLiteral(TARVIK_SERVER_ADDRESS);
    *port = 9090;
}

} // namespace tarvik
