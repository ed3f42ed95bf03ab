/*
 * Reads passwords and lines, either from standard input or from the controlling terminal, which is
 * opened directly so that prompts work while standard input and output are redirected.
 * PromptSecret holds an EchoOff object for just the prompt and the read; its destructor puts the
 * terminal back on each way out of that block.
 */
#include "companion/cmd/velmarin-connect-companion/prompts.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <memory>

#include "companion/internal/base/text.h"

namespace vc::cmd {
namespace {

// Has to be called before anything else can change errno.
base::Error ErrnoError() { return base::Error::New(std::strerror(errno)); }

// The controlling terminal, closed when the object goes.
class PromptTTY {
 public:
  static base::Result<std::unique_ptr<PromptTTY>> Open() {
    int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return base::Error::New("no interactive terminal is available");
    return std::unique_ptr<PromptTTY>(new PromptTTY(fd));
  }
  ~PromptTTY() { ::close(fd_); }
  int fd() const { return fd_; }
  void Write(const std::string& s) const {
    size_t off = 0;
    while (off < s.size()) {
      ssize_t n = ::write(fd_, s.data() + off, s.size() - off);
      if (n < 0 && errno == EINTR) continue;
      // A failed write is given up quietly, and the read that follows still runs.
      if (n <= 0) return;
      off += static_cast<size_t>(n);
    }
  }

 private:
  explicit PromptTTY(int fd) : fd_(fd) {}
  int fd_;
};

ssize_t ReadSome(int fd, char* buf, size_t n) {
  while (true) {
    ssize_t r = ::read(fd, buf, n);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// While echo is off, SIGINT and SIGTERM put the terminal back before the
// process ends, so the user's shell is not left without echo.
int g_echo_fd = -1;
// Filled by EchoOff and read by the signal handler, which receives nothing but the signal number.
// Being shared, they allow only one EchoOff at a time.
struct termios g_saved_termios {};
struct sigaction g_prev_int {};
struct sigaction g_prev_term {};

// The default action is set and the signal raised again, so the process ends by that signal and
// its parent can see it. The signal is blocked while the handler runs, so it takes effect on
// return. Handlers installed earlier are not called.
void RestoreAndReraise(int sig) {
  if (g_echo_fd >= 0) ::tcsetattr(g_echo_fd, TCSAFLUSH, &g_saved_termios);
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

class EchoOff {
 public:
  explicit EchoOff(int fd) {
    if (::tcgetattr(fd, &g_saved_termios) != 0) return;
    struct termios raw = g_saved_termios;
    raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    // ISIG keeps Ctrl-C working as a signal, and ICRNL turns the carriage return of the Enter key
    // into the line feed that ends the read in PromptSecret.
    raw.c_lflag |= ICANON | ISIG;
    raw.c_iflag |= ICRNL;
    // Set before the handlers are installed, and those before echo goes off, so a signal at any
    // point after the change finds what it needs to undo it.
    g_echo_fd = fd;
    struct sigaction sa {};
    sa.sa_handler = RestoreAndReraise;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, &g_prev_int);
    ::sigaction(SIGTERM, &sa, &g_prev_term);
    if (::tcsetattr(fd, TCSAFLUSH, &raw) != 0) {
      // active_ is still false here, so only the signal handlers are put back.
      Restore();
      return;
    }
    active_ = true;
  }
  ~EchoOff() { Restore(); }

 private:
  void Restore() {
    if (g_echo_fd < 0) return;
    if (active_) ::tcsetattr(g_echo_fd, TCSAFLUSH, &g_saved_termios);
    ::sigaction(SIGINT, &g_prev_int, nullptr);
    ::sigaction(SIGTERM, &g_prev_term, nullptr);
    // Marks the work as done, so the destructor does nothing after a Restore from the constructor.
    g_echo_fd = -1;
    active_ = false;
  }
  bool active_ = false;
};

}  // namespace

base::Result<std::string> ReadPasswordFromStdin() {
  std::string data;
  char buf[4096];
  while (true) {
    // Reads on to the end of input, since a pipe may deliver the password in pieces.
    ssize_t n = ReadSome(0, buf, sizeof buf);
    if (n < 0) return base::Error::Wrap("read password from stdin", ErrnoError());
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  std::string password = base::TrimSpace(data);
  if (password.empty()) return base::Error::New("stdin did not provide a password");
  return password;
}

base::Result<std::string> PromptLine(const std::string& prompt) {
  auto tty = PromptTTY::Open();
  if (!tty.ok()) return base::Error::WithCause(tty.error().Text() + "; pass the value explicitly to avoid prompting",
                                               tty.error());
  (*tty)->Write(prompt);
  // One buffered read of up to 4096 bytes, to the first line feed.
  std::string line;
  char buf[4096];
  while (line.find('\n') == std::string::npos && line.size() < sizeof buf) {
    ssize_t n = ReadSome((*tty)->fd(), buf, sizeof buf - line.size());
    if (n < 0) return base::Error::Wrap("read interactive input", ErrnoError());
    // End of input is no error here: what was read so far is returned, possibly an empty string.
    if (n == 0) break;
    line.append(buf, static_cast<size_t>(n));
  }
  // Whatever came after the first line feed in the same read is dropped.
  if (size_t nl = line.find('\n'); nl != std::string::npos) line.resize(nl + 1);
  return base::TrimSpace(line);
}

base::Result<std::string> PromptSecret(const std::string& prompt) {
  auto tty = PromptTTY::Open();
  if (!tty.ok())
    return base::Error::WithCause(tty.error().Text() + "; pass --password or --password-stdin to avoid prompting",
                                  tty.error());
  std::string secret;
  base::Error read_err;
  bool ended = false;
  {
    // Echo goes off before the prompt shows: what is typed on seeing it is
    // then neither echoed nor flushed away by the mode change.
    EchoOff echo_off((*tty)->fd());
    (*tty)->Write(prompt);
    char c;
    while (!ended) {
      ssize_t n = ReadSome((*tty)->fd(), &c, 1);
      if (n < 0) {
        read_err = ErrnoError();
        break;
      }
      if (n == 0) {
        // End of input after some characters accepts them as the answer; with none it is an error.
        if (secret.empty()) read_err = base::Error::New("EOF");
        break;
      }
      switch (c) {
        case '\n':
          ended = true;
          break;
        case '\r':
          break;
        // Handles erase characters that reach the program instead of being used up by the
        // terminal's own line editing.
        case '\b':
        case 0x7f:
          if (!secret.empty()) secret.pop_back();
          break;
        default:
          secret.push_back(c);
      }
    }
  }
  (*tty)->Write("\n");
  // Checked only after the terminal is restored and the line feed that Enter did not echo has been
  // written, so an error message starts on a fresh line.
  if (read_err) return base::Error::Wrap("read password", read_err);
  // Blanks around the password are not part of it, and an answer of blanks only counts as empty.
  std::string trimmed = base::TrimSpace(secret);
  if (trimmed.empty()) return base::Error::New("password cannot be empty");
  return trimmed;
}

}  // namespace vc::cmd
