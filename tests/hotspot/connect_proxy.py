#!/usr/bin/env python3
"""A forward proxy for the tests that speaks CONNECT, as the proxies users sit behind do.

    connect_proxy.py --bind ADDR --log FILE --port-file FILE

Every CONNECT request is appended to the log as one line ("CONNECT host:port"); the proxy
answers "HTTP/1.1 200 Connection established" with a header of its own, then carries the
bytes both ways. Any other request gets 405.
"""
import argparse
import asyncio
import os


async def pipe(reader, writer):
    try:
        while True:
            data = await reader.read(65536)
            if not data:
                break
            writer.write(data)
            await writer.drain()
    except ConnectionError:
        pass
    finally:
        writer.close()


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--bind", default="127.0.0.1")
    p.add_argument("--log", required=True)
    p.add_argument("--port-file", required=True)
    a = p.parse_args()

    async def handle(cr, cw):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = await cr.read(4096)
            if not chunk:
                cw.close()
                return
            head += chunk
        request_line = head.split(b"\r\n", 1)[0].decode("latin-1")
        with open(a.log, "a") as f:
            f.write(request_line.rsplit(" ", 1)[0] + "\n")
        method, target = request_line.split(" ")[:2]
        if method != "CONNECT":
            cw.write(b"HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n")
            await cw.drain()
            cw.close()
            return
        host, port = target.rsplit(":", 1)
        try:
            sr, sw = await asyncio.open_connection(host, int(port))
        except OSError:
            cw.write(b"HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n")
            await cw.drain()
            cw.close()
            return
        cw.write(b"HTTP/1.1 200 Connection established\r\nProxy-Agent: corvane-test\r\n\r\n")
        await cw.drain()
        await asyncio.gather(pipe(cr, sw), pipe(sr, cw), return_exceptions=True)

    server = await asyncio.start_server(handle, a.bind, 0)
    port = server.sockets[0].getsockname()[1]
    tmp = a.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write(str(port))
    os.rename(tmp, a.port_file)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    asyncio.run(main())
