#!/usr/bin/env python3
"""devices_probe.py PORT COUNT [--broadcast]: the simulator's devices on 127.0.0.1 ... 127.0.0.COUNT
each answer a network read with their own record, one reply per request, and 127.0.0.(COUNT+1)
gets none. With --broadcast (only inside a network namespace) one read to 255.255.255.255 first
gets one reply from each device.

Prints where each reply came from: the device's own address on Linux and Windows, 127.0.0.1 under
Wine (which ignores WSASendMsg's IN_PKTINFO and binds loopback addresses by their interface).
Sends only to loopback addresses."""
import socket
import sys

READ_NETWORK = bytes.fromhex("AA550AFFFFFF000151AD")  # ReadNetworkSetting to every address
IP = slice(11, 15)  # reply: AA 55 len addr(3) 80 code status subnet(2) ip(4) port(2) ...
PORT = slice(15, 17)


def record_of(reply):
    return ".".join(str(b) for b in reply[IP]), int.from_bytes(reply[PORT], "big")


def broadcast_read(peer, port, count, failures):
    peer.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    peer.settimeout(3.0)
    peer.sendto(READ_NETWORK, ("255.255.255.255", port))
    records = []
    try:
        while len(records) < count:
            reply, source = peer.recvfrom(512)
            records.append(record_of(reply))
            print(f"   broadcast: record ip={records[-1][0]}, reply from {source[0]}:{source[1]}")
    except socket.timeout:
        pass
    expected = sorted((f"127.0.0.{k}", port) for k in range(1, count + 1))
    if sorted(records) != expected:
        failures.append(f"broadcast: records {sorted(records)}, not {expected}")


def main():
    port, count = int(sys.argv[1]), int(sys.argv[2])
    peer = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    peer.bind(("127.0.0.1", 0))
    failures = []
    if "--broadcast" in sys.argv[3:]:
        broadcast_read(peer, port, count, failures)
    for k in range(1, count + 2):
        device = f"127.0.0.{k}"
        peer.settimeout(3.0 if k <= count else 0.3)
        peer.sendto(READ_NETWORK, (device, port))
        try:
            reply, source = peer.recvfrom(512)
        except socket.timeout:
            if k <= count:
                failures.append(f"{device}: no reply")
            else:
                print(f"   {device}: no device, no reply")
            continue
        if k > count:
            failures.append(f"{device}: a reply where no device is")
            continue
        ip, record_port = record_of(reply)
        print(f"   {device}: record ip={ip} port={record_port}, reply from {source[0]}:{source[1]}")
        if ip != device or record_port != port:
            failures.append(f"{device}: answered with the record of {ip}:{record_port}")
    # One reply per request: nothing else is queued.
    peer.settimeout(0.2)
    try:
        extra, source = peer.recvfrom(512)
        failures.append(f"an extra reply from {source}")
    except socket.timeout:
        pass
    for failure in failures:
        print("devices_probe:", failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
