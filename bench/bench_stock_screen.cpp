// The stock search as the user meets it: Enter in the search box until the 10,000 found stocks are on
// screen (the packet in the table, masks applied, layout computed, the grid painted), against the same
// search made by a bare client-proxy call in the same run (the wire's share). While the search runs the
// main thread keeps a zero-interval timer going; the longest gap between two of its turns is the longest
// time the window could not have answered the user.
//
//   bench_stock_screen [--stocks N] [--term TEXT] [--rounds N]
// Defaults: 39,566 demo stocks, where "FİLTRE" matches exactly 10,000 of them. Goals: Enter to painted
// 150 ms (median), longest stall 50 ms (worst round); exit 3 when one is missed.

#include "datagrid.h"
#include "answer_memory.h"
#include "demo_server.h"
#include "form1.h"
#include "servermethods.h"
#include "window_bench.h"

#include <QTreeView>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using tarvik::bench::median;

namespace {

constexpr double kGoalMs = 150;
constexpr double kStallGoalMs = 50;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tarvik::keepAnswerMemory(tarvik::kProgramKeptMemory); // as the program's main() sets the allocator
    QApplication app(argc, argv);
    int stocks = 39566, rounds = 7;
    QString term = QStringLiteral("FİLTRE");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--term"))
            term = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    const QString loadBefore = tarvik::bench::loadAverage();
    std::fprintf(stderr, "seeding %d demo stocks…\n", stocks);
    tarvik::bench::DemoServer server(stocks);
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());

    TForm1 w(false);
    w.bagc.setDSAuthenticationUser(tarvik::bench::benchCredentials().user);
    w.bagc.setDSAuthenticationPassword(tarvik::bench::benchCredentials().password);
    w.sbilgi.setCARINO(100);
    w.resize(1600, 1000);
    w.show();
    QApplication::processEvents();

    std::vector<double> wire, step, continuation, screen, stall;
    int rows = 0;
    for (int round = 0; round < rounds + 1; ++round) { // the first round warms up and is not counted
        // The wire alone: the same call on a connection of its own.
        QElapsedTimer t;
        {
            tarvik::TcpConnection c(QStringLiteral("127.0.0.1"), server.port());
            c.setCredentials(tarvik::bench::benchCredentials());
            c.open();
            TServerMethods1Client proxy(&c);
            auto bilgi = std::make_unique<TSonucBilgisi>();
            bilgi->setCARINO(100);
            t.start();
            const tarvik::DataTable packet = proxy.StokAraGetir(term, std::move(bilgi));
            const double ms = t.nsecsElapsed() / 1e6;
            if (round > 0)
                wire.push_back(ms);
            rows = packet.rowCount();
        }

        // The window's worker step alone (a fresh clone, the check, the call), here on the main thread.
        {
            auto clone = w.bagc.clone();
            t.start();
            const tarvik::DataTable packet = TForm1::StokBul(*clone, term, w.sbilgi);
            if (round > 0)
                step.push_back(t.nsecsElapsed() / 1e6);
        }

        // Enter to painted, with the event loop watched.
        w.SpeedButton1Click();
        QApplication::processEvents();
        w.araedit->setText(term);
        qint64 last = 0, longest = 0;
        QElapsedTimer loop;
        QTimer ticker;
        ticker.setInterval(0);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = loop.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        t.start();
        loop.start();
        ticker.start();
        w.StokAramasiBaslat();
        while (!w.araedit->isEnabled())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        const double shownAt = t.nsecsElapsed() / 1e6;
        // The first paint of the filled grid, counted as a stall of its own: the user waits for it too.
        const qint64 paintStart = loop.nsecsElapsed();
        w.cxGrid1DBTableView1->view()->viewport()->repaint();
        const qint64 paintEnd = loop.nsecsElapsed();
        const double ms = t.nsecsElapsed() / 1e6;
        ticker.stop();
        longest = std::max({longest, paintStart - last, paintEnd - paintStart});
        if (round > 0)
            continuation.push_back(shownAt);
        if (round > 0) {
            screen.push_back(ms);
            stall.push_back(longest / 1e6);
        }
        if (w.stok.recordCount() != rows) {
            std::fprintf(stderr, "the window shows %d rows, the wire %d\n", w.stok.recordCount(), rows);
            return 1;
        }
    }
    const double worstStall = *std::max_element(stall.begin(), stall.end());
    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
    std::printf("term \"%s\": %d rows, %d rounds\n", qPrintable(term), rows, rounds);
    std::printf("wire alone (proxy call)        median %8.1f ms\n", median(wire));
    std::printf("worker step (clone, check, call) median %6.1f ms\n", median(step));
    std::printf("Enter to table filled          median %8.1f ms\n", median(continuation));
    std::printf("Enter to painted (window)      median %8.1f ms, worst %.1f ms (goal %.0f ms)\n", median(screen),
                *std::max_element(screen.begin(), screen.end()), kGoalMs);
    std::printf("ratio window / wire                   %8.2f\n", median(screen) / median(wire));
    std::printf("longest event-loop stall       median %8.1f ms, worst %.1f ms (goal %.0f ms)\n", median(stall), worstStall, kStallGoalMs);
    bool met = true;
    if (median(screen) > kGoalMs) {
        std::printf("GOAL MISSED: Enter to painted %.1f ms > %.0f ms\n", median(screen), kGoalMs);
        met = false;
    }
    if (worstStall > kStallGoalMs) {
        std::printf("GOAL MISSED: longest stall %.1f ms > %.0f ms\n", worstStall, kStallGoalMs);
        met = false;
    }
    return met ? 0 : 3;
}
