#pragma once

#include "address.h"
#include "protocol.h"
#include "transport.h"

#include <QByteArray>
#include <QString>

#include <memory>

class QTcpSocket;

namespace tarvik {

// What the proxy needs of a connection: is it open, and execute one request. execute() consumes the
// request: object arguments are marshalled and freed before anything is sent.
class Connection
{
public:
    virtual ~Connection() = default;
    virtual bool isOpen() const = 0;
    virtual ExecuteResult execute(ExecuteRequest request) = 0;
};

// A connection over TCP to tarvik-server (or any peer of the same protocol). Used by one thread: the
// socket is made by open() in the calling thread.
class TcpConnection final : public Connection
{
public:
    static constexpr int kDefaultConnectTimeoutMs = 5000;
    static constexpr int kDefaultCallTimeoutMs = 120000;

    TcpConnection(QString host, quint16 port);
    ~TcpConnection() override;

    const QString &host() const { return host_; }
    quint16 port() const { return port_; }
    void setHost(const QString &host) { host_ = host; }
    void setPort(quint16 port) { port_ = port; }
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }
    void setCallTimeout(int ms) { callTimeoutMs_ = ms; }
    // What the handshake presents: the user's name and password and the machine identity. An empty
    // machine presents this computer's (BilgisayarIdAl); with no user and no password the connection is
    // anonymous (the server still knows the machine).
    void setCredentials(const Credentials &credentials) { credentials_ = credentials; }
    const Credentials &credentials() const { return credentials_; }
    // Plain TCP or TLS, and the certificate to trust (transport.h); by default TLS unless the host is a
    // loopback address.
    void setTlsSettings(const TlsSettings &tls) { tls_ = tls; }
    const TlsSettings &tlsSettings() const { return tls_; }
    // What the server's welcome said of this connection's session (open connections only).
    const WelcomeSession &session() const { return session_; }
    // The form its answers' tables are asked for in (columnar unless set; a server that does not offer
    // it sends JSON) and, once open, the form the server agreed to.
    void setTableForm(TableForm form) { tableForm_ = form; }
    TableForm tableForm() const { return tableForm_; }
    TableForm agreedTableForm() const { return agreedTableForm_; }

    // Connects and shakes hands. ConnectionError when the peer is not there or does not answer in time,
    // TransportSecurityError when TLS fails or plain TCP is refused, ProtocolError when it speaks another
    // protocol or version.
    void open();
    void close();
    bool isOpen() const override;
    ExecuteResult execute(ExecuteRequest request) override;

    // The local port of the open socket (0 when closed): tells one connection from another.
    quint16 localPort() const;

    // The last execute request exactly as sent.
    const QByteArray &lastRequest() const { return lastRequest_; }
    // How many calls were sent a second time: a write (isWrite) whose connection dropped before its
    // answer came is sent once more, with the same request key, over a connection opened anew with the
    // same settings. Reads are never sent twice, and no call is sent again after a server's error.
    int retries() const { return retries_; }

    // A new, closed connection with the same settings.
    std::unique_ptr<TcpConnection> clone() const;

private:
    struct Io;
    // Sends lastRequest_ and reads its answer (serving the server's callbacks meanwhile).
    ExecuteResult exchange(const MethodInfo &method, std::int64_t id, const std::vector<std::shared_ptr<RemoteCallback>> &callbacks);

    QString host_;
    quint16 port_;
    int connectTimeoutMs_ = kDefaultConnectTimeoutMs;
    int callTimeoutMs_ = kDefaultCallTimeoutMs;
    Credentials credentials_;
    TlsSettings tls_;
    WelcomeSession session_;
    TableForm tableForm_ = TableForm::Columnar;
    TableForm agreedTableForm_ = TableForm::Json;
    std::unique_ptr<Io> io_;
    std::int64_t nextId_ = 0;
    QByteArray lastRequest_;
    int retries_ = 0;
};

} // namespace tarvik
