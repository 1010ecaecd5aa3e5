#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "network/endpoint.h"
#include "network/resolve_system.h"

namespace network {

namespace detail {

std::string addressText(std::string_view numericHost, std::uint16_t port) {
  const bool v6 = numericHost.find(':') != std::string_view::npos;
  return (v6 ? "[" + std::string(numericHost) + "]" : std::string(numericHost)) + ":" + std::to_string(port);
}

}  // namespace detail

namespace {

// Between the lookup's thread and its caller, who may have stopped waiting:
// owned by both, so whichever ends last frees it.
struct PendingLookUp {
  std::mutex mutex;
  std::condition_variable answered;
  std::optional<Resolution> result;  // under mutex
};

Resolution failure(ResolveError error, std::string why) {
  Resolution resolution;
  resolution.error = error;
  resolution.why = std::move(why);
  return resolution;
}

}  // namespace

Resolution resolve(const Endpoint& endpoint, std::chrono::milliseconds limit) {
  Resolution numeric = detail::lookUp(endpoint, true);
  // An IPv6 address is never a name: its failure is final.
  if (numeric.error == ResolveError::None || endpoint.host.find(':') != std::string::npos) return numeric;

  auto pending = std::make_shared<PendingLookUp>();
  try {
    std::thread([pending, endpoint] {
      Resolution resolution = detail::lookUp(endpoint, false);
      const std::lock_guard lock(pending->mutex);
      pending->result = std::move(resolution);
      pending->answered.notify_all();
    }).detach();
  } catch (const std::system_error& error) {
    return failure(ResolveError::Other, error.what());
  }
  std::unique_lock lock(pending->mutex);
  if (!pending->answered.wait_for(lock, limit, [&] { return pending->result.has_value(); }))
    return failure(ResolveError::TimedOut, "no answer within " + std::to_string(limit.count()) + " ms");
  return std::move(*pending->result);
}

}  // namespace network
