// Default values and sample content of a new installation.
#pragma once

#include <string>
#include <string_view>

#include "model/records.h"
#include "platform/folders.h"

namespace vesperine {

// The live state of a program that starts without a loaded file: both outputs
// on the default gradient, the screen with the serif face over the picture,
// the stream with the sans face in a lower third, every graphic hidden.
LiveState live_state_default();

// "Vesperine recordings" in the Videos folder, else in the profile folder,
// else the relative "recordings".
std::string default_record_dir(const KnownFolders& folders);

// Settings of a new installation; the recording folder comes from `folders`.
Settings settings_default(const KnownFolders& folders);
Settings settings_default();  // asks the system for its folders

// The sample songs, announcements, title set, people and caption script.
Library sample_library();

// The "Welcome to ..." slide put on both outputs at start-up.
Slide start_slide(std::string_view church_name);

}  // namespace vesperine
