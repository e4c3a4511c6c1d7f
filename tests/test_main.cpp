// Test entry point: a QGuiApplication exists for the whole run (sockets, processes and timers need an
// application object; the server's pictures and PDF documents need a painter, hence the GUI one on the
// offscreen platform — the binary still links no widgets).
#include "await.h"

#include <QGuiApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Every worker thread joined before the process ends: the leak check at exit stops all threads, and
    // a pool thread that is just expiring must not be among them.
    tarvik::networkPool()->waitForDone(60000);
    QThreadPool::globalInstance()->waitForDone(60000);
    return result;
}
