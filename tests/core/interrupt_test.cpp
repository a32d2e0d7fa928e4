// Ctrl+C and termination signals reach the event loop as a Qt signal.
#include "core/util/interrupt.h"

#include <QCoreApplication>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

TEST(InterruptWatcher, SignalsArriveInTheEventLoopAndTheOldHandlersComeBack)
{
    struct sigaction before {};
    ::sigaction(SIGTERM, nullptr, &before);
    {
        InterruptWatcher watcher;
        ASSERT_TRUE(watcher.watching());
        QSignalSpy spy(&watcher, &InterruptWatcher::interrupted);
        ::raise(SIGINT);
        ::raise(SIGTERM);
        ::raise(SIGHUP);
        // The signals were handled at once; the event loop sees them once.
        ASSERT_TRUE(spy.wait(10000));
        QCoreApplication::processEvents();
        EXPECT_EQ(spy.size(), 1);
    }
    struct sigaction after {};
    ::sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    // A second watcher works as the first did.
    InterruptWatcher again;
    QSignalSpy spy(&again, &InterruptWatcher::interrupted);
    ::raise(SIGINT);
    EXPECT_TRUE(spy.wait(10000));
}
