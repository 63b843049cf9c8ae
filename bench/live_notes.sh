#!/usr/bin/env bash
# Live mode on a setlist whose entries hold notes of every size and shape and
# charts good and bad: one word of 200 KB (Go Live lands on it), one word of
# 1.2 MB, 1 MB of ordinary lines, a 250 MB chart with a PDF header and no PDF
# after it, a readable chart of 12 pages, a line of notes and a readable
# chart of 100 MB (pages of large uncompressed pictures). The built app
# under an X server of its own (Xvfb, xdotool): Go Live from the setlist's
# editor, the entries stepped through with the arrow keys and back, the notes
# panel opened on the lines and turned to the charts, the panel opened on
# each large chart (stepped onto with the panel closed, a new version of its
# file), and the stage left for the mixer while the bad chart is being
# opened. A phone follows the set on the companion's WebSocket all along and
# a stand-in relay on 127.0.0.1 holds the session the app restores.
#   live_notes_freeze_ms          longest the main thread stood still from
#                                 Go Live onto the 200 KB word until the
#                                 screen was at rest (a phone's wait for the
#                                 companion's service worker); goal: <= 50
#   live_notes_step_freeze_ms     the same, the longest over the steps onto
#                                 notes (Go Live apart) and the panel's
#                                 opening and closing on them; goal: <= 50
#   live_chart_step_freeze_ms     the same, the longest over the steps onto
#                                 the charts, the panel turned to one, opened
#                                 or closed on one, and the stage left while
#                                 one opens; goal: <= 50
#   chart_show_freeze_ms          the same, the longest over the panel
#                                 opened on the 250 MB chart that is no PDF
#                                 and on the readable 100 MB one; goal: <= 50
#   chart_after_stuck_ms          from the step onto the readable chart
#                                 right after an entry whose chart's page
#                                 tree is 2,000 levels deep (the panel open
#                                 on it a while) until that chart's first
#                                 page is drawn; goal: <= 1000
#   live_notes_phone_closed       how often the companion server closed the
#                                 phone (it opens again, as the page does);
#                                 goal: 0
#   live_notes_largest_message_kb the largest message the phone or the relay
#                                 was sent; goal: under the 64 KB a relay
#                                 takes in one message
#   live_notes_relay_sockets      leader sockets the relay saw open; goal: 1
# Then notes that cost much to lay out for their length, in setlists of
# their own (an app run each, Go Live onto each of them first): 4,000 emoji,
# 2,000,000 emoji, 40 words of 10,000 combining marks, stepped through and
# back.
#   live_notes_emoji_freeze_ms    the longest the main thread stood still
#                                 from Go Live or a step until the screen
#                                 was at rest; goal: <= 50
# The app's log and grabs are kept in <build>/bench-results/live_notes.
# BENCH_DISPLAY=N uses display :N instead of the first free one;
# LIVE_NOTES_WORD_KB=N makes the first entry's word N KB;
# LIVE_NOTES_EMOJI_ONLY=1 runs the emoji and combining marks only.
set -euo pipefail
BUILD_DIR="${1:-build}"
exec /usr/bin/python3 "$(dirname "$0")/app/live_notes.py" "$BUILD_DIR"
