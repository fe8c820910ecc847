#include "engine/opened_logger.h"

#include <gtest/gtest.h>

#include "link/HxLinkKit.h"
#include "tests/engine/sim_fixture.h"

namespace {

class OpenedLoggerScope : public hxtest::EngineOnSim {};

TEST_F(OpenedLoggerScope, ClosesWhenTheScopeEnds) {
    Attach("name=a");
    ASSERT_EQ(1, HxLinkKit_GetConnectNum());
    {
        hx::OpenedLogger logger(0);
        ASSERT_TRUE(logger.Opened());
        EXPECT_GT(backend_.OpenHandleCount(), 0);
    }
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

TEST_F(OpenedLoggerScope, FailedOpenLeavesNothingOpen) {
    Attach("name=a,fault=nopipe");
    ASSERT_EQ(1, HxLinkKit_GetConnectNum());
    {
        hx::OpenedLogger logger(0);
        EXPECT_FALSE(logger.Opened());
    }
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

// After an early close the slot may be opened again by its next user: the end of the first
// scope must not close that one.
TEST_F(OpenedLoggerScope, EarlyCloseIsTheOnlyClose) {
    Attach("name=a");
    ASSERT_EQ(1, HxLinkKit_GetConnectNum());
    {
        hx::OpenedLogger first(0);
        ASSERT_TRUE(first.Opened());
        first.Close();
        EXPECT_EQ(0, backend_.OpenHandleCount());
        ASSERT_EQ(0, HxLinkKit_OpenDevice(0));
    }
    EXPECT_GT(backend_.OpenHandleCount(), 0);
    HxLinkKit_CloseDevice(0);
    EXPECT_EQ(0, backend_.OpenHandleCount());
}

}  // namespace
