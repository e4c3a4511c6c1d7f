// The client's resident memory with 100,000 stocks in the stock list of the real main window, against a
// demo server seeded with 100,000 stocks. The server gives at most 20,000 rows for one search, so the list
// is filled the way the window fills it after a search, with more rows than one search brings: the
// window's own worker step (TForm1::StokBul: a clone, the check, StokAraGetir) is run for each of the
// demo's ten brands (every demo stock has one of them, about 10,000 each), the packets are joined into one
// table of the same columns, built to its exact size (a stock found twice is taken once), and the window's
// continuation follows: the grid detached and frozen, the packet into `stok`, the number masks, the grid
// re-attached and thawed, then painted. The process's VmRSS (from /proc/self/status) is read with the window shown and
// empty, and after the filled grid has painted; the web view is never loaded. Each round empties the list
// ("Temizle") and fills it again, so later rounds show what a refill keeps. A single search of the
// biggest size the server gives ("869", the prefix of every demo barcode: 20,000 rows) is measured first,
// as Enter does it.
//
//   bench_client_memory [--stocks N] [--rounds N]
// Defaults: 100,000 stocks, 3 rounds. Goal: resident memory with the 100,000 rows painted 150 MiB (the
// worst round); exit 3 when it is missed.

#include "await.h"
#include "datagrid.h"
#include "answer_memory.h"
#include "demo_server.h"
#include "form1.h"
#include "messages.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTreeView>

#include <cstdio>
#include <set>
#include <vector>

using tarvik::bench::median;
using tarvik::bench::procStatusMiB;
using tarvik::bench::worst;

namespace {

constexpr double kGoalMiB = 150;

// The demo's brands, as a user would type them.
const char16_t *const kBrands[] = {u"KARTALPAR", u"DEMİRFREN", u"ASLANFİLTRE", u"MAVİYOL", u"TUNAPAR",
                                   u"EFESTEK",   u"KUZEYOTO",  u"YILDIZPAR",   u"BOZKURT", u"SELÇUKSAN"};

// The stock lists of every brand joined into one table with the columns of the first, each stock once.
// The table is built to its exact size, as the wire's decoder builds a packet (every column's cells and
// text in one allocation of the right length): a first pass over the lists counts the rows and the text,
// a second fetches them again and appends them into the reserved storage.
tarvik::DataTable everyBrand(TForm1 &w)
{
    tarvik::DataTable all;
    int rows = 0;
    std::vector<qsizetype> textUnits;
    for (const bool counting : {true, false}) {
        std::set<qint64> seen;
        for (const char16_t *brand : kBrands) {
            const tarvik::DataTable part = TForm1::StokBul(w.bagc, QString::fromUtf16(brand), w.sbilgi);
            if (counting && textUnits.empty())
                textUnits.assign(static_cast<std::size_t>(part.columnCount()), 0);
            if (!counting && all.columnCount() == 0) {
                for (const tarvik::DataColumn &c : part.columns())
                    all.addColumn(c.name, c.type, c.size);
                all.reserveRows(rows);
                for (int c = 0; c < all.columnCount(); ++c)
                    all.reserveText(c, textUnits[static_cast<std::size_t>(c)]);
            }
            const int stockNo = part.indexOf(u"STOK_STOKNO");
            if (stockNo < 0 || part.columnCount() != static_cast<int>(textUnits.size()))
                throw std::runtime_error("the stock lists do not have the columns they should");
            std::vector<QVariant> row(static_cast<std::size_t>(part.columnCount()));
            for (int r = 0; r < part.rowCount(); ++r) {
                if (!seen.insert(part.integer(r, stockNo)).second)
                    continue;
                if (counting) {
                    ++rows;
                    for (int c = 0; c < part.columnCount(); ++c)
                        if (part.column(c).type == tarvik::DbxType::WideString && !part.isNull(r, c))
                            textUnits[static_cast<std::size_t>(c)] += part.text(r, c).size();
                    continue;
                }
                for (int c = 0; c < part.columnCount(); ++c)
                    row[static_cast<std::size_t>(c)] = part.value(r, c);
                all.appendRow(row);
            }
        }
    }
    return all;
}

// What the window's search continuation does with a packet, then the first paint.
void show(TForm1 &w, tarvik::DataTable packet)
{
    tarvik::DataGrid *g = w.cxGrid1DBTableView1;
    g->detach();
    g->beginUpdate();
    g->clearFilters();
    w.stok.assignDataPacket(std::move(packet));
    SayiBicimiAyarla(w.stok);
    g->attach();
    g->endUpdate();
    QApplication::processEvents();
    g->view()->viewport()->repaint();
    QApplication::processEvents();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tarvik::keepAnswerMemory(tarvik::kProgramKeptMemory); // as the program's main() sets the allocator
    QApplication app(argc, argv);
    int stocks = 100000, rounds = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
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

    // One search as Enter does it: the most rows one search brings.
    w.araedit->setText(QStringLiteral("869"));
    w.StokAramasiBaslat();
    while (!w.araedit->isEnabled())
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    w.cxGrid1DBTableView1->view()->viewport()->repaint();
    QApplication::processEvents();
    const int oneSearchRows = w.stok.recordCount();
    const double afterOneSearch = procStatusMiB("VmRSS");

    std::vector<double> after, fillMs;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        w.SpeedButton1Click(); // "Temizle": the list emptied
        QApplication::processEvents();
        QElapsedTimer t;
        t.start();
        show(w, everyBrand(w));
        fillMs.push_back(t.nsecsElapsed() / 1e6);
        rows = w.stok.recordCount();
        after.push_back(procStatusMiB("VmRSS"));
        std::fprintf(stderr, "round %d: %d rows, fetched, joined and painted in %.0f ms, VmRSS %.1f MiB\n", round, rows, fillMs.back(),
                     after.back());
    }
    if (!boxes.isEmpty()) {
        std::fprintf(stderr, "message boxes came: %s\n", qPrintable(boxes.join(QStringLiteral(" | "))));
        return 1;
    }
    if (rows != stocks) {
        std::fprintf(stderr, "the brands found %d stocks, not %d\n", rows, stocks);
        return 1;
    }

    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
    std::printf("%d stocks on the server; %d rounds\n", stocks, rounds);
    std::printf("VmRSS window shown, list empty              %7.1f MiB\n", before);
    std::printf("VmRSS one search (\"869\", %d rows), painted %7.1f MiB\n", oneSearchRows, afterOneSearch);
    std::printf("VmRSS %d rows in the list, painted      median %7.1f MiB, worst %7.1f MiB = %.1f MB (goal %.0f MiB)\n", rows,
                median(after), worst(after), worst(after) * 1.048576, kGoalMiB);
    std::printf("VmHWM (peak resident, whole run)            %7.1f MiB\n", procStatusMiB("VmHWM"));
    std::printf("ten searches, joined, shown and painted     median %7.0f ms\n", median(fillMs));
    if (worst(after) > kGoalMiB) {
        std::printf("GOAL MISSED: %.1f MiB resident > %.0f MiB\n", worst(after), kGoalMiB);
        return 3;
    }
    return 0;
}
