#!/usr/bin/env python3
# What a user's programs send, every 10 ms until stopped: a datagram to an IPv4
# address beyond the local network and to one in each half of the IPv6 space, and
# a name query to the first name server that resolv.conf names at that moment.
# Nothing waits for an answer, and a datagram with no way out is simply not sent.
import socket
import struct
import time

QUERY = struct.pack('>HHHHHH', 0x4f7a, 0x0100, 1, 0, 0, 0) + b'\x05probe\x04test\x00' + struct.pack('>HH', 1, 1)


def name_server():
    try:
        with open('/etc/resolv.conf') as conf:
            for line in conf:
                words = line.split()
                if len(words) >= 2 and words[0] == 'nameserver':
                    return words[1]
    except OSError:
        pass
    return None


def send(address, port, payload):
    family = socket.AF_INET6 if ':' in address else socket.AF_INET
    try:
        with socket.socket(family, socket.SOCK_DGRAM) as sock:
            sock.sendto(payload, (address, port))
    except OSError:
        pass


while True:
    send('192.0.2.7', 9, b'probe')
    send('fd00:99::1', 9, b'probe')
    send('2001:db8::7', 9, b'probe')
    server = name_server()
    if server:
        send(server, 53, QUERY)
    time.sleep(0.01)
