#pragma once

// The substitute application server's remote-call side: listens on TCP, serves the connections on a few
// event-loop threads and runs the requests on a bounded pool of worker threads, dispatching them to the
// handlers registered per method. Methods of the catalogue without a handler answer ENotImplemented
// naming the method. Connections cost a socket and a few kilobytes; limits, time-outs and the shutdown
// are ServerLimits'.

#include "catalogue.h"
#include "protocol.h"

#include <QHostAddress>
#include <QSslConfiguration>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvik::server {

class FrameChannel;

// Who is on the other end of a connection, settled once at the handshake and the same for every call of
// that connection. A connection that presented no credentials, or wrong ones, stays unauthenticated.
struct Session
{
    bool authenticated = false;
    QString machineId;  // the machine identity the connection presented (makine.kimlik)
    QString userName;   // kullanici.adi
    int userNo = 0;     // kullanici.sirano
    int userType = 0;   // kullanici.tip (MusteriTipi)
    int carino = 0;     // kullanici.cari: the dealer's own account, 0 for representatives
    int saticiNo = 0;   // the representative: kullanici.temsilci, else the account's; 0 when none
    bool admin = false; // an administrative connection: its hello presented the admin secret (security/admin.h)
    // The name and password matched the machine's user, active or not (authenticated needs an active
    // user as well). Only the identity record looks at it.
    bool passwordVerified = false;
};

// One execute request as a handler sees it: the inputs by parameter name, the outs and the result to set.
class ServerCall
{
public:
    ServerCall(ExecuteRequest request, FrameChannel *channel, const Session *session = nullptr,
               QString presentedPassword = {});

    const MethodInfo &method() const { return *request_.method; }
    // The request key the client gave this call (empty for none): a retry of a write carries the same.
    const std::string &requestKey() const { return request_.key; }
    // The connection's session; unauthenticated when the connection presented no valid credentials.
    const Session &session() const;
    // The password the connection presented at the handshake (empty for none). Only the identity record
    // hands it back, and only when it verified.
    const QString &presentedPassword() const { return presentedPassword_; }

    QString string(std::string_view param) const;
    std::int32_t integer(std::string_view param) const;
    std::int64_t int64(std::string_view param) const;
    double number(std::string_view param) const;
    bool boolean(std::string_view param) const;
    // The object argument (nullptr for null). The call keeps it.
    const TransferObject *object(std::string_view param) const;
    template<class T>
    const T *objectAs(std::string_view param) const
    {
        const TransferObject *o = object(param);
        return o && &o->classInfo() == &T::staticClassInfo() ? static_cast<const T *>(o) : nullptr;
    }

    void setOut(std::string_view param, Value value);
    void setResult(Value value);
    // Calls the client's callback given for `param` with a JSON argument; returns its JSON answer.
    std::string callBack(std::string_view param, std::string_view argumentJson);

    std::vector<Value> &values() { return values_; }

private:
    int ordinal(std::string_view param) const;
    const Value &input(std::string_view param) const;

    ExecuteRequest request_;
    std::vector<Value> values_;
    FrameChannel *channel_;
    const Session *session_;
    QString presentedPassword_;
};

using Handler = std::function<void(ServerCall &)>;
// Settles a connection's session from what its handshake presented.
using Authenticator = std::function<Session(const Credentials &)>;

class Dispatcher
{
public:
    void add(MethodId method, Handler handler);
    const Handler *find(MethodId method) const;

    void setAuthenticator(Authenticator authenticator) { authenticator_ = std::move(authenticator); }
    // The session of a connection that presented `credentials`: the authenticator's answer, or without
    // one an unauthenticated session that knows the presented machine.
    Session authenticate(const Credentials &credentials) const;

    // The admin secret (security/admin.h): a hello that presents it makes an administrative connection, the only
    // kind that may broadcast a notification. Empty: no connection is administrative.
    void setAdminSecret(QByteArray secret) { adminSecret_ = std::move(secret); }
    bool isAdminSecret(std::string_view presented) const;

private:
    std::array<Handler, kMethodCount> handlers_;
    Authenticator authenticator_;
    QByteArray adminSecret_;
};

// What one server lets its clients hold, and for how long.
struct ServerLimits
{
    // Connections open at once: 0 takes the descriptor limit less a reserve (raised to the hard limit
    // at listen). Past it a new connection is closed at once; the open ones go on.
    int maxConnections = 0;
    // Connections from one address at once; loopback addresses (a local balancer, the tests) are exempt.
    int maxPerAddress = 256;
    int handshakeTimeoutMs = 10000; // from the accept to the welcome (TLS included)
    int idleTimeoutMs = 300000;     // between two requests; notification channels are kept alive instead
    int frameTimeoutMs = 30000;     // a frame begun must have arrived whole within this
    int sendTimeoutMs = 60000;      // what the server sends must be taken by the client within this
    int notifyTimeoutMs = 10000;    // a notification's answer; a channel that does not answer is dropped
    // The payloads of frames still arriving, over all connections; past it the connection whose frame
    // crossed it is closed.
    std::int64_t maxIncompleteFrameBytes = 64LL * 1024 * 1024;
    int workers = 0; // threads running requests; 0: four per processor, at least 8
    int loops = 0;   // event-loop threads for the sockets; 0: one per processor, 1 to 4
};

class RpcServer
{
public:
    explicit RpcServer(std::shared_ptr<const Dispatcher> dispatcher);
    ~RpcServer();

    // Before listen.
    void setLimits(const ServerLimits &limits);

    // Makes every connection TLS with this configuration (certificate and key); before listen. Without
    // it connections are plain TCP.
    void setTls(const QSslConfiguration &config);

    // Before listen: a broadcast of an administrative connection is also handed to `relay` (on a worker
    // thread), which passes it to the other servers sharing this one's database; they deliver() it.
    void setBroadcastRelay(std::function<void(const std::string &)> relay);
    // Sends a notification that another server broadcast to this server's own notification channels, in
    // the background; nothing when not listening.
    void deliver(const std::string &argumentJson);

    // Starts listening; port 0 takes an ephemeral port. Returns false with `error` set when it cannot.
    bool listen(const QHostAddress &address, quint16 port, QString *error);
    QHostAddress address() const;
    quint16 port() const;
    // Stops accepting, closes every connection, lets the requests running finish (their answers are
    // dropped) and waits for the threads. Bounded by what a running request still does.
    void stop();
    // Connections open now (for the tests and the log).
    int connectionCount() const;

private:
    class Listener;
    std::unique_ptr<Listener> listener_;
};

} // namespace tarvik::server
