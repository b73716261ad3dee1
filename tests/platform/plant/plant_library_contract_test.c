/* The plant-library contract as a library written in C sees it: the header compiles as strict
 * C11 (the build adds -std=c11 -Wall -Wextra -pedantic -Werror), the function types accept
 * functions of the signatures it documents, and the export names and result codes are those
 * that libraries in service and the panel's logs depend on. Exits 1, naming what differs. */

#include <stdio.h>
#include <string.h>

#include "platform/plant/vokrin_plant_library.h"

static int failures = 0;

static void ExpectName(const char* actual, const char* expected) {
    if (strcmp(actual, expected) != 0) {
        fprintf(stderr, "export name \"%s\", expected \"%s\"\n", actual, expected);
        ++failures;
    }
}

static void ExpectCode(const char* name, int32_t actual, int32_t expected) {
    if (actual != expected) {
        fprintf(stderr, "%s is %ld, expected %ld\n", name, (long)actual, (long)expected);
        ++failures;
    }
}

/* A library's functions, with the signatures the header documents: the assignments in main()
 * fail to compile (-Werror) when a type drifts from its documentation. */
static int32_t Open(void) {
    return 0;
}
static int32_t Resolve(const char* name) {
    return name != NULL ? 1 : 0;
}
static int32_t Access(int32_t ident, void* buffer) {
    return buffer != NULL ? ident : -1;
}
static int32_t State(char* cause, int32_t size) {
    return cause != NULL && size > 0 ? 1 : 0;
}

int main(void) {
    const LibShOpenFn open = Open;
    const LibShCloseFn close = Open;
    const MemShGetIdentVarNameFn memResolve = Resolve;
    const MemShReadVarFn memRead = Access;
    const MemShWriteVarFn memWrite = Access;
    const IORShGetIdentVarNameFn ioResolve = Resolve;
    const IORShReadVarFn ioRead = Access;
    const VokrinLinkStateFn state = State;
    const VokrinPanelAliveFn alive = Open;
    (void)open, (void)close, (void)memResolve, (void)memRead, (void)memWrite, (void)ioResolve;
    (void)ioRead, (void)state, (void)alive;

    ExpectName(kLibShOpenFunction, "LibShOpen");
    ExpectName(kLibShCloseFunction, "LibShClose");
    ExpectName(kMemShGetIdentVarNameFunction, "MemShGetIdentVarName");
    ExpectName(kMemShReadVarFunction, "MemShReadVar");
    ExpectName(kMemShWriteVarFunction, "MemShWriteVar");
    ExpectName(kIORShGetIdentVarNameFunction, "IORShGetIdentVarName");
    ExpectName(kIORShReadVarFunction, "IORShReadVar");
    ExpectName(kLinkStateFunction, "VokrinLinkState");
    ExpectName(kPanelAliveFunction, "VokrinPanelAlive");

    ExpectCode("kPlantNotAttached", kPlantNotAttached, -1);
    ExpectCode("kPlantBusRefused", kPlantBusRefused, -2);
    ExpectCode("kPlantUnknownIdentifier", kPlantUnknownIdentifier, -2);
    ExpectCode("kPlantBusDamaged", kPlantBusDamaged, -3);
    ExpectCode("kModbusNotOpen", kModbusNotOpen, -1);
    ExpectCode("kModbusUnknownIdentifier", kModbusUnknownIdentifier, -2);
    ExpectCode("kModbusReadOnly", kModbusReadOnly, -3);
    ExpectCode("kModbusNotConnected", kModbusNotConnected, -4);
    ExpectCode("kModbusTimeout", kModbusTimeout, -5);
    ExpectCode("kModbusLinkFailed", kModbusLinkFailed, -6);
    ExpectCode("kModbusReleasePending", kModbusReleasePending, -7);
    ExpectCode("kModbusNotLive", kModbusNotLive, 1);
    return failures == 0 ? 0 : 1;
}
