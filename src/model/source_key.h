// Source keys: the one name every part uses for a picture source. The player
// registry runs one player per key, the compositor asks for frames by key and
// the Sources view names its preview textures after keys.
//   video file  "v:" looping sound ":" path   ("v:10:/media/loop.mp4", digits 0 or 1)
//   capture     "c:" capture choice           ("c:screen:desktop|All displays")
// A video's sound plays on the sound track "media:" + key; the big preview of a
// source is the texture "big:" + key.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace vesperine {

struct SourceKey {
  enum class Kind { Video, Capture };

  Kind kind = Kind::Video;
  std::string text;      // the path for a video, the stored capture choice for a capture
  bool looping = true;   // video only
  bool sound = false;    // video only

  static SourceKey video(std::string path, bool looping, bool sound);
  static SourceKey capture(std::string choice);

  std::string str() const;
  // Reads a key the way the players always have: anything after "c:" is a capture
  // choice (even nothing); after "v:" a '1' at either digit turns that switch on,
  // any other character leaves it off, and the path starts after the colon's place
  // (empty when the key ends sooner, so "v:" alone is a video with no path that
  // fails when started). None for every other text. str() gives back every key
  // this program builds; a hand-made odd one ("v:2x:/a") comes back tidied.
  static std::optional<SourceKey> parse(std::string_view key);

  // A capture of a screen or a window (these run at least 1920 x 1080).
  bool is_screen_or_window() const;
  // The sound track this video's sound plays on.
  std::string sound_track() const;

  bool operator==(const SourceKey&) const = default;
  auto operator<=>(const SourceKey&) const = default;
};

// The sound track of the player running `key`, named after the key exactly as
// given, so players of two differently spelt keys never share a track.
std::string sound_track_name(std::string_view key);

// The preview texture of a source: the key itself, or "big:" + key for the big one.
std::string preview_texture_name(const SourceKey& key, bool big);

}  // namespace vesperine
