#pragma once

// Shared by the tests of the built-in plant bus: a fresh bus of the test's own, and where the
// segment's header keeps the counts the tests forge.

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

#include "platform/plant/plant_bus.h"
#include "test_support.h"

namespace vokrin_test {

// Header fields past the magic number, version and capacity (checked against a real bus by
// PlantBusTest.HeaderOffsetsAreTheOnesTheseTestsForge): the number of slots handed out and the
// next sequence number.
inline constexpr std::size_t kReservedOffset = 32;
inline constexpr std::size_t kSequenceOffset = kBusSequenceOffset;

// A fresh bus of this test's own, attached.
class PlantBusTest : public ::testing::Test {
protected:
    void SetUp() override {
        bus_ = AttachBus(scoped_.name());
        ASSERT_NE(bus_, nullptr);
    }

    ScopedBus scoped_;
    std::unique_ptr<platform::PlantBus> bus_;
};

}  // namespace vokrin_test
