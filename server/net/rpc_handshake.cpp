// The start of a connection, up to the welcome: where its session is settled.
//
//   accept (rpc_server.cpp) -> start(): the socket taken, the handshake deadline set
//   -> TLS, when the server speaks it: onReadyRead() looks at the first byte and begins the encryption
//   -> the client's "hello": hello() checks the protocol version and takes the credentials
//   -> the credentials checked on a worker (the password hash is slow on purpose), with the admin secret
//   -> authenticated(): the session kept, the "welcome" sent; the connection serves requests from then on
//
// Every step is bounded by ServerLimits::handshakeTimeoutMs; a failure ends the connection
// (Connection::fail, rpc_connection.cpp).

#include "net/rpc_connection.h"

#include "errors.h"

#include <QSslSocket>
#include <QTcpSocket>

#include <unistd.h>

namespace tarvik::server::rpc {

namespace {

// What Qt reads ahead from one socket: the rest waits in the kernel until the connection reads on.
constexpr qint64 kReadAhead = 256 * 1024;

} // namespace

void Connection::start()
{
    // A TLS socket only where TLS is spoken: a plain one costs a fraction of its memory.
    if (sh_.tls)
        socket_ = ssl_ = new QSslSocket(this);
    else
        socket_ = new QTcpSocket(this);
    if (!socket_->setSocketDescriptor(descriptor_)) {
        qWarning("tarvik-server: cannot take a new connection: %s", qUtf8Printable(socket_->errorString()));
        ::close(static_cast<int>(descriptor_));
        deleteLater();
        return;
    }
    socket_->setReadBufferSize(kReadAhead);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    peer_ = socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
    connect(socket_, &QIODevice::readyRead, this, [this] { onReadyRead(); });
    connect(socket_, &QIODevice::bytesWritten, this, [this] { onWritten(); });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { finish(); });
    if (ssl_)
        connect(ssl_, &QSslSocket::encrypted, this, [this] {
            state_ = State::Hello;
            onReadyRead();
        });
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError e) {
        if (state_ == State::TlsHandshake)
            log(peer_, QStringLiteral("refused"), QStringLiteral("ETransportSecurity"), QStringLiteral("TLS handshake failed: ") + socket_->errorString());
        if (e != QAbstractSocket::RemoteHostClosedError || socket_->state() == QAbstractSocket::UnconnectedState)
            finish();
    });
    state_ = sh_.tls ? State::TlsWait : State::Hello;
    handshakeDeadline_.setRemainingTime(sh_.limits.handshakeTimeoutMs);
    rearm();
    if (socket_->bytesAvailable() > 0)
        onReadyRead();
}

void Connection::onReadyRead()
{
    if (state_ == State::Closed || state_ == State::TlsHandshake)
        return;
    if (state_ == State::TlsWait) {
        char first = 0;
        if (socket_->peek(&first, 1) != 1)
            return;
        if (first != 0x16) { // a frame's first byte is its length's high byte, never a TLS record's
            fail(QStringLiteral("ETransportSecurity"), QStringLiteral("this server accepts TLS connections only"));
            return;
        }
        state_ = State::TlsHandshake;
        ssl_->setSslConfiguration(*sh_.tls);
        ssl_->startServerEncryption();
        return;
    }
    readFrames();
}

void Connection::hello(const Message &m)
{
    if (m.op() != "hello")
        throw ProtocolError(QStringLiteral("the connection must start with \"hello\", not \"%1\"").arg(QString::fromStdString(m.op())));
    if (m.version() != kProtocolVersion) {
        fail(QStringLiteral("EProtocolVersion"), QStringLiteral("protocol version %1 is not supported; this server speaks version %2")
                                                     .arg(m.version()).arg(kProtocolVersion),
             false);
        return;
    }
    // The password is verified on a worker (it is slow on purpose); the connection waits for it.
    state_ = State::Authenticating;
    busy_ = true;
    const Credentials presented = m.credentials();
    password_ = presented.password;
    tableForm_ = m.tableForm();
    const std::string admin = m.stringField("admin");
    auto dispatcher = sh_.dispatcher;
    sh_.pool->post([link = link_, dispatcher, presented, admin, tables = tableForm_] {
        Session s = dispatcher->authenticate(presented);
        s.admin = dispatcher->isAdminSecret(admin);
        WelcomeSession told;
        if (s.authenticated)
            told = {true, s.userName, s.userNo, s.userType, s.carino, s.saticiNo};
        const QByteArray welcome = frameBytes(FrameKind::Json, encodeWelcome("tarvik-server", told, tables));
        postTo(link, [s, welcome](Connection &c) { c.authenticated(s, welcome); });
    });
}

void Connection::authenticated(const Session &session, const QByteArray &welcome)
{
    if (state_ == State::Closed)
        return;
    session_ = session;
    busy_ = false;
    state_ = State::Serving;
    handshakeDeadline_ = QDeadlineTimer(QDeadlineTimer::Forever);
    write(welcome);
    idleDeadline_.setRemainingTime(sh_.limits.idleTimeoutMs);
    drain();
}

} // namespace tarvik::server::rpc
