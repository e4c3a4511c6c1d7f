// Faults and abuse against the real tarvik-server, one figure per probe, each with its limit; exits 1
// when a probe misses its limit. The probes:
//   flood      N idle connections (after the handshake) held; a well-behaved client's calls still answered
//              fast; the server's resident memory
//   fds        the server under a descriptor limit of 256 flooded past it: it lives, the connections it
//              had go on, and once the flood is gone new clients are served again
//   timeouts   a silent connection, an idle one, a half-sent frame and a client that reads nothing of a
//              long answer: each closed by the server after its time-out (short ones set for the probe)
//   kills      orders sent while the server is killed (SIGKILL) at a random moment: after each restart the
//              database passes integrity_check and every order is whole
//   sigterm    SIGTERM while a client reads nothing of a long answer: the server ends within 5 s
//   lost       a basket line and an order whose answers a relay drops once: the client sends them again
//              with their request keys and each is done exactly once
//   damaged    a database with pages overwritten: the server refuses to start, with exit code 5
//
//   bench_faults [--flood 10000] [--kills 100] [--only PROBE[,PROBE...]]

#include "connection.h"
#include "errors.h"
#include "frame.h"
#include "protocol.h"
#include "servermethods.h"
#include "transfer_objects.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_failures = 0;

void figure(const char *probe, const std::string &what, bool ok)
{
    std::printf("%-9s %-80s %s\n", probe, what.c_str(), ok ? "ok" : "MISSED");
    std::fflush(stdout);
    if (!ok)
        ++g_failures;
}

std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, f);
    std::vsnprintf(buf, sizeof buf, f, ap);
    va_end(ap);
    return buf;
}

// The real server as a child process, on loopback with an ephemeral port.
class Server
{
public:
    Server(const QString &db, const QStringList &extra, int descriptorLimit = 0)
    {
        process_.setProgram(QStringLiteral(TARVIK_SERVER_EXE));
        process_.setArguments(QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--http"),
                                          QStringLiteral("127.0.0.1:0"), QStringLiteral("--db"), db}
                              + extra);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.setChildProcessModifier([descriptorLimit] {
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (descriptorLimit > 0) {
                rlimit l{rlim_t(descriptorLimit), rlim_t(descriptorLimit)};
                ::setrlimit(RLIMIT_NOFILE, &l);
            }
        });
        process_.start();
        process_.waitForStarted(10000);
        QByteArray out;
        QDeadlineTimer deadline(120000);
        while (!deadline.hasExpired() && process_.state() != QProcess::NotRunning && !out.contains("http on")) {
            process_.waitForReadyRead(200);
            out += process_.readAllStandardOutput();
        }
        for (const QByteArray &line : out.split('\n'))
            if (line.startsWith("listening on 127.0.0.1:"))
                port_ = static_cast<quint16>(line.mid(23).trimmed().toUInt());
    }
    ~Server()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QProcess &process() { return process_; }
    bool running() const { return process_.state() == QProcess::Running; }
    // Resident memory in MB, from /proc.
    double rssMb() const
    {
        QFile f(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray &line : f.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        return -1;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

// A raw socket for the probes that misbehave on purpose.
int rawConnect(quint16 port, int receiveBuffer = 0)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    if (receiveBuffer > 0)
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
    }
    return true;
}

QByteArray frame(const QByteArray &json)
{
    return tarvik::frameHeader(tarvik::FrameKind::Json, json.size()) + json;
}

// Reads until the peer closes or `ms` pass; true when it closed.
bool closedWithin(int fd, int ms)
{
    QDeadlineTimer deadline(ms);
    char buf[4096];
    while (!deadline.hasExpired()) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::max<qint64>(1, std::min<qint64>(100, deadline.remainingTime())))) > 0) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                return true;
        }
    }
    return false;
}

// Reads one welcome (or anything) within `ms`.
bool readSome(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, ms) <= 0)
        return false;
    char buf[4096];
    return ::recv(fd, buf, sizeof buf, 0) > 0;
}

tarvik::Credentials dealer()
{
    return {QStringLiteral("DEMO"), QStringLiteral("1234"), QString()};
}

std::unique_ptr<TSonucBilgisi> identity(int carino)
{
    auto b = std::make_unique<TSonucBilgisi>();
    b->setCARINO(carino);
    b->setSirano(1);
    return b;
}

// Latencies of a well-behaved client's calls (ms): a connection each, as the program makes them. A first
// call, not counted, has the login verified (slow on purpose, then remembered).
std::vector<double> wellBehaved(quint16 port, int calls)
{
    std::vector<double> ms;
    for (int i = -1; i < calls; ++i) {
        QElapsedTimer t;
        t.start();
        try {
            tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), port);
            c.setCredentials(dealer());
            c.open();
            TServerMethods1Client p(&c);
            p.StokAraGetir(QStringLiteral("FREN BALATA"), identity(100));
            if (i >= 0)
                ms.push_back(t.nsecsElapsed() / 1e6);
        } catch (const tarvik::RemoteError &e) {
            std::fprintf(stderr, "well-behaved call failed: %s\n", qPrintable(e.message()));
            ms.push_back(1e9);
        }
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void raiseOwnDescriptorLimit()
{
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    l.rlim_cur = l.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &l);
}

void probeFlood(const QString &dir, int count)
{
    Server s(dir + QStringLiteral("/flood.db"), {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("2000")});
    if (!s.port()) {
        figure("flood", "the server did not start", false);
        return;
    }
    const double before = s.rssMb();
    const QByteArray hello = frame(tarvik::encodeHello());
    std::vector<int> fds;
    fds.reserve(static_cast<std::size_t>(count));
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < count; ++i) {
        const int fd = rawConnect(s.port());
        if (fd < 0)
            break;
        sendAll(fd, hello);
        fds.push_back(fd);
    }
    int welcomed = 0;
    for (int fd : fds)
        welcomed += readSome(fd, 2000) ? 1 : 0;
    const double openMs = t.nsecsElapsed() / 1e6;
    const double held = s.rssMb();
    const std::vector<double> ms = wellBehaved(s.port(), 20);
    figure("flood", fmt("%d idle connections after the handshake (%d welcomed) in %.0f ms", int(fds.size()), welcomed, openMs),
           int(fds.size()) == count && welcomed == count);
    figure("flood", fmt("a well-behaved client meanwhile: search p50 %.1f ms, max %.1f ms (limit 50 ms)", ms[ms.size() / 2], ms.back()),
           ms.back() < 50);
    figure("flood", fmt("server memory %.0f MB before, %.0f MB holding them (limit 300 MB)", before, held), held > 0 && held < 300);
    for (int fd : fds)
        ::close(fd);
}

void probeDescriptors(const QString &dir)
{
    Server s(dir + QStringLiteral("/fds.db"), {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("300")}, 256);
    if (!s.port()) {
        figure("fds", "the server did not start under a limit of 256 descriptors", false);
        return;
    }
    // A client connected before the flood.
    tarvik::TcpConnection early(QStringLiteral("127.0.0.1"), s.port());
    early.setCredentials(dealer());
    early.open();
    TServerMethods1Client p(&early);
    const QByteArray hello = frame(tarvik::encodeHello());
    std::vector<int> fds;
    for (int i = 0; i < 600; ++i) {
        const int fd = rawConnect(s.port());
        if (fd < 0)
            break;
        sendAll(fd, hello);
        fds.push_back(fd);
    }
    int served = 0;
    for (int fd : fds)
        served += readSome(fd, 300) ? 1 : 0;
    bool earlyGoesOn = false;
    try {
        earlyGoesOn = p.EchoString(QStringLiteral("hâlâ")) == QStringLiteral("hâlâ");
    } catch (const tarvik::RemoteError &) {
    }
    for (int fd : fds)
        ::close(fd);
    QThread::msleep(500);
    const std::vector<double> after = wellBehaved(s.port(), 5);
    figure("fds", fmt("600 connections against 256 descriptors: %d welcomed, the rest closed; server alive: %s", served,
                      s.running() ? "yes" : "no"),
           s.running());
    figure("fds", fmt("the client connected before goes on: %s", earlyGoesOn ? "yes" : "no"), earlyGoesOn);
    figure("fds", fmt("after the flood new clients are served: max %.1f ms", after.back()), after.back() < 1000);
}

void probeTimeouts(const QString &dir)
{
    Server s(dir + QStringLiteral("/timeouts.db"),
             {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("20000"), QStringLiteral("--handshake-timeout"),
              QStringLiteral("1"), QStringLiteral("--idle-timeout"), QStringLiteral("1"), QStringLiteral("--frame-timeout"),
              QStringLiteral("1"), QStringLiteral("--send-timeout"), QStringLiteral("2")});
    if (!s.port()) {
        figure("timeouts", "the server did not start", false);
        return;
    }
    const QByteArray hello = frame(tarvik::encodeHello());
    const struct
    {
        const char *name;
        std::function<void(int)> act;
        int limitMs;
    } cases[] = {
        {"a connection that says nothing (handshake 1 s)", [](int) {}, 2500},
        {"idle after the handshake (idle 1 s)", [&](int fd) { sendAll(fd, hello); }, 2500},
        {"a frame sent in part (frame 1 s)",
         [&](int fd) {
             sendAll(fd, hello);
             readSome(fd, 1000);
             sendAll(fd, tarvik::frameHeader(tarvik::FrameKind::Json, 1000) + QByteArray(10, '{'));
         },
         2500},
    };
    for (const auto &c : cases) {
        const int fd = rawConnect(s.port());
        QElapsedTimer t;
        t.start();
        c.act(fd);
        const bool closed = closedWithin(fd, 10000);
        const double ms = t.nsecsElapsed() / 1e6;
        figure("timeouts", fmt("%s: closed after %.0f ms", c.name, ms), closed && ms < c.limitMs);
        ::close(fd);
    }
    // A client that asks for long answers and reads none of them (send 2 s).
    const int fd = rawConnect(s.port(), 4096);
    tarvik::Credentials k = dealer();
    sendAll(fd, frame(tarvik::encodeHello(k)));
    readSome(fd, 5000);
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 50; ++i) {
        tarvik::ExecuteRequest r;
        r.id = i + 1;
        r.method = &tarvik::methodInfo(tarvik::MethodId::StokAraGetir);
        r.params.resize(r.method->params.size());
        r.params[0] = QStringLiteral("A");
        r.params[1] = std::unique_ptr<tarvik::TransferObject>(identity(100).release());
        if (!sendAll(fd, frame(tarvik::encodeExecute(r))))
            break;
    }
    const bool closed = closedWithin(fd, 15000);
    figure("timeouts", fmt("a client that reads none of its answers (send 2 s): closed after %.0f ms", t.nsecsElapsed() / 1e6),
           closed && t.elapsed() < 8000);
    ::close(fd);
}

void probeKills(const QString &dir, int rounds)
{
    const QString db = dir + QStringLiteral("/kills.db");
    const QStringList args = {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("300")};
    constexpr int kLines = 40;
    int whole = 0, partial = 0, bad = 0;
    QElapsedTimer total;
    total.start();
    for (int round = 0; round < rounds; ++round) {
        {
            Server s(db, args);
            if (!s.port()) {
                ++bad;
                continue;
            }
            try {
                tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), s.port());
                c.setCredentials(dealer());
                c.open();
                TServerMethods1Client p(&c);
                p.SepetHepsiniSil(identity(100));
                for (int i = 0; i < kLines; ++i)
                    p.SepetEkle2(identity(100), 100, 10001 + i, QString(), QString(), 1, 20, 10, 0, 1, 0, 0, 0, 0);
            } catch (const tarvik::RemoteError &e) {
                std::fprintf(stderr, "round %d: filling the basket failed: %s\n", round, qPrintable(e.message()));
            }
            const quint16 port = s.port();
            std::thread sender([port] {
                try {
                    tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), port);
                    c.setCredentials(dealer());
                    c.open();
                    TServerMethods1Client(&c).SiparisKaydet(identity(100), 100, 2, 1, QStringLiteral("yarıda"), 1, 1);
                } catch (const tarvik::RemoteError &) {
                    // the server died under the call
                }
            });
            QThread::usleep(QRandomGenerator::global()->bounded(40000));
            ::kill(static_cast<pid_t>(s.pid()), SIGKILL);
            sender.join();
            s.process().waitForFinished(5000);
        }
        // Checked beside the stopped server: the file whole, every order with all its lines.
        const QString name = QStringLiteral("check%1").arg(round);
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(db);
            if (d.open()) {
                QSqlQuery q(d);
                q.exec(QStringLiteral("PRAGMA integrity_check"));
                if (!q.next() || q.value(0).toString() != QStringLiteral("ok"))
                    ++bad;
                q.exec(QStringLiteral("SELECT s.idno, count(l.sirano) FROM siparis s LEFT JOIN siparis_satir l ON l.siparis = s.idno"
                                      " WHERE s.verenin_notu = 'yarıda' GROUP BY s.idno"));
                int orders = 0;
                while (q.next()) {
                    ++orders;
                    if (q.value(1).toInt() != kLines)
                        ++partial;
                }
                whole = orders - partial;
            } else {
                ++bad;
            }
        }
        QSqlDatabase::removeDatabase(name);
    }
    figure("kills", fmt("%d SIGKILLs during orders in %.0f s: %d whole orders, %d partial, %d failed integrity checks", rounds,
                        total.elapsed() / 1000.0, whole, partial, bad),
           partial == 0 && bad == 0);
}

void probeSigterm(const QString &dir)
{
    Server s(dir + QStringLiteral("/term.db"), {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("20000")});
    if (!s.port()) {
        figure("sigterm", "the server did not start", false);
        return;
    }
    const int fd = rawConnect(s.port(), 4096);
    sendAll(fd, frame(tarvik::encodeHello(dealer())));
    readSome(fd, 5000);
    for (int i = 0; i < 20; ++i) {
        tarvik::ExecuteRequest r;
        r.id = i + 1;
        r.method = &tarvik::methodInfo(tarvik::MethodId::StokAraGetir);
        r.params.resize(r.method->params.size());
        r.params[0] = QStringLiteral("A");
        r.params[1] = std::unique_ptr<tarvik::TransferObject>(identity(100).release());
        sendAll(fd, frame(tarvik::encodeExecute(r)));
    }
    QThread::msleep(1000); // the answers pile up unread
    QElapsedTimer t;
    t.start();
    ::kill(static_cast<pid_t>(s.pid()), SIGTERM);
    const bool ended = s.process().waitForFinished(20000);
    figure("sigterm", fmt("SIGTERM with a client that reads nothing: ended after %.0f ms (limit 5000 ms)", t.nsecsElapsed() / 1e6),
           ended && t.elapsed() <= 5000);
    ::close(fd);
}

// Relays one client at a time to the server and, once, drops the connection after a write (a request
// with a key) went through and before its answer comes back.
class DroppingRelay
{
public:
    explicit DroppingRelay(quint16 upstream) : upstream_(upstream)
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~DroppingRelay()
    {
        stop_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    quint16 port() const { return port_; }
    int drops() const { return drops_; }
    void armOnce() { armed_ = true; }

private:
    void run()
    {
        while (!stop_) {
            pollfd p{listener_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            const int client = ::accept(listener_, nullptr, nullptr);
            if (client < 0)
                continue;
            const int server = rawConnect(upstream_);
            bool writeSent = false;
            char buf[65536];
            for (bool open = server >= 0; open && !stop_;) {
                pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
                if (::poll(fds, 2, 100) <= 0)
                    continue;
                for (int i = 0; i < 2 && open; ++i) {
                    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                        continue;
                    const ssize_t n = ::recv(fds[i].fd, buf, sizeof buf, 0);
                    if (n <= 0) {
                        open = false;
                        break;
                    }
                    if (i == 1 && writeSent) { // the answer of the write: lost
                        ++drops_;
                        armed_ = false;
                        open = false;
                        break;
                    }
                    if (i == 0 && armed_ && QByteArray::fromRawData(buf, n).contains("\"key\":\""))
                        writeSent = true;
                    if (!sendAll(fds[1 - i].fd, QByteArray(buf, n)))
                        open = false;
                }
            }
            ::close(client);
            if (server >= 0)
                ::close(server);
        }
    }

    quint16 upstream_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false}, armed_{false};
    std::atomic<int> drops_{0};
    std::thread thread_;
};

void probeLostAnswers(const QString &dir)
{
    Server s(dir + QStringLiteral("/lost.db"), {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("300")});
    if (!s.port()) {
        figure("lost", "the server did not start", false);
        return;
    }
    DroppingRelay relay(s.port());
    tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), relay.port());
    c.setCredentials(dealer());
    try {
        c.open();
        TServerMethods1Client p(&c);
        p.SepetHepsiniSil(identity(100));
        const int ordersBefore = p.OncekiSiparisler(100)->table().rowCount();
        relay.armOnce();
        p.SepetEkle2(identity(100), 100, 10001, QString(), QString(), 3, 20, 10, 0, 1, 0, 0, 0, 0);
        const tarvik::DataTable basket = p.SepetVer2(100);
        const double quantity = basket.rowCount() == 1 ? basket.real(0, basket.indexOf(u"MIKTAR")) : -1;
        figure("lost", fmt("SepetEkle2 of 3 whose answer was dropped %d time(s): %d line(s), quantity %.0f", relay.drops(),
                           basket.rowCount(), quantity),
               relay.drops() == 1 && basket.rowCount() == 1 && quantity == 3);
        relay.armOnce();
        const bool sent = p.SiparisKaydet(identity(100), 100, 2, 1, QStringLiteral("kayıp cevap"), 1, 1);
        const int orders = p.OncekiSiparisler(100)->table().rowCount() - ordersBefore;
        figure("lost", fmt("SiparisKaydet whose answer was dropped (drops so far %d): answered %s, %d new order(s)", relay.drops(),
                           sent ? "true" : "false", orders),
               relay.drops() == 2 && sent && orders == 1);
    } catch (const tarvik::RemoteError &e) {
        figure("lost", "the calls failed: " + e.message().toStdString(), false);
    }
}

void probeDamaged(const QString &dir)
{
    const QString db = dir + QStringLiteral("/damaged.db");
    {
        Server s(db, {QStringLiteral("--demo"), QStringLiteral("--demo-stocks"), QStringLiteral("2000")});
        ::kill(static_cast<pid_t>(s.pid()), SIGTERM);
        s.process().waitForFinished(10000);
    }
    QFile f(db);
    if (!f.open(QIODevice::ReadWrite) || f.size() < 64 * 4096) {
        figure("damaged", "no database to damage", false);
        return;
    }
    for (qint64 page : {f.size() / 4096 / 3, f.size() / 4096 / 2, f.size() / 4096 * 2 / 3}) {
        f.seek(page * 4096);
        f.write(QByteArray(4096, '\x5a'));
    }
    f.close();
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer t;
    t.start();
    p.start(QStringLiteral(TARVIK_SERVER_EXE), {QStringLiteral("--db"), db, QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                                QStringLiteral("--http"), QStringLiteral("127.0.0.1:0")});
    const bool ended = p.waitForFinished(30000);
    const QByteArray said = p.readAll();
    figure("damaged", fmt("three pages overwritten: exit code %d after %.0f ms, says how to restore: %s", p.exitCode(), t.elapsed() * 1.0,
                          said.contains("backup") ? "yes" : "no"),
           ended && p.exitCode() == 5 && said.contains("backup"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGPIPE, SIG_IGN);
    raiseOwnDescriptorLimit();
    int flood = 10000, kills = 100;
    QStringList only;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--flood"))
            flood = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--kills"))
            kills = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--only"))
            only = args[i + 1].split(u',');
    }
    QTemporaryDir dir;
    const auto wanted = [&](const char *probe) { return only.isEmpty() || only.contains(QLatin1String(probe)); };
    if (wanted("flood"))
        probeFlood(dir.path(), flood);
    if (wanted("fds"))
        probeDescriptors(dir.path());
    if (wanted("timeouts"))
        probeTimeouts(dir.path());
    if (wanted("kills"))
        probeKills(dir.path(), kills);
    if (wanted("sigterm"))
        probeSigterm(dir.path());
    if (wanted("lost"))
        probeLostAnswers(dir.path());
    if (wanted("damaged"))
        probeDamaged(dir.path());
    std::printf("%s\n", g_failures ? "some probes missed their limits" : "every probe within its limit");
    return g_failures ? 1 : 0;
}
