#include "cli/standard_output.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <iostream>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <langinfo.h>
#include <signal.h>
#include <unistd.h>

#include <clocale>
#endif

namespace cli {

namespace {

bool outputClosed = false;
int outputError = 0;  // the first error a flush met

std::string failureWords(int error, Lang lang) {
  return causeText(platform::causeOfSystemError(error), platform::errnoText(error), lang);
}

}  // namespace

void guardStandardStreams() {
#ifndef _WIN32
  // A reader gone is a write that fails, to be said, not a silent end.
  ::signal(SIGPIPE, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    if (fd == 1) outputClosed = true;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
  }
#endif
}

std::optional<std::string> standardOutputFailure(Lang lang) {
  if (outputClosed) return failureWords(EBADF, lang);
  std::cout.flush();
  errno = 0;
  if (std::fflush(stdout) != 0 && outputError == 0) outputError = errno ? errno : EIO;
  if (outputError == 0 && (std::ferror(stdout) || !std::cout)) outputError = EIO;
  if (outputError == 0) return std::nullopt;
  return failureWords(outputError, lang);
}

void noteOutputEncoding(Lang lang, bool quiet) {
#ifndef _WIN32
  if (lang != Lang::Chinese || quiet) return;
  // Read from the environment and put back: nothing else of the program follows the locale.
  if (!std::setlocale(LC_CTYPE, "")) return;
  const std::string codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  if (codeset == "UTF-8" || codeset == "utf8") return;
  std::cerr << "mmsctl: output is UTF-8, but this locale's character set is " << codeset
            << "; use a UTF-8 locale (LANG=zh_CN.UTF-8) to read the Chinese messages, or --lang en\n";
#else
  (void)lang;
  (void)quiet;
#endif
}

int checkedStatus(int status, int lostStatus, Lang lang) {
  std::optional<std::string> why = standardOutputFailure(lang);
#ifndef _WIN32
  // A close is where a network file system may say at last that the bytes did
  // not fit. Standard output itself stays open for what the runtime flushes at exit.
  if (!why) {
    const int copy = ::dup(STDOUT_FILENO);
    errno = 0;
    if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) why = failureWords(errno, lang);
  }
#endif
  if (!why) return status;
  std::cerr << fillText(text(Msg::outputFailed, lang), {{"why", *why}}) << "\n";
  return std::max(status, lostStatus);
}

}  // namespace cli
