#pragma once

// The panel built in the test's own process, as the program builds it: the configuration unit
// started in a plant on disk, the main form created (which runs the construction and starts the
// key threads), and the test's own plant bus as the witness of every command write.
//
// A test file that uses it declares VOKRIN_TEST_PANEL_APPLICATION(), which registers the
// application once for the whole program: the application object is the program's own
// (platform::Application, offscreen), as the main form needs it.
// Waiting must go through Wait(), which keeps the event loop turning: the key threads hand their
// changes to the GUI thread and block until it has served them.

#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "plant_fixture.h"
#include "platform/gui/application.h"
#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/bitmap_catalogue.h"
#include "vokrin_u/form1.h"

namespace vokrin_test {

class PanelApplication final : public ::testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // The keys are the simulated keyboard's alone: a developer's own display and keyboard
        // must not take part (nor the key-state query's thread that follows them).
        qunsetenv("DISPLAY");
        app_ = std::make_unique<platform::Application>(argc_, argv_, [](const std::string& why) {
            std::fprintf(stderr, "no widget set: %s\n", why.c_str());
            std::_Exit(1);
        });
    }
    void TearDown() override { app_.reset(); }
    static platform::Application& app() { return *app_; }

private:
    int argc_ = 1;
    char name_[8] = "vokrin";
    char* argv_[2] = {name_, nullptr};
    static inline std::unique_ptr<platform::Application> app_;
};

class PanelTest : public ::testing::Test {
protected:
    ~PanelTest() override {
        CloseForm();
        std::error_code ec;
        std::filesystem::current_path(home_, ec);
    }

    // Writes the layout and base files and builds the panel.
    void Build(const std::string& layout, const std::string& base) {
        WriteFile(plant_ / "data/vokrin.cfg", layout);
        WriteFile(plant_ / "base.ini", base);
        std::filesystem::current_path(plant_.plant());
        vokrin_mem_u::Initialization(decisions_);
        ASSERT_FALSE(vokrin_mem_u::ErrorInitialization) << Joined(plant_.LogSoFar());
        watch_ = std::make_unique<CommandWatch>(bus_.name());
        form_ = std::make_unique<vokrin_u::TForm1>(PanelApplication::app(), decisions_);
        form_->show();
    }

    // Destroys the main form (joining every worker) and shuts the configuration unit down.
    void CloseForm() {
        if (form_) {
            form_.reset();
            vokrin_u::ReleaseBitmapCatalogue();
            vokrin_mem_u::Finalization();
        }
    }

    // Turns the event loop until `condition` holds or `timeout` passes.
    template <typename Condition>
    static bool Wait(Condition condition,
                     std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        return QTest::qWaitFor(condition, static_cast<int>(timeout.count()));
    }
    // Turns the event loop for `duration`.
    static void Pause(std::chrono::milliseconds duration) {
        QTest::qWait(static_cast<int>(duration.count()));
    }

    // The command writes so far; with `count`, after waiting for that many.
    std::vector<Command> Commands() { return watch_->Commands(); }
    std::vector<Command> WaitForCommands(std::size_t count) {
        Wait([&] { return watch_->Commands().size() >= count; });
        return watch_->Commands();
    }

    void HoldKeys(const std::vector<int>& codes, bool held) {
        for (int code : codes) {
            watch_->SetKey(code, held);
        }
    }

    std::vector<std::string> Log() const { return plant_.LogSoFar(); }

    // Whether `lines` holds `expected` as one run of consecutive lines.
    static bool HasRun(const std::vector<std::string>& lines,
                       const std::vector<std::string>& expected) {
        return std::search(lines.begin(), lines.end(), expected.begin(), expected.end()) !=
               lines.end();
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& line : lines) {
            text += line + "\n";
        }
        return text;
    }

    ScopedBus bus_;  // first: the configuration unit attaches to it
    PlantFixture plant_;
    std::unique_ptr<CommandWatch> watch_;
    // The panel's run: every decision logged. Outlives the form (destroyed after it).
    vokrin_mem_u::Decisions decisions_{vokrin_mem_u::Decisions::Mode::Run};
    std::unique_ptr<vokrin_u::TForm1> form_;

private:
    std::filesystem::path home_ = std::filesystem::current_path();
};

}  // namespace vokrin_test

namespace vokrin_test {

// Registers the PanelApplication environment once per program, however many of its files ask.
inline const ::testing::Environment* RegisterPanelApplication() {
    static const ::testing::Environment* const environment =
        ::testing::AddGlobalTestEnvironment(new PanelApplication);
    return environment;
}

}  // namespace vokrin_test

#define VOKRIN_TEST_PANEL_APPLICATION()                                      \
    [[maybe_unused]] const ::testing::Environment* const kPanelApplication = \
        ::vokrin_test::RegisterPanelApplication()
