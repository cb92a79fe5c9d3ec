// The script compiler's shared data: every constant, code and state record
// that more than one stage uses, gathered in one `Compiler` object per
// compilation.
//
// A compilation reads a cp932 C-dialect source through the include frames of
// the source reader (source.cpp), turns it into tokens (lexer.cpp), resolves
// names in one open-addressing symbol table and builds types in a small node
// heap (symbols.cpp). Problems become numbered errors (messages.cpp); the first
// stopping error unwinds to the compile entry (driver.cpp), which destroys the
// `Compiler` and with it everything the compilation held.
//
// Nothing here is global: two compilations never share state, and the entry
// lets only one run at a time (it passes the working block and the main
// file's buffer on to the next compilation, which resets them).
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler_msg.h"
#include "vm/line_table.h"

namespace zav::cc {

// ---- error codes: the list, their texts and causes are in compiler.msg ----

enum ErrorCode : int {
#define X(name) name,
  ZAV_COMPILER_ERRORS(X)
#undef X
      kErrorCount
};

// Thrown by `fail`; caught only by the compile entry.
struct CompileError {
  int code;
};

// Thrown when the main file ends between top-level declarations: the normal
// end of a compilation. Caught by the unit (to link) or by the compile entry.
struct SourceEnd {};

// ---- compiler states: steer name lookup and node-heap allocation ----

enum CompilerState : int32_t {
  kStateTop = 0,            // between top-level declarations
  kStateDeclaration = 1,    // a top-level declaration
  kStateStruct = 2,         // struct body at top level
  kStateUnion = 3,          // union body at top level
  kStateOldParams = 4,      // old-style parameter declarations
  kStateLocal = 5,          // declaration in a body, or prototype parameters
  kStateLocalStruct = 6,    // struct body inside a function
  kStateLocalUnion = 7,     // union body inside a function
  kStateStaticLocal = 8,    // `static` declaration inside a function
  kStateBody = 9,           // statements of a function body
  kStateTypedef = 10,       // `typedef` at top level
  kStateLocalTypedef = 11,  // `typedef` inside a function
};

// States in which identifiers resolve in the global region only.
constexpr bool is_global_state(int32_t s) {
  return s == kStateTop || s == kStateDeclaration || s == kStateStruct || s == kStateUnion ||
         s == kStateTypedef;
}

// ---- tokens ----
// Operator codes carry arithmetic: code + 1 is the unsigned variant, code + 100
// the compound assignment. Keywords double as type codes where they match.

enum Token : int32_t {
  kTokNot = 23,         // !
  kTokTilde = 24,       // ~
  kTokInc = 25,         // ++
  kTokDec = 26,         // --
  kTokStar = 37,        // *
  kTokSlash = 39,       // /
  kTokPercent = 41,     // %
  kTokPlus = 43,        // +
  kTokMinus = 44,       // -
  kTokShr = 45,         // >>
  kTokShl = 47,         // <<
  kTokGt = 49,          // >
  kTokGe = 52,          // >=
  kTokLt = 55,          // <
  kTokLe = 58,          // <=
  kTokEq = 61,          // ==
  kTokNe = 62,          // !=
  kTokAmp = 63,         // &
  kTokPipe = 64,        // |
  kTokCaret = 65,       // ^
  kTokAndAnd = 66,      // &&
  kTokOrOr = 67,        // ||
  kTokQuestion = 68,    // ?
  kTokAssign = 69,      // =
  kTokComma = 79,       // ,
  kTokLParen = 80,      // (
  kTokRParen = 81,      // )
  kTokLBracket = 82,    // [
  kTokRBracket = 83,    // ]
  kTokLBrace = 84,      // {
  kTokRBrace = 85,      // }
  kTokColon = 86,       // :
  kTokSemicolon = 87,   // ;
  kTokDot = 88,         // .
  kTokArrow = 89,       // ->
  kTokMulAssign = 137,  // *=
  kTokDivAssign = 139,  // /=
  kTokModAssign = 141,  // %=
  kTokAddAssign = 143,  // +=
  kTokSubAssign = 144,  // -=
  kTokShrAssign = 145,  // >>=
  kTokShlAssign = 147,  // <<=
  kTokAndAssign = 163,  // &=
  kTokOrAssign = 164,   // |=
  kTokXorAssign = 165,  // ^=
  kTokNumber = 13,      // numeric or character constant (value, floating flag)
  kTokIdent = -30,      // identifier (current symbol, global symbol)
  kTokString = -31,     // string literal (value = bytes with the NUL)
  kTokLong = -1,        // long
  kTokShort = -2,       // short
  kTokChar = -3,        // char
  kTokFloat = -7,       // float
  kTokStruct = -10,     // struct
  kTokUnion = -11,      // union
  kTokStatic = -14,     // static
  kTokGoto = -15,       // goto
  kTokReturn = -16,     // return
  kTokBreak = -17,      // break
  kTokContinue = -18,   // continue
  kTokIf = -19,         // if
  kTokElse = -20,       // else
  kTokFor = -21,        // for
  kTokDo = -22,         // do
  kTokWhile = -23,      // while
  kTokSwitch = -24,     // switch
  kTokCase = -25,       // case
  kTokDefault = -26,    // default
  kTokTypedef = -35,    // typedef
  kTokSizeof = -36,     // sizeof
  kTokInt = -37,        // int and void
  kTokSigned = -38,     // signed
  kTokUnsigned = -39,   // unsigned
  kTokExtern = -41,     // extern
};
constexpr int32_t kCompoundAssign = 100;  // operator code + this = its `op=` form

// ---- character classes ----

enum CharClass : uint8_t {
  kClsBlank = 0x01,    // space, tab, line feed, carriage return
  kClsDigit = 0x02,    // 0-9
  kClsHex = 0x04,      // 0-9 A-F a-f
  kClsLower = 0x08,    // a-z
  kClsUpper = 0x10,    // A-Z
  kClsIdStart = 0x20,  // A-Z a-z _
  kClsLead = 0x80,     // cp932 double-byte lead
};

// ---- types ----

enum TypeCode : int32_t {
  kTypeInt = -1,     // int, long, void, signed
  kTypeShort = -2,   // short
  kTypeChar = -3,    // char
  kTypeUInt = -4,    // unsigned int, unsigned long, unsigned
  kTypeUShort = -5,  // unsigned short
  kTypeUChar = -6,   // unsigned char
  kTypeFloat = -7,   // IEEE single
  // codes >= 1 index a derived-type record in the node heap
};

// First word of a derived-type record.
enum RecordKind : int32_t {
  kRecPointer = -8,    // {kind, target}
  kRecArray = -9,      // {kind, element, count}
  kRecStruct = -10,    // {kind, size (-1 while incomplete), struct number}
  kRecUnion = -11,     // {kind, size (-1 while incomplete), struct number}
  kRecFunction = -12,  // {kind, return type}
};

constexpr bool is_basic_type(int32_t t) { return t >= kTypeFloat && t <= kTypeInt; }
constexpr bool is_unsigned_type(int32_t t) { return t >= kTypeUChar && t <= kTypeUInt; }

// ---- symbols ----

enum SymbolKind : int32_t {
  kSymEmpty = 0,           // free slot
  kSymUndeclared = -13,    // name seen, not declared
  kSymKeyword = -27,       // value = token code
  kSymMacro = -32,         // type = parameter count, value = text offset
  kSymTypedef = -40,       // type = the type
  kSymTag = -28,           // type = the struct/union type
  kSymMember = -29,        // type = member type, value = byte offset
  kSymFunction = -12,      // type = return type, value = entry label
  kSymStatic = 1,          // type, value = absolute address
  kSymFrame = 7,           // type, value = offset from the frame pointer
  kSymLabel = -33,         // statement label, value = internal label
  kSymLabelPending = -34,  // label jumped to, not yet defined
};

// Macro parameter count of a function-like macro declared with `()`: it
// takes an empty argument list but no arguments.
constexpr int32_t kMacroEmptyParams = -1;

// One symbol-table entry; `name` and a macro's `value` are offsets into the
// working block (string pool or macro-argument area).
struct Symbol {
  int32_t name;
  int32_t kind;
  int32_t type;
  int32_t value;
};
static_assert(sizeof(Symbol) == 16);

// ---- fixed sizes ----

constexpr int32_t kPoolSize = 256 * 1024;     // names, literals, macro texts
constexpr int32_t kMacroArgSize = 16 * 1024;  // macro arguments, after the pool
constexpr int32_t kSymbolCount = 8192;
constexpr int32_t kGlobalSymbols = 7168;    // entries 0-7167
constexpr int32_t kLocalSymbols = 1024;     // entries 7168-8191
constexpr int32_t kGlobalIndexSize = 8192;  // a power of two, over the global entries
constexpr int32_t kWorkSize = kPoolSize + kMacroArgSize + kSymbolCount * 16;  // 409,600
constexpr int32_t kHeapWords = 4096;
constexpr int32_t kLabelCapacity = 8192;  // label numbers 1..8191
constexpr int kFrameCount = 16;           // include frames
constexpr int kPathSize = 260;            // frame path with its NUL
constexpr int kIncludedNamesSize = 4096;
constexpr int kLineSize = 4096;
constexpr int kLineMax = 4094;   // bytes of one line, line feed included
constexpr int kIdentMax = 4094;  // bytes of a name kept
constexpr int kMacroDepth = 16;
// Macro work of one compilation: expansions, and characters read from macro
// text. Nesting is limited to 16, but each level may fan out, so without
// these a few lines could keep the compiler busy for hours. Real programs
// stay far below them.
constexpr uint32_t kMacroExpansionLimit = 1u << 22;
constexpr uint64_t kMacroTextLimit = 1u << 26;
constexpr int kMessageBufferSize = 8192;
constexpr int kMessageTextMax = 1024;  // one formatted message
constexpr int kListingTextMax = 1023;  // one formatted listing text

// ---- listing output (the listing file belongs to the code generator) ----

struct ListingOutput {
  virtual ~ListingOutput() = default;
  virtual void write(const char* text, size_t len) = 0;
};

// ---- state of one compilation ----

struct Messages {
  std::unique_ptr<char[]> buffer;  // kMessageBufferSize bytes, only while reports are on
  int32_t fill = 0;
};

// The work block comes from calloc: a fresh block is zero without being
// touched, so a short program faults in only the pages it uses.
struct FreeBytes {
  void operator()(uint8_t* p) const { std::free(p); }
};
using WorkBytes = std::unique_ptr<uint8_t[], FreeBytes>;

// String pool, macro-argument area and symbol table in one zero-filled block.
struct WorkBlock {
  WorkBytes bytes;
  // Of a block a previous compilation left: how far it filled the pool. The
  // pool beyond was never written, so clearing the block stops there.
  int32_t reused_pool_end = 0;
  int32_t pool_fill = 0;  // offset of the pool's end
  int32_t arg_fill = 0;   // offset of the argument area's end (from the block start)
  Symbol* symbols = nullptr;
  // Per entry, 0 while it is empty, else a tag of its name's hash (up to a
  // `.`): probes read this small array (small enough to stay in the nearest
  // cache) and look at an entry's name only where the tag matches.
  std::array<uint16_t, kSymbolCount> name_tags{};
  // The global entries again, by a well-mixed hash: per cell the entry + 1
  // and, above it, the entry's tag; 0 for none. The name hash crowds similar names (f1, f2, ...)
  // into long runs of the region, which the walk from the home entry would step through; this finds
  // a stored name in about one step. Only a name not stored walks the region, for its empty entry.
  // It follows the working block's bytes in the same allocation, so it is cleared with them.
  uint32_t* global_index = nullptr;
  // One bit per global entry, set once it is filled: a name the index does
  // not hold takes the first empty entry from its home, found a word of
  // entries at a time instead of walking the run in front of it.
  std::array<uint64_t, kGlobalSymbols / 64> global_filled{};
  // Local entries in use, so emptying the local region touches only them,
  // with the global entry of the same name each. Only the first
  // local_used_count are ever read: left unfilled, the pages never written
  // are never touched.
  std::array<int16_t, kLocalSymbols> local_used;
  std::array<int16_t, kLocalSymbols> local_owner;
  int32_t local_used_count = 0;
  // Per global entry, its name's local entry + 1 while there is one (0: not
  // yet): a name met again in the same function is found without a probe.
  // It follows the global index in the working block: a fresh block comes
  // zeroed, so only the pages of the entries a program uses are touched.
  int16_t* local_of = nullptr;
};

struct NodeHeap {
  std::array<int32_t, kHeapWords> words{};
  int32_t bottom = 1;        // permanent records grow up from here
  int32_t top = kHeapWords;  // temporary records grow down from here
};

struct Labels {
  static constexpr uint8_t kUndefined = 0xDE;
  static constexpr uint8_t kDefined = 0xDF;
  // Set as each label is handed out (and label 0 at the start), so only the
  // pages of the labels a program uses are ever touched.
  std::array<uint8_t, kLabelCapacity> state;
  std::array<uint32_t, kLabelCapacity> value;
  int32_t count = 0;  // the highest label number handed out
};

struct IncludeFrame {
  char path[kPathSize] = {};  // base directory + name as written
  std::string text;           // the file with one line feed appended
  uint32_t pos = 0;
  uint32_t size = 0;
  int32_t line = 0;  // lines read from this file so far
};

// One active macro expansion: where reading resumes when its text ends.
struct Expansion {
  const uint8_t* saved_p;
  int32_t saved_ch;
  int32_t saved_arg_fill;
  int32_t param_saves;  // offset of {symbol, old value} pairs in the argument area
  int32_t param_count;  // pairs to restore when the expansion ends
  bool splice;          // `##name`: resume through the reader's checks
};

struct Source {
  std::array<IncludeFrame, kFrameCount> frames;
  int frame_count = 0;
  std::string base_dir;                    // cp932, with its final separator
  char included[kIncludedNamesSize] = {};  // NUL-terminated names, then an empty one
  int32_t included_fill = 0;
  uint8_t line[kLineSize] = {};  // the current line, NUL-terminated
  int32_t line_len = 0;          // its length up to the NUL
  const uint8_t* p = nullptr;    // read pointer (line or macro text)
  int32_t ch = '\n';             // the current character
  bool asm_mode = false;         // lines go to the listing until #endasm
  int32_t pending_trap = -1;     // built-in number for the next function; -1 none
  int32_t trap_counter = 0;      // `#trap` lines so far
  // Where the token before the current one ended, for errors about
  // something missing after it (a `;` at the end of a line). While reading
  // is still in its line, `token_end` is the reader's position after it;
  // when that line is left, the line is kept here with its file (frame
  // index), number and the offset (-1: not in the line) and `token_end`
  // becomes null. One store per token, one copy per line.
  const uint8_t* token_end = nullptr;
  int32_t file_serial = 0;  // changes with every file opened or closed
  int32_t token_end_frame = -1;
  int32_t token_end_line = 0;
  int32_t token_end_offset = -1;
  uint8_t token_line[kLineSize] = {};
  std::array<Expansion, kMacroDepth> expansions{};
  int depth = 0;                 // active expansions
  bool collecting_args = false;  // arguments of an invocation being read
  uint32_t expansions_total = 0;
  uint64_t macro_chars = 0;  // characters read from macro text
};

struct Lexer {
  std::array<uint8_t, 256> cls{};
  int32_t token = 0;
  uint32_t value = 0;  // constant value, float bits, or literal length
  bool is_float = false;
  char ident[kIdentMax + 16] = {};  // room for the renaming suffix
  int32_t ident_len = 0;
  uint32_t hash = 0;
  int32_t sym = -1;         // the entry the identifier resolved to
  int32_t global_sym = -1;  // its global entry
  int32_t comment_depth = 0;
  int32_t rename_suffix = 0;  // struct number appended to names; 0 = none
  bool join_string = false;   // the next literal continues the previous one
  int32_t string_start = 0;   // pool offset of the last literal
  int32_t string_end = -1;    // pool offset just past the last literal
};

// ---- back half: image emission, registers, declaration and statement state ----

constexpr int kRegisters = 6;  // r0-r5 hold expression values

// The register stack of the expression code generator (logical registers
// mapped to physical r0-r5; spills go to the machine stack).
struct Registers {
  std::array<int8_t, kRegisters> map{};  // logical -> physical
  std::array<bool, kRegisters> busy{};
  int8_t top = 0;                  // T: where the value just generated is
  int8_t next = 1;                 // N: the other operand after a restore
  std::array<int8_t, 64> saved{};  // logical registers, -1 = spilled
  int depth = 0;
  int8_t last_physical = 0;  // physical register of the last statement value
};

enum StorageClass : int32_t {
  kStorageNone = 0,
  kStorageFileStatic = 1,
  kStorageStaticLocal = 2,
  kStorageExtern = 3,
};

struct Back {
  uint32_t image_base = 0;  // script address of the image; 0 while measuring
  uint32_t capacity = 0;    // image bytes; 0 while measuring
  // The image is a block larger than the program: data is placed down from
  // its end for now and moved to follow the code once the size is known.
  // Every word written with a data address is noted (its script address) to
  // be patched then. What an exact image would stop at (outgrowing it, an
  // export refused) is left to an exact image: the rest is only measured,
  // as a measuring pass would, and `emit_again` is set.
  bool movable_data = false;
  bool emit_again = false;
  std::vector<uint32_t> data_refs;
  uint32_t code = 0;      // bytes of code so far
  uint32_t data = 0;      // bytes of data so far, down from the image end
  uint32_t ext_base = 0;  // external-data area
  uint32_t ext_size = 0;
  uint32_t ext = 0;     // bytes of external data so far
  int32_t strings = 0;  // string literals so far
  Registers regs;
  // declarations
  int32_t storage = kStorageNone;
  int32_t param_offset = 4;
  int32_t param_count = 0;
  int32_t local_size = 0;  // bytes of locals of the current function
  int32_t struct_size = 0;
  int32_t function_sym = -1;  // the function being compiled
  // permanent records for pointers to and functions returning basic types
  std::array<int32_t, 7> pointer_cache{};
  std::array<int32_t, 7> function_cache{};
  // statements
  bool reachable = false;
  bool pending_return = false;
  int32_t exit_label = 0;
  int32_t break_label = 0;
  int32_t continue_label = 0;
  bool in_switch = false;
  int32_t switch_reg = 0;
  int32_t switch_test = 0;     // where the last failed case comparison goes
  int32_t switch_default = 0;  // label of `default:`, 0 while none
  // where the code came from (emitting pass only), handed to the runtime
  LineTable lines;
  // the file and function of its last row, so a new line of the same ones
  // needs no name compared: the source's file_serial, the function symbol,
  // and their indices in `lines`
  int32_t lines_serial = -1;
  int32_t lines_function_sym = -2;
  uint16_t lines_file = 0;
  uint16_t lines_function = kNoFunction;
  std::unordered_map<int32_t, uint16_t> line_functions;  // function symbol -> index
  // built-in stubs: global symbol -> built-in number
  std::unordered_map<int32_t, int32_t> stub_builtins;
  // when set, calls to built-ins with the wrong argument count add a warning
  // line (cp932) here
  std::string* warnings = nullptr;
};

struct Compiler {
  Messages msg;
  WorkBlock work;
  NodeHeap heap;
  Labels labels;
  Source src;
  Lexer lex;
  int32_t state = kStateTop;
  int32_t struct_count = 0;
  ListingOutput* listing = nullptr;
  bool echo_source = false;
  Back back;
};

}  // namespace zav::cc
