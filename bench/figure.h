// The one line per key figure that scripts/bench.sh gathers into its table, so
// that the table never hangs on a benchmark's prose:
//   FIGURE name=value [verdict=met|missed] goal=text to the end of the line
// name and value carry no spaces; a figure without a goal says goal=-.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace bench {

inline void figure(const char* name, const std::string& value, const std::string& goal,
                   std::optional<bool> met = std::nullopt) {
  std::string v = value;
  std::replace(v.begin(), v.end(), ' ', '_');
  std::printf("FIGURE %s=%s%s goal=%s\n", name, v.c_str(),
              met ? (*met ? " verdict=met" : " verdict=missed") : "", goal.empty() ? "-" : goal.c_str());
  std::fflush(stdout);
}

inline std::string format(const char* fmt, ...) {
  char buffer[128];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(buffer, sizeof buffer, fmt, args);
  va_end(args);
  return buffer;
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Least-squares slope of ys over xs: the trend that a step or two of noise
// in a long series barely moves.
inline double slope(const std::vector<double>& xs, const std::vector<double>& ys) {
  const std::size_t n = std::min(xs.size(), ys.size());
  if (n < 2) return 0;
  double mx = 0, my = 0;
  for (std::size_t i = 0; i < n; ++i) mx += xs[i], my += ys[i];
  mx /= static_cast<double>(n);
  my /= static_cast<double>(n);
  double sxy = 0, sxx = 0;
  for (std::size_t i = 0; i < n; ++i) sxy += (xs[i] - mx) * (ys[i] - my), sxx += (xs[i] - mx) * (xs[i] - mx);
  return sxx > 0 ? sxy / sxx : 0;
}

}  // namespace bench
