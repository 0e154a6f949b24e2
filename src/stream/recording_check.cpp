#include "stream/recording_check.h"

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace vesperine {

namespace {

constexpr std::uint32_t kVideoTrack = 1;
constexpr std::uint64_t kMaxFragmentHeader = 1 << 20;  // a fragment's index, not its pictures

std::uint32_t u32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint64_t u64(const unsigned char* p) { return std::uint64_t{u32(p)} << 32 | u32(p + 4); }

// Calls `f(type, body, body_size)` for each box in [from, to); stops at a box
// that does not fit.
template <class F>
void each_box(const unsigned char* from, const unsigned char* to, F f) {
  while (to - from >= 8) {
    std::uint64_t size = u32(from);
    std::uint64_t header = 8;
    if (size == 1 && to - from >= 16) {
      size = u64(from + 8);
      header = 16;
    }
    if (size < header || size > static_cast<std::uint64_t>(to - from)) return;
    f(std::string(reinterpret_cast<const char*>(from + 4), 4), from + header, size - header);
    from += size;
  }
}

// The pictures of the video track in one fragment's index ("moof").
std::uint64_t pictures_in(const std::vector<unsigned char>& moof) {
  std::uint64_t pictures = 0;
  each_box(moof.data(), moof.data() + moof.size(), [&](const std::string& type, const unsigned char* body, std::uint64_t n) {
    if (type != "traf") return;
    std::uint32_t track = 0;
    each_box(body, body + n, [&](const std::string& inner, const unsigned char* b, std::uint64_t m) {
      // Both start with a version and flags word, then the track or the count.
      if (m < 8) return;
      if (inner == "tfhd") track = u32(b + 4);
      if (inner == "trun" && track == kVideoTrack) pictures += u32(b + 4);
    });
  });
  return pictures;
}

}  // namespace

RecordingContents recording_contents(const std::filesystem::path& file) {
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  if (ec) return RecordingContents::Unreadable;
  if (!exists) return RecordingContents::NoPictures;
  std::ifstream in(file, std::ios::binary);
  if (!in) return RecordingContents::Unreadable;
  // A read that stops short because the file ends is the end of what there is;
  // one that stops because reading failed says nothing about the rest.
  const auto ended = [&in] { return in.bad() ? RecordingContents::Unreadable : RecordingContents::NoPictures; };
  unsigned char head[16];
  while (in.read(reinterpret_cast<char*>(head), 8)) {
    std::uint64_t size = u32(head);
    std::uint64_t header = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(head + 8), 8)) return ended();
      size = u64(head + 8);
      header = 16;
    }
    // 0 ("to the end of the file") or damaged: nothing more to find.
    if (size < header) return RecordingContents::NoPictures;
    const std::uint64_t body = size - header;
    if (std::string(reinterpret_cast<const char*>(head + 4), 4) == "moof" && body <= kMaxFragmentHeader) {
      std::vector<unsigned char> moof(body);
      if (!in.read(reinterpret_cast<char*>(moof.data()), static_cast<std::streamsize>(body))) return ended();
      if (pictures_in(moof) > 0) return RecordingContents::Pictures;
      continue;
    }
    in.seekg(static_cast<std::streamoff>(body), std::ios::cur);
  }
  return ended();
}

}  // namespace vesperine
