// A plant variable library for tests: the seven plant functions over named one-byte variables
// kept in this library's memory, so that the loader and everything above it can be exercised
// without a plant control system. Two functions beyond the seven let a test steer it and read
// it back:
//   void TestPlant_FailWrite(const char* name, int32_t code)
//        from now on MemShWriteVar of variable `name` returns `code` and leaves the variable
//        unchanged; code 0 makes writes succeed again. Works for names not yet resolved.
//   int32_t TestPlant_Value(const char* name)
//        the variable's current value (0..255), or -1 when no variable has that name.
//
// Result codes: LibShOpen 7, LibShClose 8 (deliberately not 0, so a caller that takes a
// library's codes for the built-in bus's shows up); GetIdentVarName the identifier (1 or
// more), 0 for a null or empty name; ReadVar/WriteVar 0, or -2 for an unknown identifier.
// The variables outlive LibShClose: a test may set failures before the panel opens the link.
//
// Compiled with VOKRIN_TEST_PLANTLIB_WITHOUT_IOR_READ it leaves out IORShReadVar, for the
// loader's "lacks a function" path. Compiled with VOKRIN_TEST_PLANTLIB_WITH_STATE it also
// exports VokrinLinkState, the optional report of whether its values are live, steered by
//   void TestPlant_SetLive(int32_t live, const char* cause)
// live from the start; while not live every read returns 1 and gives 0, as a library that keeps
// no stale value does. Every function may be called from any thread.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/plant/vokrin_plant_library.h"

// Only what is marked here is exported: a Windows DLL that marks nothing gets every symbol
// exported by the linker, those of its static runtime included.
#ifdef _WIN32
#define VOKRIN_TEST_EXPORT extern "C" __declspec(dllexport)
#else
#define VOKRIN_TEST_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

constexpr std::int32_t kOpened = 7;
constexpr std::int32_t kClosed = 8;
constexpr std::int32_t kUnknownIdentifier = -2;

struct Variable {
    std::string name;
    std::uint8_t value = 0;
};

struct Plant {
    std::mutex lock;
    bool live = true;
    std::string cause;
    std::vector<Variable> variables;                  // identifier = index + 1
    std::map<std::string, std::int32_t> identifiers;  // name -> identifier
    std::map<std::string, std::int32_t> failures;     // name -> result of MemShWriteVar
};

Plant& ThePlant() {
    static Plant plant;
    return plant;
}

std::int32_t Resolve(const char* name) {
    if (name == nullptr || *name == '\0') {
        return 0;
    }
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    const auto [it, added] =
        plant.identifiers.emplace(name, static_cast<std::int32_t>(plant.variables.size() + 1));
    if (added) {
        plant.variables.push_back(Variable{name, 0});
    }
    return it->second;
}

// The variable behind `ident`, or null; call with the lock held.
Variable* Lookup(Plant& plant, std::int32_t ident) {
    if (ident < 1 || static_cast<std::size_t>(ident) > plant.variables.size()) {
        return nullptr;
    }
    return &plant.variables[static_cast<std::size_t>(ident - 1)];
}

std::int32_t Read(std::int32_t ident, void* buffer) {
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    const Variable* variable = Lookup(plant, ident);
    if (variable == nullptr) {
        return kUnknownIdentifier;
    }
#ifdef VOKRIN_TEST_PLANTLIB_WITH_STATE
    if (!plant.live) {
        const std::uint8_t none = 0;
        std::memcpy(buffer, &none, sizeof none);
        return 1;
    }
#endif
    std::memcpy(buffer, &variable->value, sizeof variable->value);
    return 0;
}

}  // namespace

VOKRIN_TEST_EXPORT std::int32_t LibShOpen(void) {
    return kOpened;
}

VOKRIN_TEST_EXPORT std::int32_t LibShClose(void) {
    return kClosed;
}

VOKRIN_TEST_EXPORT std::int32_t MemShGetIdentVarName(const char* name) {
    return Resolve(name);
}

VOKRIN_TEST_EXPORT std::int32_t MemShReadVar(std::int32_t ident, void* buffer) {
    return Read(ident, buffer);
}

VOKRIN_TEST_EXPORT std::int32_t MemShWriteVar(std::int32_t ident, void* buffer) {
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    Variable* variable = Lookup(plant, ident);
    if (variable == nullptr) {
        return kUnknownIdentifier;
    }
    const auto failure = plant.failures.find(variable->name);
    if (failure != plant.failures.end()) {
        return failure->second;
    }
    std::memcpy(&variable->value, buffer, sizeof variable->value);
    return 0;
}

VOKRIN_TEST_EXPORT std::int32_t IORShGetIdentVarName(const char* name) {
    return Resolve(name);
}

#ifndef VOKRIN_TEST_PLANTLIB_WITHOUT_IOR_READ
VOKRIN_TEST_EXPORT std::int32_t IORShReadVar(std::int32_t ident, void* buffer) {
    return Read(ident, buffer);
}
#endif

VOKRIN_TEST_EXPORT void TestPlant_FailWrite(const char* name, std::int32_t code) {
    if (name == nullptr) {
        return;
    }
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    if (code == 0) {
        plant.failures.erase(name);
    } else {
        plant.failures[name] = code;
    }
}

VOKRIN_TEST_EXPORT std::int32_t TestPlant_Value(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    const auto it = plant.identifiers.find(name);
    if (it == plant.identifiers.end()) {
        return -1;
    }
    return Lookup(plant, it->second)->value;
}

#ifdef VOKRIN_TEST_PLANTLIB_WITH_STATE
VOKRIN_TEST_EXPORT std::int32_t VokrinLinkState(char* cause, std::int32_t size) {
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    if (cause != nullptr && size > 0) {
        const std::size_t n = std::min(plant.cause.size(), static_cast<std::size_t>(size) - 1);
        std::memcpy(cause, plant.cause.data(), n);
        cause[n] = '\0';
    }
    return plant.live ? 1 : 0;
}

VOKRIN_TEST_EXPORT void TestPlant_SetLive(std::int32_t live, const char* cause) {
    Plant& plant = ThePlant();
    const std::lock_guard<std::mutex> guard(plant.lock);
    plant.live = live != 0;
    plant.cause = cause != nullptr ? cause : "";
}
#endif

// The exports keep to the types the loader calls them through.
static_assert(std::is_same_v<decltype(&LibShOpen), LibShOpenFn>);
static_assert(std::is_same_v<decltype(&LibShClose), LibShCloseFn>);
static_assert(std::is_same_v<decltype(&MemShGetIdentVarName), MemShGetIdentVarNameFn>);
static_assert(std::is_same_v<decltype(&MemShReadVar), MemShReadVarFn>);
static_assert(std::is_same_v<decltype(&MemShWriteVar), MemShWriteVarFn>);
static_assert(std::is_same_v<decltype(&IORShGetIdentVarName), IORShGetIdentVarNameFn>);
#ifndef VOKRIN_TEST_PLANTLIB_WITHOUT_IOR_READ
static_assert(std::is_same_v<decltype(&IORShReadVar), IORShReadVarFn>);
#endif
#ifdef VOKRIN_TEST_PLANTLIB_WITH_STATE
static_assert(std::is_same_v<decltype(&VokrinLinkState), VokrinLinkStateFn>);
#endif
