#include "backend/network/platform/linux/KernelRoutes.h"

#include <QtEndian>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// A dump never puts more than 32 KiB into one datagram.
constexpr size_t ReceiveBufferBytes = 32768;
// The kernel answers at once; the limit only keeps a broken socket from hanging us.
constexpr time_t AnswerLimitSeconds = 1;
// Every question goes out on a socket of its own, so one number serves them all.
constexpr quint32 Sequence = 1;

// Room for an address of either family; the header's length says how much of it
// the kernel reads.
struct RouteRequest
{
    nlmsghdr header;
    rtmsg route;
    rtattr destinationAttribute;
    unsigned char destination[sizeof(in6_addr)];
};
static_assert(offsetof(RouteRequest, route) == NLMSG_HDRLEN, "route message follows the header");
static_assert(offsetof(RouteRequest, destinationAttribute) == NLMSG_LENGTH(sizeof(rtmsg)),
              "attributes follow the route message");
static_assert(sizeof(RouteRequest) == NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(sizeof(in6_addr)),
              "nothing after the destination");

// One route message, with what decides whether a caller wants it.
struct RouteMessage
{
    KernelRoutes::Route route;
    quint32 table = RT_TABLE_UNSPEC;
    unsigned destinationLength = 0;
};

class RouteSocket
{
public:
    RouteSocket()
        : fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE))
    {
        if (fd < 0)
            return;
        const timeval limit{AnswerLimitSeconds, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RouteSocket()
    {
        if (fd >= 0)
            ::close(fd);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;

    // Sends the request and hands every route message of the answer to onRoute;
    // 0 when the answer came whole, else an errno value.
    template <typename OnRoute>
    int ask(RouteRequest& request, OnRoute onRoute)
    {
        if (fd < 0)
            return errno;
        request.header.nlmsg_seq = Sequence;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel)
            < 0)
            return errno;
        const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
        for (;;) {
            int result = -1;
            if (!receive(dump, onRoute, result))
                return result;
        }
    }

private:
    // Reads one datagram; false once the answer is complete or has failed, with
    // `result` set.
    template <typename OnRoute>
    bool receive(bool dump, OnRoute& onRoute, int& result)
    {
        alignas(nlmsghdr) char buffer[ReceiveBufferBytes];
        sockaddr_nl sender{};
        iovec io{buffer, sizeof buffer};
        msghdr message{};
        message.msg_name = &sender;
        message.msg_namelen = sizeof sender;
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        const ssize_t length = ::recvmsg(fd, &message, 0);
        if (length < 0) {
            if (errno == EINTR)
                return true;
            result = errno == EAGAIN ? ETIMEDOUT : errno;
            return false;
        }
        if (message.msg_flags & MSG_TRUNC) {
            result = EMSGSIZE;
            return false;
        }
        // Only the kernel may speak here, and every header is bounds-checked
        // before it is read.
        if (sender.nl_pid != 0)
            return true;
        int remaining = int(length);
        for (auto* header = reinterpret_cast<nlmsghdr*>(buffer); NLMSG_OK(header, remaining);
             header = NLMSG_NEXT(header, remaining)) {
            if (header->nlmsg_seq != Sequence)
                continue;
            switch (header->nlmsg_type) {
            case NLMSG_DONE:
                result = 0;
                return false;
            case NLMSG_ERROR:
                result = header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))
                    ? EBADMSG
                    : -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
                return false;
            case RTM_NEWROUTE:
                onRoute(*header);
                if (!dump) {
                    result = 0;
                    return false;
                }
                break;
            default:
                break;
            }
        }
        return true;
    }

    const int fd;
};

QString typeName(unsigned char type)
{
    switch (type) {
    case RTN_UNICAST:
        return QStringLiteral("unicast");
    case RTN_LOCAL:
        return QStringLiteral("local");
    case RTN_BROADCAST:
        return QStringLiteral("broadcast");
    case RTN_ANYCAST:
        return QStringLiteral("anycast");
    case RTN_MULTICAST:
        return QStringLiteral("multicast");
    case RTN_BLACKHOLE:
        return QStringLiteral("blackhole");
    case RTN_UNREACHABLE:
        return QStringLiteral("unreachable");
    case RTN_PROHIBIT:
        return QStringLiteral("prohibit");
    case RTN_THROW:
        return QStringLiteral("throw");
    case RTN_NAT:
        return QStringLiteral("nat");
    default:
        return QString::number(type);
    }
}

quint32 readU32(const rtattr* attribute)
{
    quint32 value = 0;
    std::memcpy(&value, RTA_DATA(attribute), sizeof value);
    return value;
}

// An address of the route's family; none when the attribute is too short for one.
std::optional<QHostAddress> readAddress(const rtattr* attribute, unsigned char family)
{
    if (family == AF_INET)
        return QHostAddress(qFromBigEndian(readU32(attribute)));
    Q_IPV6ADDR address;
    if (RTA_PAYLOAD(attribute) < sizeof address)
        return std::nullopt;
    std::memcpy(&address, RTA_DATA(attribute), sizeof address);
    return QHostAddress(address);
}

QString interfaceName(quint32 index)
{
    char name[IF_NAMESIZE];
    return if_indextoname(index, name) ? QString::fromLocal8Bit(name) : QString();
}

bool parseRoute(nlmsghdr& header, RouteMessage& parsed)
{
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(&header));
    const unsigned char family = route->rtm_family;
    if (family != AF_INET && family != AF_INET6)
        return false;
    parsed.table = route->rtm_table;
    parsed.destinationLength = route->rtm_dst_len;
    parsed.route.type = typeName(route->rtm_type);
    parsed.route.linkDown = route->rtm_flags & RTNH_F_LINKDOWN;
    parsed.route.family = family == AF_INET ? QAbstractSocket::IPv4Protocol : QAbstractSocket::IPv6Protocol;
    std::optional<QHostAddress> destination =
        QHostAddress(family == AF_INET ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6);
    int remaining = int(RTM_PAYLOAD(&header));
    for (rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
        if (RTA_PAYLOAD(attribute) < sizeof(quint32))
            continue;
        switch (attribute->rta_type) {
        case RTA_DST:
            destination = readAddress(attribute, family);
            break;
        case RTA_TABLE:
            parsed.table = readU32(attribute);
            break;
        case RTA_GATEWAY:
            if (const std::optional<QHostAddress> gateway = readAddress(attribute, family))
                parsed.route.gateway = gateway->toString();
            break;
        case RTA_OIF:
            parsed.route.device = interfaceName(readU32(attribute));
            break;
        case RTA_PRIORITY:
            parsed.route.metric = readU32(attribute);
            break;
        default:
            break;
        }
    }
    if (!destination)
        return false;
    parsed.route.mainTable = parsed.table == RT_TABLE_MAIN;
    parsed.route.destination = QStringLiteral("%1/%2").arg(destination->toString()).arg(route->rtm_dst_len);
    return true;
}

RouteRequest routeRequest(unsigned char family, __u16 flags)
{
    RouteRequest request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    request.header.nlmsg_type = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST | flags;
    request.route.rtm_family = family;
    return request;
}

// A question about the one address, by its family.
RouteRequest destinationRequest(const QHostAddress& address, unsigned flags)
{
    const bool isIPv4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    RouteRequest request = routeRequest(isIPv4 ? AF_INET : AF_INET6, 0);
    request.route.rtm_flags = flags;
    size_t length = 0;
    if (isIPv4) {
        const quint32 destination = qToBigEndian(address.toIPv4Address());
        length = sizeof destination;
        std::memcpy(request.destination, &destination, length);
    } else {
        const Q_IPV6ADDR destination = address.toIPv6Address();
        length = sizeof destination;
        std::memcpy(request.destination, &destination, length);
    }
    request.route.rtm_dst_len = (unsigned char)(length * 8);
    request.destinationAttribute.rta_type = RTA_DST;
    request.destinationAttribute.rta_len = (unsigned short)RTA_LENGTH(length);
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg)) + RTA_LENGTH(length);
    return request;
}

// The main table's routes whose prefix is at most maxLength bits long, of one
// family or (AF_UNSPEC) of both.
bool mainRoutes(QList<KernelRoutes::Route>& routes, unsigned char family, unsigned maxLength, QString* problem)
{
    routes.clear();
    RouteRequest request = routeRequest(family, NLM_F_DUMP);
    RouteSocket socket;
    const auto wanted = family == AF_INET ? QAbstractSocket::IPv4Protocol : QAbstractSocket::AnyIPProtocol;
    const int error = socket.ask(request, [&routes, maxLength, wanted](nlmsghdr& header) {
        RouteMessage parsed;
        if (parseRoute(header, parsed) && parsed.table == RT_TABLE_MAIN && parsed.destinationLength <= maxLength
            && (wanted == QAbstractSocket::AnyIPProtocol || parsed.route.family == wanted))
            routes << parsed.route;
    });
    if (error != 0) {
        routes.clear();
        if (problem)
            *problem = QStringLiteral("the kernel did not list its routes: ") + QString::fromLocal8Bit(strerror(error));
        return false;
    }
    return true;
}

} // namespace

QString KernelRoutes::Route::text(const QString& destination) const
{
    QString line = type == QLatin1String("unicast") ? destination : type + QLatin1Char(' ') + destination;
    if (!gateway.isEmpty())
        line += QStringLiteral(" via ") + gateway;
    if (!device.isEmpty())
        line += QStringLiteral(" dev ") + device;
    if (metric != 0)
        line += QStringLiteral(" metric ") + QString::number(metric);
    if (linkDown)
        line += QStringLiteral(" linkdown");
    return line;
}

bool KernelRoutes::Route::operator==(const Route& other) const
{
    return type == other.type && gateway == other.gateway && device == other.device && metric == other.metric
        && linkDown == other.linkDown;
}

bool KernelRoutes::Route::sameWayOut(const Route& other) const
{
    return type == other.type && gateway == other.gateway && device == other.device;
}

bool KernelRoutes::defaultRoutes(QList<Route>& routes, QString* problem)
{
    return mainRoutes(routes, AF_INET, 0, problem);
}

bool KernelRoutes::wideRoutes(QList<Route>& routes)
{
    return mainRoutes(routes, AF_UNSPEC, 1, nullptr);
}

std::optional<KernelRoutes::Route> KernelRoutes::taken(const QList<Route>& routes, const QString& destination)
{
    std::optional<Route> found;
    for (const Route& route : routes) {
        if (route.destination == destination && (!found || route.metric < found->metric))
            found = route;
    }
    return found;
}

std::optional<KernelRoutes::Route> KernelRoutes::routeTo(const QHostAddress& address)
{
    bool isIPv4 = false;
    const quint32 destination = address.toIPv4Address(&isIPv4);
    if (!isIPv4)
        return std::nullopt;
    RouteRequest request = destinationRequest(QHostAddress(destination), 0);
    std::optional<Route> found;
    RouteSocket socket;
    const int error = socket.ask(request, [&found](nlmsghdr& header) {
        RouteMessage parsed;
        if (parseRoute(header, parsed))
            found = parsed.route;
    });
    return error == 0 ? found : std::nullopt;
}

KernelRoutes::Way KernelRoutes::wayTo(const QHostAddress& address)
{
    const auto protocol = address.protocol();
    if (protocol != QAbstractSocket::IPv4Protocol && protocol != QAbstractSocket::IPv6Protocol)
        return {};
    // The table's entry rather than the kernel's copy for the one address: its
    // prefix is what a caller may remove.
    RouteRequest request = destinationRequest(address, RTM_F_FIB_MATCH);
    Way way;
    RouteSocket socket;
    const int error = socket.ask(request, [&way](nlmsghdr& header) {
        RouteMessage parsed;
        if (parseRoute(header, parsed)) {
            way.kind = Way::Kind::Route;
            way.route = parsed.route;
        }
    });
    switch (error) {
    case 0:
        return way;
    // What the kernel answers for a packet it would refuse or cannot route:
    // unreachable, prohibit, no route. A blackhole's answer, EINVAL, is also the
    // one to a question the kernel could not take, and is not taken for either.
    case ENETUNREACH:
    case EHOSTUNREACH:
    case EACCES:
        return {Way::Kind::Nowhere, {}};
    default:
        return {};
    }
}

bool KernelRoutes::hasIPv6()
{
    const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != EAFNOSUPPORT;
}
