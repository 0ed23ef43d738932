#pragma once
// Work handed from a pipeline's threads to the main loop.
#include <glib.h>

#include <functional>
#include <memory>
#include <utility>

namespace vantoria::media {

// Runs `fn` on `context`'s loop later, never inline (no re-entry into work in progress), if `target` still lives
// by then.
template <typename T>
void run_later(GMainContext* context, std::weak_ptr<T> target, std::function<void(T&)> fn) {
  using Task = std::pair<std::weak_ptr<T>, std::function<void(T&)>>;
  auto* task = new Task(std::move(target), std::move(fn));
  GSource* source = g_idle_source_new();
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(
      source,
      [](gpointer data) -> gboolean {
        auto* t = static_cast<Task*>(data);
        if (auto alive = t->first.lock()) t->second(*alive);
        return G_SOURCE_REMOVE;
      },
      task, [](gpointer data) { delete static_cast<Task*>(data); });
  g_source_attach(source, context);
  g_source_unref(source);
}

}  // namespace vantoria::media
