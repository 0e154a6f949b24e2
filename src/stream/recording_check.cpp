#include "stream/recording_check.h"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

namespace vesperine {

namespace {

// The track FFmpeg gives the pictures when the header names none as video.
constexpr std::uint32_t kFirstTrack = 1;
constexpr std::uint64_t kMaxIndexBox = 1 << 20;  // a header's or a fragment's index, not its pictures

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

// What the header ("moov") says of the picture track.
struct PictureTrack {
  std::uint32_t id = kFirstTrack;
  std::uint32_t timescale = 0;         // ticks per second; 0 when not found
  std::uint32_t default_duration = 0;  // of a picture, when a fragment gives none
};

PictureTrack picture_track(const std::vector<unsigned char>& moov) {
  PictureTrack found;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> durations;  // track, default duration
  const unsigned char* begin = moov.data();
  each_box(begin, begin + moov.size(), [&](const std::string& type, const unsigned char* body, std::uint64_t n) {
    if (type == "mvex") {
      each_box(body, body + n, [&](const std::string& inner, const unsigned char* b, std::uint64_t m) {
        if (inner == "trex" && m >= 16) durations.emplace_back(u32(b + 4), u32(b + 12));
      });
      return;
    }
    if (type != "trak") return;
    std::uint32_t id = 0, timescale = 0;
    bool video = false;
    each_box(body, body + n, [&](const std::string& inner, const unsigned char* b, std::uint64_t m) {
      // Version 1 boxes have 64-bit times before the figure sought.
      if (inner == "tkhd" && m >= 24) id = u32(b + (b[0] == 1 ? 20 : 12));
      if (inner != "mdia") return;
      each_box(b, b + m, [&](const std::string& leaf, const unsigned char* c, std::uint64_t k) {
        if (leaf == "mdhd" && k >= 24) timescale = u32(c + (c[0] == 1 ? 20 : 12));
        if (leaf == "hdlr" && k >= 12) video = std::string(reinterpret_cast<const char*>(c + 8), 4) == "vide";
      });
    });
    if (video || (id == found.id && found.timescale == 0)) {
      found.id = id;
      found.timescale = timescale;
    }
  });
  for (const auto& [track, duration] : durations)
    if (track == found.id) found.default_duration = duration;
  return found;
}

// One fragment's pictures of the picture track: how many, and their decode
// times [start, end) when the index gives them.
struct FragmentTimes {
  std::uint64_t pictures = 0;
  std::optional<std::uint64_t> start;  // tfdt
  std::uint64_t duration = 0;
};

FragmentTimes fragment_times(const std::vector<unsigned char>& moof, const PictureTrack& track) {
  FragmentTimes times;
  each_box(moof.data(), moof.data() + moof.size(), [&](const std::string& type, const unsigned char* body,
                                                       std::uint64_t n) {
    if (type != "traf") return;
    std::uint32_t id = 0;
    std::uint32_t default_duration = track.default_duration;
    each_box(body, body + n, [&](const std::string& inner, const unsigned char* b, std::uint64_t m) {
      // All start with a version and flags word.
      if (m < 8) return;
      const std::uint32_t flags = u32(b) & 0xFFFFFF;
      if (inner == "tfhd") {
        id = u32(b + 4);
        std::uint64_t at = 8;
        if (flags & 0x1) at += 8;  // base data offset
        if (flags & 0x2) at += 4;  // sample description index
        if ((flags & 0x8) && at + 4 <= m) default_duration = u32(b + at);
      }
      if (id != track.id) return;
      if (inner == "tfdt") {
        if (b[0] == 1 && m >= 12) times.start = u64(b + 4);
        if (b[0] == 0) times.start = u32(b + 4);
      }
      if (inner == "trun") {
        const std::uint32_t count = u32(b + 4);
        times.pictures += count;
        std::uint64_t at = 8;
        if (flags & 0x1) at += 4;  // data offset
        if (flags & 0x4) at += 4;  // first sample's flags
        if (!(flags & 0x100)) {
          times.duration += std::uint64_t{count} * default_duration;
          return;
        }
        std::uint64_t per_sample = 0;
        for (std::uint32_t bit : {0x100u, 0x200u, 0x400u, 0x800u})
          if (flags & bit) per_sample += 4;
        // A count the box cannot hold is damage: only the entries there are read.
        for (std::uint32_t i = 0; i < count && at + 4 <= m; ++i, at += per_sample) times.duration += u32(b + at);
      }
    });
  });
  return times;
}

}  // namespace

RecordingFacts read_recording(const std::filesystem::path& file) {
  RecordingFacts facts;
  std::error_code ec;
  const bool exists = std::filesystem::exists(file, ec);
  if (ec) return facts;
  if (!exists) return {RecordingContents::Missing, std::nullopt};
  std::ifstream in(file, std::ios::binary | std::ios::ate);
  if (!in) return facts;
  const std::streamoff file_bytes = in.tellg();
  in.seekg(0);
  if (file_bytes < 0 || !in) return facts;

  PictureTrack track;
  bool pictures = false;
  std::optional<FragmentTimes> pending;  // a fragment whose pictures have not been seen whole yet
  std::uint64_t first = std::numeric_limits<std::uint64_t>::max(), last = 0, next = 0;
  const auto finish = [&](RecordingContents otherwise) {
    // A read that stops short because the file ends is the end of what there
    // is; one that stops because reading failed says nothing about the rest.
    facts.contents = pictures ? RecordingContents::Pictures : in.bad() ? RecordingContents::Unreadable : otherwise;
    if (track.timescale > 0 && last > first) facts.picture_s = static_cast<double>(last - first) / track.timescale;
    return facts;
  };

  unsigned char head[16];
  std::streamoff at = 0;
  while (in.read(reinterpret_cast<char*>(head), 8)) {
    std::uint64_t size = u32(head);
    std::uint64_t header = 8;
    if (size == 1) {
      if (!in.read(reinterpret_cast<char*>(head + 8), 8)) break;
      size = u64(head + 8);
      header = 16;
    }
    // 0 ("to the end of the file") or damaged: nothing more to find.
    if (size < header) break;
    const std::uint64_t body = size - header;
    const std::string type(reinterpret_cast<const char*>(head + 4), 4);
    if (type == "moof" || type == "mdat") facts.fragments = true;
    const bool whole = size <= static_cast<std::uint64_t>(file_bytes - at);
    if ((type == "moov" || type == "moof") && body <= kMaxIndexBox) {
      std::vector<unsigned char> index(body);
      if (!in.read(reinterpret_cast<char*>(index.data()), static_cast<std::streamsize>(body))) break;
      if (type == "moov") {
        track = picture_track(index);
      } else {
        FragmentTimes times = fragment_times(index, track);
        pictures = pictures || times.pictures > 0;
        pending = times.pictures > 0 ? std::optional(times) : std::nullopt;
      }
    } else {
      // A fragment's pictures count once they are all in the file: FFmpeg
      // ended while writing them leaves them cut.
      if (type == "mdat" && whole && pending) {
        const std::uint64_t start = pending->start.value_or(next);
        first = std::min(first, start);
        next = start + pending->duration;
        last = std::max(last, next);
      }
      if (type == "mdat") pending.reset();
      in.seekg(static_cast<std::streamoff>(body), std::ios::cur);
    }
    at += static_cast<std::streamoff>(size);
  }
  return finish(RecordingContents::NoPictures);
}

}  // namespace vesperine
