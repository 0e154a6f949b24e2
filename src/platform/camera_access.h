// Camera access: where the operator is sent when a camera or the screen gives
// no picture, and on Linux a repair of the cameras' device permissions.
// Linux (camera_access_linux.cpp): the privacy settings are GNOME's camera and
// privacy pages, opened on a GNOME desktop only; the repair is a udev rule that
// lets the desktop user open USB cameras, installed as root through pkexec,
// then the cameras switched off and on so the rule applies.
// Windows (camera_access_win.cpp): the Settings privacy pages, opened through
// "cmd" "/C" "start", cmd started from the system folder; cameras are allowed
// there, so the repair functions below exist on Linux only.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/device_types.h"

namespace vesperine {

// Opens the privacy settings page for the camera (or, with `is_screen`, for
// screen capture). Nothing waits for it and a failure shows nothing: the page
// is a help, and the operator can find it by hand.
void open_privacy_settings(bool is_screen);

// The Windows command that opens the Settings page: the page names are fixed,
// never built from outside text. The empty argument is the window title
// "start" takes when its first argument is quoted.
inline std::vector<std::string> windows_privacy_settings_arguments(bool is_screen) {
  return {"cmd", "/C", "start", "", is_screen ? "ms-settings:privacy" : "ms-settings:privacy-webcam"};
}

#ifdef _WIN32
// What open_privacy_settings starts: those arguments with the system folder's
// cmd.exe in place of "cmd" (empty first word when that folder is unknown).
std::vector<std::string> privacy_settings_command(bool is_screen);
#endif

// ---- Linux only: the camera-access repair ----

// The rule line (written with one "\n" after it).
inline constexpr const char* kCameraRuleText =
    "SUBSYSTEM==\"usb\", ENV{DEVTYPE}==\"usb_device\", ENV{ID_USB_INTERFACES}==\"*:0e01??:*\", TAG+=\"uaccess\"";
inline constexpr const char* kCameraRuleFileName = "70-vesperine-cameras.rules";
inline constexpr const char* kCameraRuleTarget = "/etc/udev/rules.d/70-vesperine-cameras.rules";

// The script that installs a rule file written beforehand to `temp_rule_path`
// and cycles the cameras whose labels look like USB port paths. Kept for
// reference and tests; the repair itself runs `camera_access_root_script`,
// which reads no file a local user could swap.
std::string camera_access_script(std::string_view temp_rule_path, const std::vector<SourceChoice>& choices);

// The script run as root: writes the rule text itself, reloads udev and cycles
// each port. Ports that are not strict USB port paths are left out.
std::string camera_access_root_script(const std::vector<std::string>& usb_ports);

// USB port paths (from sysfs) of the chosen cameras, validated and without repeats.
std::vector<std::string> camera_usb_ports(const std::vector<SourceChoice>& choices, const V4l2Roots& roots = {});

// Runs the repair; none on success, else the reason ("cancelled", "the system
// didn't allow it", or the system's error text). `elevate` is the program that
// runs "sh" "-c" script as root.
std::optional<std::string> fix_camera_access(const std::vector<SourceChoice>& choices,
                                             const std::filesystem::path& elevate = "pkexec",
                                             const V4l2Roots& roots = {});

// Thread body: runs the repair once and hands its answer to `send`.
void camera_access_job(std::vector<SourceChoice> choices, std::function<void(std::optional<std::string>)> send);

// Exit code of the elevated shell -> the repair's answer.
std::optional<std::string> camera_access_result(int exit_code);

}  // namespace vesperine
