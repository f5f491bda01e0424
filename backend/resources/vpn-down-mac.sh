#!/bin/sh
# openvpn's down script: puts back the resolver configuration vpn-up-mac replaced,
# over the one it wrote, or removes that one where there was none before.
# The note of the route to the VPN server stays for the backend, which drops it
# once the route is gone: run before openvpn removes its routes (route-pre-down),
# and a failure here ends openvpn before it removes any.
PATH=/usr/sbin:/usr/bin:/sbin:/bin
RESOLV_CONF=/etc/resolv.conf
[ -d "${ozm_session-}" ] || exit 0
SAVED=$ozm_session/resolv.conf.saved
ABSENT=$ozm_session/resolv.conf.absent
TUNNEL_RESOLVER=$ozm_session/resolv.conf.tunnel

# Puts the content of file $1 in place of the resolver configuration, whole: written
# beside the file (beside a link's target, so that a resolver daemon's link stays a
# link) and renamed over it, so that the file is never seen empty or cut short. A
# file mounted over /etc/resolv.conf (a container's, a network namespace's) cannot
# be renamed over: it is overwritten in place, then cut to the new length.
# vpn-up-mac and vpn-down-mac.sh write the resolver the same way.
put_resolv_conf() {
    target=$(readlink -f "$RESOLV_CONF") || return 1
    if mountpoint -q "$target"; then
        dd if="$1" of="$target" conv=notrunc status=none && truncate -r "$1" "$target"
        return
    fi
    new=$(mktemp "$target.XXXXXX") || return 1
    if cat "$1" >"$new" && chmod 644 "$new" && mv -f "$new" "$target"; then
        return 0
    fi
    rm -f "$new"
    return 1
}

# The copy goes back over the tunnel's own configuration alone: a file rewritten
# since, or one whose copy is gone, is the backend's to judge once openvpn has
# ended, while the routes of last resort stand.
[ -f "$TUNNEL_RESOLVER" ] && cmp -s "$RESOLV_CONF" "$TUNNEL_RESOLVER" || exit 0
# A copy that bears vpn-up-mac's mark, the first line of what it wrote, is a
# tunnel's, never the original: the backend takes it for lost.
if [ -f "$SAVED" ]; then
    grep -qxF -e "$(head -n 1 "$TUNNEL_RESOLVER")" "$SAVED" && exit 0
    original=$SAVED
elif [ -f "$ABSENT" ]; then
    original=$ABSENT
else
    exit 0
fi
# Taken out of the backend's sight first: while the copy is there, the backend puts
# the tunnel's resolver back into a file changed under it.
mv -f "$original" "$original.restoring" || exit 1
# What cannot be put back stays where the backend finds it after the session. Where
# there was no resolv.conf, the file a resolver daemon's link leads to goes, and the
# link stays.
if [ "$original" = "$SAVED" ]; then
    put_resolv_conf "$SAVED.restoring"
else
    target=$(readlink -f "$RESOLV_CONF") && rm -f "$target"
fi || { mv -f "$original.restoring" "$original"; exit 1; }
rm -f "$original.restoring" "$TUNNEL_RESOLVER"
