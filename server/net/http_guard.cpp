/*
 * Watches each accepted TCP connection before QHttpServer reads its bytes. incomingConnection
 * checks the connection against the total and per-address limits in the shared Counts. It then
 * attaches a GuardedConnection, which peeks at every arrival to follow request heads and bodies.
 * That connection moves through the Waiting, Head and Body phases, and one timer is restarted with
 * the head, body or idle time-out for the current phase. A bad or late request moves it to
 * Refused: it answers, cuts QHttpServer off from the socket, drains what still arrives and then
 * closes. Counts is held by shared_ptr, so a connection being destroyed can still release its
 * entry while the guard is torn down.
 */
#include "net/http_guard.h"

#include "net/rate_limit.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <QtDebug>

#include <sys/socket.h>
#include <unistd.h>

#include <unordered_map>
#include <utility>

namespace tarvik::server {

// What is open, shared by the guard and its connections (a connection may outlive the guard by a moment
// when the site shuts down).
struct HttpGuard::Counts
{
    // Connections accepted and not yet destroyed. It rises in incomingConnection and falls in
    // release, called from each GuardedConnection's destructor.
    int total = 0;
    // Open connections by address key. An entry is erased when it reaches zero, so the map holds
    // only addresses that have something open.
    std::unordered_map<QString, int> perAddress;
    // Refused connections are logged once per interval with how many there were.
    QElapsedTimer lastLog;
    // Refusals since the last warning, reset to zero each time one is logged.
    int refusedSinceLog = 0;

    // Undoes one accept for `key`. A key that is missing from the map still lowers total, and an
    // entry at zero or below is erased: a count of 1 is removed, not left at 0.
    void release(const QString &key)
    {
        --total;
        auto it = perAddress.find(key);
        if (it != perAddress.end() && --it->second <= 0)
            perAddress.erase(it);
    }
};

namespace {

// After a refusal: how long and how much of what the client still sends is read and dropped before the
// connection is cut, so that the answer reaches it rather than a reset.
constexpr int kLingerMs = 2000;
// Once more than this many bytes have been dropped after a refusal, the connection is cut even
// before kLingerMs has passed.
constexpr qint64 kLingerBytes = 256 * 1024;
// The shortest gap, in milliseconds, between two warnings about refused connections.
constexpr qint64 kRefusalLogIntervalMs = 10'000;

// An unset, non-numeric, zero or negative variable yields `fallback`, so "0" or "abc" keeps the
// default.
int positiveEnv(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// Accepts only a non-empty run of ASCII letters, digits, '-' and '_'. It checks the request
// method: "GET" passes, while "" or "G/T" fails.
bool isToken(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text) {
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    }
    return true;
}

// Follows one connection's requests byte by byte. It is parented to its socket, so it is destroyed
// with the socket, and that destruction releases its count.
class GuardedConnection final : public QObject
{
public:
    GuardedConnection(QTcpSocket *socket, const HttpLimits &limits, const BodyLimit &bodyLimit,
                      std::shared_ptr<HttpGuard::Counts> counts, QString key)
        : QObject(socket), socket_(socket), limits_(limits), bodyLimit_(bodyLimit), counts_(std::move(counts)), key_(std::move(key))
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &GuardedConnection::expired);
        // Connected before QHttpServer connects its own, so this runs first on every arrival.
        connect(socket_, &QTcpSocket::readyRead, this, &GuardedConnection::received);
        connect(socket_, &QTcpSocket::bytesWritten, this, &GuardedConnection::written);
        // The first request's head is due within the head time-out of the connection.
        timer_.start(limits_.headTimeoutMs);
    }

    // Runs whenever the socket is deleted, whether by QHttpServer, by the guard's destructor or
    // after close(). It gives this connection's place back to the shared counts.
    ~GuardedConnection() override { counts_->release(key_); }

private:
    // Waiting: between requests, with the idle timer running. Head: collecting a head. Body:
    // counting body bytes. Refused: answered and draining, with QHttpServer cut off.
    enum class Phase { Waiting, Head, Body, Refused };

    // Peeks instead of reading, so the bytes stay in the socket for QHttpServer. In Refused, it
    // discards them instead.
    void received()
    {
        if (phase_ == Phase::Refused) {
            drain();
            return;
        }
        // QHttpServer reads everything in its own slot, right after this one: what is available now is
        // exactly what arrived since the last time.
        const qint64 available = socket_->bytesAvailable();
        if (available <= 0)
            return;
        consume(socket_->peek(available));
    }

    // One arrival may hold the end of one request and the start of the next. Each pass of the loop
    // moves `at` through a head or a body until the bytes run out or the connection is refused.
    void consume(const QByteArray &fresh)
    {
        qsizetype at = 0;
        while (at < fresh.size() && phase_ != Phase::Refused) {
            if (phase_ == Phase::Waiting) {
                phase_ = Phase::Head;
                head_.clear();
                // The first request's head timer was started in the constructor, when the
                // connection opened. Each later request starts its own at its first byte.
                if (!firstRequest_)
                    timer_.start(limits_.headTimeoutMs);
            }
            if (phase_ == Phase::Head) {
                const qsizetype before = head_.size();
                // Appends at most one byte past maxHeadSize, which is enough to detect an
                // oversized head without buffering more. For example, with 8192 allowed and 8000
                // held, at most 193 bytes are taken.
                const qsizetype take = std::min(fresh.size() - at, limits_.maxHeadSize + 1 - before);
                head_.append(fresh.constData() + at, take);
                // The search starts 3 bytes before the new data, so a blank line split across
                // arrivals ("\r\n\r", then "\n") is still found.
                const qsizetype end = head_.indexOf("\r\n\r\n", std::max<qsizetype>(0, before - 3));
                // The head's length includes its blank line: end + 4 must not exceed maxHeadSize.
                if (end >= 0 && end + 4 <= limits_.maxHeadSize) {
                    // Consumes only the part of the fresh bytes that belongs to this head. With
                    // before = 10 and end = 20, it uses 14 bytes, and the rest goes to the body or
                    // the next request.
                    at += end + 4 - before;
                    headDone(QByteArrayView(head_).first(end));
                } else if (head_.size() > limits_.maxHeadSize) {
                    // Reached when the head is over the limit and no blank line ends it within the
                    // limit.
                    refuse(431, "Request Header Fields Too Large", "İstek başlığı çok büyük.");
                } else {
                    at += take;
                }
            } else if (phase_ == Phase::Body) {
                // Counts bytes only up to the announced length. Anything after that belongs to the
                // next request and is handled on the next pass.
                const qint64 take = std::min<qint64>(bodyLeft_, fresh.size() - at);
                bodyLeft_ -= take;
                at += take;
                if (bodyLeft_ == 0)
                    requestDone();
            }
        }
    }

    // Checks the request line and the length fields, then chooses between a refusal, the end of a
    // request without a body, or the Body phase with its own time-out.
    void headDone(QByteArrayView head)
    {
        while (head.startsWith("\r\n")) // empty lines before a request are allowed
            head = head.sliced(2);
        const qsizetype lineEnd = head.indexOf("\r\n");
        const QByteArrayView line = lineEnd < 0 ? head : head.first(lineEnd);
        const QList<QByteArray> parts = line.toByteArray().split(' ');
        // The line must have exactly three parts separated by single spaces: a token method, a
        // non-empty target and a version beginning "HTTP/1.", as in "GET / HTTP/1.1".
        if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !parts[2].startsWith("HTTP/1.")) {
            refuse(400, "Bad Request", "Geçersiz istek.");
            return;
        }
        qint64 length = 0;
        bool haveLength = false;
        for (QByteArrayView rest = lineEnd < 0 ? QByteArrayView() : head.sliced(lineEnd + 2); !rest.isEmpty();) {
            const qsizetype end = rest.indexOf("\r\n");
            const QByteArrayView field = end < 0 ? rest : rest.first(end);
            rest = end < 0 ? QByteArrayView() : rest.sliced(end + 2);
            const qsizetype colon = field.indexOf(':');
            // A field with no colon, or one starting with a colon, is skipped, not refused.
            if (colon <= 0)
                continue;
            const QByteArrayView name = field.first(colon).trimmed();
            const QByteArrayView value = field.sliced(colon + 1).trimmed();
            // Any Transfer-Encoding field is refused, because only a Content-Length lets the body
            // be counted here.
            if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                refuse(411, "Length Required", "İsteğin uzunluğu belirtilmeli.");
                return;
            }
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                // Only plain digits are accepted, at most 18 of them, which keeps the value within
                // qint64. A sign, an inner space or an empty value is refused.
                bool ok = !value.isEmpty() && value.size() <= 18;
                for (char c : value)
                    ok = ok && c >= '0' && c <= '9';
                const qint64 n = ok ? value.toLongLong(&ok) : -1;
                // Repeated Content-Length fields are accepted only when they all agree.
                if (!ok || (haveLength && n != length)) {
                    refuse(400, "Bad Request", "Geçersiz istek.");
                    return;
                }
                length = n;
                haveLength = true;
            }
        }
        const QByteArray &target = parts[1];
        // The path ends at the first '?' or, when there is none, at the first '#'. "/a?b" gives
        // "/a", and "/a#c" gives "/a".
        qsizetype pathEnd = target.indexOf('?');
        if (pathEnd < 0)
            pathEnd = target.indexOf('#');
        const QByteArrayView path = pathEnd < 0 ? QByteArrayView(target) : QByteArrayView(target).first(pathEnd);
        // Without a BodyLimit, every body longer than 0 bytes is refused. A length of 0 is never
        // refused here.
        if (length > (bodyLimit_ ? bodyLimit_(parts[0], path) : 0)) {
            refuse(413, "Payload Too Large", "İstek çok büyük.");
            return;
        }
        if (length == 0) {
            requestDone();
            return;
        }
        phase_ = Phase::Body;
        bodyLeft_ = length;
        timer_.start(limits_.bodyTimeoutMs);
    }

    // lastToWrite_ is reset to -1, so at the first idle expiry, any pending output earns another
    // idle period.
    void requestDone()
    {
        phase_ = Phase::Waiting;
        firstRequest_ = false;
        lastToWrite_ = -1;
        timer_.start(limits_.idleTimeoutMs);
    }

    void expired()
    {
        switch (phase_) {
        case Phase::Waiting:
            // An answer still going out to a client that reads it keeps the connection.
            if (socket_->bytesToWrite() > 0 && socket_->bytesToWrite() != lastToWrite_) {
                lastToWrite_ = socket_->bytesToWrite();
                timer_.start(limits_.idleTimeoutMs);
                return;
            }
            close();
            return;
        case Phase::Head:
        case Phase::Body:
            refuse(408, "Request Timeout", "İstek zamanında tamamlanmadı.");
            return;
        case Phase::Refused:
            // The linger time after a refusal has passed.
            close();
            return;
        }
    }

    // Answers with `status` and closes: QHttpServer sees nothing more of this connection.
    void refuse(int status, const char *reason, const char *text)
    {
        phase_ = Phase::Refused;
        // Removes every readyRead receiver, QHttpServer's included, and then reconnects only this
        // one, so later arrivals come only to drain().
        QObject::disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
        connect(socket_, &QTcpSocket::readyRead, this, &GuardedConnection::received);
        // Ends any read transaction and then discards the buffered bytes, so QHttpServer is left
        // with nothing of the request.
        if (socket_->isTransactionStarted())
            socket_->commitTransaction(); // drops what QHttpServer held of the request
        socket_->skip(socket_->bytesAvailable());
        // A socket that is no longer connected cannot take the answer, so it is closed at once.
        if (socket_->state() != QAbstractSocket::ConnectedState) {
            close();
            return;
        }
        const QByteArray body = QByteArray(text) + '\n';
        // The exact Content-Length and "Connection: close" tell the client where the answer ends
        // and that the connection ends with it.
        socket_->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
                       + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " + QByteArray::number(body.size())
                       + "\r\nConnection: close\r\nCache-Control: no-cache\r\n\r\n" + body);
        socket_->flush();
        // The same timer now measures the linger. Its expiry in Refused closes the connection.
        timer_.start(kLingerMs);
        // Called directly as well, so if flush already emptied the write buffer, the half close
        // happens now.
        written();
    }

    void written()
    {
        // Once the refusal is out, say so with a half close and read on until the client closes too.
        if (phase_ == Phase::Refused && !shutDown_ && socket_->bytesToWrite() == 0 && socket_->socketDescriptor() >= 0) {
            ::shutdown(static_cast<int>(socket_->socketDescriptor()), SHUT_WR);
            shutDown_ = true;
        }
    }

    // Counts what it drops. Past kLingerBytes, the connection is cut without waiting for the
    // timer.
    void drain()
    {
        drained_ += socket_->skip(socket_->bytesAvailable());
        if (drained_ > kLingerBytes)
            close();
    }

    void close()
    {
        // Stopped first, so no expiry fires for a socket that is already aborted.
        timer_.stop();
        socket_->abort();
        // QHttpServer deletes a socket when it disconnects; this covers one it no longer watches.
        socket_->deleteLater();
    }

    QTcpSocket *socket_;
    // Refers into the guard's members, which is why the guard's destructor deletes the sockets
    // first.
    const HttpLimits &limits_;
    const BodyLimit &bodyLimit_;
    std::shared_ptr<HttpGuard::Counts> counts_;
    QString key_;
    QTimer timer_;
    Phase phase_ = Phase::Waiting;
    bool firstRequest_ = true;
    bool shutDown_ = false;
    // The head being collected, at most maxHeadSize + 1 bytes.
    QByteArray head_;
    qint64 bodyLeft_ = 0;
    // The pending output seen at the last idle expiry, or -1 if none has been seen since the last
    // request ended.
    qint64 lastToWrite_ = -1;
    qint64 drained_ = 0;
};

} // namespace

// Starts from the defaults and overrides five of them from the environment. maxHeadSize and
// readBufferSize always keep their defaults.
HttpLimits HttpLimits::fromEnvironment()
{
    HttpLimits l;
    l.headTimeoutMs = positiveEnv("TARVIK_HTTP_HEADER_TIMEOUT_MS", l.headTimeoutMs);
    l.bodyTimeoutMs = positiveEnv("TARVIK_HTTP_BODY_TIMEOUT_MS", l.bodyTimeoutMs);
    l.idleTimeoutMs = positiveEnv("TARVIK_HTTP_IDLE_TIMEOUT_MS", l.idleTimeoutMs);
    l.maxConnections = positiveEnv("TARVIK_HTTP_MAX_CONNECTIONS", l.maxConnections);
    l.maxConnectionsPerAddress = positiveEnv("TARVIK_HTTP_MAX_CONNECTIONS_PER_ADDRESS", l.maxConnectionsPerAddress);
    return l;
}

HttpGuard::HttpGuard(HttpLimits limits, BodyLimit bodyLimit, QObject *parent)
    : QTcpServer(parent), limits_(limits), bodyLimit_(std::move(bodyLimit)), counts_(std::make_shared<Counts>())
{
}

HttpGuard::~HttpGuard()
{
    // The connections refer to the limits held here: they go first.
    const QList<QTcpSocket *> sockets = findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    // Deleting the direct child sockets destroys their GuardedConnections while limits_ and
    // bodyLimit_, which they refer to, still exist.
    qDeleteAll(sockets);
}

int HttpGuard::openConnections() const
{
    return counts_->total;
}

// Refuses the socket outright when a limit is reached. Otherwise it counts the connection, caps
// its read buffer, attaches the watcher and queues the socket for QHttpServer.
void HttpGuard::incomingConnection(qintptr descriptor)
{
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(static_cast<int>(descriptor));
        delete socket;
        return;
    }
    const QString key = addressKey(socket->peerAddress());
    Counts &c = *counts_;
    // Avoids operator[], so looking up an address that is then refused leaves no zero entry in the
    // map.
    const int fromAddress = c.perAddress.count(key) ? c.perAddress[key] : 0;
    // With the default per-address limit of 16, the seventeenth open connection from one key is
    // refused.
    if (c.total >= limits_.maxConnections || fromAddress >= limits_.maxConnectionsPerAddress) {
        ++c.refusedSinceLog;
        // The first refusal is always logged. Later ones are added up and logged at most once per
        // interval.
        if (!c.lastLog.isValid() || c.lastLog.hasExpired(kRefusalLogIntervalMs)) {
            qWarning("web site: %d connection(s) refused, the last from %s (%d open, %d from that address; limits %d and %d)",
                     c.refusedSinceLog, qUtf8Printable(key), c.total, fromAddress, limits_.maxConnections,
                     limits_.maxConnectionsPerAddress);
            c.lastLog.start();
            c.refusedSinceLog = 0;
        }
        // A refusal at this point closes without any HTTP answer.
        socket->abort();
        delete socket;
        return;
    }
    ++c.total;
    ++c.perAddress[key];
    socket->setReadBufferSize(limits_.readBufferSize);
    // Owned by the socket as its parent, so nothing here deletes it.
    new GuardedConnection(socket, limits_, bodyLimit_, counts_, key);
    addPendingConnection(socket);
}

} // namespace tarvik::server
