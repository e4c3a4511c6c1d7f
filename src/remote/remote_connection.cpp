#include "remote_connection.h"

#include "errors.h"
#include "localenv.h"
#include "messages.h"

#include <QFileInfo>
#include <QThread>

namespace tarvik {

namespace {

PauseFunction &pauseFunction()
{
    static PauseFunction f = [](int ms) { QThread::msleep(static_cast<unsigned long>(ms)); };
    return f;
}

constexpr int kAttempts = 11;
constexpr int kPauseMs = 500;

} // namespace

PauseFunction setPauseFunction(PauseFunction pause)
{
    std::swap(pauseFunction(), pause);
    return pause;
}

RemoteConnection::RemoteConnection()
{
    params_ = {
        {QStringLiteral("HostName"), QStringLiteral("localhost")},
        {QStringLiteral("Port"), QStringLiteral("9090")},
        {QStringLiteral("DSAuthenticationUser"), QString()},
        {QStringLiteral("DSAuthenticationPassword"), QString()},
    };
}

RemoteConnection::~RemoteConnection() = default;
RemoteConnection::RemoteConnection(RemoteConnection &&) noexcept = default;
RemoteConnection &RemoteConnection::operator=(RemoteConnection &&) noexcept = default;

std::unique_ptr<RemoteConnection> RemoteConnection::clone() const
{
    auto c = std::make_unique<RemoteConnection>();
    c->params_ = params_;
    c->connectTimeoutMs_ = connectTimeoutMs_;
    c->machineId_ = machineId_;
    c->tls_ = tls_;
    return c;
}

void RemoteConnection::open()
{
    close();
    bool ok = false;
    const uint port = Port().toUInt(&ok);
    if (!ok || port == 0 || port > 65535)
        throw ConnectionError(QStringLiteral("port \"%1\" is not a port number").arg(Port()));
    auto tcp = std::make_unique<TcpConnection>(HostName(), static_cast<quint16>(port));
    tcp->setConnectTimeout(connectTimeoutMs_);
    tcp->setCredentials(credentials());
    tcp->setTlsSettings(tls_);
    tcp->open();
    tcp_ = std::move(tcp);
}

void RemoteConnection::close()
{
    tcp_.reset();
}

bool RemoteConnection::Connected() const
{
    return tcp_ && tcp_->isOpen();
}

TcpConnection *RemoteConnection::DBXConnection() const
{
    return Connected() ? tcp_.get() : nullptr;
}

void SunucuAyarla(RemoteConnection &connection)
{
    QString host;
    quint16 port = 9090;
    defaultServer(&host, &port);
    connection.setHostName(host);
    connection.setPort(QString::number(port));
    TlsSettings tls = defaultTlsSettings();
    // Without TARVIK_TLS_CA, a certificate the distributor put in the program's folder is the one to trust.
    if (tls.caFile.isEmpty()) {
        const QString folder = AyarKlasoruAl();
        if (!folder.isEmpty() && QFileInfo::exists(folder + QStringLiteral("/") + kSunucuSertifikasi))
            tls.caFile = folder + QStringLiteral("/") + kSunucuSertifikasi;
    }
    connection.setTlsSettings(tls);
}

bool callOnMainThread(RemoteConnection &bagc, const std::function<void(TcpConnection &)> &call)
{
    if (!BaglantiKontrol(bagc, 1))
        return false;
    struct Closer
    {
        RemoteConnection &c;
        ~Closer() { c.close(); }
    } closer{bagc};
    call(*bagc.DBXConnection());
    return true;
}

ClonedConnection::ClonedConnection(const RemoteConnection &settings, Open how) : clone_(settings.clone())
{
    if (how == Open::SingleAttempt) {
        clone_->open(); // raises ConnectionError
        return;
    }
    std::exception_ptr refusal;
    if (!checkConnection(*clone_, 0, &refusal)) {
        if (refusal)
            std::rethrow_exception(refusal);
        throw ConnectionError(QStringLiteral("no connection to %1:%2").arg(settings.HostName(), settings.Port()));
    }
}

ClonedConnection::~ClonedConnection()
{
    clone_->close();
}

} // namespace tarvik

bool BaglantiKontrol(tarvik::RemoteConnection &con, int mesaj)
{
    return tarvik::checkConnection(con, mesaj, nullptr);
}

namespace tarvik {

bool checkConnection(RemoteConnection &con, int mesaj, std::exception_ptr *refusal)
{
    con.close();
    bool result = false;
    QString reason;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        try {
            con.open();
            result = true;
            break;
        } catch (const TransportSecurityError &e) {
            // Trying again would be refused the same way.
            con.close();
            reason = e.className() + QStringLiteral(": ") + e.message();
            if (refusal)
                *refusal = std::current_exception();
            break;
        } catch (const RemoteError &) {
            con.close();
            pauseFunction()(kPauseMs);
        }
    }
    if (!result && mesaj == 1)
        MesajGoster(reason.isEmpty() ? kBaglantiKurulamiyor : kBaglantiKurulamiyor + QStringLiteral("\n") + reason,
                    MesajTuru::Hata, MesajDugmesi::Tamam, MesajDugmesi::Tamam);
    return result;
}

} // namespace tarvik
