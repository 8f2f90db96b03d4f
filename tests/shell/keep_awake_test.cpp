// The logind inhibitor where no system bus can be reached.
#include <gtest/gtest.h>

#include <cstdlib>

#include "shell/keep_awake.h"

namespace sorvalen::test {
namespace {

TEST(KeepAwake, WithoutASystemBusBothCallsQuietlyAnswerFalse) {
    // The system bus connection is made on first use, so this address is the one it tries.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/sorvalen-test-bus", 1);
    EXPECT_FALSE(KeepAwakeOn());
    EXPECT_FALSE(KeepAwakeOff());
    EXPECT_FALSE(SystemKeepAwake().On());
    EXPECT_FALSE(SystemKeepAwake().Off());
}

}  // namespace
}  // namespace sorvalen::test
