/*
 * Turns the argument vector into Options and then into a Launch, meaning the game's folder, name
 * and configuration file. It also decides which main source to compile. A single table of option
 * rows drives the parsing, the --help text and the list of accepted names. parse_command_line must
 * run first. resolve_launch then checks the target against the file system, following a .zav
 * launcher once. main_source_path is used after the configuration is read, because the
 * configuration's Execute key takes precedence.
 */
#include "cli.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <vector>

#include "base/text.h"
#include "live_tools.h"
#include "platform/display.h"

namespace zav::host {
namespace fs = std::filesystem;
namespace {

bool has_extension(const fs::path& p, const char* ext) {
  std::string e = p.extension().string();
  // The extension is lowercased so that ".CFG" and ".C" match as well.
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ext;
}

fs::path absolute_of(const std::string& path) {
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  // If the path cannot be made absolute, it is kept exactly as given, not normalised.
  return ec ? fs::path(path) : p.lexically_normal();
}

std::string folder_of(const fs::path& file) {
  std::string s = file.parent_path().string();
  // An empty parent is reported as the root folder, so the game directory is never empty.
  return s.empty() ? "/" : s;
}

// The base name of the single .cfg in `dir`, "" when there is none; false
// when there are several.
bool single_config_name(const fs::path& dir, std::string& name) {
  name.clear();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec) || !has_extension(e.path(), ".cfg")) continue;
    // A second .cfg ends the search with false, leaving the first name in `name`.
    if (!name.empty()) return false;
    name = e.path().stem().string();
  }
  return true;
}

// main.c in `dir`, else the one .c file there, else `fallback`.
std::string lone_source(const fs::path& dir, const std::string& fallback) {
  std::error_code ec;
  if (fs::is_regular_file(dir / "main.c", ec)) return "main.c";
  std::string only;
  for (const fs::directory_entry& e : fs::directory_iterator(dir, ec)) {
    if (!e.is_regular_file(ec) || !has_extension(e.path(), ".c")) continue;
    // Two or more .c files without a main.c make the choice ambiguous, so the caller's fallback
    // name is used.
    if (!only.empty()) return fallback;
    only = e.path().filename().string();
  }
  return only.empty() ? fallback : only;
}

// `config` is the --config option: in a folder with several .cfg files it
// says which one is the game's, and so names the game.
bool launch_folder(const fs::path& dir, const std::string& config, Launch& launch,
                   std::string& error) {
  std::string name;
  if (!single_config_name(dir, name)) {
    if (config.empty()) {
      error = "several .cfg files in " + dir.string() + "; name one with --config";
      return false;
    }
    // Only the stem of --config names the game here; resolve_launch later checks that the file
    // exists and uses its full path.
    name = absolute_of(config).stem().string();
  }
  // With no .cfg in the folder, the folder's own name is the game's name, so "/g/demo" expects
  // "/g/demo/demo.cfg".
  if (name.empty()) name = dir.filename().string();
  launch.directory = dir.string();
  launch.name = name;
  launch.config_path = (dir / (name + ".cfg")).string();
  return true;
}

bool valid_scaling(const std::string& value, std::string& error) {
  platform::Scaling unused;
  if (platform::parse_scaling(value, unused)) return true;
  error = "--scaling takes linear, nearest or integer, not '" + value + "'";
  return false;
}

bool valid_scale(const std::string& value, std::string& error) {
  int unused;
  if (parse_scale(value, unused)) return true;
  error = "--scale takes a whole number from 1 to " + std::to_string(kLargestScale) +
          " or fit, not '" + value + "'";
  return false;
}

// One row per option, in the order --help lists them. A flag sets `flag`; an
// option with `value` takes the next argument (or the text after '='),
// checked by `valid` when given. `arg` names the value in the help; `help` is
// the help's text, lines joined by '\n'. Two names of one option share a row.
struct OptionSpec {
  const char* name;
  const char* alias = nullptr;
  // flag and value are member pointers into Options. A row sets one of them; main_source_path's
  // caller never sees this table.
  bool Options::*flag = nullptr;
  std::string Options::*value = nullptr;
  bool (*valid)(const std::string& value, std::string& error) = nullptr;
  const char* arg = nullptr;
  const char* help = "";
  const char* needs = "a file";  // what a missing value is, for the message
};

// The rows' order is the order of --help and of option_names.
const OptionSpec kOptions[] = {
    {"--new", nullptr, nullptr, &Options::new_game, nullptr, "DIR",
     "write a small game to start from into DIR (new or\n"
     "empty): configuration, main.c, zav.h, a sound and a\n"
     "README; then run it with 'zav DIR'",
     "a folder"},
    {"--config", nullptr, nullptr, &Options::config, nullptr, "FILE",
     "read the configuration from FILE"},
    {"--headless", nullptr, &Options::headless, nullptr, nullptr, nullptr,
     "no window and no sound device (sound is mixed at real-\n"
     "time pace all the same); exit when the last script\n"
     "thread ends, with main's result as exit code"},
    {"--fixed-clock", nullptr, &Options::fixed_clock, nullptr, nullptr, nullptr,
     "with --headless: the script clock counts the time the\n"
     "scripts wait for (sleep) and a microsecond per built-in\n"
     "call, not the machine's time, and the sound is mixed by\n"
     "that clock, so a replay gives the same --screenshot and\n"
     "--audio-out files on any machine, however fast"},
    {"--log-stdout", nullptr, &Options::log_stdout, nullptr, nullptr, nullptr,
     "write debug lines (log_out) to standard output too"},
    {"--audio-out", nullptr, nullptr, &Options::audio_out, nullptr, "FILE",
     "record the sound as it plays to FILE (wave, 48 kHz\n"
     "stereo 16-bit), in the window and headless"},
    {"--screenshot", nullptr, nullptr, &Options::screenshot, nullptr, "FILE.png",
     "when the program ends, write the last frame shown\n"
     "(page size, origin applied, no menu bar) as PNG; also\n"
     "headless. In the window, Ctrl+Alt+P saves one to the\n"
     "pictures folder (the debug log says where)"},
    {"--record", nullptr, nullptr, &Options::record, nullptr, "FILE",
     "write every input event the scripts can observe (keys,\n"
     "mouse, wheel, pads, typed text, activation) to FILE\n"
     "with its script-clock time (text, one event a line)"},
    {"--replay", nullptr, nullptr, &Options::replay, nullptr, "FILE",
     "feed the events of a recording to the scripts at the\n"
     "same script-clock times, instead of the real devices;\n"
     "in the window and headless"},
    {"--scaling", nullptr, nullptr, &Options::scaling, valid_scaling, "MODE",
     "how the page fills a larger or smaller window: linear\n"
     "(default), nearest or integer (whole multiples, black\n"
     "borders); the key Scaling of [General] says the same",
     "a mode: linear, nearest or integer"},
    {"--scale", nullptr, nullptr, &Options::scale, valid_scale, "N|fit",
     "open the window at N times the page's size (fit: the\n"
     "largest that fits the desktop's work area), pixels\n"
     "kept square unless --scaling says otherwise; in the\n"
     "window, Ctrl+Alt+S steps to the next multiple",
     "a whole number from 1 to 16, or fit"},
    {"--sandbox", nullptr, &Options::sandbox, nullptr, nullptr, nullptr,
     "for games from unknown sources: dll_load, exec, shell\n"
     "and wallpaper refuse (and say so in the debug log);\n"
     "files are written, created, deleted, renamed or changed\n"
     "only in the game folder and the save folder (links\n"
     "followed to where they lead); net_open reaches loopback\n"
     "addresses and localhost only, looking up no name, and\n"
     "a server listens on 127.0.0.1. The policy is yours\n"
     "alone: this option, or Sandbox=1 (all games) and\n"
     "SandboxNetwork=1 (other machines too) in [General] of\n"
     "~/.config/zav/zav.cfg; a game's Sandbox=1 can only\n"
     "turn it on, and no script can write that file"},
    // The source file is the one name on the line, not the option's value.
    {"--check", nullptr, &Options::check, nullptr, nullptr, "FILE.c",
     "compile FILE.c only and report its errors"},
    {"--listing", nullptr, &Options::listing, nullptr, nullptr, nullptr,
     "with --check: write the assembly listing <name>.txt"},
    {"--echo", nullptr, &Options::echo, nullptr, nullptr, nullptr,
     "with --listing: put the source lines in the listing"},
    {"--version", nullptr, &Options::version, nullptr, nullptr, nullptr,
     "print the version and exit"},
    {"--help", "-h", &Options::help, nullptr, nullptr, nullptr, "print this help and exit"},
};

const OptionSpec* find_option(const std::string& name) {
  for (const OptionSpec& spec : kOptions)
    if (name == spec.name || (spec.alias && name == spec.alias)) return &spec;
  return nullptr;
}

}  // namespace

bool parse_command_line(int argc, const char* const* argv, Options& o, std::string& error) {
  o = Options{};
  // Only two slots are needed. A third positional argument is caught before it is stored, with the
  // first two named in the message.
  std::string names[2];  // the positional arguments; a third is an error anyway
  int named = 0;
  bool options_end = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // After "--", and for "-" or an empty argument, the argument is positional even if it starts
    // with '-'.
    if (options_end || a.empty() || a[0] != '-' || a == "-") {
      if (named == 2) {
        error = "more than one game named: '" + names[0] + "' and '" + names[1] + "'";
        return false;
      }
      names[named++] = a;
      continue;
    }
    if (a == "--") {
      options_end = true;
      continue;
    }
    std::string inline_value;
    bool has_inline = false;
    // Only arguments starting with "--" are split at the first '='. "--config=a=b" gives the value
    // "a=b", while "-h=x" stays whole and is reported unknown.
    if (size_t eq = a.find('='); a.rfind("--", 0) == 0 && eq != std::string::npos) {
      inline_value = a.substr(eq + 1);
      a.resize(eq);
      has_inline = true;
    }
    const OptionSpec* spec = find_option(a);
    if (spec == nullptr) {
      error = "unknown option '" + a + "'";
      return false;
    }
    if (spec->flag != nullptr) {
      if (has_inline) {
        error = "option '" + a + "' takes no value";
        return false;
      }
      // A flag row only records true; repeating a flag has no further effect.
      o.*spec->flag = true;
    }
    if (spec->value != nullptr) {
      if (!has_inline && i + 1 >= argc) {
        error = "option '" + a + "' needs " + spec->needs;
        return false;
      }
      std::string& out = o.*spec->value;
      // A separate value consumes the next argument, even one starting with '-'. A repeated option
      // keeps the last value.
      out = has_inline ? inline_value : argv[++i];
      if (spec->valid != nullptr && !spec->valid(out, error)) return false;
    }
  }
  // The cross-option rules are checked only after every argument has been read, so option order
  // does not matter.
  if (!o.new_game.empty() && named > 0) {
    error = "--new takes a folder and no game";
    return false;
  }
  // --check returns here, before the --fixed-clock and --listing/--echo rules below are checked.
  if (o.check) {
    if (named == 0) {
      error = "option '--check' needs a file";
      return false;
    }
    if (named > 1) {
      error = "--check takes one source file and no game";
      return false;
    }
    o.check_file = names[0];
    return true;
  }
  if (o.fixed_clock && !o.headless) {
    error = "--fixed-clock goes with --headless";
    return false;
  }
  if ((o.listing || o.echo) && !o.check) {
    error = "--listing and --echo go with --check";
    return false;
  }
  if (named > 1) {
    error = "more than one game named: '" + names[0] + "' and '" + names[1] + "'";
    return false;
  }
  // With no positional argument, the target stays empty, and resolve_launch then falls back to
  // --config or the executable's name.
  o.target = names[0];
  return true;
}

std::string usage_text() {
  std::string text =
      "usage: zav [options] [GAME_DIR | FILE.c | FILE.cfg | FILE.zav]\n"
      "\n"
      "With no game named, zav runs <exe name>.cfg beside the executable\n"
      "(and prints this help when there is none).\n"
      "  GAME_DIR          run the game in a folder (its one .cfg names it;\n"
      "                    without one, main.c or the folder's only source)\n"
      "  FILE.c            run one source file; its folder is the game folder\n"
      "Without a .cfg, errors and debug output are shown (Error=2, DebugMode=1)\n"
      "and the window closes without asking.\n"
      "  FILE.cfg          run the game this configuration belongs to\n"
      "  FILE.zav          a launcher: its first line names the game (a folder,\n"
      "                    .c or .cfg, relative to it); empty, its own folder\n"
      "\n"
      "options (in any order; those with a value also as --option=value):\n";
  // Help text starts at column 20. Example: "  --config FILE" is 15 characters, and 16 < 20, so 5
  // blanks follow. "  --screenshot FILE.png" is 23 characters, so its help begins on the next line
  // after 20 blanks.
  constexpr size_t kColumn = 20;  // where the help text starts
  for (const OptionSpec& spec : kOptions) {
    std::string head = std::string("  ") + spec.name;
    if (spec.alias) head += std::string(", ") + spec.alias;
    if (spec.arg) head += std::string(" ") + spec.arg;
    std::string help = spec.help;
    text += head;
    text += head.size() + 1 < kColumn ? std::string(kColumn - head.size(), ' ')
                                      : "\n" + std::string(kColumn, ' ');
    for (char ch : help) {
      text += ch;
      // Each embedded line break in a help text is followed by the same indent, keeping multi-line
      // help aligned.
      if (ch == '\n') text += std::string(kColumn, ' ');
    }
    text += '\n';
  }
  return text;
}

std::vector<OptionName> option_names() {
  std::vector<OptionName> names;
  for (const OptionSpec& spec : kOptions) {
    names.push_back({spec.name, spec.arg});
    // An alias is listed as a separate name with the same value placeholder.
    if (spec.alias) names.push_back({spec.alias, spec.arg});
  }
  return names;
}

// A launcher file (NAME.zav), the one thing of a game a desktop can tell
// from other files: its first line that is neither empty nor a '#' comment
// names the game (a folder, .c or .cfg) relative to the launcher's folder;
// without one, the launcher's folder is the game. "" when it cannot be read.
std::string launcher_target(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return {};
  std::string line;
  while (std::getline(in, line)) {
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    // The named path is joined to the launcher's folder, so an absolute path in the launcher
    // replaces that folder entirely.
    return (file.parent_path() / line.substr(start)).string();
  }
  return file.parent_path().string();
}

bool resolve_launch(const Options& o, const std::string& exe_path, Launch& launch,
                    std::string& error) {
  launch = Launch{};
  if (fs::path t = absolute_of(o.target); has_extension(t, ".zav")) {
    std::error_code ec;
    // A missing, unreadable or non-regular launcher leaves target empty and ends in the error
    // below.
    std::string target = fs::is_regular_file(t, ec) ? launcher_target(t) : "";
    if (target.empty()) {
      error = "cannot read the launcher " + o.target;
      return false;
    }
    // Only one level of launcher is followed, so a launcher naming a launcher cannot recurse
    // without end.
    if (has_extension(target, ".zav")) {
      error = "the launcher " + o.target + " names another launcher";
      return false;
    }
    Options named = o;
    named.target = target;
    // The recursion keeps every other option, including --config, and resolves the launcher's
    // target as if it had been named directly.
    return resolve_launch(named, exe_path, launch, error);
  }
  fs::path exe = absolute_of(exe_path);
  std::error_code ec;
  // With only --config given, the configuration file's folder becomes the game directory, and the
  // stem of its name becomes the game name.
  if (o.target.empty() && !o.config.empty()) {
    // A configuration alone names the game as FILE.cfg does.
    if (!fs::is_regular_file(absolute_of(o.config), ec)) {
      error = "no such configuration file: " + o.config;
      return false;
    }
    fs::path c = absolute_of(o.config);
    launch.name = c.stem().string();
    launch.directory = folder_of(c);
    launch.config_path = c.string();
    launch.rule = SourceRule::GameFolder;
    return true;
  }
  if (o.target.empty()) {
    launch.name = exe.stem().string();
    launch.directory = folder_of(exe);
    // With no target, the executable "/opt/x/game" looks for "/opt/x/game.cfg".
    launch.config_path = fs::path(exe).replace_extension(".cfg").string();
    launch.rule = SourceRule::ExecutableName;
  } else {
    fs::path t = absolute_of(o.target);
    if (fs::is_directory(t, ec)) {
      if (!launch_folder(t, o.config, launch, error)) return false;
      launch.rule = SourceRule::GameFolder;
    } else if (!fs::is_regular_file(t, ec)) {
      error = "no such game folder or file: " + o.target;
      return false;
    } else if (has_extension(t, ".c")) {
      if (!launch_folder(folder_of(t), o.config, launch, error)) return false;
      launch.rule = SourceRule::Given;
      // A .c target keeps the folder's name rules for the config, and only overrides the source
      // through the Given rule.
      launch.given_source = t.filename().string();
    } else if (has_extension(t, ".cfg")) {
      launch.name = t.stem().string();
      launch.directory = folder_of(t);
      launch.config_path = t.string();
      launch.rule = SourceRule::GameFolder;
    } else {
      error = "not a game folder, .c or .cfg file: " + o.target;
      return false;
    }
  }
  // An explicit --config replaces the derived configuration path but leaves the name and directory
  // as already resolved.
  if (!o.config.empty()) {
    fs::path c = absolute_of(o.config);
    if (!fs::is_regular_file(c, ec)) {
      error = "no such configuration file: " + o.config;
      return false;
    }
    launch.config_path = c.string();
  }
  return true;
}

std::string main_source_path(const Launch& launch, const Config& config) {
  // The name is converted to cp932 because the returned path is given in the scripts' encoding.
  std::string name = utf8_to_cp932(launch.name);
  switch (launch.rule) {
    case SourceRule::Given: return utf8_to_cp932(launch.given_source);
    case SourceRule::ExecutableName: break;
    case SourceRule::GameFolder: {
      // A non-empty Execute key takes precedence over every GameFolder rule.
      if (!config.execute.empty()) return config.execute;
      std::error_code ec;
      fs::path dir(launch.directory);
      // Checks the files in order: "<dir>/<name>/<name>.c", then "<dir>/<name>.c", then main.c or
      // the lone .c in the folder. If none of these exists, it uses "<name>.c".
      if (fs::is_regular_file(dir / launch.name / (launch.name + ".c"), ec))
        return default_main_source(name);
      if (fs::is_regular_file(dir / (launch.name + ".c"), ec)) return name + ".c";
      // A folder of sources without a configuration: main.c, or its only source.
      return utf8_to_cp932(lone_source(dir, launch.name + ".c"));
    }
  }
  // ExecutableName skips the file checks. Execute, else "<name>\<name>.c", is returned without
  // being looked for.
  return config.execute.empty() ? default_main_source(name) : config.execute;
}

}  // namespace zav::host
