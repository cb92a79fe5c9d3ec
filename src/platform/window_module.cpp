/*
 * Loads the window backend's shared module at most once per process and returns the Backend that
 * its entry function gives. Each call holds g_lock and returns g_backend once it is set. Otherwise
 * it builds the module's path from the executable's own folder and opens the module. g_backend is
 * stored only when the entry yields a backend.
 */
#include "window_module.h"

#include <dlfcn.h>
#include <unistd.h>

#include <mutex>

#ifndef ZAV_WINDOW_MODULE_INSTALLED_DIR
#define ZAV_WINDOW_MODULE_INSTALLED_DIR "../lib/zav"
#endif

namespace zav::platform {
namespace {

std::mutex g_lock;
Backend* g_backend = nullptr;

std::string executable_dir() {
  char path[4096];
  // One byte is kept free for the terminator, which readlink does not write.
  ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return ".";
  path[n] = '\0';
  std::string p(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
}

}  // namespace

std::string window_module_path(const std::string& exe_dir, const std::string& installed_dir) {
  std::string beside = exe_dir + "/" + kWindowModuleName;
  // A copy beside the executable wins. The installed path is not checked, so dlopen reports its
  // absence.
  if (::access(beside.c_str(), F_OK) == 0) return beside;
  return exe_dir + "/" + installed_dir + "/" + kWindowModuleName;
}

Backend* load_window_backend(std::string& error) {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_backend) return g_backend;
  std::string path = window_module_path(executable_dir(), ZAV_WINDOW_MODULE_INSTALLED_DIR);
  // Never unloaded: SDL keeps threads and handlers for the life of the process.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!module) {
    const char* why = ::dlerror();
    error = why ? why : "cannot load " + path;
    return nullptr;
  }
  auto entry = reinterpret_cast<WindowModuleEntry>(::dlsym(module, kWindowModuleEntry));
  Backend* backend = entry ? entry() : nullptr;
  if (!backend) {
    error = path + ": no " + kWindowModuleEntry;
    ::dlclose(module);
    return nullptr;
  }
  g_backend = backend;
  return backend;
}

}  // namespace zav::platform
