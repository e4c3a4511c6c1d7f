// "Listeden Ekle" on a long list: 500 codes (barcodes, OEM numbers and maker codes of the demo catalogue,
// written as people write them) looked up against the real tarvik-server, the way the list window does it
// (KodlariCoz on four cloned connections at once), against the same look-ups one after the other on one
// connection, in the same run. Every line must come back as the stock it names (the work is not shrunk).
// Goal: the 500 lines resolve within 5 s (median of the rounds); the ratio to the sequential reference is
// reported. Exits 1 when the goal is missed or a line is not found.
//
//   bench_quick_list [--lines 500] [--stocks 5000] [--rounds 5]

#include "demo_server.h"
#include "hizlisiparis.h"
#include "remote_connection.h"
#include "window_bench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int lines = 500, stocks = 5000, rounds = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--lines"))
            lines = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
    }
    try {
        std::fprintf(stderr, "seeding %d demo stocks…\n", stocks);
        tarvik::bench::DemoServer server(stocks);

        // The list: every third line a barcode, an OEM number without its blanks, a maker code.
        std::vector<ListeKalemi> list;
        std::vector<int> expected;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("list"));
            db.setDatabaseName(server.databasePath());
            if (!db.open())
                throw std::runtime_error("cannot read the demo database");
            QSqlQuery q(db);
            q.exec(QStringLiteral("SELECT no, barkod, oem1, uretici_kodu FROM stok ORDER BY no LIMIT %1").arg(lines));
            while (q.next()) {
                ListeKalemi k;
                k.kaynak = static_cast<int>(list.size()) + 1;
                const int kind = k.kaynak % 3;
                k.kod = kind == 0 ? q.value(1).toString() : kind == 1 ? q.value(2).toString().remove(u' ') : q.value(3).toString();
                k.miktar = 1;
                list.push_back(k);
                expected.push_back(q.value(0).toInt());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("list"));
        if (static_cast<int>(list.size()) != lines)
            throw std::runtime_error("the demo catalogue has fewer stocks than lines asked for");

        tarvik::RemoteConnection ayar;
        ayar.setHostName(QStringLiteral("127.0.0.1"));
        ayar.setPort(QString::number(server.port()));
        ayar.setDSAuthenticationUser(tarvik::bench::benchCredentials().user);
        ayar.setDSAuthenticationPassword(tarvik::bench::benchCredentials().password);
        TSonucBilgisi bilgi;
        bilgi.setCARINO(100);
        bilgi.setSirano(1);

        const QString loadBefore = tarvik::bench::loadAverage();
        int wrong = 0;
        auto run = [&](int parallel) {
            std::vector<ListeKalemi> work = list;
            ListeIsi is;
            QElapsedTimer t;
            t.start();
            KodlariCoz(ayar, bilgi, work, is, parallel);
            const double seconds = t.nsecsElapsed() / 1e9;
            for (std::size_t i = 0; i < work.size(); ++i)
                if (work[i].durum != ListeDurumu::Bulundu || work[i].stok()->stokno != expected[i])
                    ++wrong;
            return seconds;
        };
        run(4); // warms the server's caches and the connections' first handshakes
        std::vector<double> parallel, sequential;
        for (int r = 0; r < rounds; ++r) {
            parallel.push_back(run(4));
            sequential.push_back(run(1));
        }
        const double p = tarvik::bench::median(parallel), s = tarvik::bench::median(sequential);
        std::printf("load average before: %s, after: %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
        std::printf("%d lines, medians of %d rounds: 4 connections %.2f s, 1 connection (reference) %.2f s, ratio %.2f\n", lines, rounds, p,
                    s, s > 0 ? p / s : 0.0);
        std::printf("lines not resolved to their stock: %d\n", wrong);
        const bool met = p <= 5.0 && wrong == 0;
        std::printf("goal: %d lines within 5 s: %s\n", lines, met ? "met" : "MISSED");
        return met ? 0 : 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_quick_list: %s\n", e.what());
        return 2;
    }
}
