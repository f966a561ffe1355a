#!/bin/sh
# Runs a test program in network and mount namespaces of its own, so that a NetworkManager it starts sees only
# the links the test makes and cannot touch the machine's: sysfs of the new namespace mounted read-only (the
# daemon then does without udev), /run and NetworkManager's state folder private. Where no namespace can be
# made, the program runs as it is and is told why.
set -u
if unshare --net --mount --propagation private true 2>/dev/null; then
  exec unshare --net --mount --propagation private /bin/sh -c '
    mount -t sysfs -o ro sysfs /sys && mount -t tmpfs -o mode=0755 tmpfs /run &&
      { [ ! -d /var/lib/NetworkManager ] || mount -t tmpfs -o mode=0700 tmpfs /var/lib/NetworkManager; } ||
      { echo "run-in-netns: cannot set up the mounts of the namespace" >&2; exit 1; }
    ZAVRO_NETNS=1 exec "$@"' sh "$@"
fi
ZAVRO_NETNS_UNAVAILABLE="no network namespace could be made here (unshare needs CAP_SYS_ADMIN)" exec "$@"
