#include "shell/autostart.h"

#include <cctype>
#include <cstdlib>
#include <fstream>

#include "shell/paths.h"

namespace vantoria {

std::string home_directory() {
  auto home = resolve_home_directory(std::getenv("HOME"), passwd_home_directory);
  return home ? home->string() : "";
}

std::string desktop_exec_quote(const std::string& arg) {
  bool plain = !arg.empty();
  for (char c : arg)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '-' || c == '_' || c == '.')) plain = false;
  if (plain) return arg;
  // The Exec rules first: inside double quotes a backslash goes before ", `, $ and \, and % is doubled.
  std::string quoted = "\"";
  for (char c : arg) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // Then the value as a string of the entry file, whose reader turns \\, \n, \t and \r back first.
  std::string out;
  for (char c : quoted) {
    if (c == '\\') out += "\\\\";
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

std::string own_executable(const std::string& fallback) {
  std::error_code ec;
  std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  if (ec || path.empty()) return fallback;
  // the program file was replaced (an upgrade) while this one runs: the entry starts the new one at that path
  constexpr std::string_view deleted = " (deleted)";
  if (path.ends_with(deleted)) path.resize(path.size() - deleted.size());
  return path;
}

Autostart::Autostart(std::string program, std::string app_name)
    : program_(std::move(program)), app_name_(std::move(app_name)) {}

std::filesystem::path Autostart::entry_path() const {
  std::string home = home_directory();
  if (home.empty()) return {};
  return std::filesystem::path(home) / ".config" / "autostart" / (app_name_ + ".desktop");
}

std::expected<void, std::string> Autostart::enable() {
  auto path = entry_path();
  if (path.empty())
    return std::unexpected("no home directory");
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" << app_name_
      << "\nComment=" << app_name_ << " startup script\nExec=" << desktop_exec_quote(program_)
      << "\nStartupNotify=false\nTerminal=false\n";
  out.close();
  if (!out)
    return std::unexpected("could not write " + path.string());
  return {};
}

std::expected<void, std::string> Autostart::disable() {
  auto path = entry_path();
  if (path.empty())
    return std::unexpected("no home directory");
  std::error_code ec;
  std::filesystem::remove(path, ec);
  if (ec)
    return std::unexpected(ec.message());
  return {};
}

std::expected<bool, std::string> Autostart::is_enabled() const {
  auto path = entry_path();
  if (path.empty())
    return std::unexpected("no home directory");
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace vantoria
