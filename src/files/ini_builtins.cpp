#include "ini_builtins.h"

#include <optional>
#include <string>

#include "host_open.h"
#include "ini.h"
#include "save_folder.h"
#include "script_args.h"
#include "user_folders.h"
#include "vm/settings.h"

namespace zav::bi {
namespace {

// Section and key names, and values, are short; longer strings are no INI text.
constexpr uint32_t kMaxText = 64 * 1024;

// A string argument; nullopt for address 0 (the platform's "none"). False
// for memory that is not the script's.
bool optional_string(Addr a, std::optional<std::string>& out) {
  out.reset();
  if (a == 0) return true;
  std::string s;
  if (!script_read_cstring(a, s, kMaxText)) return false;
  out = std::move(s);
  return true;
}

ini::IniFile load_config() {
  ini::IniFile f;
  std::string path = files::config_read_path();
  if (!path.empty()) ini::load(path, f);  // unreadable reads as empty, as absent keys
  return f;
}

// A write a script may not make: the user's own file (the sandbox's policy),
// whatever link leads there, and in the sandbox the key that asked for it.
bool refused(const std::string& target, const std::string& section,
             const std::optional<std::string>& key) {
  std::string user = files::user_config_file();
  if (!user.empty() && files::resolve_links(target) == files::resolve_links(user)) return true;
  if (!g_settings.sandbox.load() || !ini::same_name(section, "General")) return false;
  return !key || ini::same_name(*key, "Sandbox");
}

// The platform's write: a value sets the key, no value removes the key, and
// no key removes the whole section.
int32_t write(Addr args, const std::optional<std::string>& value) {
  std::optional<std::string> section, key;
  if (!optional_string(arg_u32(args, 0), section) || !optional_string(arg_u32(args, 1), key) ||
      !section)
    return 0;
  std::string target = files::config_write_path();
  if (!target.empty() && refused(target, *section, key)) return 0;
  ini::IniFile f;
  if (target.empty() || !ini::load(files::config_read_path(), f)) return 0;
  if (!key) {
    ini::remove(f, *section);
  } else if (!value) {
    ini::remove(f, *section, *key);
  } else {
    ini::set(f, *section, *key, *value);
  }
  return ini::save(target, f) ? 1 : 0;
}

// Names each followed by a zero, and one more zero at the end; a list too
// long for the buffer ends with its last name cut, as the platform does.
std::string name_list(const std::vector<std::string>& names, uint32_t size, int32_t& copied) {
  std::string out;
  for (const std::string& n : names) out += n + '\0';
  if (out.size() + 1 <= size) {
    copied = static_cast<int32_t>(out.size());
    return out + '\0';
  }
  if (size < 2) {
    copied = 0;
    return std::string(size, '\0');
  }
  copied = static_cast<int32_t>(size - 2);
  return out.substr(0, size - 2) + std::string(2, '\0');
}

}  // namespace

int32_t ini_seti(Addr args) { return write(args, std::to_string(arg_i32(args, 2))); }

int32_t ini_sets(Addr args) {
  std::optional<std::string> value;
  if (!optional_string(arg_u32(args, 2), value)) return 0;
  return write(args, value);
}

int32_t ini_geti(Addr args) {
  std::optional<std::string> section, key;
  int32_t fallback = arg_i32(args, 2);
  if (!optional_string(arg_u32(args, 0), section) || !optional_string(arg_u32(args, 1), key) ||
      !section || !key)
    return fallback;
  return ini::get_int(load_config(), *section, *key, fallback);
}

int32_t ini_gets(Addr args) {
  std::optional<std::string> section, key, fallback;
  Addr buf = arg_u32(args, 3);
  int32_t size = arg_i32(args, 4);
  if (size <= 0 || !optional_string(arg_u32(args, 0), section) ||
      !optional_string(arg_u32(args, 1), key) || !optional_string(arg_u32(args, 2), fallback))
    return 0;
  ini::IniFile f = load_config();
  auto room = static_cast<uint32_t>(size);
  int32_t copied = 0;
  std::string out;
  if (!section) {
    out = name_list(ini::section_names(f), room, copied);
  } else if (!key) {
    out = name_list(ini::key_names(f, *section), room, copied);
  } else {
    // The default loses its trailing blanks, as the platform's did.
    std::string def = fallback.value_or("");
    while (!def.empty() && (def.back() == ' ' || def.back() == '\t')) def.pop_back();
    out = ini::get_string(f, *section, *key, def, room);
    copied = static_cast<int32_t>(out.size());
    out += '\0';
  }
  return files::put_script(buf, 0, out.data(), static_cast<uint32_t>(out.size())) ? copied : 0;
}

}  // namespace zav::bi
