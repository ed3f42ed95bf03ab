# The HTTP relay to the torrent clients' web interfaces: its own library
# beside the runtime core, wired into App through Options::extensions.
