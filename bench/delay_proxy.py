"""A TCP relay that holds every chunk for half a round trip in each direction, so that a
loopback connection behaves like a network link of that round trip (without its bandwidth
limits). Used by the benchmark to mount sshfs over a link with latency, where the loopback
alone has none. Threads rather than an event loop: epoll's timeouts are whole milliseconds.

usage: delay_proxy.py LISTEN-PORT TARGET-PORT ROUND-TRIP-MS   (both on 127.0.0.1)
Prints "ready" once it listens."""
import queue
import socket
import sys
import threading
import time


def relay(source, target, delay):
    # Chunks keep their order: each is released at its arrival time plus the delay.
    pending = queue.Queue()

    def release():
        while True:
            due, data = pending.get()
            wait = due - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            if not data:
                break
            try:
                target.sendall(data)
            except OSError:
                break
        try:
            target.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    releaser = threading.Thread(target=release, daemon=True)
    releaser.start()
    while True:
        try:
            data = source.recv(1 << 16)
        except OSError:
            data = b""
        pending.put((time.monotonic() + delay, data))
        if not data:
            break
    releaser.join()


def serve(client, target_port, delay):
    server = socket.create_connection(("127.0.0.1", target_port))
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    threads = [threading.Thread(target=relay, args=(client, server, delay), daemon=True),
               threading.Thread(target=relay, args=(server, client, delay), daemon=True)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    client.close()
    server.close()


def main():
    listen_port, target_port, round_trip_ms = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
    delay = round_trip_ms / 2000.0
    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", listen_port))
    listener.listen(8)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client, target_port, delay), daemon=True).start()


main()
