/*
 * Builds the zsh script that swaps an installed app bundle for the one in a downloaded disk image.
 * The script waits for the app's process to end, mounts the image, copies the bundle to a staging
 * directory, compares its signing team with the installed app's, then replaces the target and
 * opens it. If the direct replacement fails, it runs itself again through osascript with
 * administrator rights in --install-only mode. The C++ code fills in tool paths only; the process
 * id, version and file paths arrive as arguments when the script runs.
 */
#include "macos/runtime/installer_script.h"

#include <initializer_list>
#include <utility>

namespace vc::macos::runtime {

namespace {

// Main mode: current_pid version_label dmg_path target_app log_file result_file script_path
// Install-only mode: --install-only source_app target_app backup_app log_file result_file version_label
const char* const kTemplate = R"ZSH(#!/bin/zsh
# Replaces the app bundle with an update after the app has quit, then reopens it.
setopt errexit nounset pipefail

MKDIR=@MKDIR@
DIRNAME=@DIRNAME@
DATE=@DATE@
SEQ=@SEQ@
KILL=@KILL@
SLEEP=@SLEEP@
MKTEMP=@MKTEMP@
HDIUTIL=@HDIUTIL@
MOUNT=@MOUNT@
GREP=@GREP@
FIND=@FIND@
BASENAME=@BASENAME@
DITTO=@DITTO@
CODESIGN=@CODESIGN@
XATTR=@XATTR@
RM=@RM@
MV=@MV@
OSASCRIPT=@OSASCRIPT@
OPEN=@OPEN@
PS=@PS@

log() {
  local file=$1
  shift
  "$MKDIR" -p "$("$DIRNAME" "$file")"
  print -r -- "[$("$DATE" '+%Y-%m-%d %H:%M:%S')] $*" >> "$file"
}

# Line feeds and tabs would break the one-line result record.
sanitize_message() {
  REPLY=${1//$'\n'/ }
  REPLY=${REPLY//$'\t'/ }
}

record_result() {
  local file=$1 kind=$2 label message
  sanitize_message "$3"
  label=$REPLY
  sanitize_message "$4"
  message=$REPLY
  "$MKDIR" -p "$("$DIRNAME" "$file")"
  printf '%s\t%s\t%s\n' "$kind" "$label" "$message" >| "$file"
}

perform_install() {
  local source_app=$1 target_app=$2 backup_app=$3
  "$RM" -rf "$backup_app" || return 1
  if [[ -e "$target_app" ]]; then
    "$MV" "$target_app" "$backup_app" || return 1
  fi
  if "$DITTO" "$source_app" "$target_app"; then
    "$XATTR" -cr "$target_app" >/dev/null 2>&1 || true
    "$RM" -rf "$backup_app" || true
    return 0
  fi
  "$RM" -rf "$target_app" || true
  if [[ -e "$backup_app" ]]; then
    "$MV" "$backup_app" "$target_app" || true
  fi
  return 1
}

reopen_app_if_possible() {
  if [[ -d "$1" ]]; then
    "$OPEN" -n "$1" >/dev/null 2>&1 || true
  fi
}

wait_for_exit() {
  local pid=$1 attempts=$2 attempt
  for attempt in $("$SEQ" 1 "$attempts"); do
    if ! "$KILL" -0 "$pid" 2>/dev/null; then
      return 0
    fi
    "$SLEEP" 0.25
  done
  return 1
}

# The program name behind a process id; empty once it is gone.
process_name() {
  REPLY=$("$PS" -p "$1" -o comm= 2>/dev/null || true)
}

# Signals only the process seen at the start: an id reused by another
# program counts as the app having exited.
still_the_app() {
  process_name "$current_pid"
  [[ -n "$REPLY" && "$REPLY" == "$app_name" ]]
}

team_identifier() {
  local details line
  REPLY=""
  details=$("$CODESIGN" -dv --verbose=2 "$1" 2>&1) || return 0
  for line in "${(@f)details}"; do
    if [[ "$line" == TeamIdentifier=* ]]; then
      REPLY=${line#TeamIdentifier=}
    fi
  done
  if [[ "$REPLY" == "not set" ]]; then
    REPLY=""
  fi
  return 0
}

# A valid signature of the same team as the installed app; an empty team on
# either side never matches.
signature_matches() {
  local staged=$1 installed=$2 expected actual
  "$CODESIGN" --verify --deep --strict "$staged" >/dev/null 2>&1 || return 1
  team_identifier "$installed"
  expected=$REPLY
  team_identifier "$staged"
  actual=$REPLY
  [[ -n "$expected" && -n "$actual" && "$expected" == "$actual" ]]
}

detach_update_image() {
  local mounted
  mounted=$("$MOUNT" 2>/dev/null || true)
  if ! "$GREP" -Fq -- "on $mount_dir " <<< "$mounted"; then
    return 0
  fi
  if "$HDIUTIL" detach "$mount_dir" -quiet >/dev/null 2>&1; then
    return 0
  fi
  "$SLEEP" 0.25
  "$HDIUTIL" detach "$mount_dir" -force -quiet >/dev/null 2>&1
}

cleanup() {
  if ! detach_update_image; then
    log "$log_file" "Could not detach update image at $mount_dir during cleanup"
  fi
  "$RM" -rf "$mount_dir" >/dev/null 2>&1 || true
  if [[ -n "$staging_dir" && -d "$staging_dir" ]]; then
    "$RM" -rf "$staging_dir" >/dev/null 2>&1 || true
  fi
}

fail() {
  log "$log_file" "$1"
  record_result "$result_file" failure "$version_label" "$2"
  reopen_app_if_possible "$target_app"
  exit 1
}

if [[ "${1:-}" == "--install-only" ]]; then
  source_app=$2
  target_app=$3
  backup_app=$4
  log_file=$5
  result_file=$6
  version_label=$7
  if perform_install "$source_app" "$target_app" "$backup_app"; then
    log "$log_file" "Installed update $version_label into $target_app"
    record_result "$result_file" success "$version_label" "Updated successfully."
    exit 0
  fi
  log "$log_file" "Privileged install failed for $target_app"
  record_result "$result_file" failure "$version_label" "Could not replace the existing app."
  exit 1
fi

current_pid=$1
version_label=$2
dmg_path=$3
target_app=$4
log_file=$5
result_file=$6
script_path=$7
backup_app="${target_app%.app}.previous.app"
staging_dir=""

mount_dir=$("$MKTEMP" -d /tmp/VelmarinConnectUpdateMount.XXXXXX)
trap cleanup EXIT

log "$log_file" "Waiting for Velmarin Connect process $current_pid to exit"
process_name "$current_pid"
app_name=$REPLY
if ! wait_for_exit "$current_pid" 120; then
  if still_the_app; then
    log "$log_file" "Process $current_pid is still running, sending SIGTERM"
    "$KILL" -TERM "$current_pid" 2>/dev/null || true
    if ! wait_for_exit "$current_pid" 32; then
      if still_the_app; then
        log "$log_file" "Process $current_pid ignored SIGTERM, sending SIGKILL"
        "$KILL" -KILL "$current_pid" 2>/dev/null || true
        if ! wait_for_exit "$current_pid" 16; then
          fail "Timed out waiting for process $current_pid to exit after escalation" \
            "Timed out waiting for Velmarin Connect to quit."
        fi
      fi
    fi
  fi
fi

log "$log_file" "Mounting update disk image $dmg_path"
if ! "$HDIUTIL" attach "$dmg_path" -nobrowse -quiet -mountpoint "$mount_dir" >/dev/null; then
  fail "Failed to mount $dmg_path" "Could not open the downloaded update image."
fi

bundles=$("$FIND" "$mount_dir" -mindepth 1 -maxdepth 1 -name '*.app' -print -quit 2>/dev/null || true)
# An array first: a subscript on a one-line text would pick its first character.
bundle_list=("${(@f)bundles}")
source_app=${bundle_list[1]:-}
if [[ -z "$source_app" || "$source_app" != "$mount_dir"/*.app ]]; then
  fail "No app bundle found in mounted image" "The downloaded update did not contain a macOS app bundle."
fi

staging_dir=$("$MKTEMP" -d /tmp/VelmarinConnectUpdateApp.XXXXXX)
staged_source_app="$staging_dir/$("$BASENAME" "$source_app")"

log "$log_file" "Staging update app bundle from $source_app"
if ! "$DITTO" "$source_app" "$staged_source_app" || ! signature_matches "$staged_source_app" "$target_app"; then
  fail "Failed to stage update app bundle" "Could not prepare the downloaded update."
fi

if ! detach_update_image; then
  log "$log_file" "Could not detach update image before install; continuing with staged bundle"
fi

log "$log_file" "Installing update $version_label from $staged_source_app"
if perform_install "$staged_source_app" "$target_app" "$backup_app"; then
  record_result "$result_file" success "$version_label" "Updated successfully."
else
  log "$log_file" "Direct install failed, requesting administrator privileges"
  # The values reach the privileged command as arguments of the AppleScript,
  # each quoted for the shell there; none is spliced into program text.
  if ! "$OSASCRIPT" - "$script_path" "$staged_source_app" "$target_app" "$backup_app" "$log_file" \
      "$result_file" "$version_label" <<'APPLESCRIPT'
on run argv
  set command to quoted form of "@ZSH@" & " " & quoted form of (item 1 of argv) & " --install-only"
  repeat with i from 2 to count of argv
    set command to command & " " & quoted form of (item i of argv)
  end repeat
  do shell script command with administrator privileges
end run
APPLESCRIPT
  then
    fail "Privileged install was cancelled or failed" "Velmarin Connect could not install the update."
  fi
fi

"$RM" -f "$dmg_path" >/dev/null 2>&1 || true
log "$log_file" "Opening updated app at $target_app"
"$OPEN" -n "$target_app" >/dev/null 2>&1 || true
exit 0
)ZSH";

// A value for a zsh assignment: single-quoted, inner quotes closed and escaped.
QString shellQuoted(const QString& text) {
  // Within single quotes zsh expands nothing, so spaces, dollar signs and backslashes in a path
  // stay literal. An empty path still gives a valid assignment, of two quotes with nothing between
  // them.
  QString out = QStringLiteral("'");
  for (const QChar c : text) {
    // A single quote cannot be escaped inside single quotes, so the quoted run is closed, an
    // escaped quote is added and a new run is opened: it's becomes 'it'\''s'.
    if (c == u'\'') out += QStringLiteral("'\\''");
    else out += c;
  }
  return out + u'\'';
}

}  // namespace

// One rendered text serves both modes, and each reads its arguments by position. A change to the
// --install-only order therefore has to be made both where that mode reads its values and in the
// osascript call, which passes the script path first and the remaining values in the same order.
// Main mode takes the script's own path as its last argument because the privileged second run
// needs it.
QString renderInstallerScript(const platform::ToolPaths& tools) {
  // The waits in the template are a number of tries times 0.25 seconds: 120 tries give about 30
  // seconds before SIGTERM, 32 more about 8 seconds before SIGKILL, and 16 more about 4 seconds
  // before the script gives up. The old bundle is moved aside first, Name.app to
  // Name.previous.app, and moved back if the copy fails. The script runs under errexit, so a
  // command whose failure must not end it needs its own || true or a surrounding condition.
  QString script = QString::fromUtf8(kTemplate);
  // Each name must match both the variable and the placeholder in the template, as in
  // MKDIR=@MKDIR@. A new tool needs an entry here as well as a line there: without the entry the
  // placeholder text stays in the script as the tool's path, and nothing reports it. The pointers
  // refer into the caller's table and are used only during this call. The interpreter is absent
  // because it stands inside an AppleScript string and needs different escaping.
  const std::initializer_list<std::pair<const char*, const QString*>> table = {
      {"MKDIR", &tools.mkdir},     {"DIRNAME", &tools.dirname},   {"DATE", &tools.date},
      {"SEQ", &tools.seq},         {"KILL", &tools.kill},         {"SLEEP", &tools.sleep},
      {"MKTEMP", &tools.mktemp},   {"HDIUTIL", &tools.hdiutil},   {"MOUNT", &tools.mount},
      {"GREP", &tools.grep},       {"FIND", &tools.find},         {"BASENAME", &tools.basename},
      {"DITTO", &tools.ditto},     {"CODESIGN", &tools.codesign}, {"XATTR", &tools.xattr},
      {"RM", &tools.rm},           {"MV", &tools.mv},             {"OSASCRIPT", &tools.osascript},
      {"OPEN", &tools.open},       {"PS", &tools.ps},
  };
  // The whole assignment is matched, so RM=@RM@ becomes RM='/bin/rm' and the later uses of "$RM"
  // stay as they are. Name and path go through a single arg() call, which fills both markers in
  // one pass, so a %1 or %2 inside a path is not taken for a marker.
  for (const auto& [name, path] : table)
    script.replace(QStringLiteral("%1=@%1@").arg(QString::fromLatin1(name)),
                   QStringLiteral("%1=%2").arg(QString::fromLatin1(name), shellQuoted(*path)));
  // Inside the AppleScript string literal: escape its quote and backslash.
  QString zsh = tools.zsh;
  // The backslash has to be doubled first. For a"b this order gives a\"b; escaping the quote first
  // would then double the added backslash to a\\"b, and the quote would end the AppleScript string
  // early.
  zsh.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
  // The here-document's delimiter is quoted in the template, so zsh passes the AppleScript on
  // without expanding it and AppleScript escaping is enough at this point. Quoting for the shell
  // happens later, when the AppleScript applies quoted form to the path.
  script.replace(QStringLiteral("@ZSH@"), zsh);
  // No path is checked for existence here; a wrong one shows only when the script tries to run
  // that tool.
  return script;
}

}  // namespace vc::macos::runtime
