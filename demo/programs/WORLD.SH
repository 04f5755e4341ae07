#!/bin/sh
# WORLD.SH: the time now in a few time zones, one line each. Zones are
# named as the host knows them (Europe/Paris); with no arguments a default
# list is shown. Run on the host; reads nothing from a terminal.
if [ $# -eq 0 ]; then
    set -- UTC Europe/London Europe/Berlin America/New_York America/Los_Angeles Asia/Tokyo Australia/Sydney
fi
for zone in "$@"; do
    printf '%-22s %s\n' "$zone" "$(TZ=$zone date '+%Y-%m-%d %H:%M %Z')"
done
