// Bible store figures, each beside its baseline from the same run:
// - loading both built-in Bibles (decompress, parse, lower-case, index) vs zlib inflating the same bytes;
// - a word search that scans the whole WEB vs memchr over the same lowered text;
// - parsing a typical reference.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>

#include "bible/bible.h"
#include "bible/reference.h"
#include "bible/search.h"
#include "embedded/kjv_tsv.h"
#include "embedded/web_tsv.h"

namespace vesperine {
namespace {

void BM_LoadBuiltInBibles(benchmark::State& state) {
  for (auto _ : state) {
    Bible web = load_bible_gz("WEB", "World English Bible", embedded_web_tsv());
    Bible kjv = load_bible_gz("KJV", "King James Version", embedded_kjv_tsv());
    benchmark::DoNotOptimize(web.verses.size() + kjv.verses.size());
  }
}
BENCHMARK(BM_LoadBuiltInBibles)->Unit(benchmark::kMillisecond);

// Baseline: zlib alone inflating both members through a 32 KiB buffer.
void BM_InflateBuiltInBibles(benchmark::State& state) {
  unsigned char buf[32 * 1024];
  for (auto _ : state) {
    std::size_t total = 0;
    for (auto data : {embedded_web_tsv(), embedded_kjv_tsv()}) {
      z_stream zs{};
      inflateInit2(&zs, 16 + MAX_WBITS);
      zs.next_in = const_cast<Bytef*>(data.data());
      zs.avail_in = static_cast<uInt>(data.size());
      int rc = Z_OK;
      while (rc == Z_OK) {
        zs.next_out = buf;
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        total += sizeof buf - zs.avail_out;
      }
      inflateEnd(&zs);
    }
    benchmark::DoNotOptimize(total);
  }
}
BENCHMARK(BM_InflateBuiltInBibles)->Unit(benchmark::kMillisecond);

const Bible& web() {
  static const Bible bible = load_bible_gz("WEB", "World English Bible", embedded_web_tsv());
  return bible;
}

// A rare two-word query: no phrase hit, so the walk never stops early.
void BM_SearchRareWords(benchmark::State& state) {
  const Bible& b = web();
  for (auto _ : state) benchmark::DoNotOptimize(search_verses(b, "jasper chalcedony", 150));
}
BENCHMARK(BM_SearchRareWords)->Unit(benchmark::kMicrosecond);

// A query whose rarest letter is common ("the" family): the finder's worst case.
void BM_SearchCommonLetters(benchmark::State& state) {
  const Bible& b = web();
  for (auto _ : state) benchmark::DoNotOptimize(search_verses(b, "seated rest", 150));
}
BENCHMARK(BM_SearchCommonLetters)->Unit(benchmark::kMicrosecond);

// Baseline: memchr over every lowered verse for a byte none of them holds.
void BM_MemchrLoweredText(benchmark::State& state) {
  const Bible& b = web();
  for (auto _ : state) {
    std::size_t found = 0;
    for (std::size_t p = 0; p < b.lowered_starts.size(); ++p) {
      const std::string_view t = b.lowered_text(p);
      found += std::memchr(t.data(), '#', t.size()) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MemchrLoweredText)->Unit(benchmark::kMicrosecond);

void BM_ParseReference(benchmark::State& state) {
  const char* texts[] = {"John 3:16", "1 Cor 13:4-7", "Ps 23", "II Kings 2:11"};
  std::size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(parse_reference(texts[i++ & 3]));
}
BENCHMARK(BM_ParseReference)->Unit(benchmark::kNanosecond);

// Baseline: memchr over the same reference texts.
void BM_MemchrReferenceText(benchmark::State& state) {
  const std::string_view texts[] = {"John 3:16", "1 Cor 13:4-7", "Ps 23", "II Kings 2:11"};
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string_view t = texts[i++ & 3];
    benchmark::DoNotOptimize(std::memchr(t.data(), '#', t.size()));
  }
}
BENCHMARK(BM_MemchrReferenceText)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace vesperine
