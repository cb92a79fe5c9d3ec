#include "front_fixture.h"

namespace zav::cc::test {
namespace {

using SymbolsTest = FrontTest;

TEST(NameHash, SignedBytesTimesSeven) {
  EXPECT_EQ(name_hash(""), 0u);
  EXPECT_EQ(name_hash("a"), 97u);
  EXPECT_EQ(name_hash("ab"), (97u * 7) ^ 98u);
  EXPECT_EQ(name_hash("\x82"), 0xFFFFFF82u);  // bytes count as signed chars
  EXPECT_EQ(name_hash("\x82"
                      "a"),
            (0xFFFFFF82u * 7) ^ 97u);
}

TEST(SymbolTable, HomeSlotAndLinearProbing) {
  Bare b;
  Compiler& c = *b.c;
  // Two names with the same home slot: the second takes the next free one.
  std::string first = "ab";
  uint32_t home = name_hash(first) % kGlobalSymbols;
  EXPECT_EQ(enter_global(c, first), static_cast<int32_t>(home));
  std::string twin;
  for (int i = 0; twin.empty(); ++i) {
    std::string n = "t" + std::to_string(i);
    if (name_hash(n) % kGlobalSymbols == home) twin = n;
  }
  EXPECT_EQ(enter_global(c, twin), static_cast<int32_t>(home + 1));
  EXPECT_EQ(lookup_global(c, twin), static_cast<int32_t>(home + 1));
  EXPECT_EQ(lookup_global(c, "absent"), -1);
  EXPECT_EQ(c.work.symbols[home].kind, kSymUndeclared);

  // Local entries share the global name; a name stored as "n." is found as "n".
  int32_t g = enter_global(c, "n");
  int32_t l = lookup_local(c, "n", name_hash("n"), g);
  EXPECT_GE(l, kGlobalSymbols);
  EXPECT_EQ(c.work.symbols[l].name, c.work.symbols[g].name);
  c.work.symbols[l].name = pool_store(c, "n.");
  EXPECT_EQ(lookup_local(c, "n", name_hash("n"), g), l);
  EXPECT_NE(lookup_local(c, "n.x", name_hash("n.x"), enter_global(c, "n.x")), l);
  clear_local_symbols(c);
  EXPECT_EQ(c.work.symbols[l].kind, kSymEmpty);
  EXPECT_EQ(c.work.symbols[g].kind, kSymUndeclared);
}

// The table against a plain entry-by-entry walk kept beside it: crowded
// names (the hash puts f1, f2, ... close together), names whose home is one
// of the region's last entries (the walk wraps to its start), and names
// looked up again and absent, in both regions.
TEST(SymbolTable, ProbesLandWhereALinearWalkDoes) {
  Bare b;
  Compiler& c = *b.c;
  struct Region {
    int32_t first, count;
  };
  auto model_slot = [&](std::vector<std::string>& model, Region r, const std::string& name,
                        bool insert) {
    int32_t i = static_cast<int32_t>(name_hash(name) % static_cast<uint32_t>(r.count));
    for (int32_t n = 0; n < r.count; ++n, i = (i + 1) % r.count) {
      int32_t slot = r.first + i;
      bool taken = c.work.symbols[slot].kind != kSymEmpty || !model[slot].empty();
      if (model[slot] == name) return slot;
      if (!taken) {
        if (!insert) return -1;
        model[slot] = name;
        return slot;
      }
    }
    return -2;
  };
  std::vector<std::string> names;
  for (const char* stem : {"f", "g", "tab", "str"})
    for (int k = 0; k < 400; ++k) names.push_back(stem + std::to_string(k));
  // A dozen homes among the last four entries of each region: the walk wraps.
  for (uint32_t count :
       {static_cast<uint32_t>(kGlobalSymbols), static_cast<uint32_t>(kLocalSymbols)}) {
    for (int k = 0, found = 0; found < 12; ++k) {
      std::string n = "w" + std::to_string(count) + "_" + std::to_string(k);
      if (name_hash(n) % count >= count - 4) {
        names.insert(names.begin(), n);
        ++found;
      }
    }
  }
  std::vector<std::string> model(kGlobalSymbols + kLocalSymbols);
  const Region global{0, kGlobalSymbols}, local{kGlobalSymbols, kLocalSymbols};
  size_t locals = 0;
  bool wrapped_global = false, wrapped_local = false;
  for (const std::string& n : names) {
    int32_t want = model_slot(model, global, n, true);
    int32_t g = enter_global(c, n);
    ASSERT_EQ(g, want) << n;
    wrapped_global |= static_cast<uint32_t>(g) < name_hash(n) % kGlobalSymbols;
    if (locals < 900) {
      ++locals;
      int32_t want_local = model_slot(model, local, n, true);
      int32_t l = lookup_local(c, n, name_hash(n), g);
      ASSERT_EQ(l, want_local) << n;
      wrapped_local |= static_cast<uint32_t>(l - kGlobalSymbols) < name_hash(n) % kLocalSymbols;
    }
  }
  EXPECT_TRUE(wrapped_global && wrapped_local);  // the names do reach the wrap
  for (const std::string& n : names)
    EXPECT_EQ(lookup_global(c, n), model_slot(model, global, n, false)) << n;
  for (const char* absent : {"f400", "tab9999", "w", "zz"}) {
    EXPECT_EQ(lookup_global(c, absent), -1) << absent;
    EXPECT_EQ(model_slot(model, global, absent, false), -1) << absent;
  }
}

TEST_F(SymbolsTest, GlobalRegionHolds7168Names) {
  // 26 keywords are entered first, so 7142 more names fill the region.
  auto names = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "n" + std::to_string(i) + "\n";
    return s;
  };
  Result r = run(names(7142) + "n0 n7141\n");
  EXPECT_TRUE(r.ok) << r.messages;  // known names are still found when full
  r = run(names(7143));
  EXPECT_EQ(r.error, kErrGlobalSymbols);
}

TEST_F(SymbolsTest, LocalRegionHolds1024Names) {
  auto names = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "v" + std::to_string(i) + "\n";
    return s;
  };
  auto in_function = [](Compiler& c) { c.state = kStateLocal; };
  Result r = run(names(1024) + "v0 v1023\n", in_function);
  EXPECT_EQ(r.error, kErrEndOfFile);  // got to the end: no error 19
  r = run(names(1025), in_function);
  EXPECT_EQ(r.error, kErrLocalSymbols);
}

TEST_F(SymbolsTest, StringPoolOverflowIsError20) {
  std::string source;
  for (int i = 0; i < 70; ++i) source += std::string(4000, 'a' + i % 26) + std::to_string(i) + "\n";
  EXPECT_EQ(run(source).error, kErrSymbolBuffer);
  // Literals fill the same pool.
  std::string literal = "\"" + std::string(4000, 's') + "\"\n";
  source.clear();
  for (int i = 0; i < 70; ++i) source += literal;
  EXPECT_EQ(run(source).error, kErrSymbolBuffer);
}

TEST_F(SymbolsTest, MacroArgumentAreaOverflowIsError20) {
  std::string source = "#define F(a) a\nF(";
  for (int i = 0; i < 20; ++i) source += std::string(1000, 'x') + "+\n";
  source += "1)\n";
  EXPECT_EQ(run(source).error, kErrSymbolBuffer);
}

TEST(NodeHeap, MarksGrowTowardsEachOtherUntilError22) {
  Bare b;
  Compiler& c = *b.c;
  c.state = kStateDeclaration;  // permanent records from the bottom
  EXPECT_EQ(heap_alloc(c, 2), 1);
  EXPECT_EQ(heap_alloc(c, 3), 3);
  c.state = kStateBody;  // temporary records from the top
  EXPECT_EQ(heap_alloc(c, 2), kHeapWords - 2);
  HeapMarks marks = heap_marks(c);
  heap_alloc(c, 4);
  restore_heap_marks(c, marks);
  EXPECT_EQ(heap_alloc(c, 2), kHeapWords - 4);
  heap_reset_top(c);
  EXPECT_EQ(c.heap.top, kHeapWords);

  // 4095 usable words: after the 5 words above, 2045 pairs fit and then no more.
  c.state = kStateStruct;
  for (int i = 0; i < 2045; ++i) heap_alloc(c, 2);
  EXPECT_EQ(c.heap.bottom, kHeapWords);
  EXPECT_EQ(error_of([&] { heap_alloc(c, 2); }), kErrHeap);
  c.state = kStateBody;
  EXPECT_EQ(error_of([&] { heap_alloc(c, 2); }), kErrHeap);
}

TEST(Types, Sizes) {
  Bare b;
  Compiler& c = *b.c;
  c.state = kStateDeclaration;
  struct Case {
    int32_t type;
    int32_t size;
  } cases[] = {
      {kTypeInt, 4},
      {kTypeShort, 2},
      {kTypeChar, 1},
      {kTypeUInt, 4},
      {kTypeUShort, 2},
      {kTypeUChar, 1},
      {kTypeFloat, 4},
      {make_pointer(c, kTypeChar), 4},
      {make_array(c, make_pointer(c, kTypeChar), 3), 12},  // char *p[3]
      {make_array(c, make_array(c, kTypeInt, 3), 2), 24},  // int a[2][3]
      {make_struct(c, kRecStruct, 5, 1), 5},               // struct { char c; int i; }
      {make_struct(c, kRecUnion, 4, 2), 4},
      {make_array(c, make_struct(c, kRecStruct, 5, 3), 2), 10},
  };
  for (const Case& k : cases) EXPECT_EQ(type_size(c, k.type), k.size) << k.type;

  int32_t bad[] = {
      make_struct(c, kRecStruct, -1, 4),  // incomplete: only its tag was seen
      make_function(c, kTypeInt),          make_array(c, make_struct(c, kRecUnion, -1, 5), 2),
      make_array(c, kTypeInt, 0x40000000),  // past 2 GiB
      make_array(c, kTypeInt, -1),
  };
  for (int32_t t : bad) EXPECT_EQ(error_of([&] { type_size(c, t); }), kErrDeclaration) << t;
}

TEST(Types, UsualConversion) {
  Bare b;
  Compiler& c = *b.c;
  int32_t ptr = make_pointer(c, kTypeChar);
  struct Case {
    int32_t a, b, result;
  } cases[] = {
      {kTypeInt, kTypeFloat, kTypeFloat},
      {kTypeFloat, kTypeChar, kTypeFloat},
      {kTypeChar, kTypeShort, kTypeShort},
      {kTypeInt, kTypeShort, kTypeInt},
      {kTypeInt, kTypeUInt, kTypeUInt},
      {kTypeUInt, kTypeInt, kTypeUInt},
      {kTypeUChar, kTypeChar, kTypeUChar},
      {kTypeChar, kTypeUChar, kTypeUChar},
      {kTypeInt, kTypeInt, kTypeInt},
      {kTypeUShort, kTypeInt, kTypeInt},
      {ptr, kTypeInt, ptr},
      {kTypeInt, ptr, kTypeInt},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(usual_conversion(c, k.a, k.b), k.result) << k.a << " " << k.b;
  }
}

TEST(Types, Compatible) {
  Bare b;
  Compiler& c = *b.c;
  int32_t pi = make_pointer(c, kTypeInt);
  int32_t pi2 = make_pointer(c, kTypeInt);
  int32_t pc = make_pointer(c, kTypeChar);
  int32_t s5 = make_struct(c, kRecStruct, 5, 1);
  int32_t s5b = make_struct(c, kRecStruct, 5, 2);
  int32_t u5 = make_struct(c, kRecUnion, 5, 3);
  int32_t s8 = make_struct(c, kRecStruct, 8, 4);
  int32_t fi = make_function(c, pi);
  int32_t fi2 = make_function(c, pi2);
  int32_t fc = make_function(c, pc);
  int32_t a3 = make_array(c, kTypeInt, 3);
  int32_t a4 = make_array(c, kTypeInt, 4);
  struct Case {
    int32_t a, b;
    bool ok;
  } cases[] = {
      {kTypeInt, kTypeInt, true},
      {kTypeInt, kTypeUInt, false},
      {pi, pi2, true},
      {pi, pc, false},
      {s5, s5b, true},
      {s5, u5, false},
      {s5, s8, false},
      {fi, fi2, true},
      {fi, fc, false},
      {a3, a4, true},
      {a3, pi, false},
      {pi, kTypeInt, false},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(error_of([&] { compatible(c, k.a, k.b); }), k.ok ? -1 : kErrType)
        << k.a << " " << k.b;
  }
}

TEST(Labels, NumbersRunOutWithAnError) {
  Bare b;
  Compiler& c = *b.c;
  EXPECT_EQ(new_label(c), 1);
  for (int i = 2; i < kLabelCapacity; ++i) ASSERT_EQ(new_label(c), i);
  EXPECT_EQ(c.labels.state[kLabelCapacity - 1], Labels::kUndefined);
  EXPECT_EQ(error_of([&] { new_label(c); }), kErrInternal);
}

// A block handed on to the next compilation is cleared as far as the last
// one wrote it: pool, macro arguments, symbols and the global index.
TEST(Stores, AReusedBlockComesBackAllZero) {
  Bare b;
  Compiler& c = *b.c;
  for (int i = 0; i < 3000; ++i) enter_global(c, "name_" + std::to_string(i));
  pool_store(c, std::string(5000, 'x'));
  int32_t g = enter_global(c, "n");
  lookup_local(c, "n", name_hash("n"), g);
  for (int32_t at = kPoolSize; at < kPoolSize + kMacroArgSize; ++at) c.work.bytes[at] = 0xA5;
  c.work.reused_pool_end = c.work.pool_fill;
  const uint8_t* block = c.work.bytes.get();
  init_stores(c);
  EXPECT_EQ(c.work.bytes.get(), block);  // the same block, reused
  size_t size = kWorkSize + kGlobalIndexSize * sizeof(uint32_t);
  size_t dirty = 0;
  for (size_t i = 0; i < size; ++i) dirty += block[i] != 0;
  EXPECT_EQ(dirty, 0u);
  EXPECT_EQ(lookup_global(c, "name_7"), -1);
  EXPECT_EQ(c.work.pool_fill, 1);
}

TEST(Stores, TwoCompilationsShareNothing) {
  // Each compiler has its own block; entering in one is invisible in the other.
  Bare one, two;
  enter_global(*one.c, "only_here");
  EXPECT_GE(lookup_global(*one.c, "only_here"), 0);
  EXPECT_EQ(lookup_global(*two.c, "only_here"), -1);
}

}  // namespace
}  // namespace zav::cc::test
