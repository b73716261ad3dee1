#include "vokrin_plant/modbus_server.h"

#include <modbus.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "plant_names/plant_names.h"
#include "platform/os/clock.h"
#include "platform/plant/plant_bus.h"

namespace vokrin_plant {
namespace {

using modbus_rules::ModbusAddress;
using modbus_rules::ModbusTable;

constexpr int kTableSize = 10000;  // addresses 0 to 9999 of each table
// How often a client's thread, waiting for its next request, looks whether the server stops.
constexpr std::uint32_t kStopCheckMicros = 200000;

// Function codes whose request names the objects it writes.
constexpr std::uint8_t kWriteCoil = 0x05;
constexpr std::uint8_t kWriteRegister = 0x06;
constexpr std::uint8_t kWriteCoils = 0x0F;
constexpr std::uint8_t kWriteRegisters = 0x10;

std::uint16_t BigEndian(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

class Server final : public ModbusServer {
public:
    Server(int port, modbus_rules::ModbusSettings settings, platform::PlantBus& bus)
        : port_(port), settings_(std::move(settings)), bus_(bus) {}

    bool Listen(std::string* error) {
        const std::string where = "127.0.0.1:" + std::to_string(port_);
        listen_ = modbus_new_tcp("127.0.0.1", port_);
        mapping_ = modbus_mapping_new(kTableSize, kTableSize, kTableSize, kTableSize);
        if (listen_ == nullptr || mapping_ == nullptr) {
            *error = "cannot serve Modbus on " + where + ": " + modbus_strerror(errno);
            return false;
        }
        socket_ = modbus_tcp_listen(listen_, 8);
        if (socket_ == -1) {
            *error = "cannot listen on " + where + ": " + modbus_strerror(errno);
            return false;
        }
        acceptor_ = std::thread([this] { Accept(); });
        return true;
    }

    std::string Watch() override {
        const std::lock_guard<std::mutex> guard(mappingLock_);
        const std::int64_t quiet = platform::MonotonicMicroseconds() - lastBeatUs_;
        if (beat_ == Beat::Beating &&
            quiet > std::int64_t{kLostPeriods} * settings_.heartbeatPeriodMs * 1000) {
            beat_ = Beat::Lost;
            Refresh();
            DropCommand();
            news_ += "the panel's heartbeat stopped: " + HeartbeatText() + " unchanged for " +
                     std::to_string(quiet / 1000) + " ms; its command is dropped\n";
        }
        return std::exchange(news_, std::string());
    }

    ~Server() override {
        stopping_.store(true);
        if (acceptor_.joinable()) {
            // The acceptor waits in accept(): a connection of our own lets it see the stop.
            modbus_t* wake = modbus_new_tcp("127.0.0.1", port_);
            if (wake != nullptr) {
                modbus_connect(wake);
                modbus_close(wake);
                modbus_free(wake);
            }
            acceptor_.join();
        }
        std::vector<Client> clients;
        {
            const std::lock_guard<std::mutex> guard(clientsLock_);
            clients.swap(clients_);
        }
        for (Client& client : clients) {
            client.thread.join();
        }
        if (listen_ != nullptr) {
            if (socket_ != -1) {
                modbus_set_socket(listen_, socket_);
                modbus_close(listen_);
            }
            modbus_free(listen_);
        }
        if (mapping_ != nullptr) {
            modbus_mapping_free(mapping_);
        }
    }

private:
    // A bus variable with an address.
    struct Served {
        std::int32_t ident = 0;
        ModbusAddress address;
        bool sixteenBit = false;
    };

    // A client's connection as the heartbeat register sees it, to tell two panels that count
    // in one register (each on a connection of its own) from one panel that reconnects.
    struct Connection {
        int number = 0;               // 1 for the first connection accepted, and so on
        std::uint16_t count = 0;      // the last count it wrote (0: none yet)
        std::uint64_t countedAt = 0;  // that count's place among all counts (countsSeen_)
    };

    void Accept() {
        while (!stopping_.load()) {
            int listening = socket_;
            const int client = modbus_tcp_accept(listen_, &listening);
            if (client == -1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));  // out of descriptors
                continue;
            }
            modbus_t* context = modbus_new_tcp("127.0.0.1", port_);
            if (context == nullptr) {
                continue;
            }
            modbus_set_socket(context, client);
            if (stopping_.load()) {
                modbus_close(context);
                modbus_free(context);
                break;
            }
            modbus_set_indication_timeout(context, 0, kStopCheckMicros);
            const int number = ++accepted_;
            const std::lock_guard<std::mutex> guard(clientsLock_);
            // A panel that reconnects again and again leaves a thread per connection: those
            // that ended are joined here, so that a long run keeps only the live ones.
            std::erase_if(clients_, [](Client& c) {
                if (!c.ended->load()) {
                    return false;
                }
                c.thread.join();
                return true;
            });
            auto ended = std::make_shared<std::atomic<bool>>(false);
            clients_.push_back({std::thread([this, context, number, ended] {
                                    Serve(context, number);
                                    ended->store(true);
                                }),
                                ended});
        }
    }

    void Serve(modbus_t* context, int number) {
        Connection* self = nullptr;
        {
            const std::lock_guard<std::mutex> guard(mappingLock_);
            self = &open_.try_emplace(number, Connection{number}).first->second;
        }
        std::uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
        while (!stopping_.load()) {
            const int length = modbus_receive(context, query);
            if (length == -1) {
                if (errno == ETIMEDOUT) {
                    continue;
                }
                break;  // the client closed the connection, or sent what is no request
            }
            if (length > 0) {
                Answer(context, query, length, *self);
            }
        }
        {
            const std::lock_guard<std::mutex> guard(mappingLock_);
            open_.erase(number);
        }
        modbus_close(context);
        modbus_free(context);
    }

    // The served variables, again when the bus has more than when they were listed.
    void Refresh() {
        const std::int32_t count = bus_.VariableCount();
        if (count == listed_) {
            return;
        }
        served_.clear();
        for (std::int32_t ident = 1; ident <= count; ++ident) {
            std::string name;
            platform::VariableWidth width = platform::VariableWidth::UInt8;
            if (!bus_.Describe(ident, &name, &width)) {
                continue;
            }
            if (const auto address = settings_.AddressOf(name)) {
                if (address->address < kTableSize) {
                    served_.push_back({ident, *address, width == platform::VariableWidth::Int16});
                }
            }
        }
        listed_ = count;
    }

    // `from`: the connection that sent the request, an entry of open_.
    void Answer(modbus_t* context, const std::uint8_t* query, int length, Connection& from) {
        const std::lock_guard<std::mutex> guard(mappingLock_);
        Refresh();
        for (const Served& s : served_) {
            std::int32_t value = 0;
            bus_.Read(s.ident, &value);
            const std::uint16_t a = s.address.address;
            switch (s.address.table) {
                case ModbusTable::Coil:
                    mapping_->tab_bits[a] = value != 0 ? 1 : 0;
                    break;
                case ModbusTable::DiscreteInput:
                    mapping_->tab_input_bits[a] = value != 0 ? 1 : 0;
                    break;
                case ModbusTable::InputRegister:
                    mapping_->tab_input_registers[a] = static_cast<std::uint16_t>(value);
                    break;
                case ModbusTable::HoldingRegister:
                    mapping_->tab_registers[a] = static_cast<std::uint16_t>(value);
                    break;
            }
        }
        if (modbus_reply(context, query, length, mapping_) == -1) {
            return;
        }
        // What the request wrote goes on to the bus, where the model sees it.
        const int header = modbus_get_header_length(context);
        const std::uint8_t function = query[header];
        const std::uint16_t start = BigEndian(query + header + 1);
        std::uint32_t count = 1;
        if (function == kWriteCoils || function == kWriteRegisters) {
            count = BigEndian(query + header + 3);
        } else if (function != kWriteCoil && function != kWriteRegister) {
            return;
        }
        const bool bits = function == kWriteCoil || function == kWriteCoils;
        if (!bits && settings_.heartbeat && settings_.heartbeat->address >= start &&
            settings_.heartbeat->address < start + count &&
            settings_.heartbeat->address < kTableSize) {
            NoteBeat(from, mapping_->tab_registers[settings_.heartbeat->address]);
        }
        if (beat_ == Beat::Lost) {
            return;  // a lost panel's writes do not count until its heartbeat is back
        }
        for (std::uint32_t i = 0; i < count && start + i < kTableSize; ++i) {
            const auto a = static_cast<std::uint16_t>(start + i);
            Store(bits ? ModbusTable::Coil : ModbusTable::HoldingRegister, a,
                  bits ? mapping_->tab_bits[a] : mapping_->tab_registers[a]);
        }
    }

    // Writes `value`, as the controller holds it, to the variable at `address` of `table`.
    void Store(ModbusTable table, std::uint16_t address, std::uint16_t value) {
        const ModbusAddress at{table, address};
        for (const Served& s : served_) {
            if (s.address == at) {
                bus_.Write(s.ident, s.sixteenBit ? static_cast<std::int16_t>(value) : value & 0xFF);
                return;
            }
        }
        const std::optional<std::string> name = modbus_rules::DefaultName(at);
        if (!name || settings_.AddressOf(*name) != std::optional(at)) {
            return;  // nothing of the plant lives there
        }
        const std::int32_t ident = bus_.FindOrCreate(*name);
        if (ident > 0) {
            bus_.Write(ident, value & 0xFF);
        }
    }

    // The watchdog, under mappingLock_. None: no counter seen yet (or no heartbeat at all).
    // Ended: the counter's 0 came; nothing is watched until a count comes again.
    enum class Beat { None, Beating, Lost, Ended };

    std::string HeartbeatText() const { return modbus_rules::AddressText(*settings_.heartbeat); }

    // The heartbeat register was written with `value` by `from`.
    void NoteBeat(Connection& from, std::uint16_t value) {
        if (value == 0) {
            // Only a counter that ran can end in order. Before its first count, or after its
            // end, a 0 (a tool that kept no heartbeat closing, say) is no end and changes nothing.
            if (beat_ == Beat::Beating || beat_ == Beat::Lost) {
                news_ += "the panel ended in order: 0 in " + HeartbeatText() + "\n";
                beat_ = Beat::Ended;
                lastBeat_ = 0;
            }
            return;
        }
        NoteCount(from, value);
        if (value != lastBeat_ || beat_ == Beat::None || beat_ == Beat::Ended) {
            // A count written again is no beat: a panel that repeats itself is not alive.
            if (beat_ == Beat::Lost) {
                news_ += "the panel's heartbeat in " + HeartbeatText() +
                         " is back; its writes count again\n";
            } else if (beat_ != Beat::Beating) {
                news_ += "the panel's heartbeat in " + HeartbeatText() + " runs\n";
            }
            beat_ = Beat::Beating;
            lastBeatUs_ = platform::MonotonicMicroseconds();
        }
        lastBeat_ = value;
    }

    // Two panels in one register: `from` counts again after another connection, still open,
    // counted since `from`'s last count. A panel that reconnects is not that: its old
    // connection's counts end before the new one's start, whether or not that connection is
    // closed yet. Said once.
    void NoteCount(Connection& from, std::uint16_t value) {
        if (value == from.count) {
            return;  // no count of its own: the same value written again
        }
        from.count = value;
        const std::uint64_t previous = std::exchange(from.countedAt, ++countsSeen_);
        if (shareReported_ || previous == 0) {
            return;
        }
        for (const auto& [number, other] : open_) {
            if (number != from.number && other.countedAt > previous) {
                ReportShared(number < from.number ? other : from,
                             number < from.number ? from : other);
                return;
            }
        }
    }

    void ReportShared(const Connection& first, const Connection& second) {
        news_ += "two panels share " + HeartbeatText() + ": connections " +
                 std::to_string(first.number) + " and " + std::to_string(second.number) +
                 ", both open, each write a counter of their own there (now " +
                 std::to_string(first.count) + " and " + std::to_string(second.count) +
                 "); each panel needs its own heartbeat register\n";
        shareReported_ = true;
    }

    // Sets the command variables to 0, as the panel's release writes them.
    void DropCommand() {
        for (const char* name :
             {plant_names::VO_CompName, plant_names::VO_BinName, plant_names::VO_SiloName}) {
            const std::optional<ModbusAddress> at = settings_.AddressOf(name);
            for (const Served& s : served_) {
                if (at && s.address == *at) {
                    bus_.Write(s.ident, 0);
                }
            }
        }
    }

    const int port_;
    const modbus_rules::ModbusSettings settings_;
    platform::PlantBus& bus_;
    modbus_t* listen_ = nullptr;
    int socket_ = -1;
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex clientsLock_;
    struct Client {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;  // set as the thread's last act
    };
    std::vector<Client> clients_;  // guarded by clientsLock_
    int accepted_ = 0;             // connections accepted so far; the acceptor's own

    std::mutex mappingLock_;  // one request at a time, whichever client sent it
    modbus_mapping_t* mapping_ = nullptr;
    std::vector<Served> served_;  // guarded by mappingLock_
    std::int32_t listed_ = -1;    // guarded by mappingLock_
    Beat beat_ = Beat::None;      // guarded by mappingLock_, as are all below
    std::uint16_t lastBeat_ = 0;
    std::int64_t lastBeatUs_ = 0;  // when the counter last changed (MonotonicMicroseconds)
    std::string news_;             // what Watch() reports next
    // The open connections by their number; an entry lives while its connection is served.
    std::map<int, Connection> open_;
    std::uint64_t countsSeen_ = 0;  // counts written to the heartbeat register, by any connection
    bool shareReported_ = false;    // two panels in the register said (once)
};

}  // namespace

std::unique_ptr<ModbusServer> ModbusServer::Start(int port,
                                                  const modbus_rules::ModbusSettings& settings,
                                                  platform::PlantBus& bus, std::string* error) {
    auto server = std::make_unique<Server>(port, settings, bus);
    if (!server->Listen(error)) {
        return nullptr;
    }
    return server;
}

}  // namespace vokrin_plant
