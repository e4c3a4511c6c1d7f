// The main window against a server that accepts the TCP connection and never answers (not even the
// handshake), on loopback: every call waits for the connection check's time-outs. The window's calls run
// in the background, so its main thread must keep turning. For each action — a tab switch, a tick in the
// basket, "Hepsini Seç", "Gönder" (which reloads the basket before the confirmation opens) — a
// zero-interval timer turns on the main thread from the click until the action's calls have ended and
// their error box has come; the longest gap between two turns is the longest time the window could not
// have painted or answered the user. The basket is first loaded from a real demo server.
//
//   bench_silent_server [--connect-timeout MS] [--pause MS] [--rounds N]
// Defaults: 300 ms per open attempt, the program's own 500 ms pause after each failed one, 3 rounds.
// Exit code 2 when any stall passes 50 ms.

#include "await.h"
#include "datagrid.h"
#include "demo_server.h"
#include "form1.h"
#include "messages.h"
#include "remote_connection.h"
#include "servermethods.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabWidget>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Measure
{
    double stallMs = 0; // longest gap between two turns of the main thread
    double endMs = 0;   // click to the last call's end
};

// Runs `action` and turns the event loop until the window's background calls have ended.
Measure measure(const std::function<void()> &action)
{
    QElapsedTimer loop;
    qint64 last = 0, longest = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 now = loop.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    loop.start();
    ticker.start();
    action();
    while (tarvik::pendingBackgroundWork() > 0)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const qint64 end = loop.nsecsElapsed();
    ticker.stop();
    longest = std::max(longest, end - last);
    return {longest / 1e6, end / 1e6};
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int connectTimeout = 300, pause = 500, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--connect-timeout"))
            connectTimeout = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--pause"))
            pause = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    if (pause != 500)
        tarvik::setPauseFunction([pause](int) { QThread::msleep(static_cast<unsigned long>(pause)); });
    int boxes = 0;
    tarvik::setMessagePresenter([&boxes](const tarvik::MessageRequest &) {
        ++boxes;
        return mrNo; // the error boxes; No keeps the window open
    });

    std::fprintf(stderr, "seeding the demo server…\n");
    tarvik::bench::DemoServer server(500);
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());
    {
        tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
        c.setCredentials(tarvik::bench::benchCredentials());
        c.open();
        TServerMethods1Client proxy(&c);
        for (int stokno : {10001, 10002, 10003, 10004, 10005}) {
            auto bilgi = std::make_unique<TSonucBilgisi>();
            bilgi->setCARINO(100);
            bilgi->setSirano(1);
            proxy.SepetEkle2(std::move(bilgi), 100, stokno, QString(), QString(), 1, 20, 100, 10, 1, 0, 0, 0, 0);
        }
    }

    TForm1 w(false);
    w.bagc.setDSAuthenticationUser(tarvik::bench::benchCredentials().user);
    w.bagc.setDSAuthenticationPassword(tarvik::bench::benchCredentials().password);
    w.sbilgi.setCARINO(100);
    w.sbilgi.setSirano(1);
    w.resize(1600, 1000);
    w.show();
    w.sPageControl1->setCurrentWidget(w.ssepet);
    while (tarvik::pendingBackgroundWork() > 0 || !w.cxGridDBTableView1->isEnabled())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (w.sepet.recordCount() < 5) {
        std::fprintf(stderr, "the basket did not load (%d lines)\n", w.sepet.recordCount());
        return 1;
    }

    // The silent server: connections are taken and kept, nothing is ever sent back.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    int accepted = 0;
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        while (QTcpSocket *s = silent.nextPendingConnection()) {
            s->setParent(&silent);
            ++accepted;
        }
    });
    w.bagc.setHostName(QStringLiteral("127.0.0.1"));
    w.bagc.setPort(QString::number(silent.serverPort()));
    w.bagc.setConnectTimeout(connectTimeout);

    struct Action
    {
        const char *name;
        std::function<void()> run;
        std::vector<double> stall, end;
    };
    std::vector<Action> actions = {
        {"tab switch (previous orders)", [&] {
             w.sPageControl1->setCurrentWidget(w.sstoklistesi);
             w.sPageControl1->setCurrentWidget(w.sonceki);
         }},
        {"basket tick (\"Seç\")", [&] {
             w.cxGridDBTableView1->focusRowIndex(0);
             w.cxGridDBTableView1DblClick(QStringLiteral("Seç"));
         }},
        {"\"Hepsini Seç\" (5 lines)", [&] { w.Button4->click(); }},
        {"\"Gönder\" (reload, confirmation)", [&] { w.Button1->click(); }},
    };
    for (int round = 0; round < rounds; ++round) {
        for (Action &a : actions) {
            const Measure m = measure(a.run);
            a.stall.push_back(m.stallMs);
            a.end.push_back(m.endMs);
            while (tarvik::pendingBackgroundWork() > 0)
                QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }

    double worst = 0;
    std::printf("silent server on 127.0.0.1:%d, %d ms per open attempt, %d ms pause, 11 attempts per check, %d rounds\n",
                silent.serverPort(), connectTimeout, pause, rounds);
    std::printf("%-34s %14s %12s %14s\n", "action", "stall median", "stall worst", "calls ended");
    for (const Action &a : actions) {
        const double actionWorst = *std::max_element(a.stall.begin(), a.stall.end());
        worst = std::max(worst, actionWorst);
        std::printf("%-34s %11.1f ms %9.1f ms %11.0f ms\n", a.name, median(a.stall), actionWorst, median(a.end));
    }
    std::printf("connections taken by the silent server: %d; error boxes: %d\n", accepted, boxes);
    std::printf("longest main-thread stall: %.1f ms (limit 50 ms)\n", worst);
    return worst <= 50.0 ? 0 : 2;
}
