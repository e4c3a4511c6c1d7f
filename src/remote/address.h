#pragma once

// Server addresses as command lines and the TARVIK_SERVER variable give them. Shared by the client,
// tarvik-call and tarvik-server.

#include <QString>

namespace tarvik {

// host:port parsing for command lines and the TARVIK_SERVER variable; returns false when malformed.
bool parseHostPort(const QString &text, QString *host, quint16 *port);

// The server address: TARVIK_SERVER (host:port) when set, else the compiled-in address and 9090.
void defaultServer(QString *host, quint16 *port);

} // namespace tarvik
