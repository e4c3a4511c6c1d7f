#pragma once

// The web site's listener: a QTcpServer that QHttpServer is bound to and that watches every connection
// before QHttpServer sees its bytes, because QHttpServer (Qt 6.4) buffers a whole request, however large,
// and never closes an idle or a slow connection. The guard
//   - refuses a connection at once (closes it) when too many are open in all or from its address;
//   - reads along the request heads and closes the connection, after a short answer, when a head is too
//     large (431), announces a body larger than its path takes (413) or a body of unknown length (411),
//     or is not HTTP (400);
//   - closes a connection whose head is not in within the head time-out or whose body is not in within
//     the body time-out (408), and one that stays idle between requests past the idle time-out.
// After a refusal the connection no longer reaches QHttpServer; what the client still sends is read and
// dropped for a moment (so the client gets the answer instead of a reset), then the connection is cut.

#include <QByteArrayView>
#include <QTcpServer>

#include <functional>
#include <memory>

namespace tarvik::server {

struct HttpLimits
{
    qsizetype maxHeadSize = 8 * 1024;        // request line and header fields, with the blank line
    int headTimeoutMs = 10'000;              // from the connection (or the first byte of a later request) to the end of its head
    int bodyTimeoutMs = 30'000;              // from the end of the head to the end of the body
    int idleTimeoutMs = 15'000;              // between requests of a kept-alive connection
    int maxConnections = 256;                // open HTTP connections in all
    int maxConnectionsPerAddress = 16;       // from one client address (an IPv6 /64 counts as one)
    qint64 readBufferSize = 256 * 1024;      // per connection; must exceed a head and the largest body

    // The defaults, with what these environment variables set (positive whole numbers; anything else is
    // ignored): TARVIK_HTTP_HEADER_TIMEOUT_MS, TARVIK_HTTP_BODY_TIMEOUT_MS, TARVIK_HTTP_IDLE_TIMEOUT_MS,
    // TARVIK_HTTP_MAX_CONNECTIONS, TARVIK_HTTP_MAX_CONNECTIONS_PER_ADDRESS.
    static HttpLimits fromEnvironment();
};

// The largest body a request may carry, by its method and its path (the request target up to "?", as
// sent: not decoded).
using BodyLimit = std::function<qint64(QByteArrayView method, QByteArrayView path)>;

class HttpGuard : public QTcpServer
{
public:
    HttpGuard(HttpLimits limits, BodyLimit bodyLimit, QObject *parent = nullptr);
    ~HttpGuard() override;

    const HttpLimits &limits() const { return limits_; }
    // Connections open now (accepted and not yet closed).
    int openConnections() const;

    struct Counts; // what is open, kept with the connections (defined in the source)

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    HttpLimits limits_;
    BodyLimit bodyLimit_;
    std::shared_ptr<Counts> counts_;
};

} // namespace tarvik::server
