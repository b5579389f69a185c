// The one start-up of the test binary: every test runs on filled tables.
#include <gtest/gtest.h>

#include "engine/init.h"

namespace {

class StartUp : public ::testing::Environment {
public:
    void SetUp() override { tarvix::init(); }
};

[[maybe_unused]] ::testing::Environment* const start_up = ::testing::AddGlobalTestEnvironment(new StartUp);

}  // namespace
