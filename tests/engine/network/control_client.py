"""An independent remote controller for the control server tests.

Usage: control_client.py PORT

Connects without an Origin header, expects the status that greets every new
controller, sends a message the server must refuse (a NaN, which JSON cannot
carry) and then a valid master-volume command, and expects a status showing
the new level. Prints "OK" and exits 0 on success; anything else fails.
"""
import asyncio
import json
import sys

import websockets


async def next_status(ws):
    message = await asyncio.wait_for(ws.recv(), timeout=30)
    status = json.loads(message)
    if "type" in status:
        raise SystemExit("status must be a bare record, got: " + message)
    return status


async def main(port):
    async with websockets.connect(f"ws://127.0.0.1:{port}/", origin=None) as ws:
        first = await next_status(ws)
        if first["masterVolume"] != 1.0:
            raise SystemExit("unexpected first status: " + json.dumps(first))
        await ws.send('{"type":"mixer","action":"master","value":NaN}')
        await ws.send(json.dumps({"type": "mixer", "action": "master", "value": 0.25}))
        status = await next_status(ws)
        if status["masterVolume"] != 0.25:
            raise SystemExit("master volume not applied: " + json.dumps(status))
    print("OK", flush=True)


if __name__ == "__main__":
    asyncio.run(main(int(sys.argv[1])))
