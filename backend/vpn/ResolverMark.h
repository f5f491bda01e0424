#pragma once

#include <QByteArray>

// What the up script writes into resolv.conf opens with a line that no other writer
// of the file puts there (vpn-up-mac's MARK): a file that bears it is a tunnel's,
// this session's or one a lost session left, and never the network's, whatever name
// servers the network's own names.
namespace ResolverMark {

// The line, without its end.
extern const char Line[];

bool isTunnels(const QByteArray& file);
// A tunnel's file without what the tunnel wrote: the mark and the name servers.
QByteArray withoutTunnelLines(const QByteArray& file);

} // namespace ResolverMark
