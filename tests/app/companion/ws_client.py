"""WebSocket client for the companion tests (Debian's python3-websockets).

usage: ws_client.py URL ORIGIN COUNT TIMEOUT
Connects (sending ORIGIN as the Origin header unless it is "-"), prints
"OPEN", then each received text message on its own line until COUNT messages
arrived, then "DONE". A refused handshake prints "REFUSED <status>".
"""
import asyncio
import sys

import websockets


async def main(url, origin, count, timeout):
    kwargs = {} if origin == "-" else {"origin": origin}
    try:
        async with websockets.connect(url, open_timeout=timeout, **kwargs) as ws:
            print("OPEN", flush=True)
            for _ in range(count):
                message = await asyncio.wait_for(ws.recv(), timeout)
                print(message, flush=True)
            print("DONE", flush=True)
    except websockets.exceptions.InvalidStatusCode as e:
        print("REFUSED %d" % e.status_code, flush=True)
    except Exception as e:  # noqa: BLE001 - the test reads the outcome from stdout
        print("ERROR %s" % type(e).__name__, flush=True)


if __name__ == "__main__":
    asyncio.run(main(sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])))
