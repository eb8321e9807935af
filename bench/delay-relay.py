#!/usr/bin/env python3
"""A slow link on loopback for the benches: a relay that forwards every
chunk it reads DELAY_MS after reading it, each way, without holding up the
chunks behind it (latency, not a bandwidth cap). Writes the port it listens
on to PORT_FILE once it listens.

    delay-relay.py UPSTREAM_PORT DELAY_MS PORT_FILE
"""
import asyncio
import sys
import time

upstream, delay, port_file = int(sys.argv[1]), float(sys.argv[2]) / 1000, sys.argv[3]


async def pipe(reader, writer):
    queue = asyncio.Queue()

    async def feed():
        while True:
            data = await reader.read(1 << 18)
            queue.put_nowait((time.monotonic() + delay, data))
            if not data:
                return

    async def forward():
        while True:
            due, data = await queue.get()
            if (wait := due - time.monotonic()) > 0:
                await asyncio.sleep(wait)
            if not data:
                if writer.can_write_eof():
                    writer.write_eof()
                return
            writer.write(data)
            await writer.drain()

    try:
        await asyncio.gather(feed(), forward())
    except (ConnectionError, OSError):
        writer.close()


async def serve(client_reader, client_writer):
    try:
        up_reader, up_writer = await asyncio.open_connection("127.0.0.1", upstream)
    except OSError:
        client_writer.close()
        return
    await asyncio.gather(pipe(client_reader, up_writer), pipe(up_reader, client_writer),
                         return_exceptions=True)
    client_writer.close()
    up_writer.close()


async def main():
    server = await asyncio.start_server(serve, "127.0.0.1", 0)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.sockets[0].getsockname()[1]))
    import os
    os.replace(port_file + ".tmp", port_file)
    async with server:
        await server.serve_forever()


asyncio.run(main())
