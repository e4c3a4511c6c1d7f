// The helpers that answer modal windows in the window tests: an expected window is answered, a missing
// one fails the test at the end of its scope, an unexpected one is closed and fails the test instead of
// blocking it.

#include "test_support_widgets.h"

#include <QDialog>
#include <QPushButton>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

namespace {

TEST(ModalSupport, AnExpectedWindowIsAnsweredFromItsOwnEventLoop)
{
    QDialog dialog;
    dialog.setWindowTitle(QStringLiteral("Soru"));
    QWidget *seen = nullptr;
    {
        ExpectModal answer([&](QWidget *w) {
            seen = w;
            static_cast<QDialog *>(w)->done(7);
        });
        EXPECT_EQ(dialog.exec(), 7);
        EXPECT_TRUE(answer.answered());
    }
    EXPECT_EQ(seen, &dialog);
}

TEST(ModalSupport, AnswersGoToTheirWindowsInTurn)
{
    std::vector<int> order;
    ExpectModal first([&](QWidget *w) {
        order.push_back(1);
        static_cast<QDialog *>(w)->accept();
    });
    answerNextModal([&](QWidget *w) {
        order.push_back(2);
        static_cast<QDialog *>(w)->reject();
    });
    QDialog a, b;
    EXPECT_EQ(a.exec(), QDialog::Accepted);
    EXPECT_EQ(b.exec(), QDialog::Rejected);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
}

TEST(ModalSupport, AnExpectedWindowThatNeverCameFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE({ ExpectModal never([](QWidget *) {}, "the confirmation"); }, "no modal window came for the confirmation");
}

TEST(ModalSupport, AnUnexpectedWindowIsClosedAndFailsTheTest)
{
    EXPECT_NONFATAL_FAILURE(
        {
            QDialog stray;
            stray.setWindowTitle(QStringLiteral("Beklenmeyen"));
            EXPECT_EQ(stray.exec(), QDialog::Rejected); // returns: closed by the watch after its grace
        },
        "a modal window came that the test did not expect: QDialog \"Beklenmeyen\"");
}

} // namespace
