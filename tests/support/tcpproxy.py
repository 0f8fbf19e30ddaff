#!/usr/bin/env python3
"""A TCP proxy of the tests' own, between one copy of the program and its server.

    tcpproxy.py TARGET_PORT PORTFILE

Listens on 127.0.0.1 (a free port) and forwards every connection to
127.0.0.1:TARGET_PORT. It writes "LISTEN CONTROL" (its two ports) to PORTFILE
once it is ready. A line sent to the control port changes what it does, for
the connections open and those to come, and is answered "ok":

    pass          forward everything (the start)
    delay MS      forward each chunk MS milliseconds after it came, each way (a slow
                  line: a round trip costs 2 x MS, however many chunks it takes)
    hang          forward nothing, keep the connections open (a network that drops packets)
    deaf          forward to the server, hold back what it answers (a reply lost on the way back)
    cut           close every connection and refuse new ones (a lost link)
    target PORT   forward new connections to another port
    quit          end
"""
import asyncio
import sys


class Proxy:
    def __init__(self, target):
        self.target = target
        self.mode = "pass"
        self.delay = 0.0
        self.links = set()
        self.resumed = asyncio.Event()
        self.resumed.set()

    async def pipe(self, reader, writer, upstream):
        # A slow line delays each chunk from the moment it arrived, as a
        # line's latency does: chunks that come together leave together
        # (in order), rather than each waiting for the one before it.
        loop = asyncio.get_running_loop()
        line = asyncio.Queue()
        sender = asyncio.create_task(self.send(line, writer))
        try:
            while True:
                data = await reader.read(65536)
                if not data or sender.done():
                    break
                while self.mode == "hang" or (self.mode == "deaf" and not upstream):
                    self.resumed.clear()
                    await self.resumed.wait()
                if self.mode == "cut":
                    break
                line.put_nowait((loop.time() + self.delay, data))
        except (ConnectionError, OSError):
            pass
        finally:
            line.put_nowait(None)
            await sender

    async def send(self, line, writer):
        try:
            while True:
                item = await line.get()
                if item is None or self.mode == "cut":
                    break
                due, data = item
                wait = due - asyncio.get_running_loop().time()
                if wait > 0:
                    await asyncio.sleep(wait)
                writer.write(data)
                await writer.drain()
        except (ConnectionError, OSError):
            pass
        finally:
            try:
                writer.close()
            except OSError:
                pass

    async def client(self, reader, writer):
        if self.mode == "cut":
            writer.close()
            return
        try:
            up_reader, up_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            writer.close()
            return
        link = (writer, up_writer)
        self.links.add(link)
        try:
            await asyncio.gather(self.pipe(reader, up_writer, True), self.pipe(up_reader, writer, False))
        finally:
            self.links.discard(link)

    def cut(self):
        for a, b in list(self.links):
            for w in (a, b):
                try:
                    w.transport.abort()
                except OSError:
                    pass
        self.links.clear()

    async def control(self, reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            words = line.decode().split()
            if not words:
                continue
            cmd = words[0]
            if cmd == "pass":
                self.mode, self.delay = "pass", 0.0
                self.resumed.set()
            elif cmd == "delay":
                self.mode, self.delay = "pass", float(words[1]) / 1000.0
                self.resumed.set()
            elif cmd in ("hang", "deaf"):
                self.mode = cmd
            elif cmd == "cut":
                self.mode = "cut"
                self.resumed.set()
                self.cut()
            elif cmd == "target":
                self.target = int(words[1])
            elif cmd == "quit":
                writer.write(b"ok\n")
                await writer.drain()
                asyncio.get_running_loop().stop()
                return
            writer.write(b"ok\n")
            await writer.drain()


async def main():
    target, portfile = int(sys.argv[1]), sys.argv[2]
    proxy = Proxy(target)
    listen = await asyncio.start_server(proxy.client, "127.0.0.1", 0)
    control = await asyncio.start_server(proxy.control, "127.0.0.1", 0)
    ports = (listen.sockets[0].getsockname()[1], control.sockets[0].getsockname()[1])
    with open(portfile + ".tmp", "w") as f:
        f.write(f"{ports[0]} {ports[1]}\n")
    import os
    os.rename(portfile + ".tmp", portfile)
    # Gone with the test that started it, however that one ends.
    parent = os.getppid()
    while os.getppid() == parent:
        await asyncio.sleep(0.5)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except RuntimeError:
        pass  # stopped by "quit"
