#!/usr/bin/python3
"""A plant controller for the Modbus link's tests, served by pymodbus (an implementation of the
protocol that is not ours).

    modbus_controller.py [--port N] [--missing TABLE:ADDRESS]... [--delay MS]

Serves unit 1 on 127.0.0.1 (port 0: any free one) with 1000 objects in each table, addresses
counted from 0 as sent on the wire, all 0 at the start. Writes standard output, line-buffered:
    listening PORT                 once the port accepts connections
    write TABLE ADDRESS VALUE US   for each object a client's request writes (TABLE: coil, holding),
                                   US the monotonic clock's microseconds when it arrived
--missing makes requests that touch one address answer exception 2 (illegal data address).
--delay holds every answer back by MS milliseconds.

Read-only tables are set through writable mirrors, so that a test sets what the plant reports
with an ordinary client (mbpoll): writing coil 10000+n sets discrete input n, writing holding
register 10000+n sets input register n. Mirror writes are not reported as writes.
"""

import argparse
import asyncio
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusTcpServer

SIZE = 1000
MIRROR = 10000


class Table(ModbusSequentialDataBlock):
    """One table of SIZE objects from address 0, with missing addresses, write reports and the
    mirror of a read-only table."""

    def __init__(self, name, missing, mirror_of=None):
        super().__init__(0, [0] * SIZE)
        self.name = name
        self.missing = missing
        self.mirror_of = mirror_of  # the read-only table that MIRROR+n writes into

    def validate(self, address, count=1):
        if self.mirror_of is not None and MIRROR <= address < MIRROR + SIZE:
            return address + count <= MIRROR + SIZE
        if any(a in self.missing for a in range(address, address + count)):
            return False
        return super().validate(address, count)

    def getValues(self, address, count=1):
        if self.mirror_of is not None and address >= MIRROR:
            return self.mirror_of.getValues(address - MIRROR, count)
        return super().getValues(address, count)

    def setValues(self, address, values):
        if self.mirror_of is not None and address >= MIRROR:
            self.mirror_of.setValues(address - MIRROR, values)
            return
        super().setValues(address, values)
        if self.name not in ("coil", "holding"):
            return  # a mirror write: what the plant reports, not a client's write
        now = time.monotonic_ns() // 1000
        for offset, value in enumerate(values):
            print(f"write {self.name} {address + offset} {int(value)} {now}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--missing", action="append", default=[])
    parser.add_argument("--delay", type=int, default=0)
    args = parser.parse_args()

    missing = {"coil": set(), "discrete": set(), "input": set(), "holding": set()}
    for item in args.missing:
        table, address = item.split(":")
        missing[table].add(int(address))

    discrete = Table("discrete", missing["discrete"])
    inputs = Table("input", missing["input"])
    store = ModbusSlaveContext(
        di=discrete,
        co=Table("coil", missing["coil"], mirror_of=discrete),
        ir=inputs,
        hr=Table("holding", missing["holding"], mirror_of=inputs),
        zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)

    def delayed(response):
        time.sleep(args.delay / 1000.0)
        return response, False

    async def serve():
        server = ModbusTcpServer(context, address=("127.0.0.1", args.port),
                                 allow_reuse_address=True,
                                 response_manipulator=delayed if args.delay else None)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        print(f"listening {port}", flush=True)
        await task

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
