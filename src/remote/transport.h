#pragma once

// How a client reaches the server's call port, plain TCP or TLS, and how it verifies the server; the
// server's certificate and key. Shared by the client, tarvik-call and tarvik-server.
//
// The client uses TLS whenever a certificate to trust is configured or the server is not on this
// computer (a loopback address); plain TCP only to a loopback address. It never sends the login's
// credentials unencrypted anywhere else: a plain connection to another address is refused.

#include <QSslConfiguration>
#include <QString>

class QSslSocket;

namespace tarvik {

struct TlsSettings
{
    enum class Mode {
        Auto,  // TLS unless the server is on a loopback address and no certificate is configured
        Tls,   // always TLS
        Plain, // plain TCP, allowed to loopback addresses only
    };
    Mode mode = Mode::Auto;
    // A PEM file with the certificate(s) to trust for the server instead of the system's trust store
    // (a self-signed server certificate, or a private CA). Empty: the system's trust store.
    QString caFile;
};

// The settings from the environment: TARVIK_TLS_CA=FILE (the certificate to trust) and TARVIK_TLS=on|off
// (force TLS, or ask for plain TCP; anything else or unset: decide by the address).
TlsSettings defaultTlsSettings();

// True for "localhost" and the loopback addresses (127.0.0.0/8, ::1). Other names are not looked up: a
// name could resolve elsewhere, so it counts as remote.
bool isLoopbackHost(const QString &host);

enum class Transport { Plain, Tls, Refused };
// What a connection to `host` uses: Refused when plain TCP was asked for a non-loopback address.
Transport chooseTransport(const QString &host, const TlsSettings &settings);

// Connects `socket` to host:port as `settings` decide and, for TLS, completes the handshake with the
// server verified (its chain against the trusted certificates, its name against `host`). Raises
// ConnectionError when the server cannot be reached or does not answer in time, TransportSecurityError
// when plain TCP is refused, the certificate file is unusable, TLS is unavailable or the server is
// not verified.
void connectSocket(QSslSocket &socket, const QString &host, quint16 port, const TlsSettings &settings, int timeoutMs);

// The server's TLS configuration from a PEM certificate (chain) and a PEM private key (RSA or EC, not
// encrypted). Raises std::runtime_error naming the file and what is wrong with it.
QSslConfiguration serverTlsConfiguration(const QString &certFile, const QString &keyFile);

} // namespace tarvik
