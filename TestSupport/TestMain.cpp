#include "VandrelPlatform/ProgramLifetime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

// The main of every test program. The tests run inside the program's lifetime, so a job that a test
// left cancelled but still running is waited for before static destruction.
int main(int argc, char** argv) {
    const vandrel::ProgramLifetime lifetime;
    testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
