#!/bin/sh
# openvpn's down script: puts back the resolver configuration vpn-up-mac replaced;
# openvpn removes its routes itself on the way out.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
RESOLV_CONF=/etc/resolv.conf
[ -d "${ozm_session-}" ] || exit 0
SAVED=$ozm_session/resolv.conf.saved
rm -f "$ozm_session/server-route"

[ -f "$SAVED" ] || exit 0
# Taken out of the backend's sight first: while the copy is there, the backend puts
# the tunnel's resolver back into a file changed under it.
mv -f "$SAVED" "$SAVED.restoring" || exit 1
cat "$SAVED.restoring" >"$RESOLV_CONF" && rm -f "$SAVED.restoring"
