#include "backend/network/platform/linux/KernelRoutes.h"

#include <QHash>
#include <QVector>
#include <QtEndian>

#include <algorithm>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <linux/fib_rules.h>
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
// A single question goes out on a socket of its own, so one number serves them all;
// a list of them is numbered from FirstQuestion on.
constexpr quint32 Sequence = 1;
constexpr quint32 FirstQuestion = 2;
// Each answer takes a page or so of the socket's receive buffer (208 KiB unless the
// machine is set otherwise) until it is read.
constexpr int QuestionsPerDatagram = 32;
// The answers to questions are read this many datagrams a call: each fits its share
// of the receive buffer many times over.
constexpr unsigned MaxDatagramsAtOnce = 16;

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
    unsigned char tos = 0;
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
        request.header.nlmsg_seq = Sequence;
        if (const int error = send(&request, request.header.nlmsg_len); error != 0)
            return error;
        const bool dump = request.header.nlmsg_flags & NLM_F_DUMP;
        int result = -1;
        const auto onMessage = [&](nlmsghdr& header) {
            if (header.nlmsg_seq != Sequence || result >= 0)
                return;
            switch (header.nlmsg_type) {
            case NLMSG_DONE:
                result = 0;
                break;
            case NLMSG_ERROR:
                result = errorOf(header);
                break;
            case RTM_NEWROUTE:
            case RTM_NEWRULE:
                onRoute(header);
                if (!dump)
                    result = 0;
                break;
            default:
                break;
            }
        };
        while (result < 0) {
            if (const int error = receive(onMessage); error != 0)
                return error;
        }
        return result;
    }

    // Asks every question of the list, each numbered by its place, in datagrams of
    // a few: the kernel answers them all within the send, and the answers have to
    // fit the receive buffer until they are read. Hands each route answer to
    // onRoute(index, message); the result for each question is 0 for a route, else
    // an errno value (ETIMEDOUT for one the kernel did not answer).
    template <typename OnRoute>
    QVector<int> askEach(QVector<RouteRequest>& requests, OnRoute onRoute)
    {
        QVector<int> results(requests.size(), ETIMEDOUT);
        QVector<bool> answered(requests.size(), false);
        for (int first = 0; first < requests.size(); first += QuestionsPerDatagram) {
            const int last = std::min(first + QuestionsPerDatagram, int(requests.size()));
            QByteArray datagram;
            for (int index = first; index < last; ++index) {
                RouteRequest& request = requests[index];
                request.header.nlmsg_seq = FirstQuestion + quint32(index);
                datagram.append(reinterpret_cast<const char*>(&request), NLMSG_ALIGN(request.header.nlmsg_len));
            }
            if (const int error = send(datagram.constData(), size_t(datagram.size())); error != 0) {
                std::fill(results.begin() + first, results.end(), error);
                return results;
            }
            int unanswered = last - first;
            const auto onMessage = [&](nlmsghdr& header) {
                const qint64 index = qint64(header.nlmsg_seq) - FirstQuestion;
                if (index < first || index >= last || answered[int(index)])
                    return;
                if (header.nlmsg_type == NLMSG_ERROR)
                    results[int(index)] = errorOf(header);
                else if (header.nlmsg_type == RTM_NEWROUTE)
                    results[int(index)] = onRoute(int(index), header) ? 0 : EBADMSG;
                else
                    return;
                answered[int(index)] = true;
                --unanswered;
            };
            while (unanswered > 0) {
                if (const int error = receive(onMessage, MaxDatagramsAtOnce); error != 0)
                    return results;
            }
        }
        return results;
    }

private:
    int send(const void* data, size_t length)
    {
        if (fd < 0)
            return errno;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (::sendto(fd, data, length, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
            return errno;
        return 0;
    }

    static int errorOf(const nlmsghdr& header)
    {
        return header.nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr))
            ? EBADMSG
            : -static_cast<const nlmsgerr*>(NLMSG_DATA(&header))->error;
    }

    // Reads one datagram, or as many as `datagrams` where they are there already,
    // and hands each of the kernel's messages in them to onMessage; 0, or the errno
    // value that ended the reading. A dump's datagram may fill the whole buffer; the
    // answer to one question takes a small share of it.
    template <typename OnMessage>
    int receive(const OnMessage& onMessage, unsigned datagrams = 1)
    {
        alignas(nlmsghdr) char buffer[ReceiveBufferBytes];
        const size_t share = ReceiveBufferBytes / datagrams;
        sockaddr_nl senders[MaxDatagramsAtOnce]{};
        iovec shares[MaxDatagramsAtOnce];
        mmsghdr messages[MaxDatagramsAtOnce]{};
        for (unsigned index = 0; index < datagrams; ++index) {
            shares[index] = {buffer + index * share, share};
            messages[index].msg_hdr.msg_name = &senders[index];
            messages[index].msg_hdr.msg_namelen = sizeof senders[index];
            messages[index].msg_hdr.msg_iov = &shares[index];
            messages[index].msg_hdr.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(fd, messages, datagrams, MSG_WAITFORONE, nullptr);
        if (count < 0) {
            if (errno == EINTR)
                return 0;
            return errno == EAGAIN ? ETIMEDOUT : errno;
        }
        for (int index = 0; index < count; ++index) {
            if (messages[index].msg_hdr.msg_flags & MSG_TRUNC)
                return EMSGSIZE;
            // Only the kernel may speak here, and every header is bounds-checked
            // before it is read.
            if (senders[index].nl_pid != 0)
                continue;
            int remaining = int(messages[index].msg_len);
            for (auto* header = static_cast<nlmsghdr*>(shares[index].iov_base); NLMSG_OK(header, remaining);
                 header = NLMSG_NEXT(header, remaining))
                onMessage(*header);
        }
        return 0;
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

// The names of the links the routes of one answer lead to: asking the kernel for a
// name costs a socket of its own, and a long answer names a few links many times.
class InterfaceNames
{
public:
    QString of(quint32 index)
    {
        if (const auto known = names.constFind(index); known != names.cend())
            return *known;
        char name[IF_NAMESIZE];
        const QString found = if_indextoname(index, name) ? QString::fromLocal8Bit(name) : QString();
        names.insert(index, found);
        return found;
    }

private:
    QHash<quint32, QString> names;
};

bool parseRoute(nlmsghdr& header, RouteMessage& parsed, InterfaceNames& interfaces)
{
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(rtmsg)))
        return false;
    auto* route = static_cast<rtmsg*>(NLMSG_DATA(&header));
    const unsigned char family = route->rtm_family;
    if (family != AF_INET && family != AF_INET6)
        return false;
    parsed.table = route->rtm_table;
    parsed.tos = route->rtm_tos;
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
            parsed.route.device = interfaces.of(readU32(attribute));
            break;
        case RTA_PRIORITY:
            parsed.route.metric = readU32(attribute);
            break;
        case RTA_NH_ID:
            parsed.route.nexthop = readU32(attribute);
            break;
        default:
            break;
        }
    }
    if (!destination)
        return false;
    parsed.route.mainTable = parsed.table == RT_TABLE_MAIN;
    parsed.route.prefixLength = route->rtm_dst_len;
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

// Which tables a listing takes its routes from.
enum class Tables { Main, AllButLocal };

// Asks for every route of a family, or of both (AF_UNSPEC), and hands each to
// onRoute; 0 when the list came whole, else an errno value.
template <typename OnRoute>
int dumpRoutes(RouteSocket& socket, unsigned char family, OnRoute onRoute)
{
    RouteRequest request = routeRequest(family, NLM_F_DUMP);
    InterfaceNames interfaces;
    return socket.ask(request, [&](nlmsghdr& header) {
        RouteMessage parsed;
        if (parseRoute(header, parsed, interfaces))
            onRoute(parsed);
    });
}

// The routes whose prefix is at most maxLength bits long, of one family or
// (AF_UNSPEC) of both.
bool listRoutes(QList<KernelRoutes::Route>& routes, unsigned char family, unsigned maxLength, Tables tables,
                QString* problem)
{
    routes.clear();
    RouteSocket socket;
    const auto wanted = family == AF_INET ? QAbstractSocket::IPv4Protocol : QAbstractSocket::AnyIPProtocol;
    const int error = dumpRoutes(socket, family, [&](const RouteMessage& parsed) {
        const bool tableWanted =
            tables == Tables::Main ? parsed.table == RT_TABLE_MAIN : parsed.table != RT_TABLE_LOCAL;
        if (tableWanted && parsed.route.prefixLength <= maxLength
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

using Subnet = QPair<QHostAddress, int>;

// A rule as the kernel lists it, with what decides whether the kernel's question
// about an address goes by it: the question has no source address, no mark and
// no type of service.
struct RuleMessage
{
    unsigned char family = AF_UNSPEC;
    unsigned char action = FR_ACT_UNSPEC;
    quint32 table = RT_TABLE_UNSPEC;
    Subnet to;
    Subnet from;
    quint32 mark = 0;
    quint32 markMask = 0;
    unsigned char serviceType = 0;
    bool inverted = false;
    int suppressPrefixLength = -1;
    // False where the rule chooses by more than the above (a link, a user, a port,
    // a protocol, ...): where the question goes by it is not worked out here.
    bool plain = true;

    bool matches(const QHostAddress& address) const
    {
        const QHostAddress noSource(family == AF_INET ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6);
        const bool match =
            (mark & markMask) == 0 && serviceType == 0 && address.isInSubnet(to) && noSource.isInSubnet(from);
        return match != inverted;
    }
};
static_assert(sizeof(fib_rule_hdr) == sizeof(rtmsg), "a rule dump is asked as a route dump is");

bool parseRule(nlmsghdr& header, RuleMessage& parsed)
{
    if (header.nlmsg_type != RTM_NEWRULE || header.nlmsg_len < NLMSG_LENGTH(sizeof(fib_rule_hdr)))
        return false;
    auto* rule = static_cast<fib_rule_hdr*>(NLMSG_DATA(&header));
    const unsigned char family = rule->family;
    if (family != AF_INET && family != AF_INET6)
        return false;
    const QHostAddress any(family == AF_INET ? QHostAddress::AnyIPv4 : QHostAddress::AnyIPv6);
    parsed.family = family;
    parsed.action = rule->action;
    parsed.table = rule->table;
    parsed.to = {any, rule->dst_len};
    parsed.from = {any, rule->src_len};
    parsed.serviceType = rule->tos;
    parsed.inverted = rule->flags & FIB_RULE_INVERT;
    parsed.plain = (rule->flags & ~(FIB_RULE_INVERT | FIB_RULE_PERMANENT)) == 0;
    int remaining = int(header.nlmsg_len) - int(NLMSG_LENGTH(sizeof(fib_rule_hdr)));
    for (auto* attribute = reinterpret_cast<rtattr*>(reinterpret_cast<char*>(rule) + NLMSG_ALIGN(sizeof *rule));
         RTA_OK(attribute, remaining); attribute = RTA_NEXT(attribute, remaining)) {
        if (attribute->rta_type == FRA_PRIORITY || attribute->rta_type == FRA_PROTOCOL)
            continue;
        if (RTA_PAYLOAD(attribute) < sizeof(quint32)) {
            parsed.plain = false;
            continue;
        }
        switch (attribute->rta_type) {
        case FRA_DST:
        case FRA_SRC:
            if (const std::optional<QHostAddress> address = readAddress(attribute, family))
                (attribute->rta_type == FRA_DST ? parsed.to : parsed.from).first = *address;
            else
                parsed.plain = false;
            break;
        case FRA_TABLE:
            parsed.table = readU32(attribute);
            break;
        case FRA_SUPPRESS_PREFIXLEN:
            parsed.suppressPrefixLength = int(readU32(attribute));
            break;
        case FRA_FWMARK:
            parsed.mark = readU32(attribute);
            break;
        case FRA_FWMASK:
            parsed.markMask = readU32(attribute);
            break;
        default:
            parsed.plain = false;
            break;
        }
    }
    return true;
}

// The kernel's rules in their order and the entries of all its tables, as far as
// they tell where its lookup of an address ends: the kernel answers a question
// about an address a blackhole entry takes as one it could not take (EINVAL), and
// only the tables tell the two apart.
class RoutingPolicy
{
public:
    // None of either where the kernel did not list them whole.
    explicit RoutingPolicy(RouteSocket& socket)
    {
        RouteRequest request = routeRequest(AF_UNSPEC, NLM_F_DUMP);
        request.header.nlmsg_type = RTM_GETRULE;
        const int error = socket.ask(request, [&](nlmsghdr& header) {
            RuleMessage parsed;
            if (parseRule(header, parsed))
                rules << parsed;
        });
        if (error != 0
            || dumpRoutes(socket, AF_UNSPEC,
                          [&](const RouteMessage& parsed) {
                              entries << Entry{parsed, QHostAddress::parseSubnet(parsed.route.destination)};
                          })
                != 0) {
            rules.clear();
            entries.clear();
        }
    }

    // Whether the kernel's lookup of the address ends at a blackhole entry, walked
    // rule by rule as the kernel walks it; false where it ends anywhere else, or
    // reaches a rule whose choice is not worked out here.
    bool endsAtBlackhole(const QHostAddress& address) const
    {
        const unsigned char family = address.protocol() == QAbstractSocket::IPv4Protocol ? AF_INET : AF_INET6;
        for (const RuleMessage& rule : rules) {
            if (rule.family != family)
                continue;
            if (!rule.plain)
                return false;
            if (!rule.matches(address) || rule.action == FR_ACT_NOP)
                continue;
            if (rule.action != FR_ACT_TO_TBL)
                return false;
            const RouteMessage* entry = entryFor(rule.table, address);
            // No entry there, or one that sends the lookup on to the next rule.
            if (!entry || entry->route.type == QLatin1String("throw"))
                continue;
            const int prefixLength = int(entry->route.prefixLength);
            if (entry->route.type == QLatin1String("blackhole"))
                return prefixLength > rule.suppressPrefixLength;
            // A route as wide as the rule passes over sends the lookup on as well.
            if (prefixLength > rule.suppressPrefixLength)
                return false;
        }
        return false;
    }

private:
    struct Entry
    {
        RouteMessage message;
        Subnet subnet;
    };

    // The table's entry the kernel takes for the address: the longest prefix that
    // holds it, then the lowest metric; the question has no type of service.
    const RouteMessage* entryFor(quint32 table, const QHostAddress& address) const
    {
        const RouteMessage* found = nullptr;
        for (const Entry& entry : entries) {
            const KernelRoutes::Route& route = entry.message.route;
            if (entry.message.table != table || entry.message.tos != 0 || !address.isInSubnet(entry.subnet))
                continue;
            if (!found || route.prefixLength > found->route.prefixLength
                || (route.prefixLength == found->route.prefixLength && route.metric < found->route.metric))
                found = &entry.message;
        }
        return found;
    }

    QList<RuleMessage> rules;
    QList<Entry> entries;
};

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
    return listRoutes(routes, AF_INET, 0, Tables::Main, problem);
}

bool KernelRoutes::wideRoutes(QList<Route>& routes)
{
    return listRoutes(routes, AF_UNSPEC, 1, Tables::Main, nullptr);
}

bool KernelRoutes::everyRoute(QList<Route>& routes)
{
    return listRoutes(routes, AF_UNSPEC, 128, Tables::AllButLocal, nullptr);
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
    InterfaceNames interfaces;
    const int error = socket.ask(request, [&](nlmsghdr& header) {
        RouteMessage parsed;
        if (parseRoute(header, parsed, interfaces))
            found = parsed.route;
    });
    return error == 0 ? found : std::nullopt;
}

KernelRoutes::Way KernelRoutes::wayTo(const QHostAddress& address)
{
    return waysTo({address}).constFirst();
}

QList<KernelRoutes::Way> KernelRoutes::waysTo(const QList<QHostAddress>& addresses)
{
    QList<Way> ways;
    // The questions, and for each the place of its address.
    QVector<RouteRequest> requests;
    QVector<int> places;
    for (const QHostAddress& address : addresses) {
        const auto protocol = address.protocol();
        // The table's entry rather than the kernel's copy for the one address: its
        // prefix is what a caller may judge and remove.
        if (protocol == QAbstractSocket::IPv4Protocol || protocol == QAbstractSocket::IPv6Protocol) {
            requests << destinationRequest(address, RTM_F_FIB_MATCH);
            places << ways.size();
        }
        ways << Way{};
    }
    RouteSocket socket;
    InterfaceNames interfaces;
    const QVector<int> results = socket.askEach(requests, [&](int index, nlmsghdr& header) {
        RouteMessage parsed;
        if (!parseRoute(header, parsed, interfaces))
            return false;
        ways[places[index]] = {Way::Kind::Route, parsed.route};
        return true;
    });
    // Read only where a question had the answer a blackhole gets.
    std::optional<RoutingPolicy> policy;
    for (int index = 0; index < results.size(); ++index) {
        Way& way = ways[places[index]];
        switch (results[index]) {
        case 0:
            break;
        // What the kernel answers for a packet it would refuse or cannot route:
        // unreachable, prohibit, no route.
        case ENETUNREACH:
        case EHOSTUNREACH:
        case EACCES:
            way = {Way::Kind::Nowhere, {}};
            break;
        // A blackhole's answer, and also the one to a question the kernel could not
        // take: nowhere only where the tables lead to a blackhole.
        case EINVAL:
            if (!policy)
                policy.emplace(socket);
            way = {policy->endsAtBlackhole(addresses.at(places[index])) ? Way::Kind::Nowhere : Way::Kind::Unknown, {}};
            break;
        default:
            way = {};
            break;
        }
    }
    return ways;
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
