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
// Each counted round is a fresh client process (this program again, with --child), as a user starts the
// program: nothing of an earlier start is warm in it but what the system caches. The server keeps running
// between them, as a real one does. Then the same rounds again inside this process, one window after
// the other, for comparison: there fonts, pictures and code are warm.
//
//   bench_startup [--rounds N] [--stocks N]
// Defaults: 7 rounds of each kind after one warm-up, the demo's own catalogue. Goals: login to painted
// 1 s (median of the fresh processes), longest stall 50 ms (worst round of either kind); exit 3 when one
// is missed.

#include "acilisreklam.h"
#include "await.h"
#include "answer_memory.h"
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
#include <QProcess>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <functional>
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
    static constexpr const char *kTag = "round:";
    double built = 0;    // the window's construction up to its login window showing (not in the goal)
    double loggedIn = 0; // click to the login window closed as accepted
    double finished = 0; // click to startupFinished()
    double painted = 0;  // click to the whole window painted after it
    double stall = 0;
};

// One start: the window created with its login, the login answered, the window shown as main() shows it,
// until the start-up sequence has ended and the window is painted. False, with the reason, when the start
// did not go as it should.
bool runRound(Round &r, QString &why)
{
    QStringList boxes;
    const tarvik::MessagePresenter previous = tarvik::setMessagePresenter([&boxes](const tarvik::MessageRequest &m) {
        boxes << m.text;
        return mrOk;
    });
    struct Restore
    {
        tarvik::MessagePresenter p;
        ~Restore() { tarvik::setMessagePresenter(std::move(p)); }
    } restore{previous};
    std::optional<int> ended;
    tarvik::setProcessEnder([&ended](int code) { ended = code; });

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
        login->adi->setText(QStringLiteral("DEMO"));
        login->sifre->setText(QStringLiteral("1234"));
        clock.start();
        watch.start();
        login->Button1->click();
    });
    answer.start();
    building.start();

    auto w = std::make_unique<TForm1>(); // runs the login inside, as the program does
    answer.stop();
    if (!accepted || ended) {
        why = QStringLiteral("the login did not go through (%1)").arg(boxes.isEmpty() ? QStringLiteral("no message") : boxes.join(QStringLiteral(" | ")));
        return false;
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
        why = QStringLiteral("the start-up sequence did not end within a minute");
        return false;
    }
    watch.turn();
    w->repaint(); // the filled window on screen, counted as a gap of its own
    r.painted = clock.nsecsElapsed() / 1e6;
    r.stall = watch.stop();

    if (!boxes.isEmpty()) {
        why = QStringLiteral("message boxes came: ") + boxes.join(QStringLiteral(" | "));
        return false;
    }
    if (w->startupRuns() != 1 || w->_acilisadet <= 0 || !w->acilisReklami()) {
        why = QStringLiteral("the start-up did not run whole (runs %1, adverts %2)").arg(w->startupRuns()).arg(w->_acilisadet);
        return false;
    }
    // The advert window closed as the user would, its loads ended before the window goes.
    w->acilisReklami()->reject();
    waitFor([&] { return tarvik::pendingBackgroundWork() == 0 && !w->acilisReklami(); }, 30000);
    w.reset();
    QApplication::processEvents();
    return true;
}

// One start in a fresh process: this program with --child; its figures come on its standard output.
bool runChild(const QString &self, quint16 port, Round &r, QString &why)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(self, {QStringLiteral("--child"), QString::number(port)});
    if (!child.waitForFinished(120000) || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        why = QStringLiteral("the child process failed (exit %1)").arg(child.exitCode());
        return false;
    }
    for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
        if (!line.startsWith(Round::kTag))
            continue;
        const QList<QByteArray> f = line.mid(qstrlen(Round::kTag)).trimmed().split(' ');
        if (f.size() == 5) {
            r = {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble()};
            return true;
        }
    }
    why = QStringLiteral("the child process printed no figures");
    return false;
}

void report(const char *title, const std::vector<Round> &rounds)
{
    auto column = [&rounds](double Round::*field) {
        std::vector<double> v;
        for (const Round &r : rounds)
            v.push_back(r.*field);
        return v;
    };
    std::printf("%s: %zu rounds (medians; worst round beside)\n", title, rounds.size());
    const struct
    {
        const char *name;
        double Round::*field;
        double goal;
    } rows[] = {{"window built, login shown (not timed)", &Round::built, 0},
                {"click on Giriş to login accepted", &Round::loggedIn, 0},
                {"click on Giriş to start-up finished", &Round::finished, 0},
                {"click on Giriş to filled window painted", &Round::painted, kGoalMs},
                {"longest main-thread stall", &Round::stall, kStallGoalMs}};
    for (const auto &row : rows) {
        const std::vector<double> v = column(row.field);
        // Padded by characters, not bytes ("ş" takes two).
        const QString name = QString::fromUtf8(row.name).leftJustified(40);
        std::printf("  %s median %7.1f ms, worst %7.1f ms", name.toUtf8().constData(), median(v), worst(v));
        if (row.goal > 0)
            std::printf(" (goal %.0f ms)", row.goal);
        std::printf("\n");
    }
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    tarvik::keepAnswerMemory(tarvik::kProgramKeptMemory); // as the program's main() sets the allocator
    QApplication app(argc, argv);
    int rounds = 7, stocks = 0, childPort = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--rounds"))
            rounds = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--stocks"))
            stocks = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--child"))
            childPort = args[i + 1].toInt();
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

    if (childPort > 0) {
        qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(childPort).toUtf8());
        Round r;
        QString why;
        if (!runRound(r, why)) {
            std::fprintf(stderr, "bench_startup --child: %s\n", qPrintable(why));
            return 1;
        }
        std::printf("%s %.3f %.3f %.3f %.3f %.3f\n", Round::kTag, r.built, r.loggedIn, r.finished, r.painted, r.stall);
        return 0;
    }

    const QString loadBefore = tarvik::bench::loadAverage();
    std::fprintf(stderr, "starting the demo server…\n");
    tarvik::bench::DemoServer server(stocks, QStringLiteral("dealer"));
    qputenv("TARVIK_SERVER", QStringLiteral("127.0.0.1:%1").arg(server.port()).toUtf8());

    std::vector<Round> fresh, again;
    for (int round = 0; round < rounds + 1; ++round) { // the first round warms up and is not counted
        Round r;
        QString why;
        if (!runChild(QCoreApplication::applicationFilePath(), server.port(), r, why)) {
            std::fprintf(stderr, "fresh process %d: %s\n", round, qPrintable(why));
            return 1;
        }
        std::fprintf(stderr, "fresh process %d: built %.1f ms, logged in %.1f ms, finished %.1f ms, painted %.1f ms, stall %.1f ms%s\n", round,
                     r.built, r.loggedIn, r.finished, r.painted, r.stall, round == 0 ? " (warm-up)" : "");
        if (round > 0)
            fresh.push_back(r);
    }
    for (int round = 0; round < rounds + 1; ++round) {
        Round r;
        QString why;
        if (!runRound(r, why)) {
            std::fprintf(stderr, "in this process, round %d: %s\n", round, qPrintable(why));
            return 1;
        }
        std::fprintf(stderr, "in this process %d: built %.1f ms, logged in %.1f ms, finished %.1f ms, painted %.1f ms, stall %.1f ms%s\n", round,
                     r.built, r.loggedIn, r.finished, r.painted, r.stall, round == 0 ? " (first, not counted)" : "");
        if (round > 0)
            again.push_back(r);
    }

    std::printf("load average before %s, after %s\n", qPrintable(loadBefore), qPrintable(tarvik::bench::loadAverage()));
    report("fresh client process per start", fresh);
    report("again in one process (warm)", again);
    auto painted = [](const std::vector<Round> &v) {
        std::vector<double> p;
        for (const Round &r : v)
            p.push_back(r.painted);
        return median(p);
    };
    double worstStall = 0;
    for (const auto *v : {&fresh, &again})
        for (const Round &r : *v)
            worstStall = std::max(worstStall, r.stall);
    bool met = true;
    if (painted(fresh) > kGoalMs) {
        std::printf("GOAL MISSED: login to filled window %.1f ms > %.0f ms\n", painted(fresh), kGoalMs);
        met = false;
    }
    if (worstStall > kStallGoalMs) {
        std::printf("GOAL MISSED: longest stall %.1f ms > %.0f ms\n", worstStall, kStallGoalMs);
        met = false;
    }
    return met ? 0 : 3;
}
