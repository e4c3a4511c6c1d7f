// The client's resident memory with 100,000 stocks in the stock list of the real main window: a demo
// server seeded with 100,000 stocks, where "869" (the prefix of every demo barcode) finds every one of
// them; the window searches it as Enter does and paints the filled grid. The process's VmRSS (from
// /proc/self/status) is read with the window shown and empty, and after each search has painted; the
// web view is never loaded. Between rounds the list is cleared ("Temizle") and searched again, so a
// round shows what a second search keeps.
//
//   bench_client_memory [--stocks N] [--term TEXT] [--rounds N]
// Defaults: 100,000 stocks, "869", 3 rounds. Goal: resident memory after the search 150 MB (the worst
// round); exit 3 when it is missed.

#include "await.h"
#include "datagrid.h"
#include "demo_server.h"
#include "form1.h"
#include "messages.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>

#include <cstdio>
#include <vector>

using tarvik::bench::median;
using tarvik::bench::procStatusMiB;
using tarvik::bench::worst;

namespace {

constexpr double kGoalMiB = 150;

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int stocks = 100000, rounds = 3;
    QString term = QStringLiteral("869");
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--term"))
            term = args[i + 1];
        else if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
    }
    QStringList boxes;
    tarvik::setMessagePresenter([&boxes](const tarvik::MessageRequest &r) {
        boxes << r.text;
        return mrOk;
    });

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
    w.repaint();
    const double before = procStatusMiB("VmRSS");

    std::vector<double> after, searchMs;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        w.SpeedButton1Click(); // "Temizle": the list emptied
        QApplication::processEvents();
        w.araedit->setText(term);
        QElapsedTimer t;
        t.start();
        w.StokAramasiBaslat();
        while (!w.araedit->isEnabled())
            QApplication::processEvents(QEventLoop::AllEvents, 5);
        w.cxGrid1DBTableView1->view()->viewport()->repaint();
        searchMs.push_back(t.nsecsElapsed() / 1e6);
        QApplication::processEvents();
        rows = w.stok.recordCount();
        after.push_back(procStatusMiB("VmRSS"));
        if (!boxes.isEmpty()) {
            std::fprintf(stderr, "message boxes came: %s\n", qPrintable(boxes.join(QStringLiteral(" | "))));
            return 1;
        }
        std::fprintf(stderr, "round %d: %d rows, Enter to painted %.0f ms, VmRSS %.1f MiB\n", round, rows, searchMs.back(), after.back());
    }
    if (rows != stocks) {
        std::fprintf(stderr, "\"%s\" found %d rows, not %d\n", qPrintable(term), rows, stocks);
        return 1;
    }

    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
    std::printf("term \"%s\": %d rows in the stock list, %d rounds\n", qPrintable(term), rows, rounds);
    std::printf("VmRSS window shown, list empty        %7.1f MiB\n", before);
    std::printf("VmRSS after the search, painted       median %7.1f MiB, worst %7.1f MiB (goal %.0f MiB)\n", median(after), worst(after),
                kGoalMiB);
    std::printf("growth for the rows                   median %7.1f MiB\n", median(after) - before);
    std::printf("VmHWM (peak resident, whole run)      %7.1f MiB\n", procStatusMiB("VmHWM"));
    std::printf("Enter to painted                      median %7.0f ms\n", median(searchMs));
    if (worst(after) > kGoalMiB) {
        std::printf("GOAL MISSED: %.1f MiB resident > %.0f MiB\n", worst(after), kGoalMiB);
        return 3;
    }
    return 0;
}
