/*
 * Builds the values a new installation starts with: live state, settings, a sample library and the
 * first slide. Records are filled from their own member initialisers, and only the fields that
 * need something else are set here. The reader in json.cpp also starts from these defaults, so a
 * change here can alter what a saved file with absent keys reads as.
 */
#include "model/defaults.h"

#include "model/text_util.h"
#include "platform/text_path.h"

namespace vesperine {

LiveState live_state_default() { return LiveState{}; }

std::string default_record_dir(const KnownFolders& folders) {
  // Only an unknown Videos folder leads to the profile folder; whether the folder exists on disk
  // is not checked here.
  const auto& base = folders.videos ? folders.videos : folders.profile;
  if (!base) return "recordings";
  // The setting is text: bytes of the path that are not valid UTF-8 become U+FFFD.
  return to_valid_utf8(utf8_of(*base / "Vesperine recordings"));
}

Settings settings_default(const KnownFolders& folders) {
  Settings s;
  s.record_dir = default_record_dir(folders);
  return s;
}

Settings settings_default() { return settings_default(system_known_folders()); }

namespace {

// Every line needs its own "\n", since adjacent literals are joined into one string and a missing
// one would run two lines together. Sections open with a bracketed label, a blank line parts them,
// and the last line has no line break.
constexpr const char* kAmazingGrace =
    "[Verse 1]\n"
    "Amazing grace! How sweet the sound\n"
    "That saved a wretch like me!\n"
    "I once was lost, but now am found;\n"
    "Was blind, but now I see.\n"
    "\n"
    "[Verse 2]\n"
    "'Twas grace that taught my heart to fear,\n"
    "And grace my fears relieved;\n"
    "How precious did that grace appear\n"
    "The hour I first believed!\n"
    "\n"
    "[Verse 3]\n"
    "Through many dangers, toils and snares,\n"
    "I have already come;\n"
    "'Tis grace hath brought me safe thus far,\n"
    "And grace will lead me home.\n"
    "\n"
    "[Verse 4]\n"
    "When we've been there ten thousand years,\n"
    "Bright shining as the sun,\n"
    "We've no less days to sing God's praise\n"
    "Than when we'd first begun.";

constexpr const char* kHolyHolyHoly =
    "[Verse 1]\n"
    "Holy, holy, holy! Lord God Almighty!\n"
    "Early in the morning our song shall rise to Thee;\n"
    "Holy, holy, holy, merciful and mighty!\n"
    "God in three Persons, blessed Trinity!\n"
    "\n"
    "[Verse 2]\n"
    "Holy, holy, holy! All the saints adore Thee,\n"
    "Casting down their golden crowns around the glassy sea;\n"
    "Cherubim and seraphim falling down before Thee,\n"
    "Who wert, and art, and evermore shalt be.";

constexpr const char* kAnnouncements =
    "[Welcome]\n"
    "Welcome home!\n"
    "We're glad you're here today.\n"
    "\n"
    "[Prayer]\n"
    "Prayer meeting\n"
    "Wednesday, 6:30 pm in the chapel\n"
    "\n"
    "[Giving]\n"
    "Give online\n"
    "Scan the code at the welcome desk\n"
    "\n"
    "[Next Sunday]\n"
    "Baptism Sunday\n"
    "Sign up at the info desk";

constexpr const char* kSermonTitles =
    "[Series]\n"
    "Walking in Faith\n"
    "Part 3: Trust in the storm\n"
    "\n"
    "[Point 1]\n"
    "Faith listens\n"
    "\n"
    "[Point 2]\n"
    "Faith steps out\n"
    "\n"
    "[Point 3]\n"
    "Faith rests";

}  // namespace

Library sample_library() {
  Library lib;
  // Announcements and sermon titles are stored as songs too; the slide kind in the last field
  // tells them from lyrics, and their author stays empty.
  lib.songs = {
      Song{"Amazing Grace", "John Newton", kAmazingGrace, SlideKind::Lyrics},
      Song{"Holy, Holy, Holy", "Reginald Heber", kHolyHolyHoly, SlideKind::Lyrics},
      Song{"This week at church", "", kAnnouncements, SlideKind::Announcement},
      Song{"Sermon titles", "", kSermonTitles, SlideKind::Title},
  };
  lib.people = {
      Person{std::string(kSamplePastorName), "Lead Pastor"},
      Person{"Anna Roberts", "Worship Leader"},
      Person{"Mark Jennings", "Announcements"},
  };
  lib.caption_script =
      "Good morning and welcome to our service.\n"
      "Please open your Bibles to John chapter 3.\n"
      "Let us pray together.";
  return lib;
}

Slide start_slide(std::string_view church_name) {
  Slide s;
  s.kind = SlideKind::Title;
  // The line break makes two lines: "Grace Chapel" gives "Welcome to Grace Chapel" above the
  // greeting. The view is copied into a string first because it cannot be joined to a literal with
  // +.
  s.text = "Welcome to " + std::string(church_name) + "\nWe're glad you're here";
  return s;
}

}  // namespace vesperine
