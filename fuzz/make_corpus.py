#!/usr/bin/env python3
"""Writes the seed corpus of the fuzz targets: valid frames and payloads from the worked examples,
and a few near misses. Run it from anywhere; it rewrites its named seeds in fuzz/corpus/ and leaves
the inputs that ./fuzz merged in."""
import pathlib

ROOT = pathlib.Path(__file__).resolve().parent / "corpus"


def checksum(frame):
    """Sum of every byte before the checksum, XOR 0x55AA, high byte first."""
    s = (sum(frame) & 0xFFFF) ^ 0x55AA
    return bytes([s >> 8, s & 0xFF])


def reply(address, code, payload, status=1, direction=0x80):
    body = bytes([0xAA, 0x55, 0]) + bytes(address) + bytes([direction, code, status]) + bytes(payload)
    body = bytearray(body)
    body[2] = len(body) + 2
    return bytes(body) + checksum(body)


FIXED = (0x00, 0x01, 0xFF)
ALL = (0xFF, 0xFF, 0xFF)
hexbytes = bytes.fromhex
NETWORK_RECORD = hexbytes("00 01 C0 A8 0E 03 21 9A FF FF FF 00 C0 A8 0E 01 C0 A8 0E 14 21 98 00 11 22 33 44 55")

# The worked frames must come out of this checksum as they were written down.
assert reply(FIXED, 10, [3]) == hexbytes("AA 55 0C 00 01 FF 80 0A 01 03 57 33")
assert reply(FIXED, 20, [0x01, 0x2C, 0x03, 0xE8]) == hexbytes("AA 55 0F 00 01 FF 80 14 01 01 2C 03 E8 56 11")
assert reply(FIXED, 8, hexbytes("12 03 99 05 FF FF")) == hexbytes("AA 55 11 00 01 FF 80 08 01 12 03 99 05 FF FF 50 E0")
assert len(NETWORK_RECORD) == 28

oversized = bytearray(reply(FIXED, 10, [3]) + bytes(68))
oversized[2] = 80
oversized[78:80] = checksum(oversized[:78])

version = b"V2.3.1 2019-05-01"


def request(address, code, payload=b""):
    """A request as the tool frames it."""
    body = bytearray([0xAA, 0x55, 0]) + bytes(address) + bytes([0x00, code]) + bytes(payload)
    body[2] = len(body) + 2
    return bytes(body) + checksum(body)


def records(*frames, seal=False):
    """fuzz_sim_request's input: [flags][size][bytes] per datagram."""
    return b"".join(bytes([1 if seal else 0, len(f)]) + f for f in frames)


def arrivals(options, *datagrams):
    """fuzz_sim_receive's input: six option bytes (flags, delay x 10 ms, drop, corrupt, status + 1,
    queue limit - 1), then [flags][destination][advance x 10 ms][size][bytes] per datagram."""
    return bytes(options) + b"".join(bytes([0, to, advance, len(f)]) + f for to, advance, f in datagrams)


assert request(ALL, 1) == hexbytes("AA 55 0A FF FF FF 00 01 51 AD")
assert request(FIXED, 11, [5]) == hexbytes("AA 55 0B 00 01 FF 00 0B 05 57 B0")
CORPUS = {
    "fuzz_receive_deal": {
        "unlocking_time_3": reply(FIXED, 10, [3]),
        "unlocking_time_error_status": reply(FIXED, 10, [3], status=0),
        "unlocking_time_request_direction": reply(FIXED, 10, [3], direction=0x00),
        "unlocking_time_other_address": reply((0x00, 0x02, 0xFF), 10, [3]),
        "unlocking_time_in_200_bytes": reply(FIXED, 10, [3]) + bytes(188),
        "unlocking_time_in_201_bytes": reply(FIXED, 10, [3]) + bytes(189),
        "length_byte_80": bytes(oversized),
        "delay_250": reply(FIXED, 17, [250]),
        "card_totals_300_1000": reply(FIXED, 20, [0x01, 0x2C, 0x03, 0xE8]),
        "module_address_123": reply(FIXED, 4, [0xF1, 0x23]),
        "system_type_8": reply(FIXED, 6, [1]),
        "device_address_outdoor_12_3_5": reply(FIXED, 8, hexbytes("12039905FFFF")),
        "device_address_wall_station_1234": reply(FIXED, 8, hexbytes("21234FFFFFFF")),
        "device_address_small_door": reply(FIXED, 8, hexbytes("61 23 45 07 89 FF")),
        "network_setting": reply(ALL, 1, NETWORK_RECORD),
        "network_setting_short": reply(ALL, 1, NETWORK_RECORD[:10]),
        "software_version_ascii": reply(FIXED, 12, version + bytes(23 - len(version))),
        "software_version_gbk": reply(FIXED, 12, hexbytes("B0E6B1BE") + b"1.0" + bytes(16)),
        "set_network_setting_reply": reply(ALL, 2, []),
    },
    "fuzz_network_record": {
        "worked_record": NETWORK_RECORD
        + b"1\n192\n168\n14\n3\n8602\n255\n255\n255\n0\n192\n168\n14\n1\n192\n168\n14\n20\n8600\n00\n11\n22\n33\n44\n55",
        "octet_300": NETWORK_RECORD + b"1\n300\n168\n14\n3\n8602",
        "port_above_65535": NETWORK_RECORD + b"1\n192\n168\n14\n3\n70000",
        "empty_mac": NETWORK_RECORD
        + b"\n10\n0\n0\n1\n1\n255\n0\n0\n0\n10\n0\n0\n254\n10\n0\n0\n2\n2\na\nFF\n\n1\n2\n3",
    },
    "fuzz_device_address": {
        "outdoor_12_3_5": hexbytes("12039905FFFF") + b"\x00" + b"12\n3\n5",
        "outdoor_005_1_1": hexbytes("00 50 19 90 1F FF") + b"\x00" + b"005\n1\n1",
        "wall_station_1234": hexbytes("21234FFFFFFF") + b"\x01" + b"1234",
        "wall_station_56": hexbytes("20056FFFFFFF") + b"\x01" + b"56",
        "small_door": hexbytes("6123450789FF") + b"\x02" + b"123\n45\n07\n89\n6",
        "all_ff": hexbytes("FFFFFFFFFFFF") + b"\x02" + b"12\n03\n05\n06\n4",
        "pasted_sign": bytes(6) + b"\x00" + b"-1\n2\n3",
    },
    "fuzz_module_address": {
        "123": hexbytes("F123") + b"123",
        "f5": hexbytes("FFF5") + b"F5",
        "005": hexbytes("F005") + b"005",
        "lower_a": hexbytes("0000") + b"a",
        "letter_g": hexbytes("FFFF") + b"G",
    },
    "fuzz_sim_request": {
        "read_network_setting": records(request(ALL, 1)),
        "set_then_read_network_setting": records(request(ALL, 2, NETWORK_RECORD), request(ALL, 1)),
        "set_then_read_unlocking_time": records(request(FIXED, 11, [5]), request(FIXED, 10)),
        "set_then_read_delay_120": records(request(FIXED, 16, [120]), request(FIXED, 17)),
        "set_then_read_device_address": records(request(FIXED, 9, hexbytes("21 23 4F FF FF FF")), request(FIXED, 8)),
        "set_then_read_module_address": records(request(FIXED, 5, [0xF1, 0x23]), request(FIXED, 4)),
        "set_then_read_system_type": records(request(FIXED, 7, [1]), request(FIXED, 6)),
        "software_version_and_card_totals": records(request(FIXED, 12), request(FIXED, 20)),
        "modes_and_factory_default": records(*[request(FIXED, c) for c in (13, 14, 18, 19, 21, 22, 15)]),
        "network_factory_default_subnet_258": records(request((0x01, 0x02, 0xFF), 3)),
        "unknown_code_23": records(request(FIXED, 23)),
        "set_without_payload": records(request(FIXED, 11)),
        "sealed_by_target": records(hexbytes("AA 55 00 00 01 FF 00 0A 00 00"), seal=True),
        "bad_checksum": records(hexbytes("AA 55 0A 00 01 FF 00 0A 00 00")),
    },
    "fuzz_sim_receive": {
        "no_faults_read_and_set": arrivals([0, 0, 0, 0, 0, 15], (0, 0, request(ALL, 1)), (0, 1, request(FIXED, 11, [5]))),
        "delay_fills_a_queue_of_two": arrivals(
            [0, 50, 0, 0, 0, 1], *[(0, 1, request(FIXED, 10))] * 4, (0, 60, request(FIXED, 17))
        ),
        "three_devices_broadcast_and_unicast": arrivals(
            [0x10, 0, 0, 0, 0, 15], (255, 0, request(ALL, 1)), (2, 0, request(FIXED, 10)), (3, 0, request(FIXED, 10))
        ),
        "strict_address_own_other_and_all": arrivals(
            [0x02, 0, 0, 0, 0, 15],
            (0, 0, request(FIXED, 10)),
            (0, 0, request((0x00, 0x02, 0xFF), 10)),
            (0, 0, request(ALL, 1)),
        ),
        "strict_address_after_a_new_subnet": arrivals(
            [0x02, 0, 0, 0, 0, 15],
            (0, 0, request(ALL, 2, hexbytes("00 05") + NETWORK_RECORD[2:])),
            (0, 0, request((0x00, 0x05, 0xFF), 10)),
        ),
        "drop_corrupt_status_duplicate": arrivals(
            [0x01, 0, 2, 3, 1, 15], *[(0, 0, request(FIXED, c)) for c in (10, 17, 4, 6, 8, 12, 20)]
        ),
        "wildcard_second_device": arrivals([0x24, 0, 0, 0, 0, 15], (253, 0, request(ALL, 1))),
        "no_device_there": arrivals([0x08, 0, 0, 0, 0, 15], (253, 0, request(FIXED, 10))),
    },
    "fuzz_software_version": {
        "ascii": version + bytes(23 - len(version)),
        "gbk": hexbytes("B0E6B1BE") + b"1.0" + bytes(16),
        "all_nonzero": bytes(range(0x41, 0x41 + 23)),
        "half_lead_byte": b"V1" + b"\x81" + bytes(20),
    },
}


def main():
    for target, files in CORPUS.items():
        folder = ROOT / target
        folder.mkdir(parents=True, exist_ok=True)
        for name, data in files.items():
            (folder / name).write_bytes(data)


if __name__ == "__main__":
    main()
