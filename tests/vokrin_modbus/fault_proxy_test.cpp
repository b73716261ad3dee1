// The fault proxy of the link's tests (support/fault_proxy.h) between mbpoll and the pymodbus
// controller: each action does to the client and to the controller what it promises (byte for
// byte where mbpoll cannot tell), rules count their matches and are replaced by each load, an
// absent controller looks absent, and random faults follow their seed.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "fault_proxy.h"
#include "modbus_controller.h"
#include "test_support.h"

namespace vokrin_test {
namespace {

using namespace std::chrono_literals;

// What mbpoll reported for one request.
struct Outcome {
    bool ok = false;
    std::string message;  // its standard output and error
    std::chrono::milliseconds took{0};
};

// mbpoll, once, through the proxy at `port`: writes `value` to object `address` of `table`
// ("coil" or "holding"), or reads the object when `value` is negative. It waits 1 s for the
// answer (its -o is in seconds).
Outcome Client(int port, const std::string& table, int address, int value) {
    const std::string type = table == "coil" ? "0" : "4";
    std::vector<std::string> argv = {"/usr/bin/mbpoll", "-m", "tcp", "-a", "1", "-0", "-o", "1"};
    argv.insert(argv.end(),
                {"-p", std::to_string(port), "-t", type, "-r", std::to_string(address)});
    if (value < 0) {
        argv.insert(argv.end(), {"-c", "1", "-1", "127.0.0.1"});
    } else {
        argv.insert(argv.end(), {"127.0.0.1", std::to_string(value)});
    }
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult result = RunProcess(argv);
    return {result.exitCode == 0, result.out + result.err,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                  start)};
}

// A client of our own, for what mbpoll does not show: sends the bytes `request` (hex) through the
// proxy at `port` and returns what came back until 0.5 s passed without a byte, in hex, followed
// by " end" when the proxy closed the connection or " reset" when it reset it.
std::string Exchange(int port, const std::string& request) {
    const char* const client = R"(
import socket, sys
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
s.sendall(bytes.fromhex(sys.argv[2]))
s.settimeout(0.5)
got, end = b"", ""
try:
    while True:
        data = s.recv(4096)
        if not data:
            end = " end"
            break
        got += data
except socket.timeout:
    pass
except ConnectionResetError:
    end = " reset"
print(got.hex() + end)
)";
    const ProcessResult result =
        RunProcess({"/usr/bin/python3", "-c", client, std::to_string(port), request});
    return result.out.substr(0, result.out.find('\n'));
}

// A controller and the proxy in front of it, reporting what it forwards.
class FaultProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(controller_->Started());
        proxy_ = std::make_unique<FaultProxy>(controller_->port(),
                                              std::vector<std::string>{"--log-requests"});
        ASSERT_TRUE(proxy_->Started());
    }
    Outcome Write(int address, int value) const {
        return Client(proxy_->port(), "holding", address, value);
    }

    std::unique_ptr<ModbusController> controller_ = std::make_unique<ModbusController>();
    std::unique_ptr<FaultProxy> proxy_;
};

TEST_F(FaultProxyTest, EachActionDoesToTheClientAndTheControllerWhatItSays) {
    const struct {
        const char* action;
        const char* client;  // "": the write succeeds; else a piece of mbpoll's failure
        bool arrives;        // whether the controller receives the write
        int atLeastMs;       // the answer comes no sooner
    } cases[] = {
        {"reset", "Connection reset by peer", false, 0},
        {"reset-after", "Connection reset by peer", true, 0},
        {"drop", "timed out", true, 0},
        {"swallow", "timed out", false, 0},
        {"exception=2", "Illegal data address", false, 0},
        {"exception=6", "busy", false, 0},
        {"delay=300", "", true, 300},
        // Held beyond the client's timeout: the client has gone, so the write never arrives.
        {"delay=2000", "timed out", false, 0},
        {"delay-answer=300", "", true, 300},
        {"delay-answer=2000", "timed out", true, 0},
        {"stall=300", "", true, 300},
        {"cut=5", "Connection reset by peer", true, 0},  // mbpoll's word for the early end
        {"drip=30", "", true, 11 * 30},                  // 12 bytes, one every 30 ms
        {"rewrite=tid:999", "Invalid data", true, 0},
        {"duplicate", "", true, 0},
    };
    int value = 100;  // each case writes a value of its own
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ++value;
        ASSERT_TRUE(proxy_->Arm({std::string("write:holding:5 ") + c.action}));
        const std::size_t before = proxy_->Faults().size();
        const Outcome outcome = Write(5, value);
        EXPECT_EQ(outcome.ok, *c.client == '\0') << outcome.message;
        EXPECT_NE(outcome.message.find(c.client), std::string::npos) << outcome.message;
        EXPECT_GE(outcome.took.count(), c.atLeastMs);
        const std::vector<ProxyFault> faults = proxy_->Faults();
        ASSERT_EQ(faults.size(), before + 1) << proxy_->Output();
        EXPECT_EQ(faults.back().kind, c.action);
        EXPECT_EQ(faults.back().fc, 6);
        EXPECT_EQ(faults.back().address, 5);
        EXPECT_EQ(faults.back().value, value);
    }

    // Long enough that a write held back (2000 ms at most) would have arrived.
    std::this_thread::sleep_for(2500ms);
    const std::vector<ControllerWrite> writes = controller_->Writes();
    const std::vector<ProxyRequest> forwarded = proxy_->Requests();
    value = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ++value;
        EXPECT_EQ(std::count(writes.begin(), writes.end(), ControllerWrite{"holding", 5, value}),
                  c.arrives ? 1 : 0);
        EXPECT_EQ(std::count_if(forwarded.begin(), forwarded.end(),
                                [&](const ProxyRequest& r) { return r.value == value; }),
                  c.arrives ? 1 : 0)
            << "the proxy's report of what it forwarded";
    }
}

// Byte for byte: what the proxy makes of the controller's answer, or answers itself. The request
// writes 7 to holding register 5 with transaction id 0x1234; the controller's answer repeats it.
TEST_F(FaultProxyTest, AnswersAreAlteredByteForByte) {
    const std::string request = "123400000006010600050007";
    const struct {
        const char* action;
        std::string request;
        std::string answer;
    } cases[] = {
        {"duplicate", request, request + request},
        {"rewrite=tid:9", request, "000900000006010600050007"},
        {"rewrite=protocol:1", request, "123400010006010600050007"},
        {"rewrite=length:99", request, "123400000063010600050007"},
        {"rewrite=unit:7", request, "123400000006070600050007"},
        {"cut=5", request, "1234000000 end"},
        // The proxy's own answer, with the request's transaction id and unit.
        {"exception=4", "abcd00000006110600050007", "abcd00000003118604"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        ASSERT_TRUE(proxy_->Arm({std::string("write:holding:5 ") + c.action}));
        EXPECT_EQ(Exchange(proxy_->port(), c.request), c.answer);
    }
}

TEST_F(FaultProxyTest, RulesCountTheirMatchesAndTheFirstThatFiresDecides) {
    struct Step {
        const char* table;
        int address;
        int value;          // negative: a read
        const char* fault;  // the fault it gets; "": none, it passes
    };
    const struct {
        const char* what;
        std::vector<std::string> rules;
        std::vector<Step> steps;
    } cases[] = {
        {"times and skip",
         {"write:holding:5 exception=2 times=2 skip=1"},
         {{"holding", 5, 1, ""},
          {"holding", 5, 2, "exception=2"},
          {"holding", 5, 3, "exception=2"},
          {"holding", 5, 4, ""}}},
        {"once by default, at its address only",
         {"write:holding:5 exception=2"},
         {{"holding", 6, 1, ""}, {"holding", 5, 2, "exception=2"}, {"holding", 5, 3, ""}}},
        {"a value, every time",
         {"write:holding:5=7 exception=3 times=0"},
         {{"holding", 5, 7, "exception=3"},
          {"holding", 5, 8, ""},
          {"holding", 5, 7, "exception=3"}}},
        {"a skipped request goes on to the next rule",
         {"write:holding:5 exception=2 skip=1", "write exception=3 times=0"},
         {{"holding", 5, 1, "exception=3"},
          {"holding", 5, 2, "exception=2"},
          {"holding", 5, 3, "exception=3"}}},
        {"tables and directions",
         {"write:coil:5 exception=2 times=0", "read:holding exception=3 times=0"},
         {{"holding", 5, 1, ""},
          {"coil", 5, 1, "exception=2"},
          {"holding", 5, -1, "exception=3"},
          {"coil", 5, -1, ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(proxy_->Arm(c.rules));
        for (const Step& step : c.steps) {
            SCOPED_TRACE(std::string(step.table) + ":" + std::to_string(step.address) + " " +
                         std::to_string(step.value));
            const std::size_t faultsBefore = proxy_->Faults().size();
            const std::size_t writesBefore = controller_->Writes().size();
            const Outcome outcome = Client(proxy_->port(), step.table, step.address, step.value);
            const bool passes = *step.fault == '\0';
            EXPECT_EQ(outcome.ok, passes) << outcome.message;
            const std::vector<ProxyFault> faults = proxy_->Faults();
            ASSERT_EQ(faults.size(), faultsBefore + (passes ? 0 : 1)) << proxy_->Output();
            if (!passes) {
                EXPECT_EQ(faults.back().kind, step.fault);
            }
            const std::vector<ControllerWrite> writes = controller_->Writes();
            const bool written = passes && step.value >= 0;
            ASSERT_EQ(writes.size(), writesBefore + (written ? 1 : 0));
            if (written) {
                EXPECT_EQ(writes.back(), (ControllerWrite{step.table, step.address, step.value}));
            }
        }
    }
}

TEST_F(FaultProxyTest, EachLoadReplacesTheRulesBeforeIt) {
    ASSERT_TRUE(proxy_->Arm({"write exception=2"}));
    EXPECT_FALSE(Write(5, 1).ok);
    EXPECT_TRUE(Write(5, 2).ok) << "the rule fires once";
    ASSERT_TRUE(proxy_->Arm({"write exception=2"}));
    EXPECT_FALSE(Write(5, 3).ok) << "the same rule loaded again counts afresh";

    ASSERT_TRUE(proxy_->Arm({"write:holding:5 exception=2 times=0"}));
    ASSERT_TRUE(proxy_->Arm({"", "# holding 6 only", "write:holding:6 exception=2 times=0"}));
    EXPECT_TRUE(Write(5, 4).ok) << "the rule of the load before is gone";
    EXPECT_FALSE(Write(6, 4).ok);

    // A line the proxy cannot use arms no rule of its file and says why.
    EXPECT_NONFATAL_FAILURE(
        proxy_->Arm({"write:holding:5 exception=2 times=0", "write:holdng:5 reset"}), "holdng");
    EXPECT_TRUE(Write(5, 5).ok);
    EXPECT_TRUE(Write(6, 5).ok);
}

TEST_F(FaultProxyTest, AnAbsentControllerLooksAbsentAndOneBackIsReached) {
    const int port = controller_->port();
    controller_->Kill();
    const Outcome absent = Write(5, 1);
    EXPECT_FALSE(absent.ok);
    EXPECT_EQ(absent.message.find("timed out"), std::string::npos)
        << "the client was kept waiting: " << absent.message;
    EXPECT_EQ(proxy_->Connections(), 1);

    controller_ = std::make_unique<ModbusController>(port);
    ASSERT_TRUE(controller_->Started());
    const Outcome back = Write(5, 2);
    EXPECT_TRUE(back.ok) << back.message;
    EXPECT_EQ(controller_->Writes(), (std::vector<ControllerWrite>{{"holding", 5, 2}}));
    EXPECT_EQ(proxy_->Connections(), 2);
}

TEST_F(FaultProxyTest, RandomFaultsFollowTheirSeed) {
    const std::set<std::string> kinds = {"exception", "reset", "cut", "rewrite", "duplicate"};
    std::vector<std::vector<ProxyFault>> runs;
    for (int run = 0; run < 2; ++run) {
        FaultProxy proxy(controller_->port(), {"--seed", "7", "--rate", "0.5", "--kinds",
                                               "exception,reset,cut,rewrite,duplicate"});
        ASSERT_TRUE(proxy.Started());
        for (int value = 1; value <= 12; ++value) {
            Client(proxy.port(), "holding", 5, value);
        }
        runs.push_back(proxy.Faults());
    }
    EXPECT_FALSE(runs[0].empty());
    EXPECT_LT(runs[0].size(), 12u) << "a fault at every request, at a rate of 0.5";
    for (const ProxyFault& fault : runs[0]) {
        EXPECT_EQ(kinds.count(fault.kind.substr(0, fault.kind.find('='))), 1u) << fault;
    }
    EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
}  // namespace vokrin_test
