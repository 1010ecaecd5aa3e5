#include "serial/serial_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "protocol/wire.h"
#include "protocol/quiet_gap_frame.h"

namespace serial {

namespace {

using Clock = std::chrono::steady_clock;


}  // namespace

struct SerialLink::Impl {
  int fd = -1;

  // Waits until the port has something to read (true), the deadline passes or
  // the interrupt watched (none: null) is raised. A closed port (fd -1) is
  // ignored by poll: then it is a plain pause that an interrupt ends.
  bool wait(Clock::time_point deadline, const protocol::Interrupt* watched, bool& interruptedNow) {
    const bool watchInterrupt = watched && watched->raised;
    pollfd fds[2] = {{fd, POLLIN, 0}, {watchInterrupt ? watched->wakeFd : -1, POLLIN, 0}};
    interruptedNow = false;
    for (;;) {
      if (watchInterrupt && watched->raised->load()) {
        interruptedNow = true;
        return false;
      }
      // To the microsecond: a pause or gap rounded up to whole milliseconds
      // would add to every one of a session's eight.
      auto left = std::max<Clock::duration>(deadline - Clock::now(), Clock::duration::zero());
      if (watchInterrupt && watched->wakeFd < 0) left = std::min<Clock::duration>(left, protocol::kInterruptLook);
      const auto us = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
      const timespec wait{static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000};
      const int n = ::ppoll(fds, 2, &wait, nullptr);
      if (n < 0 && errno == EINTR) continue;
      if (fds[1].revents & POLLIN) interruptedNow = true;
      if (n == 0 && Clock::now() < deadline) continue;  // only a look for the interrupt
      return n > 0 && fds[0].revents != 0;
    }
  }

  void close() {
    if (fd < 0) return;
    // The exclusive flag outlives the close on a pseudo-terminal (its other
    // end keeps the tty alive): cleared, so that the next open, ours after the
    // pause or another user's program, is not refused.
    ::ioctl(fd, TIOCNXCL);
    ::close(fd);
    fd = -1;
  }

  // The bytes written are on the line: the driver's output queue is empty.
  // tcdrain could wait for ever on a stalled adapter.
  bool drained(Clock::time_point deadline) const {
    for (;;) {
      int queued = 0;
      if (::ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return true;
      if (Clock::now() >= deadline) return false;
      ::usleep(1000);
    }
  }
};

SerialLink::SerialLink(std::string port, protocol::TraceSink trace, protocol::Interrupt interrupt)
    : impl_(std::make_unique<Impl>()), port_(std::move(port)), trace_(std::move(trace)), gate_(interrupt) {}

SerialLink::~SerialLink() { close(); }

void SerialLink::close() { impl_->close(); }

bool SerialLink::goOn() { return gate_.goOn(); }

bool SerialLink::reopen() {
  close();
  // The port stays closed for the pause before every command, as the window's
  // reopen does; only the session's first open follows no close.
  if (everOpened_) {
    const auto until = Clock::now() + protocol::kReopenPause;
    bool interruptedNow = false;
    const protocol::Interrupt* watched = gate_.watched();
    while (Clock::now() < until && !interruptedNow) impl_->wait(until, watched, interruptedNow);
    if (!goOn()) return false;
  }
  const auto failed = [this](int error, int fd) {
    failureText_ = platform::errnoText(error);
    failureCause_ = platform::causeOfSystemError(error);
    if (fd >= 0) {
      ::ioctl(fd, TIOCNXCL);
      ::close(fd);
    }
    return false;
  };
  const int fd = ::open(port_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return failed(errno, -1);
  termios t{};
  // Exclusive, raw 9600 8N1, no flow control: as the window's serial component opens it.
  if (::ioctl(fd, TIOCEXCL) != 0 || ::tcgetattr(fd, &t) != 0) return failed(errno, fd);
  ::cfmakeraw(&t);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY | INPCK);
  t.c_cc[VMIN] = 0;
  t.c_cc[VTIME] = 0;
  ::cfsetispeed(&t, B9600);
  ::cfsetospeed(&t, B9600);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) return failed(errno, fd);
  // DTR and RTS off, as the window's component leaves them; a pseudo-terminal
  // has neither and refuses the call.
  const int lines = TIOCM_DTR | TIOCM_RTS;
  ::ioctl(fd, TIOCMBIC, &lines);
  ::tcflush(fd, TCIOFLUSH);
  impl_->fd = fd;
  everOpened_ = true;
  failureText_.clear();
  return true;
}

bool SerialLink::send(std::string_view bytes) {
  if (impl_->fd < 0) return false;
  ::tcflush(impl_->fd, TCIFLUSH);  // unread input is no answer to this command
  // The line time of the bytes and a second more, for the write and the drain.
  const auto deadline = Clock::now() + std::chrono::milliseconds(1000 + 2 * bytes.size());
  const auto fail = [this](int error, const char* why) {
    failureText_ = error ? platform::errnoText(error) : why;
    failureCause_ = error ? platform::causeOfSystemError(error) : platform::Cause::Other;
    close();  // nothing more can go right on this open
    return false;
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(impl_->fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN && Clock::now() < deadline) {
      pollfd p{impl_->fd, POLLOUT, 0};
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      ::poll(&p, 1, static_cast<int>(std::max<long long>(left, 0)) + 1);
      continue;
    }
    return fail(n < 0 && errno != EAGAIN ? errno : 0, "output stalled");
  }
  if (!impl_->drained(deadline)) return fail(0, "output stalled");
  // Traced once on the line, not before: a stalled write is no command sent.
  if (trace_) trace_('>', bytes);
  return true;
}

std::optional<std::string> SerialLink::awaitFrame() {
  lost_ = impl_->fd < 0;
  heard_ = false;
  if (lost_) return std::nullopt;
  protocol::ReplyWait reply(Clock::now());
  protocol::HeardBytes heard(trace_);
  char buffer[512];
  for (;;) {
    bool interruptedNow = false;
    const bool readable = impl_->wait(reply.wakeAt(), gate_.watched(), interruptedNow);
    if (interruptedNow && !gate_.ignored()) return std::nullopt;
    if (readable) {
      const ssize_t n = ::read(impl_->fd, buffer, sizeof buffer);
      if (n > 0) {
        heard_ = true;
        heard.add(std::string_view(buffer, static_cast<std::size_t>(n)));
        reply.add(std::string_view(buffer, static_cast<std::size_t>(n)), Clock::now());
        continue;
      }
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // The device has gone: this open can answer nothing more.
      failureText_ = n < 0 ? platform::errnoText(errno) : "the port hung up";
      failureCause_ = platform::Cause::Gone;
      close();
      lost_ = true;
      return std::nullopt;
    }
    auto result = reply.look(Clock::now());
    if (result.ended) return std::move(result.frame);
  }
}

}  // namespace serial
