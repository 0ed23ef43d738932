#pragma once
// Registries of native child processes (application-audio captures and
// native publishers), keyed by a text id.
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vantoria {

class NativeProcess;

struct NativeProcessRegistry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<NativeProcess>> entries;
};

}  // namespace vantoria
