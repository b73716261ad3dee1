// The shutdown's stop requests, table-driven over the kinds of worker: the names, the failure
// lines, the running verdicts, and which entries are cleared, with stub workers in the grids.

#include "vokrin_u/worker_shutdown.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>

#include "test_support.h"
#include "vokrin_mem_u/vokrin_mem_u.h"
#include "vokrin_u/vocabulary.h"

namespace vokrin_u {
namespace {

// A worker that has ended before shutdown begins, or one that goes on (ignoring its stop
// request) until the test lets it go.
class StubWorker final : public WorkerThread {
public:
    StubWorker(bool finishesAtOnce, const std::atomic<bool>& release)
        : finishesAtOnce_(finishesAtOnce), release_(release) {}

protected:
    void Execute() override {
        // The loop never looks at Terminated(), so a stop request alone cannot end it; only
        // release_ does.
        while (!finishesAtOnce_ && !release_.load()) {
            Sleep(std::chrono::milliseconds(1));
        }
    }

private:
    bool finishesAtOnce_;
    // Held by reference, so the flag must outlive the thread that polls it.
    const std::atomic<bool>& release_;
};

std::vector<std::string> LogMessages(const std::string& path) {
    std::vector<std::string> messages;
    // Only one space after the dash belongs to the prefix, so a message's own leading space stays
    // in the capture and is compared too.
    const std::regex prefix(R"(\d+  \d\d:\d\d:\d\d\.\d{3} - (.*))");
    for (const auto& line : vokrin_test::SplitLines(vokrin_test::ReadFile(path))) {
        std::smatch m;
        // A line without the counter and time prefix is kept and marked, so it shows up as a
        // mismatch instead of vanishing.
        messages.push_back(std::regex_match(line, m, prefix) ? m[1].str() : "<malformed> " + line);
    }
    return messages;
}

TEST(WorkerShutdown, EachKindIsStoppedInOrderWithItsLinesAndVerdicts) {
    const struct {
        const char* name;
        bool keysFinish, ledFinishes, focusFinishes;
        // The verdicts accumulate: in the second case the LED and PanelFocus workers have ended,
        // yet both report 0 because a key thread still runs. In the third the keys report 1 and
        // only the later two drop to 0.
        std::vector<std::string> log;
    } cases[] = {
        {"every worker had ended",
         true,
         true,
         true,
         {" TestSiloKeys[2,3].Terminate", " TestBinFlushKeys[20,20].Terminate",
          " UniversalKeys[0,1].Terminate", "Keys Terminated 1", " TestLED[50].Terminate",
          "LED Terminated 1", " PanelFocus.Terminate", "PanelFocus Terminated 1"}},
        {"a key thread still runs: every later verdict is 0",
         false,
         true,
         true,
         {" TestSiloKeys[2,3].Terminate", " # Not Terminated", " TestBinFlushKeys[20,20].Terminate",
          " # Not Terminated", " UniversalKeys[0,1].Terminate", " # Not Terminated",
          "Keys Terminated 0", " TestLED[50].Terminate", "LED Terminated 0",
          " PanelFocus.Terminate", "PanelFocus Terminated 0"}},
        {"only the LED and the supervisor still run",
         true,
         false,
         false,
         {" TestSiloKeys[2,3].Terminate", " TestBinFlushKeys[20,20].Terminate",
          " UniversalKeys[0,1].Terminate", "Keys Terminated 1", " TestLED[50].Terminate",
          " #Not Terminated", "LED Terminated 0", " PanelFocus.Terminate", " #Not Terminated",
          "PanelFocus Terminated 0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        vokrin_test::TempDir dir;
        vokrin_mem_u::LogFileName = dir / "vokrin.log";
        // Declared before workers, so it is destroyed after them and outlasts every stub that
        // reads it.
        std::atomic<bool> release{false};
        std::vector<platform::WorkerPtr> workers;
        auto start = [&](bool finishes) {
            workers.emplace_back(new StubWorker(finishes, release));
            workers.back()->Start();
            if (finishes) {
                // Joining here makes sure the stub has ended before TerminateWorkers looks at it;
                // otherwise the verdict would depend on thread timing.
                EXPECT_TRUE(workers.back()->Join(std::chrono::seconds(10)));
            }
            return workers.back().get();
        };
        TestSiloKeys[2][3] = start(c.keysFinish);
        TestBinFlushKeys[20][20] = start(c.keysFinish);
        UniversalKeys[0][1] = start(c.keysFinish);
        TestLed[50] = start(c.ledFinishes);
        PanelFocus = start(c.focusFinishes);
        // This worker runs on in every case, yet the first case still expects all verdicts to be
        // 1, so it must not count towards them.
        WorkerThread* measure = start(false);
        ThreadMeasure[10] = measure;

        // Has to return while stubs are still looping, because release is set only further down.
        TerminateWorkers();

        EXPECT_EQ(LogMessages(vokrin_mem_u::LogFileName), c.log);
        // Ended workers leave their entries; the others keep them until they are joined.
        EXPECT_EQ(TestSiloKeys[2][3] == nullptr, c.keysFinish);
        EXPECT_EQ(UniversalKeys[0][1] == nullptr, c.keysFinish);
        EXPECT_EQ(TestLed[50] == nullptr, c.ledFinishes);
        EXPECT_EQ(PanelFocus == nullptr, c.focusFinishes);
        EXPECT_EQ(ThreadMeasure[10], measure);  // asked to stop, silently
        EXPECT_TRUE(measure->Terminated());
        for (const auto& worker : workers) {
            // Terminated() reports the request, not the end of the thread: unreleased stubs are
            // still running here.
            EXPECT_TRUE(worker->Terminated());
        }

        // Must come before the clear, or joining a stub that still loops would never return.
        release = true;
        workers.clear();  // joins them
        // The grids are globals holding plain pointers to stubs that workers owned, so they are
        // emptied before the next case can meet a stale entry.
        TestSiloKeys = {};
        TestBinFlushKeys = {};
        UniversalKeys = {};
        TestLed = {};
        PanelFocus = nullptr;
        ThreadMeasure = {};
    }
}

}  // namespace
}  // namespace vokrin_u
