#pragma once

// For tests of widgets and threads: one QApplication (offscreen) for the whole test program,
// created before the first test and destroyed after the last, while Qt is still whole.
// Use once per test program, at namespace scope:
//     VOKRIN_TEST_QAPPLICATION();

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace vokrin_test {

class QApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app_ = std::make_unique<QApplication>(argc_, argv_);
    }
    void TearDown() override { app_.reset(); }

    static QApplication* app() { return static_cast<QApplication*>(QCoreApplication::instance()); }

private:
    int argc_ = 1;
    char name_[8] = "vokrin";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

}  // namespace vokrin_test

#define VOKRIN_TEST_QAPPLICATION()                                       \
    [[maybe_unused]] const ::testing::Environment* const kQApplication = \
        ::testing::AddGlobalTestEnvironment(new ::vokrin_test::QApplicationEnvironment)
