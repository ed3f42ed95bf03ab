// The few words in the app's texts that name the desktop itself: the quit
// key, the file manager, where the status icon lives, where programs are
// installed, the network permission and what kind of computer this is. The texts are written with the macOS words; on another
// desktop each is swapped for that desktop's word, so a macOS build shows its
// texts byte for byte and a Linux build says what is true there.
#pragma once

#include <QString>

namespace vc::macos::platform {

enum class Desktop { macos, linux };

#ifdef Q_OS_MACOS
inline constexpr Desktop kThisDesktop = Desktop::macos;
#else
inline constexpr Desktop kThisDesktop = Desktop::linux;
#endif

struct DesktopWord {
  const char* macos;
  const char* linux;
};

// Longer phrases first: a phrase wins over a word inside it.
inline constexpr DesktopWord kDesktopWords[] = {
    // The quit key.
    {"Cmd+Q", "Ctrl+Q"},
    // The file manager.
    {"in Finder", "in the file manager"},
    // Where the status icon lives.
    {"Keep Running in Menu Bar", "Keep Running in the Tray"},
    {"Close to Menu Bar", "Close to the Tray"},
    {"the menu bar", "the system tray"},
    {"Menu bar stays active", "Tray stays active"},
    // Where installed programs live.
    {"Installed in Applications", "Installed in a program folder"},
    {"Running outside Applications", "Running outside the program folders"},
    // Local network access is a macOS permission; elsewhere the path to the client is what to check.
    {"If macOS asks for Local Network access, allow it and try again. If you already denied it, enable Velmarin "
     "Connect in System Settings > Privacy & Security > Local Network.",
     "Check that the torrent client is running and that nothing on this computer blocks the connection."},
    // The computer's kind.
    {"a newer macOS build", "a newer build"},
    {"This Mac companion", "The companion on this computer"},
    {"this Mac companion", "the companion on this computer"},
    {"Pair This Mac", "Pair This Computer"},
    {"This Mac", "This computer"},
    {"this Mac", "this computer"},
};

// The text with the desktop's words in place of the macOS ones.
inline QString onDesktop(QString text, Desktop desktop = kThisDesktop) {
  if (desktop == Desktop::macos) return text;
  for (const DesktopWord& word : kDesktopWords)
    text.replace(QLatin1String(word.macos), QLatin1String(word.linux));
  return text;
}

}  // namespace vc::macos::platform
