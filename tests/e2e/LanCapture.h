#pragma once

#include <QList>
#include <QString>

class TestBed;

// What reaches the bed's servers' side, read there by a packet socket: what the
// client side sends over the local network beyond the network's own addresses
// (10.77.0.0/24, fd00:77::/64, link-local and multicast), and name lookups to any
// address - traffic that left the client in clear - and what arrives through the
// servers' tunnels.
class LanCapture
{
public:
    struct Packet
    {
        qint64 atMs = 0; // the kernel's time of arrival, ms since the epoch
        bool overLan = false;
        QString protocol; // "udp", "tcp", "icmp", ...
        QString destination;
        quint16 port = 0; // the destination port of UDP and TCP

        QString text() const;
    };

    explicit LanCapture(const TestBed& bed);
    ~LanCapture();
    LanCapture(const LanCapture&) = delete;
    LanCapture& operator=(const LanCapture&) = delete;

    // False when the socket could not be opened in the servers' namespace.
    bool start();
    // Every packet taken so far, oldest first, after reading what is pending.
    const QList<Packet>& packets();
    // Those of them that crossed the local network in clear since the time.
    QList<Packet> inClearSince(qint64 atMs);
    // Whether something sent to destination arrived through a tunnel after the time.
    bool tunnelledSince(const QString& destination, qint64 atMs);

    static qint64 nowMs();

private:
    void take(const char* data, int length, int interfaceIndex, qint64 atMs);

    const TestBed& m_bed;
    int m_socket = -1;
    int m_lanIndex = 0;
    QList<Packet> m_packets;
};
