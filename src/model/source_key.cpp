/*
 * Converts picture sources to text keys and back, and derives track and texture names from those
 * keys. str() writes the layout that parse() reads, so the prefixes, the order of the two digits
 * and the place of the path must change in both together.
 */
#include "model/source_key.h"

namespace vesperine {
namespace {

constexpr std::string_view kVideoPrefix = "v:";
constexpr std::string_view kCapturePrefix = "c:";
// "v:" + two digits + ":" comes before the path.
constexpr std::size_t kVideoPathAt = 5;

}  // namespace

SourceKey SourceKey::video(std::string path, bool looping, bool sound) {
  return SourceKey{Kind::Video, std::move(path), looping, sound};
}

SourceKey SourceKey::capture(std::string choice) { return SourceKey{Kind::Capture, std::move(choice), true, false}; }

std::string SourceKey::str() const {
  if (kind == Kind::Capture) return std::string(kCapturePrefix) + text;
  std::string key(kVideoPrefix);
  key += looping ? '1' : '0';
  key += sound ? '1' : '0';
  key += ':';
  key += text;
  return key;
}

std::optional<SourceKey> SourceKey::parse(std::string_view key) {
  if (key.starts_with(kCapturePrefix)) return capture(std::string(key.substr(kCapturePrefix.size())));
  if (!key.starts_with(kVideoPrefix)) return std::nullopt;
  // Each size test guards the index after it, so a short key still reads: "v:1" gives looping on,
  // sound off and an empty path. The character at index 4 is skipped without being compared with a
  // colon.
  const bool looping = key.size() > 2 && key[2] == '1';
  const bool sound = key.size() > 3 && key[3] == '1';
  const std::string_view path = key.size() > kVideoPathAt ? key.substr(kVideoPathAt) : std::string_view();
  return video(std::string(path), looping, sound);
}

bool SourceKey::is_screen_or_window() const {
  return kind == Kind::Capture && (text.starts_with("screen:") || text.starts_with("window:"));
}

std::string SourceKey::sound_track() const { return sound_track_name(str()); }

std::string sound_track_name(std::string_view key) { return "media:" + std::string(key); }

std::string preview_texture_name(const SourceKey& key, bool big) { return big ? "big:" + key.str() : key.str(); }

}  // namespace vesperine
