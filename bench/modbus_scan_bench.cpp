// The Modbus link's scan of the demo plant's signals: how many requests one scan sends and how
// long it takes, beside one request's round trip to the same server, the floor. The server is
// libmodbus's own, in this process, so that the figures are the link's and the network's, not a
// slow controller's.

#include <modbus.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "bench_main.h"
#include "ini/ini_file.h"
#include "plant_names/plant_names.h"
#include "platform/os/process.h"
#include "vokrin_modbus/modbus_link.h"

namespace {

using namespace std::chrono_literals;

// A server of 10000 objects per table on a loopback port, serving one client after another.
class Server {
public:
    Server() {
        mapping_ = modbus_mapping_new(10000, 10000, 10000, 10000);
        for (int attempt = 0; attempt < 50 && socket_ == -1; ++attempt) {
            port_ = 20000 + (platform::CurrentProcessId() * 7 + attempt * 131) % 20000;
            context_ = modbus_new_tcp("127.0.0.1", port_);
            socket_ = modbus_tcp_listen(context_, 4);
            if (socket_ == -1) {
                modbus_free(context_);
                context_ = nullptr;
            }
        }
        if (socket_ != -1) {
            std::thread([this] { Serve(); }).detach();  // ends with the process
        }
    }
    int port() const { return socket_ == -1 ? 0 : port_; }

private:
    void Serve() {
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        for (;;) {
            int listening = socket_;
            if (modbus_tcp_accept(context_, &listening) == -1) {
                continue;
            }
            for (;;) {
                const int length = modbus_receive(context_, query);
                if (length == -1) {
                    break;
                }
                if (length > 0) {
                    modbus_reply(context_, query, length, mapping_);
                }
            }
            modbus_close(context_);
        }
    }

    modbus_mapping_t* mapping_ = nullptr;
    modbus_t* context_ = nullptr;
    int socket_ = -1;
    int port_ = 0;
};

Server& TheServer() {
    static Server server;
    return server;
}

// Every signal of the demo plant's base file, and the four memory variables.
std::vector<std::string> DemoNames() {
    namespace names = plant_names;
    const vokrin_ini::IniFile base(std::string(DEMO_PLANT) + "/base.ini");
    std::vector<std::string> all = {names::VO_CompName, names::VO_BinName, names::VO_SiloName,
                                    names::OPERATIONNAME};
    const struct {
        const char* section;
        std::string (*name)(std::int64_t);
    } sections[] = {{names::BINARY_INPUTS, names::BinaryInputName},
                    {names::BINARY_OUTPUTS, names::BinaryOutputName},
                    {names::ANALOG_INPUTS, names::AnalogInputName}};
    for (const auto& s : sections) {
        for (const std::string& key : base.KeyNames(s.section)) {
            const std::int32_t number = base.ReadInteger(s.section, key, names::NO_SIGNAL);
            if (number >= 0 && number != names::NO_SIGNAL) {
                all.push_back(s.name(number));
            }
        }
    }
    return all;
}

void RoundTrip(benchmark::State& state) {
    const int port = TheServer().port();
    modbus_t* client = port != 0 ? modbus_new_tcp("127.0.0.1", port) : nullptr;
    if (client == nullptr || modbus_connect(client) == -1) {
        state.SkipWithError("no connection to the bench's own Modbus server");
        return;
    }
    std::uint16_t value = 0;
    for (auto _ : state) {
        if (modbus_read_registers(client, 0, 1, &value) != 1) {
            state.SkipWithError("a read failed");
            break;
        }
    }
    modbus_close(client);
    modbus_free(client);
}
BENCHMARK(RoundTrip)->Unit(benchmark::kMicrosecond);

// Each iteration: the mean scan time over half a second of scans back to back (ScanPeriod 5 ms,
// the lowest, so that the link scans as often as it may).
void DemoScan(benchmark::State& state) {
    const int port = TheServer().port();
    if (port == 0) {
        state.SkipWithError("the bench's own Modbus server did not start");
        return;
    }
    modbus_rules::ModbusSettings settings;
    settings.host = "127.0.0.1";
    settings.port = static_cast<std::uint16_t>(port);
    settings.scanPeriodMs = 5;
    vokrin_modbus::ModbusLink link(settings);
    const std::vector<std::string> names = DemoNames();
    for (const std::string& name : names) {
        link.Resolve(name.c_str());
    }
    link.Start();
    for (int i = 0; i < 200 && !link.LiveNow(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    if (!link.LiveNow()) {
        state.SkipWithError("the link did not become live");
        link.Stop();
        return;
    }
    std::uint32_t requests = 0;
    for (auto _ : state) {
        const auto before = link.Statistics();
        std::this_thread::sleep_for(500ms);
        const auto after = link.Statistics();
        const std::uint64_t scans = after.scans - before.scans;
        if (scans == 0) {
            state.SkipWithError("no scan completed in half a second");
            break;
        }
        state.SetIterationTime(static_cast<double>(after.scanMicros - before.scanMicros) /
                               static_cast<double>(scans) / 1e6);
        requests = after.requests;
    }
    state.counters["requests_per_scan"] = requests;
    state.counters["variables"] = static_cast<double>(names.size());
    link.Stop();
}
BENCHMARK(DemoScan)->UseManualTime()->Iterations(6)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vokrin_bench::BenchMain(argc, argv); }
