// Loaded by the engine into each of the program's web processes (the shell
// points the engine at the folder beside the program that holds it). It asks
// the script engine for a full collection when the page's memory has moved a
// long way, and gives the freed heap pages back to the system (see
// memory_rule.h for when).
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cstdio>

#include "web_process/memory_rule.h"

namespace {

using CollectFn = void (*)(JSContextRef);

struct State {
  vantoria::web_memory::CollectRule rule;
  WebKitWebPage* page = nullptr;  // any page of this process will do: they share one script heap
  CollectFn collect = nullptr;
  long page_kb = 4;
};

State& state() {
  static State s;
  return s;
}

long private_kb() {
  char text[128] = {};
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  size_t n = std::fread(text, 1, sizeof text - 1, f);
  std::fclose(f);
  text[n] = '\0';
  return vantoria::web_memory::private_kb_from_statm(text, state().page_kb);
}

gboolean check(gpointer) {
  State& s = state();
  if (s.page == nullptr || !s.rule.due(private_kb())) return G_SOURCE_CONTINUE;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  // The frame's context gives the heap of the whole process; the newer script-world API has no collection.
  JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(s.page));
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (context != nullptr) s.collect(context);
  malloc_trim(0);
  return G_SOURCE_CONTINUE;
}

void forget_page(gpointer, GObject* gone) {
  if (state().page == reinterpret_cast<WebKitWebPage*>(gone)) state().page = nullptr;
}

void page_created(WebKitWebExtension*, WebKitWebPage* page, gpointer) {
  State& s = state();
  if (s.page != nullptr) g_object_weak_unref(G_OBJECT(s.page), forget_page, nullptr);
  s.page = page;
  g_object_weak_ref(G_OBJECT(page), forget_page, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  State& s = state();
  // The synchronous full collection the engine exports for its own tools; where it is missing, the
  // public call, which only hastens the next full collection.
  s.collect = reinterpret_cast<CollectFn>(dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
  if (s.collect == nullptr) s.collect = JSGarbageCollect;
  if (long page = sysconf(_SC_PAGESIZE); page > 0) s.page_kb = page / 1024;
  g_signal_connect(extension, "page-created", G_CALLBACK(page_created), nullptr);
  g_timeout_add_seconds(vantoria::web_memory::kCheckSeconds, check, nullptr);
}
