#pragma once

// The connection component: settings of the application server connection (the template `bagc` owned
// by the main window, and its clones), opening and closing, and the connection check BaglantiKontrol.

#include "connection.h"

#include <QMap>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

namespace tarvik {

class RemoteConnection
{
public:
    // The template's settings: host "localhost", port "9090", no login.
    RemoteConnection();
    ~RemoteConnection();
    RemoteConnection(RemoteConnection &&) noexcept;
    RemoteConnection &operator=(RemoteConnection &&) noexcept;

    // Named parameters: HostName, Port, and the login's DSAuthenticationUser and DSAuthenticationPassword
    // (empty until the login window sets them).
    QString param(const QString &name) const { return params_.value(name); }
    void setParam(const QString &name, const QString &value) { params_[name] = value; }
    const QMap<QString, QString> &params() const { return params_; }

    QString HostName() const { return param(QStringLiteral("HostName")); }
    void setHostName(const QString &host) { setParam(QStringLiteral("HostName"), host); }
    QString Port() const { return param(QStringLiteral("Port")); }
    void setPort(const QString &port) { setParam(QStringLiteral("Port"), port); }

    QString DSAuthenticationUser() const { return param(QStringLiteral("DSAuthenticationUser")); }
    void setDSAuthenticationUser(const QString &user) { setParam(QStringLiteral("DSAuthenticationUser"), user); }
    QString DSAuthenticationPassword() const { return param(QStringLiteral("DSAuthenticationPassword")); }
    void setDSAuthenticationPassword(const QString &password) { setParam(QStringLiteral("DSAuthenticationPassword"), password); }
    // The machine identity presented to the server; empty presents this computer's (BilgisayarIdAl).
    const QString &machineId() const { return machineId_; }
    void setMachineId(const QString &id) { machineId_ = id; }
    // The user, password and machine the connection presents when it opens.
    Credentials credentials() const { return {DSAuthenticationUser(), DSAuthenticationPassword(), machineId_}; }
    // Plain TCP or TLS and the certificate to trust for the server (transport.h); SunucuAyarla takes them
    // from the environment.
    const TlsSettings &tlsSettings() const { return tls_; }
    void setTlsSettings(const TlsSettings &tls) { tls_ = tls; }

    // Time one open attempt may take before it fails.
    int connectTimeout() const { return connectTimeoutMs_; }
    void setConnectTimeout(int ms) { connectTimeoutMs_ = ms; }

    // A new, closed connection with the same settings, owned by the caller.
    std::unique_ptr<RemoteConnection> clone() const;

    // One attempt. ConnectionError when the server cannot be reached or the port is not a number.
    void open();
    void close();
    bool Connected() const;
    // The open connection the proxy works on; nullptr while closed.
    TcpConnection *DBXConnection() const;

private:
    QMap<QString, QString> params_;
    int connectTimeoutMs_ = 5000;
    QString machineId_;
    TlsSettings tls_;
    std::unique_ptr<TcpConnection> tcp_;
};

// How long the check waits after a failed attempt; tests replace it to count the pauses instead.
using PauseFunction = std::function<void(int ms)>;
PauseFunction setPauseFunction(PauseFunction pause);

// The certificate to trust for the server when it lies in the program's folder (AyarKlasoruAl), beside
// ayar.ini: the distributor's own certificate or CA, in PEM.
inline constexpr QLatin1StringView kSunucuSertifikasi{"sunucu.pem"};

// Points a connection at the application server: the compiled-in address and "9090", or TARVIK_SERVER;
// TLS as TARVIK_TLS_CA and TARVIK_TLS say (defaultTlsSettings), trusting sunucu.pem of the program's
// folder when TARVIK_TLS_CA is not set.
void SunucuAyarla(RemoteConnection &connection);

} // namespace tarvik

// Opens `con`: closes it first, then up to 11 attempts with a 500 ms pause after every failed one (the
// last included). With `mesaj` 1 a failure shows the error box "Bağlantı Kurulamıyor Lütfen Tekrar
// Deneyin ...!"; with 0 it stays silent. True means the connection is open (and stays open). A refusal
// for security (TransportSecurityError: an unverified server, plain TCP refused) ends the attempts at
// once, and its box adds what happened.
bool BaglantiKontrol(tarvik::RemoteConnection &con, int mesaj);

inline const QString kBaglantiKurulamiyor = QStringLiteral("Bağlantı Kurulamıyor Lütfen Tekrar Deneyin ...!");

namespace tarvik {

// BaglantiKontrol that also hands back, in `refusal`, the TransportSecurityError that ended the attempts.
bool checkConnection(RemoteConnection &con, int mesaj, std::exception_ptr *refusal);

// A call with a clone, the one way the windows reach the server: a clone of `settings` is opened with
// BaglantiKontrol (silently), `call` runs on it, and the clone is closed and freed when the helper
// ends, whichever way it ends. A failed check raises ConnectionError (shown as the connection text);
// errors of the call propagate. Runs on any thread, on a worker as a rule:
//
//   auto ayar = std::shared_ptr<RemoteConnection>(bagc.clone());   // on the main thread: a snapshot
//   Baslat([ayar, load] {
//       load->packet = withClone(*ayar, [&](TcpConnection &c) { return TServerMethods1Client(&c).SepetVer2(carino); });
//   })->Await(this, ...);
//
// `settings` is read while the helper runs: give the worker a snapshot of its own, never the main
// thread's template.
class ClonedConnection
{
public:
    // How the clone is opened: through the check (up to 11 attempts), or with one attempt and no pause
    // (the windows that open their connection directly). A refusal for security is raised as it is
    // (TransportSecurityError), so that its message is shown.
    enum class Open { Checked, SingleAttempt };
    explicit ClonedConnection(const RemoteConnection &settings, Open how = Open::Checked);
    ~ClonedConnection();
    ClonedConnection(const ClonedConnection &) = delete;
    ClonedConnection &operator=(const ClonedConnection &) = delete;
    TcpConnection &connection() const { return *clone_->DBXConnection(); }

private:
    std::unique_ptr<RemoteConnection> clone_;
};

template <class F>
auto withClone(const RemoteConnection &settings, F &&call) -> decltype(call(std::declval<TcpConnection &>()))
{
    ClonedConnection c(settings);
    return call(c.connection());
}

// As withClone, with a single attempt to open: an unreachable server fails at once (ConnectionError).
template <class F>
auto withCloneOnce(const RemoteConnection &settings, F &&call) -> decltype(call(std::declval<TcpConnection &>()))
{
    ClonedConnection c(settings, ClonedConnection::Open::SingleAttempt);
    return call(c.connection());
}

// On the main thread, with the template itself: check with the message, call, close on every path.
// Returns false when the connection could not be opened (the message has been shown). Errors of the
// call propagate. It blocks the thread for as long as the check and the call take: windows use
// withClone through Baslat instead.
bool callOnMainThread(RemoteConnection &bagc, const std::function<void(TcpConnection &)> &call);

} // namespace tarvik
