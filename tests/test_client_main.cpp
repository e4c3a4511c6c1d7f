// Entry point of the client's window tests: a QApplication (offscreen unless told otherwise) prepared
// for the embedded browser of the request form.
#include "await.h"

#include <QApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <unistd.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1"); // the browser's sandbox refuses to run as root
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // Every worker thread joined before the process ends: the leak check at exit stops all threads, and
    // a pool thread that is just expiring must not be among them.
    tarvik::networkPool()->waitForDone(60000);
    QThreadPool::globalInstance()->waitForDone(60000);
    return result;
}
