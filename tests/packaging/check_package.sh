#!/usr/bin/env bash
# The Debian package as dpkg would install it, unpacked into a scratch root:
# every file root's and none writable by others, the backend the only set-uid
# file and accepted by its own installation check, the command on the PATH and
# the menu entry leading to the client, the entry valid, the icon in the theme,
# the version CMake knows with the programs' libraries among the dependencies,
# and lintian without errors, nor, down to its information level, any program
# built without Debian's hardening.
#   check_package.sh DEB VERSION APP_DIR CLIENT_DIR WORK_DIR
#     APP_DIR, CLIENT_DIR: the application folder and the client's, absolute as installed
set -u
deb=${1:?usage: check_package.sh DEB VERSION APP_DIR CLIENT_DIR WORK_DIR}
version=${2:?version} app_dir=${3:?application folder} client_dir=${4:?client folder} work=${5:?work folder}
status=0
fail() { echo "FAIL: $*"; status=1; }

# A set-uid program only gets its rights on a file system mounted without nosuid,
# which the build folder is, and only reached by the user through open folders.
root=$(mktemp -d "$work/package-root.XXXXXX") || exit 1
trap 'rm -rf "$root"' EXIT
chmod 755 "$root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: dpkg-deb -x $deb"; exit 1; }
# The backend's openvpn is the dependency's, which the root lacks: this machine's.
mkdir -p "$root/usr/sbin" && ln -s /usr/sbin/openvpn "$root/usr/sbin/openvpn"

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for needed in libqt5core5a openvpn pkexec; do
    [[ ", $depends," == *", $needed"[\ ,]* ]] || fail "Depends lacks $needed: $depends"
done

# Owners as dpkg sets them: those in the archive.
foreign=$(dpkg-deb --fsys-tarfile "$deb" | tar -tvf - --numeric-owner | awk '$2 != "0/0"')
[ -z "$foreign" ] || fail "entries not root's:"$'\n'"$foreign"
writable=$(cd "$root" && find . ! -type l -perm /022)
[ -z "$writable" ] || fail "writable by group or others:"$'\n'"$writable"
setid=$(cd "$root" && find . -perm /6000 -printf '%m %p\n')
[ "$setid" = "4755 .$app_dir/ozm_launch" ] || fail "set-id files are not just the backend:"$'\n'"$setid"

# The check the client runs at every start, by a user in a home of their own.
home=$root/home
mkdir -p "$home/.local/share/Ozmira" && chown -R nobody:nogroup "$home"
check=$(env -i HOME="$home" PATH=/usr/bin:/bin ASAN_OPTIONS=detect_leaks=0 \
        setpriv --reuid=nobody --regid=nogroup --clear-groups "$root$app_dir/ozm_launch" self-check 2>&1)
[ $? = 0 ] || fail "the installation check fails:"$'\n'"$check"

[ "$(readlink -f "$root/usr/bin/ozm")" = "$root$client_dir/ozm" ] || fail "/usr/bin/ozm does not lead to the client"
entry=$root/usr/share/applications/Ozmira.desktop
validation=$(desktop-file-validate "$entry" 2>&1) && [ -z "$validation" ] \
    || fail "desktop-file-validate: $validation"
[ "$(sed -n 's/^Exec=//p' "$entry")" = "$client_dir/ozm" ] || fail "the menu entry does not run $client_dir/ozm"
[ "$(sed -n 's/^TryExec=//p' "$entry")" = "$client_dir/ozm" ] || fail "the menu entry stays when $client_dir/ozm is gone"
icon=$(sed -n 's/^Icon=//p' "$entry")
for file in scalable/apps/$icon.svg 48x48/apps/$icon.png; do
    [ -s "$root/usr/share/icons/hicolor/$file" ] || fail "no icon $file in the hicolor theme"
done
[ "$(identify -format '%wx%h' "$root/usr/share/icons/hicolor/48x48/apps/$icon.png" 2>&1)" = 48x48 ] \
    || fail "the 48x48 icon is not 48 by 48"

verdict=$(lintian --display-info --fail-on error --show-overrides "$deb" 2>&1)
lintian_status=$?
echo "$verdict"
[ "$lintian_status" = 0 ] || fail "lintian finds errors"
# Missing hardening shows at the information level only.
unhardened=$(grep -E '^[EWI]: .*hardening-' <<<"$verdict")
[ -z "$unhardened" ] || fail "programs built without hardening:"$'\n'"$unhardened"
overridden=$(grep '^O: ' <<<"$verdict" | grep -v "elevated-privileges 4755 root/root \[${app_dir#/}/ozm_launch\]")
[ -z "$overridden" ] || fail "overrides beyond the set-uid backend:"$'\n'"$overridden"

[ "$status" = 0 ] && echo "package $deb: sound"
exit "$status"
