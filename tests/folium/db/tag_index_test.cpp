// The sorted blocks of a tag against a plain ordered set, through inserts,
// erases and block splits.

#include <gtest/gtest.h>

#include <iterator>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "folium/db/tag_index.h"

namespace folium::db {
namespace {

using Ref = std::set<std::pair<std::string, uint32_t>>;

void ExpectSame(const KeyList& list, const Ref& ref) {
  ASSERT_EQ(list.size(), ref.size());
  std::vector<std::pair<std::string, uint32_t>> forward, backward;
  for (KeyList::View v : list) forward.emplace_back(std::string(v.key), v.rec);
  EXPECT_TRUE(std::equal(forward.begin(), forward.end(), ref.begin(), ref.end()));
  if (list.empty()) return;
  for (auto it = list.end(); it != list.begin();) {
    --it;
    backward.emplace_back(std::string(it->key), it->rec);
  }
  EXPECT_TRUE(std::equal(backward.begin(), backward.end(), ref.rbegin(), ref.rend()));
}

// A probe lands where an ordered set puts it.
void ExpectSameLowerBound(const KeyList& list, const Ref& ref, const std::string& key) {
  SCOPED_TRACE(key);
  auto it = list.lower_bound({key, 0});
  auto rt = ref.lower_bound({key, 0});
  ASSERT_EQ(it == list.end(), rt == ref.end());
  if (rt != ref.end()) {
    EXPECT_EQ(it->key, rt->first);
    EXPECT_EQ(it->rec, rt->second);
  }
}

TEST(KeyListTest, MatchesAnOrderedSetThroughSplitsAndErases) {
  std::mt19937 rng(7);
  KeyList list(6);
  Ref ref;
  auto randomKey = [&] {
    std::string k(6, ' ');
    for (char& c : k) c = static_cast<char>('A' + rng() % 4);  // many duplicates
    return k;
  };
  uint32_t nextRec = 1;
  for (int round = 0; round < 6000; ++round) {
    if (ref.empty() || rng() % 3 != 0) {
      std::string k = randomKey();
      list.insert(k, nextRec);
      ref.emplace(k, nextRec++);
    } else {
      auto victim = std::next(ref.begin(), static_cast<long>(rng() % ref.size()));
      auto it = list.find({victim->first, victim->second});
      ASSERT_TRUE(it != list.end());
      list.erase(it);
      ref.erase(victim);
    }
    if (round % 500 == 0) ExpectSame(list, ref);
  }
  ExpectSame(list, ref);
  // Prefix probes land where an ordered set puts them.
  for (const char* prefix : {"", "A", "AB", "CCC", "DDDDDD", "E", "B\x01"}) ExpectSameLowerBound(list, ref, prefix);
  EXPECT_TRUE(list.find({"AAAAAA", 999999}) == list.end());
  // Everything out again, then in again.
  while (!list.empty()) list.erase(list.begin());
  EXPECT_TRUE(list.begin() == list.end());
  list.insert("BBBBBB", 1);
  list.insert("AAAAAA", 2);
  EXPECT_EQ(list.begin()->rec, 2u);
  EXPECT_EQ(list.last()->rec, 1u);
}

// Keys as long as a unit's key that differ at one or two places anywhere in
// them, with bytes above ASCII (GBK) as well as within it: ordered byte by
// byte as unsigned values, whole keys and prefixes alike, as an ordered set
// of strings orders them.
TEST(KeyListTest, LongKeysOrderByUnsignedBytes) {
  std::mt19937 rng(11);
  constexpr size_t kLen = 27;
  const char alphabet[] = {' ', '0', 'A', '\x7F', '\x80', '\xB1', '\xFF'};
  auto randomKey = [&] {
    std::string k(kLen, '0');
    for (int n = 1 + static_cast<int>(rng() % 2); n > 0; --n) k[rng() % kLen] = alphabet[rng() % sizeof alphabet];
    return k;
  };
  KeyList list(kLen);
  Ref ref;
  for (uint32_t rec = 1; rec <= 3000; ++rec) {
    const std::string k = randomKey();
    list.insert(k, rec);
    ref.emplace(k, rec);
  }
  ExpectSame(list, ref);
  for (int probe = 0; probe < 2000 && !HasFailure(); ++probe)
    ExpectSameLowerBound(list, ref, randomKey().substr(0, 1 + rng() % kLen));
}

}  // namespace
}  // namespace folium::db
