// The Telnet layer of rfc2217:// reading a server's stream: throughput on
// plain data, on data that is all 0xFF (doubled on the wire) and on an endless
// negotiation and subnegotiation flood; and the memory a flood takes, which
// must stop growing once the reader's fixed buffers are in use.
//   bench_telnet [megabytes (1024)]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include "figure.h"
#include "network/telnet.h"

namespace {

using network::TelnetStream;

constexpr std::size_t kReadSize = 4096;  // what one read of a socket gives at most here
constexpr int kRuns = 5;

// Resident set size in KiB, read without stdio so that the reading allocates
// nothing itself.
long residentKiB() {
  char text[128] = {};
  const int fd = open("/proc/self/statm", O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t got = read(fd, text, sizeof text - 1);
  close(fd);
  long pages = 0, resident = 0;
  if (got <= 0 || std::sscanf(text, "%ld %ld", &pages, &resident) != 2) return 0;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes allocated and not freed: exact, where the kernel's count of resident
// pages is updated in batches of up to 64 pages.
std::size_t heapInUse() {
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// Feeds pattern over and over, a read at a time, as the link does: replies
// taken after each read, the data handed on and cleared.
std::size_t feed(TelnetStream& reader, const std::string& pattern, std::size_t bytes, std::string& data) {
  std::size_t handedOn = 0;
  for (std::size_t fed = 0; fed < bytes;) {
    for (std::size_t at = 0; at < pattern.size() && fed < bytes; at += kReadSize, fed += kReadSize) {
      reader.receive(std::string_view(pattern).substr(at, kReadSize), data);
      reader.takeReplies();
      handedOn += data.size();
      data.clear();
    }
  }
  return handedOn;
}

// MB/s over kRuns runs of bytes each (median), and the data handed on per run.
double throughput(const std::string& prefix, const std::string& pattern, std::size_t bytes, std::size_t& handedOn) {
  std::vector<double> rates;
  for (int run = 0; run < kRuns; ++run) {
    TelnetStream reader;
    std::string data;
    reader.receive(prefix, data);
    data.clear();
    const auto start = std::chrono::steady_clock::now();
    handedOn = feed(reader, pattern, bytes, data);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rates.push_back(static_cast<double>(bytes) / 1e6 / seconds);
  }
  return bench::median(rates);
}

std::string bytesOf(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Every option switched on and off both ways, with confirmations, notifications,
// overlong and cut subnegotiations and stray commands between.
std::string flood() {
  std::string f;
  for (int option = 0; option < 256; ++option) {
    for (int verb : {251, 252, 253, 254, 251, 253}) f += bytesOf({255, verb, option});
    f += bytesOf({255, 250, 44, 101, 0, 0, 37, 128, 255, 240, 255, 250, 44, 107, option, 255, 240});
    f += bytesOf({255, 250, 44, 102, 255, 255, 255, 240, 255, 241, 255, 249, 255, 246});
    f += bytesOf({255, 250, option, 1});
    f += std::string(static_cast<std::size_t>(option), static_cast<char>(option == 255 ? 0 : option));
    f += bytesOf({255, 240, 255, 250, 44, 106, 255, 251, option});
  }
  std::string pattern;
  while (pattern.size() < (1u << 20)) pattern += f;
  pattern.resize(1u << 20);  // whole reads; the seam is one more malformed command
  return pattern;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::max(1, std::atoi(argv[1]))) : 1024;
  const std::size_t total = megabytes << 20;
  const std::size_t perRun = std::max<std::size_t>(1, megabytes / kRuns) << 20;  // whole patterns
  const std::string binary = bytesOf({255, 251, 0});

  std::string plain(1u << 20, '\0');
  for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>("+++@@@BBB=9600,none,\r\n"[i % 22]);
  std::size_t handedOn = 0;
  const double plainRate = throughput(binary, plain, perRun, handedOn);
  std::printf("plain data              %8.0f MB/s (binary mode, %zu-byte reads, median of %d runs of %zu MB)\n",
              plainRate, kReadSize, kRuns, perRun >> 20);
  if (handedOn != perRun) {
    std::fprintf(stderr, "bench_telnet: plain data: %zu bytes handed on of %zu\n", handedOn, perRun);
    return 2;
  }
  const double textRate = throughput("", plain, perRun, handedOn);
  std::printf("plain data, not binary  %8.0f MB/s (CR NUL watched for)\n", textRate);

  const std::string doubled((1u << 20), '\xff');
  const double ffRate = throughput(binary, doubled, perRun, handedOn);
  std::printf("data all 0xFF           %8.0f MB/s of wire (%zu of %zu bytes are data)\n", ffRate, handedOn, perRun);

  const std::string negotiation = flood();
  const double floodRate = throughput("", negotiation, perRun, handedOn);
  std::printf("negotiation flood       %8.0f MB/s (%zu bytes of data in %zu)\n", floodRate, handedOn, perRun);

  // Memory: one reader on an endless flood, replies left untaken as a link
  // that never gets to send would leave them; the growth after a warm-up.
  TelnetStream reader;
  std::string data;
  std::size_t capacity = 0;
  const auto untaken = [&](std::size_t bytes) {
    for (std::size_t fed = 0; fed < bytes;)
      for (std::size_t at = 0; at < negotiation.size() && fed < bytes; at += kReadSize, fed += kReadSize) {
        reader.receive(std::string_view(negotiation).substr(at, kReadSize), data);
        capacity = std::max(capacity, data.capacity());
        data.clear();
      }
  };
  untaken(16u << 20);
  const long before = residentKiB();
  const std::size_t heapBefore = heapInUse();
  untaken(total);
  const long growth = residentKiB() - before;
  const long heapGrowth = static_cast<long>(heapInUse()) - static_cast<long>(heapBefore);
  const std::size_t owed = reader.takeReplies().size();
  std::printf("flood memory            heap %+ld bytes, resident %+ld KiB over %zu MB after 16 MB; reader %zu bytes, "
              "%zu answers owed, data buffer at most %zu bytes\n",
              heapGrowth, growth, megabytes, sizeof(TelnetStream), owed, capacity);

  bench::figure("telnet_plain_mb_s", bench::format("%.0f", plainRate), ">= 100 MB/s", plainRate >= 100);
  bench::figure("telnet_text_mb_s", bench::format("%.0f", textRate), "- (not binary: CR NUL watched for)");
  bench::figure("telnet_all_ff_mb_s", bench::format("%.0f", ffRate), "- (every data byte doubled)");
  bench::figure("telnet_flood_mb_s", bench::format("%.0f", floodRate), "- (negotiation and subnegotiation only)");
  bench::figure("telnet_flood_heap_growth_bytes", bench::format("%ld", heapGrowth),
                bench::format("0 (over %zu MB of flood, after 16 MB)", megabytes), heapGrowth <= 0);
  bench::figure("telnet_flood_rss_growth_kib", bench::format("%ld", growth),
                "- (the kernel counts resident pages in batches of up to 256 KiB)");
  bench::figure("telnet_reader_bytes", bench::format("%zu", sizeof(TelnetStream) + TelnetStream::kRepliesLimit),
                "- (fixed: the reader and its most answers owed)");
  return 0;
}
