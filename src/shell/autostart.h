#pragma once
// The start-at-login entry: a desktop entry in ".config/autostart" under the
// home directory (this location does not follow XDG_CONFIG_HOME).
#include <expected>
#include <filesystem>
#include <string>

namespace vantoria {

class Autostart {
 public:
  // `program` is the executable the entry starts (with no extra arguments).
  explicit Autostart(std::string program, std::string app_name = "Vantoria");

  std::filesystem::path entry_path() const;
  std::expected<void, std::string> enable();
  std::expected<void, std::string> disable();
  std::expected<bool, std::string> is_enabled() const;

 private:
  std::string program_;
  std::string app_name_;
};

// The home directory: HOME, else the user's entry in the password database ("" if neither).
std::string home_directory();

// Quotes an argument for the Exec key of a desktop entry, escaped as that key's string value.
std::string desktop_exec_quote(const std::string& arg);

// The path of this program's own executable (the installed program, or the one in a build tree); `fallback`
// when the system does not tell it.
std::string own_executable(const std::string& fallback);

}  // namespace vantoria
