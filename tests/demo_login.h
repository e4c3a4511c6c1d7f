#pragma once

// The demo server's users (tarvik-server --demo), for fixtures that connect as the login would: the name
// and password of a role, put on a connection the way the login window puts what was typed.

#include "connection.h"
#include "remote_connection.h"

#include <QString>

inline tarvik::Credentials demoCredentials(const QString &role = QStringLiteral("dealer"))
{
    const QString name = role == QLatin1String("dealer") ? QStringLiteral("DEMO") : role.toUpper();
    return {name, QStringLiteral("1234"), QString()};
}

inline void demoGirisi(tarvik::RemoteConnection &c, const QString &role = QStringLiteral("dealer"))
{
    const tarvik::Credentials k = demoCredentials(role);
    c.setDSAuthenticationUser(k.user);
    c.setDSAuthenticationPassword(k.password);
}

inline void demoGirisi(tarvik::TcpConnection &c, const QString &role = QStringLiteral("dealer"))
{
    c.setCredentials(demoCredentials(role));
}
