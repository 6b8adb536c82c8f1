#!/usr/bin/env python3
"""Network peers for the network port tests, on loopback and ports the system picks.

    net_peer.py hang FILE                a listener whose queue is full: connects hang
    net_peer.py flood-tcp FILE N         serves one client N bytes (byte i is i % 251); writes
                                         FILE.held with the count sent so far once its sends
                                         have waited a second for the client (whose flow
                                         control holds it), FILE.sent with the count at the end
    net_peer.py flood-udp FILE PORT N SIZE   sends N datagrams of SIZE bytes to 127.0.0.1:PORT,
                                         25 every 5 ms (faster than a session takes them, slow
                                         enough for the reader to keep the system's buffer from
                                         overflowing), then writes FILE.sent

Each writes its port to FILE (when it has one), then prints "ready" (and nothing more: the
test stops reading its output).
"""
import os
import select
import socket
import sys
import time


def note(path, text):
    with open(path + ".tmp", "w") as f:
        f.write(text)
    os.rename(path + ".tmp", path)


def ready(port_file, port):
    note(port_file, str(port))
    print("ready", flush=True)


def hang(port_file):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(0)
    port = listener.getsockname()[1]
    held = []
    # Fill the accept queue: further connection requests are dropped unanswered.
    for _ in range(4):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(c)
    time.sleep(0.2)
    ready(port_file, port)
    time.sleep(120)


def flood_tcp(port_file, total):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    ready(port_file, listener.getsockname()[1])
    conn, _ = listener.accept()
    conn.setblocking(False)
    pattern = bytes(i % 251 for i in range(251 * 64))
    sent = 0
    said_held = False
    deadline = time.time() + 120
    while sent < total and time.time() < deadline:
        offset = sent % 251
        chunk = pattern[offset:offset + min(8192, total - sent)]
        try:
            sent += conn.send(chunk)
            continue
        except BlockingIOError:
            pass
        _, writable, _ = select.select([], [conn], [], 1.0)
        if not writable and not said_held:
            note(port_file + ".held", str(sent))
            said_held = True
    note(port_file + ".sent", str(sent))
    time.sleep(2)
    conn.close()


def flood_udp(status_file, target, count, size):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    payload = bytes(i % 256 for i in range(size))
    print("ready", flush=True)
    for i in range(count):
        s.sendto(payload, ("127.0.0.1", target))
        if i % 25 == 24:
            time.sleep(0.005)
    note(status_file + ".sent", str(count))


if __name__ == "__main__":
    mode = sys.argv[1]
    if mode == "hang":
        hang(sys.argv[2])
    elif mode == "flood-tcp":
        flood_tcp(sys.argv[2], int(sys.argv[3]))
    elif mode == "flood-udp":
        flood_udp(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5]))
    else:
        sys.exit("unknown mode " + mode)
