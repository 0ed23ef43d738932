#pragma once
// The shell's state registry: one shared value per type for the life of the
// application. Registering a type twice keeps the first value.
#include <map>
#include <memory>
#include <mutex>
#include <typeindex>

namespace vantoria {

class StateRegistry {
 public:
  template <typename T>
  bool manage(std::shared_ptr<T> value) {
    std::lock_guard<std::mutex> lock(mutex_);
    return values_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <typename T>
  std::shared_ptr<T> get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = values_.find(std::type_index(typeid(T)));
    if (it == values_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second);
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::type_index, std::shared_ptr<void>> values_;
};

}  // namespace vantoria
