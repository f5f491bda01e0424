/*
 * Opens a packet socket in the servers' network namespace and records the arrival time,
 * destination, protocol and port of each IP packet that arrives there. Packets on the LAN
 * interface that go to local addresses are dropped unless they go to port 53. Packets on any other
 * interface count as tunnelled. packets, inClearSince and tunnelledSince all drain the
 * non-blocking socket first, so start must come first, and the list only grows.
 */
#include "tests/e2e/LanCapture.h"

#include "tests/e2e/TestBed.h"

#include <QDateTime>
#include <QHostAddress>

#include <cstring>
#include <functional>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The queue is 8 MiB so that packets arriving between reads are kept. SO_RCVBUFFORCE needs
// CAP_NET_ADMIN, and its result is not checked.
constexpr int ReceiveBufferBytes = 8 * 1024 * 1024;

bool isLocal(const QHostAddress& address)
{
    static const QList<QPair<QHostAddress, int>> local{
        QHostAddress::parseSubnet(QStringLiteral("10.77.0.0/24")),
        QHostAddress::parseSubnet(QStringLiteral("fd00:77::/64")),
        QHostAddress::parseSubnet(QStringLiteral("fe80::/10")),
    };
    // Multicast and broadcast destinations always count as local.
    if (address.isMulticast() || address.isBroadcast())
        return true;
    for (const auto& subnet : local) {
        if (address.isInSubnet(subnet))
            return true;
    }
    return false;
}

QString protocolName(int number)
{
    switch (number) {
    case IPPROTO_UDP:
        return QStringLiteral("udp");
    case IPPROTO_TCP:
        return QStringLiteral("tcp");
    case IPPROTO_ICMP:
        return QStringLiteral("icmp");
    case IPPROTO_ICMPV6:
        return QStringLiteral("icmp6");
    default:
        // Other protocols show as their number, so 47 gives "47".
        return QString::number(number);
    }
}

// Runs open in the network namespace at path, on this thread only, and comes back.
int runIn(const QString& path, const std::function<int()>& open)
{
    // The test's own namespace is opened first so the thread can get back to it. setns moves only
    // the calling thread.
    const int own = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    const int theirs = ::open(path.toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    int result = -1;
    if (own >= 0 && theirs >= 0 && ::setns(theirs, CLONE_NEWNET) == 0) {
        result = open();
        // Staying in the servers' namespace would leave all later network calls of this thread
        // there, so the test stops.
        if (::setns(own, CLONE_NEWNET) != 0)
            qFatal("cannot return to the test's own network namespace");
    }
    // Closing the namespace handles does not affect the socket, which keeps the namespace it was
    // made in.
    for (const int fd : {own, theirs}) {
        if (fd >= 0)
            ::close(fd);
    }
    return result;
}

int packetSocket()
{
    // SOCK_DGRAM strips the link-layer header, so the data starts at the IP header. ETH_P_ALL
    // takes every protocol. Non-blocking mode makes recvmsg fail once the queue is empty, which
    // ends the read loop.
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL));
    if (fd < 0)
        return -1;
    const int size = ReceiveBufferBytes;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size);
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMP, &on, sizeof on);
    return fd;
}

} // namespace

QString LanCapture::Packet::text() const
{
    return QStringLiteral("%1 %2 %3:%4").arg(atMs).arg(protocol, destination).arg(port);
}

LanCapture::LanCapture(const TestBed& bed)
    : m_bed(bed)
{}

LanCapture::~LanCapture()
{
    if (m_socket >= 0)
        ::close(m_socket);
}

bool LanCapture::start()
{
    const QString path = QStringLiteral("/run/netns/") + m_bed.serverNamespace();
    const QByteArray lan = m_bed.serverInterface().toLocal8Bit();
    // Interface indices are per namespace, so the LAN's index is looked up inside the servers'
    // namespace.
    m_lanIndex = runIn(path, [&lan] { return int(::if_nametoindex(lan.constData())); });
    m_socket = runIn(path, packetSocket);
    // Both must have worked; an index of 0 means that no interface has that name.
    return m_socket >= 0 && m_lanIndex > 0;
}

const QList<LanCapture::Packet>& LanCapture::packets()
{
    char data[2048];
    // The control buffer has room for one SCM_TIMESTAMP message.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timeval))];
    for (;;) {
        sockaddr_ll from{};
        iovec io{data, sizeof data};
        msghdr message{};
        message.msg_name = &from;
        message.msg_namelen = sizeof from;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        // Without a socket nothing is read, and the list is returned as it stands.
        const ssize_t length = m_socket < 0 ? -1 : ::recvmsg(m_socket, &message, 0);
        if (length < 0)
            break;
        // Only arrivals count; what the servers' side sends is skipped.
        if (from.sll_pkttype == PACKET_OUTGOING)
            continue;
        // The current time is used when the kernel gave no timestamp.
        qint64 atMs = nowMs();
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMP) {
                timeval stamp{};
                memcpy(&stamp, CMSG_DATA(c), sizeof stamp);
                // For example, tv_sec 5 and tv_usec 250999 give 5250 ms.
                atMs = qint64(stamp.tv_sec) * 1000 + stamp.tv_usec / 1000;
            }
        }
        take(data, int(length), from.sll_ifindex, atMs);
    }
    return m_packets;
}

void LanCapture::take(const char* data, int length, int interfaceIndex, qint64 atMs)
{
    const auto* bytes = reinterpret_cast<const quint8*>(data);
    Packet packet;
    int headerLength = 0;
    int protocol = 0;
    // IPv4 has version 4 in the high nibble and at least 20 bytes. The destination is at offset 16
    // and the protocol at 9, and the header length is IHL times four, so 0x45 gives 20.
    if (length >= 20 && (bytes[0] >> 4) == 4) {
        quint32 destination = 0;
        memcpy(&destination, bytes + 16, sizeof destination);
        packet.destination = QHostAddress(ntohl(destination)).toString();
        headerLength = (bytes[0] & 0x0f) * 4;
        protocol = bytes[9];
    } else if (length >= 40 && (bytes[0] >> 4) == 6) {
        packet.destination = QHostAddress(bytes + 24).toString();
        headerLength = 40;
        protocol = bytes[6];
    } else {
        // Anything shorter, or of another version, is not kept.
        return;
    }
    packet.atMs = atMs;
    packet.overLan = interfaceIndex == m_lanIndex;
    packet.protocol = protocolName(protocol);
    // The destination port is bytes 2 and 3 after the IP header, in network order; without those
    // bytes the port stays 0.
    if ((protocol == IPPROTO_UDP || protocol == IPPROTO_TCP) && length >= headerLength + 4)
        packet.port = quint16(bytes[headerLength + 2] << 8 | bytes[headerLength + 3]);
    // Local traffic over the LAN is dropped, but name lookups to port 53 are kept even to local
    // addresses.
    if (packet.overLan && packet.port != 53 && isLocal(QHostAddress(packet.destination)))
        return;
    m_packets << packet;
}

QList<LanCapture::Packet> LanCapture::inClearSince(qint64 atMs)
{
    QList<Packet> found;
    for (const Packet& packet : packets()) {
        // The time bound is inclusive: a packet at exactly atMs counts.
        if (packet.overLan && packet.atMs >= atMs)
            found << packet;
    }
    return found;
}

bool LanCapture::tunnelledSince(const QString& destination, qint64 atMs)
{
    for (const Packet& packet : packets()) {
        if (!packet.overLan && packet.destination == destination && packet.atMs >= atMs)
            return true;
    }
    return false;
}

qint64 LanCapture::nowMs()
{
    // This is wall-clock time since the epoch, on the same scale as the kernel timestamps, so it
    // can be passed to inClearSince and tunnelledSince.
    return QDateTime::currentMSecsSinceEpoch();
}
