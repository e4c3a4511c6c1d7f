// The program's start as the user meets it, offscreen against a real demo server: the main window is
// created with its login, as tarvik's main() creates it; the login window gets the demo dealer's name and
// password and "Giriş" is clicked. From that click the clock runs through the login's call, the window's
// user-type rules, its showing (maximised, as main() shows it) and the whole start-up sequence (header,
// news band, the three banners, the advert count, the tab counters, the opening adverts offered) until
// the window signals startupFinished(); then the window is painted whole. The advert window that opens
// at the end is closed afterwards, as a user would close it.
//
// While it runs the main thread keeps a zero-interval timer going; the longest gap between two of its
// turns (the final paint counted as a gap of its own) is the longest time the window could not have
// answered the user.
//
//   bench_startup [--rounds N] [--stocks N]
// Defaults: 7 rounds after one warm-up, the demo's own catalogue. Goals: login to painted 1 s (median),
// longest stall 50 ms (worst round); exit 3 when one is missed.

#include "acilisreklam.h"
#include "await.h"
#include "demo_server.h"
#include "form1.h"
#include "girisform.h"
#include "localenv.h"
#include "look.h"
#include "messages.h"
#include "process_end.h"
#include "window_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

using tarvik::bench::median;
using tarvik::bench::worst;

namespace {

constexpr double kGoalMs = 1000;
constexpr double kStallGoalMs = 50;

// Turns the event loop until `done` or `ms` have passed; false on the time-out.
bool waitFor(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

struct Round
{
    double built = 0;    // the window's construction up to its login window showing (not in the goal)
    double loggedIn = 0; // click to the login window closed as accepted
    double finished = 0; // click to startupFinished()
    double painted = 0;  // click to the whole window painted after it
    double stall = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 7, stocks = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
    }
    tarvik::applyZirconLook(); // as the program does: the window paints with its own look

    // The program's folder (where the login keeps its settings) in a folder of this run.
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder\n");
        return 1;
    }
    tarvik::EnvironmentSources sources;
    sources.dataFolder = [dir = home.path()] { return dir; };
    tarvik::setEnvironmentSources(sources);
    // Any message box means the start did not go as it should: recorded, answered, and the run fails.
    QStringList boxes;
    tarvik::setMessagePresenter([&boxes](const tarvik::MessageRequest &r) {
        boxes << r.text;
        return mrOk;
    });
    std::optional<int> ended;
    tarvik::setProcessEnder([&ended](int code) { ended = code; });

    const QString loadBefore = tarvik::bench::loadAverage();
    std::fprintf(stderr, "starting the demo server…\n");
    tarvik::bench::DemoServer server(stocks, QStringLiteral("dealer"));
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());

    std::vector<Round> measured;
    for (int round = 0; round < rounds + 1; ++round) { // the first round warms up and is not counted
        Round r;
        tarvik::bench::StallWatch watch;
        QElapsedTimer clock;
        QElapsedTimer building;
        bool answered = false, accepted = false;
        // Answers the login window as soon as it shows: the dealer's name and password, then "Giriş".
        QTimer answer;
        answer.setInterval(1);
        QObject::connect(&answer, &QTimer::timeout, &answer, [&] {
            if (answered)
                return;
            auto *login = qobject_cast<Tgirisform *>(QApplication::activeModalWidget());
            if (!login || !login->isVisible())
                return;
            answered = true;
            r.built = building.nsecsElapsed() / 1e6;
            QObject::connect(login, &QDialog::finished, login, [&](int result) {
                accepted = result == QDialog::Accepted;
                r.loggedIn = clock.nsecsElapsed() / 1e6;
            });
            const tarvik::Credentials dealer{QStringLiteral("DEMO"), QStringLiteral("1234"), QString()};
            login->adi->setText(dealer.user);
            login->sifre->setText(dealer.password);
            clock.start();
            watch.start();
            login->Button1->click();
        });
        answer.start();
        building.start();

        auto w = std::make_unique<TForm1>(); // runs the login inside, as the program does
        answer.stop();
        if (!accepted || ended) {
            std::fprintf(stderr, "round %d: the login did not go through (%s)\n", round,
                         qPrintable(boxes.isEmpty() ? QStringLiteral("no message") : boxes.join(QStringLiteral(" | "))));
            return 1;
        }
        bool finished = false;
        QObject::connect(w.get(), &TForm1::startupFinished, w.get(), [&] {
            if (!finished)
                r.finished = clock.nsecsElapsed() / 1e6;
            finished = true;
        });
        // As main() shows it.
        if (const QScreen *screen = w->screen())
            w->setGeometry(screen->availableGeometry());
        w->showMaximized();
        if (!waitFor([&] { return finished; }, 60000)) {
            std::fprintf(stderr, "round %d: the start-up sequence did not end within a minute\n", round);
            return 1;
        }
        watch.turn();
        w->repaint(); // the filled window on screen, counted as a gap of its own
        r.painted = clock.nsecsElapsed() / 1e6;
        r.stall = watch.stop();

        if (!boxes.isEmpty()) {
            std::fprintf(stderr, "round %d: message boxes came: %s\n", round, qPrintable(boxes.join(QStringLiteral(" | "))));
            return 1;
        }
        if (w->startupRuns() != 1 || w->_acilisadet <= 0 || !w->acilisReklami()) {
            std::fprintf(stderr, "round %d: the start-up did not run whole (runs %d, adverts %d)\n", round, w->startupRuns(), w->_acilisadet);
            return 1;
        }
        // The advert window closed as the user would, its loads ended before the window goes.
        w->acilisReklami()->reject();
        waitFor([&] { return tarvik::pendingBackgroundWork() == 0 && !w->acilisReklami(); }, 30000);
        w.reset();
        QApplication::processEvents();
        std::fprintf(stderr, "round %d: built %.1f ms, logged in %.1f ms, finished %.1f ms, painted %.1f ms, stall %.1f ms%s\n", round,
                     r.built, r.loggedIn, r.finished, r.painted, r.stall, round == 0 ? " (warm-up)" : "");
        if (round > 0)
            measured.push_back(r);
    }

    auto column = [&measured](double Round::*field) {
        std::vector<double> v;
        for (const Round &r : measured)
            v.push_back(r.*field);
        return v;
    };
    const std::vector<double> built = column(&Round::built), loggedIn = column(&Round::loggedIn), finished = column(&Round::finished),
                              painted = column(&Round::painted), stall = column(&Round::stall);
    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
    std::printf("%d rounds (medians; worst round beside)\n", rounds);
    std::printf("window built, login shown (not timed)  median %7.1f ms, worst %7.1f ms\n", median(built), worst(built));
    std::printf("Giriş to login accepted                median %7.1f ms, worst %7.1f ms\n", median(loggedIn), worst(loggedIn));
    std::printf("Giriş to start-up finished             median %7.1f ms, worst %7.1f ms\n", median(finished), worst(finished));
    std::printf("Giriş to filled window painted         median %7.1f ms, worst %7.1f ms (goal %.0f ms)\n", median(painted), worst(painted),
                kGoalMs);
    std::printf("longest main-thread stall              median %7.1f ms, worst %7.1f ms (goal %.0f ms)\n", median(stall), worst(stall),
                kStallGoalMs);
    bool met = true;
    if (median(painted) > kGoalMs) {
        std::printf("GOAL MISSED: login to filled window %.1f ms > %.0f ms\n", median(painted), kGoalMs);
        met = false;
    }
    if (worst(stall) > kStallGoalMs) {
        std::printf("GOAL MISSED: longest stall %.1f ms > %.0f ms\n", worst(stall), kStallGoalMs);
        met = false;
    }
    return met ? 0 : 3;
}
