#include "connection.h"

#include "errors.h"
#include "frame_socket.h"
#include "localenv.h"
#include "table_columnar.h"

#include <QSslSocket>

namespace tarvik {

struct TcpConnection::Io
{
    QSslSocket socket;
    FrameSocket frames{socket};
    MessageParser parser;
};

TcpConnection::TcpConnection(QString host, quint16 port)
    : host_(std::move(host))
    , port_(port)
{
}

TcpConnection::~TcpConnection() = default;

bool TcpConnection::isOpen() const
{
    return io_ && io_->socket.state() == QAbstractSocket::ConnectedState;
}

quint16 TcpConnection::localPort() const
{
    return isOpen() ? io_->socket.localPort() : 0;
}

void TcpConnection::close()
{
    if (io_) {
        io_->socket.abort();
        io_.reset();
    }
}

void TcpConnection::open()
{
    close();
    auto io = std::make_unique<Io>();
    connectSocket(io->socket, host_, port_, tls_, connectTimeoutMs_);
    io->socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    Credentials presented = credentials_;
    if (presented.machine.isEmpty())
        presented.machine = BilgisayarIdAl();
    io->frames.send(FrameKind::Json, encodeHello(presented, tableForm_), connectTimeoutMs_);
    const Frame f = io->frames.receive(connectTimeoutMs_);
    if (f.kind != FrameKind::Json)
        throw ProtocolError(QStringLiteral("the server answered the handshake with a binary frame"));
    Message m(io->parser, f.payload);
    if (m.op() == "error") {
        if (m.errorClass() == QLatin1String("ETransportSecurity")) // a TLS server refusing plain TCP
            throw TransportSecurityError(QStringLiteral("the server at %1:%2 refused: %3").arg(host_).arg(port_).arg(m.errorMessage()));
        throw ProtocolError(m.errorMessage(), m.errorClass());
    }
    if (m.op() != "welcome" || m.stringField("protocol") != kProtocolName)
        throw ProtocolError(QStringLiteral("the server at %1:%2 does not speak %3").arg(host_).arg(port_).arg(QLatin1String(kProtocolName.data(), kProtocolName.size())));
    if (m.version() != kProtocolVersion)
        throw ProtocolError(QStringLiteral("the server speaks protocol version %1, this program %2").arg(m.version()).arg(kProtocolVersion),
                            QStringLiteral("EProtocolVersion"));
    session_ = m.welcomeSession();
    // A server may grant only what was asked for.
    agreedTableForm_ = tableForm_ == TableForm::Columnar ? m.tableForm() : TableForm::Json;
    io_ = std::move(io);
}

ExecuteResult TcpConnection::execute(ExecuteRequest request)
{
    if (!isOpen())
        throw ConnectionError(QStringLiteral("the connection is not open"));
    request.id = ++nextId_;
    const MethodInfo &method = *request.method;
    const bool write = isWrite(method.id);
    if (write && request.key.empty())
        request.key = newRequestKey();
    lastRequest_ = encodeExecute(request);
    // The objects are marshalled: free them now. Callbacks stay reachable for the server's calls.
    std::vector<std::shared_ptr<RemoteCallback>> callbacks;
    for (Value &v : request.params)
        if (auto *c = std::get_if<CallbackValue>(&v); c && c->callback)
            callbacks.push_back(c->callback);
    request.params.clear();

    try {
        return exchange(method, request.id, callbacks);
    } catch (const TransportSecurityError &) {
        close();
        throw;
    } catch (const ConnectionError &) {
        close();
        if (!write)
            throw;
        // The write may have been done and only its answer lost. The same request, key and all, goes
        // once more over a new connection opened as this one was: the server answers a key it has
        // already served with that first answer, so nothing is done twice. A second failure is the
        // caller's to see.
    } catch (const ProtocolError &) {
        close(); // the stream of frames is out of step
        throw;
    }
    ++retries_;
    open();
    try {
        return exchange(method, request.id, callbacks);
    } catch (const ConnectionError &) {
        close();
        throw;
    } catch (const ProtocolError &) {
        close();
        throw;
    }
}

ExecuteResult TcpConnection::exchange(const MethodInfo &method, std::int64_t id,
                                      const std::vector<std::shared_ptr<RemoteCallback>> &callbacks)
{
    io_->frames.send(FrameKind::Json, lastRequest_, callTimeoutMs_);
    for (;;) {
        Frame f = io_->frames.receive(callTimeoutMs_);
        if (f.kind != FrameKind::Json)
            throw ProtocolError(QStringLiteral("a binary frame arrived where an answer was expected"));
        Message m(io_->parser, f.payload);
        if (m.op() == "callback") {
            const QString cb = m.callbackId();
            const std::string arg = m.callbackArgument();
            QByteArray answer = "null";
            for (const auto &c : callbacks)
                if (c->name() == cb)
                    answer = c->Execute(arg);
            io_->frames.send(FrameKind::Json, encodeCallbackResult(id, std::string_view(answer.constData(), static_cast<std::size_t>(answer.size()))), callTimeoutMs_);
            continue;
        }
        if (m.op() == "error") {
            const QString cls = m.errorClass();
            const QString msg = m.errorMessage();
            if (cls == QLatin1String("EProtocolError"))
                close();
            throw ServerError(cls.isEmpty() ? QStringLiteral("Exception") : cls, msg);
        }
        if (m.op() != "result" || m.id() != id)
            throw ProtocolError(QStringLiteral("unexpected \"%1\" message while waiting for the answer to %2")
                                    .arg(QString::fromStdString(m.op()), QLatin1String(method.command.data(), method.command.size())));
        std::vector<std::pair<int, std::int64_t>> streams;
        std::vector<std::pair<int, std::int64_t>> tables;
        ExecuteResult r = m.result(method, &streams, agreedTableForm_ == TableForm::Columnar ? &tables : nullptr);
        const QLatin1String command(method.command.data(), static_cast<qsizetype>(method.command.size()));
        for (const auto &[ordinal, rows] : tables) {
            const Frame t = io_->frames.receive(callTimeoutMs_);
            if (t.kind != FrameKind::Table)
                throw ProtocolError(QStringLiteral("%1: a table frame was expected after the answer").arg(command));
            DataTable table = tableFromColumnar(t.payload);
            if (table.rowCount() != rows)
                throw ProtocolError(QStringLiteral("%1: a table of %2 rows came where %3 were announced").arg(command).arg(table.rowCount()).arg(rows));
            r.values[static_cast<std::size_t>(ordinal)] = std::move(table);
        }
        for (const auto &[ordinal, size] : streams)
            std::get<StreamValue>(r.values[static_cast<std::size_t>(ordinal)]).bytes = io_->frames.receiveStream(size, callTimeoutMs_);
        return r;
    }
}

std::unique_ptr<TcpConnection> TcpConnection::clone() const
{
    auto c = std::make_unique<TcpConnection>(host_, port_);
    c->connectTimeoutMs_ = connectTimeoutMs_;
    c->callTimeoutMs_ = callTimeoutMs_;
    c->credentials_ = credentials_;
    c->tls_ = tls_;
    c->tableForm_ = tableForm_;
    return c;
}

} // namespace tarvik
