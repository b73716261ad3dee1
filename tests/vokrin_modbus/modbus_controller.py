#!/usr/bin/python3
"""A plant controller for the Modbus link's tests, served by pymodbus (an implementation of the
protocol that is not ours).

    modbus_controller.py [--port N] [--missing TABLE:ADDRESS]... [--delay MS]
                         [--watchdog holding:N --period MS [--commands T:A,T:A,T:A]]
                         [--state FILE]

Serves unit 1 on 127.0.0.1 (port 0: any free one) with 1000 objects in each table, addresses
counted from 0 as sent on the wire, all 0 at the start. Writes standard output, line-buffered:
    listening PORT                 once the port accepts connections
    write TABLE ADDRESS VALUE US   for each object a client's request writes and the controller
                                   applies (TABLE: coil, holding), US the monotonic clock's
                                   microseconds when the request arrived
--missing makes requests that touch one address answer exception 2 (illegal data address).
--delay holds every answer back by MS milliseconds.

Read-only tables are set through writable mirrors, so that a test sets what the plant reports
with an ordinary client (mbpoll): writing coil 10000+n sets discrete input n, writing holding
register 10000+n sets input register n. Mirror writes are not reported as writes.

--watchdog keeps the controller's side of the panel's heartbeat in holding register N, the
counter; --period is the panel's HeartbeatPeriod in milliseconds, --commands the three command
registers in the order M_Component, M_Bin, M_Silo (default holding:0,holding:1,holding:2).
  - The counter runs from the first write of a non-zero value that differs from the one the
    register held; writing the value it holds is no beat.
  - A running counter that has not changed for 3 periods means the panel is lost: the command
    registers are set to 0, and every write to them is answered as if applied but ignored until
    the counter changes again (the panel is back).
  - The counter's age is judged every period/20 and when each request arrives, before the
    request is applied: a write that comes after 3 periods of standing, even one the timer has
    not yet seen (a controller just resumed after SIGSTOP), is ignored, the command dropped first.
  - 0 written while the counter runs (lost or not) is the panel's orderly end: the watchdog stops
    watching and drops nothing. 0 written while it does not run is reported only.
With --watchdog, further lines (US as above; for a drop, when it was judged):
    watchdog runs US               the counter started running
    watchdog lost US               3 periods without a change: the command dropped
    watchdog back US               the counter changed after a loss
    watchdog ended US              0 written while the counter ran
    watchdog zero-before-run US    0 written while it did not run
    ignored TABLE ADDRESS VALUE US a write to a command register while the panel is lost
    state US C B S                 the command registers' values: once at the start (after
                                   --state is loaded), and whenever an applied write or a drop
                                   changes them

--state FILE retains the coil and holding tables (not the mirrored read-only ones): they are
loaded from FILE at the start when it exists, and saved after every applied write and every drop
by writing FILE.tmp and renaming it, so a controller killed at any moment leaves a whole FILE. A
controller started again with the same FILE holds what it held. Its watchdog then waits for the
panel's first count, as a controller that keeps no memory of the panel does; with
--watch-from-start and a retained counter that is not 0 the counter runs from the start instead
(its age counted from when the controller listens), so a retained command whose panel does not
beat within 3 periods is dropped.
"""

import argparse
import asyncio
import json
import os
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer

SIZE = 1000
MIRROR = 10000
LOST_AFTER_PERIODS = 3
RETAINED = ("coil", "holding")


def now_us():
    return time.monotonic_ns() // 1000


def say(*words):
    print(" ".join(str(word) for word in words), flush=True)


def object_name(text):
    """TABLE:ADDRESS of a writable table, as (table, address)."""
    table, _, address = text.partition(":")
    if table not in RETAINED or not address.isdigit() or int(address) >= SIZE:
        raise argparse.ArgumentTypeError(f"not a coil or holding register below {SIZE}: {text}")
    return table, int(address)


class Table(ModbusSequentialDataBlock):
    """One table of SIZE objects from address 0, with missing addresses and the mirror of a
    read-only table. A client's write to a coil or holding register goes to the Controller,
    which applies it or not."""

    def __init__(self, name, missing, mirror_of=None):
        super().__init__(0, [0] * SIZE)
        self.name = name
        self.missing = missing
        self.mirror_of = mirror_of  # the read-only table that MIRROR+n writes into
        self.controller = None
        # Ignored writes of the request being executed, by address: pymodbus answers a single
        # write with the value it reads back, and an ignored write is answered as if applied.
        self.echo = {}

    def validate(self, address, count=1):
        if self.mirror_of is not None and MIRROR <= address < MIRROR + SIZE:
            return address + count <= MIRROR + SIZE
        if any(a in self.missing for a in range(address, address + count)):
            return False
        return super().validate(address, count)

    def getValues(self, address, count=1):
        if self.mirror_of is not None and address >= MIRROR:
            return self.mirror_of.getValues(address - MIRROR, count)
        if count == 1 and address in self.echo:
            return [self.echo[address]]
        return super().getValues(address, count)

    def setValues(self, address, values):
        if self.mirror_of is not None and address >= MIRROR:
            self.mirror_of.setValues(address - MIRROR, values)
            return
        if self.name not in RETAINED:
            super().setValues(address, values)  # a mirror write: what the plant reports
            return
        self.controller.client_write(self, address, values)

    def put(self, address, value):
        super().setValues(address, [value])


class Retained:
    """The coil and holding tables kept in a JSON file across restarts."""

    def __init__(self, path, tables):
        self.path = path
        self.tables = tables

    def load(self):
        if not os.path.exists(self.path):
            return
        with open(self.path, encoding="utf-8") as file:
            saved = json.load(file)
        for name, table in self.tables.items():
            values = saved[name]
            if len(values) != SIZE:
                raise ValueError(f"{self.path}: {name} holds {len(values)} values, not {SIZE}")
            table.values = [int(v) for v in values]

    def save(self):
        temporary = self.path + ".tmp"
        with open(temporary, "w", encoding="utf-8") as file:
            json.dump({name: [int(v) for v in table.values]
                       for name, table in self.tables.items()}, file)
        os.replace(temporary, self.path)


class Watchdog:
    """The controller's side of the heartbeat: the counter's state and age."""

    IDLE, RUNNING, LOST = "idle", "running", "lost"

    def __init__(self, counter, period_ms, commands):
        self.counter = counter  # (table, address)
        self.commands = set(commands)
        self.lost_after_us = LOST_AFTER_PERIODS * period_ms * 1000
        self.state = self.IDLE
        self.changed_us = 0  # when the counter last changed, or began to run

    def start(self, retained_value, now):
        if retained_value != 0:
            self.state = self.RUNNING
            self.changed_us = now
            say("watchdog runs", now)

    def judge(self, now):
        """Whether the panel is lost now (and was not before)."""
        if self.state == self.RUNNING and now - self.changed_us >= self.lost_after_us:
            self.state = self.LOST
            say("watchdog lost", now)
            return True
        return False

    def ignores(self, table, address):
        return self.state == self.LOST and (table, address) in self.commands

    def counter_written(self, before, value, now):
        if value == 0:
            if self.state == self.IDLE:
                say("watchdog zero-before-run", now)
            else:
                self.state = self.IDLE
                say("watchdog ended", now)
        elif value != before:
            if self.state != self.RUNNING:
                say("watchdog back" if self.state == self.LOST else "watchdog runs", now)
            self.state = self.RUNNING
            self.changed_us = now


class Controller:
    """Applies clients' writes to the coil and holding tables, keeps the watchdog's rules and
    retains the tables."""

    def __init__(self, tables, watchdog, commands, retained):
        self.tables = tables
        self.watchdog = watchdog
        self.commands = commands
        self.retained = retained
        for table in tables.values():
            table.controller = self

    def triple(self):
        return tuple(int(self.tables[t].values[a]) for t, a in self.commands)

    def say_state(self, now):
        say("state", now, *self.triple())

    def client_write(self, table, address, values):
        now = now_us()
        before = self.triple()
        applied = False
        for offset, value in enumerate(values):
            at = address + offset
            if self.watchdog and self.watchdog.ignores(table.name, at):
                table.echo[at] = value
                say("ignored", table.name, at, int(value), now)
                continue
            old = int(table.values[at])
            table.put(at, value)
            applied = True
            say("write", table.name, at, int(value), now)
            if self.watchdog and (table.name, at) == self.watchdog.counter:
                self.watchdog.counter_written(old, int(value), now)
        self.after_change(before, applied, now)

    def judge(self, now):
        if not self.watchdog.judge(now):
            return
        before = self.triple()
        for table, address in self.commands:
            self.tables[table].put(address, 0)
        self.after_change(before, True, now)

    def after_change(self, before, changed, now):
        if changed and self.retained:
            self.retained.save()
        if self.watchdog and self.triple() != before:
            self.say_state(now)

    def request_done(self):
        for table in self.tables.values():
            table.echo.clear()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--missing", action="append", default=[])
    parser.add_argument("--delay", type=int, default=0)
    parser.add_argument("--watchdog", type=object_name)
    parser.add_argument("--period", type=int)
    parser.add_argument("--commands", default="holding:0,holding:1,holding:2")
    parser.add_argument("--state")
    parser.add_argument("--watch-from-start", action="store_true")
    args = parser.parse_args()

    missing = {"coil": set(), "discrete": set(), "input": set(), "holding": set()}
    for item in args.missing:
        table, address = item.split(":")
        missing[table].add(int(address))

    try:
        commands = [object_name(item) for item in args.commands.split(",")]
    except argparse.ArgumentTypeError as error:
        parser.error(f"--commands: {error}")
    watchdog = None
    if args.watchdog:
        if args.watchdog[0] != "holding" or not args.period or args.period <= 0:
            parser.error("--watchdog takes a holding register and a --period above 0")
        if len(commands) != 3 or args.watchdog in commands:
            parser.error("--commands takes three objects, none of them the counter")
        watchdog = Watchdog(args.watchdog, args.period, commands)

    discrete = Table("discrete", missing["discrete"])
    inputs = Table("input", missing["input"])
    tables = {"coil": Table("coil", missing["coil"], mirror_of=discrete),
              "holding": Table("holding", missing["holding"], mirror_of=inputs)}
    retained = Retained(args.state, tables) if args.state else None
    if retained:
        retained.load()
    controller = Controller(tables, watchdog, commands, retained)
    if watchdog:
        controller.say_state(now_us())
    store = ModbusSlaveContext(di=discrete, co=tables["coil"], ir=inputs, hr=tables["holding"],
                               zero_mode=True)
    context = ModbusServerContext(slaves={1: store}, single=False)

    class Handler(ModbusConnectedRequestHandler):
        """Judges the counter's age when a request arrives, before it is applied."""

        def execute(self, request, *addr):
            if watchdog:
                controller.judge(now_us())
            try:
                super().execute(request, *addr)
            finally:
                controller.request_done()

    def delayed(response):
        time.sleep(args.delay / 1000.0)
        return response, False

    async def watch():
        while True:
            await asyncio.sleep(args.period / 20 / 1000.0)
            controller.judge(now_us())

    async def serve():
        server = ModbusTcpServer(context, address=("127.0.0.1", args.port),
                                 allow_reuse_address=True, handler=Handler,
                                 response_manipulator=delayed if args.delay else None)
        task = asyncio.create_task(server.serve_forever())
        await server.serving
        port = server.server.sockets[0].getsockname()[1]
        watching = None  # held here while serving: the loop keeps only a weak reference
        if watchdog:
            counter_table, counter_address = watchdog.counter
            if args.watch_from_start:
                watchdog.start(int(tables[counter_table].values[counter_address]), now_us())
            watching = asyncio.create_task(watch())
        print(f"listening {port}", flush=True)
        await task
        del watching

    asyncio.run(serve())


if __name__ == "__main__":
    sys.exit(main())
