#!/bin/sh
# openvpn's down script: puts back the resolver configuration vpn-up-mac replaced;
# openvpn removes its routes itself on the way out.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
RESOLV_CONF=/etc/resolv.conf
[ -d "${ozm_session-}" ] || exit 0
SAVED=$ozm_session/resolv.conf.saved
rm -f "$ozm_session/server-route"

[ -f "$SAVED" ] || exit 0
cat "$SAVED" >"$RESOLV_CONF" && rm -f "$SAVED"
