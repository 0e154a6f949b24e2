/*
 * Pins down how access to a camera is repaired: the command that opens the Windows privacy page
 * and, outside Windows, the shell script that installs a udev rule and switches USB ports off and
 * on. Most script tests compare text; one runs the part that writes the rule, aimed at a temporary
 * folder. The whole repair runs through a fake elevator that only records its arguments, and the
 * port lookup reads a fake sysfs tree. So the tests need neither root nor a real camera.
 */
#include "platform/camera_access.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include "platform/process.h"
#endif
#include "support/test_env.h"

namespace vesperine {
namespace {

namespace fs = std::filesystem;

// The page names are fixed texts; "start" needs its empty title argument.
TEST(PrivacySettings, WindowsSettingsPageByKindOfPicture) {
  EXPECT_EQ(windows_privacy_settings_arguments(false),
            (std::vector<std::string>{"cmd", "/C", "start", "", "ms-settings:privacy-webcam"}));
  EXPECT_EQ(windows_privacy_settings_arguments(true),
            (std::vector<std::string>{"cmd", "/C", "start", "", "ms-settings:privacy"}));
}

#ifndef _WIN32
// The camera-access repair (a udev rule through pkexec) exists on Linux only.

const std::string kTail = " && udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=change";

TEST(CameraAccessScript, InstallsRuleAndCyclesPortLabels) {
  // The part after "|" is a port only when all of it has the port shape. Here 1-2.3 and 3-1 pass;
  // 1.2 has no dash, "1-2 a" has trailing text, Cam-1 starts with letters and the empty one has
  // nothing.
  const std::vector<SourceChoice> choices = {
      {"a|1-2.3", "1-2.3", 0}, {"b|1.2", "1.2", 0},       {"c|1-2 a", "1-2 a", 0},
      {"d|Cam-1", "Cam-1", 0}, {"e|", "", 0},             {"f|3-1", "3-1", 0}};
  // The apostrophe is dropped from the path (it's becomes its), since it would end the
  // single-quoted shell word. The " ; " before each port lets the ports be cycled even when the
  // install chain, joined by &&, has failed.
  EXPECT_EQ(camera_access_script("/tmp/it's/70-vesperine-cameras.rules", choices),
            "install -m644 '/tmp/its/70-vesperine-cameras.rules' /etc/udev/rules.d/70-vesperine-cameras.rules" + kTail +
                " ; echo 0 > /sys/bus/usb/devices/1-2.3/authorized ; sleep 1 ; echo 1 > "
                "/sys/bus/usb/devices/1-2.3/authorized"
                " ; echo 0 > /sys/bus/usb/devices/3-1/authorized ; sleep 1 ; echo 1 > "
                "/sys/bus/usb/devices/3-1/authorized");
}

TEST(CameraAccessScript, RootScriptCarriesTheRuleAndOnlyValidPorts) {
  const std::string script = camera_access_root_script({"1-2", "1-2.3.4", "1-", "-2", "1-2..3", "1-2;reboot", "a-1"});
  // The rule text travels inside the script, so root reads no file a user could swap.
  EXPECT_EQ(script.find("install"), std::string::npos);
  // The rule stands between single quotes, so its text must not contain one; printf adds the final
  // newline.
  EXPECT_NE(script.find(std::string("printf '%s\\n' '") + kCameraRuleText + "' > " + kCameraRuleTarget),
            std::string::npos);
  // Pins the length of the rule, so an edit to its text must change this number too.
  EXPECT_EQ(std::string(kCameraRuleText).size(), 98u);
  EXPECT_NE(script.find("/1-2/authorized"), std::string::npos);
  EXPECT_NE(script.find("/1-2.3.4/authorized"), std::string::npos);
  // The slashes around "1-" and "-2" matter: without them both would be found inside the valid
  // port 1-2.
  for (const char* bad : {"/1-/", "/-2/", "1-2..3", "reboot", "a-1"}) EXPECT_EQ(script.find(bad), std::string::npos) << bad;
}

TEST(CameraAccessScript, RuleWrittenByTheScriptIsExact) {
  // Run the root script's rule-writing part with a private target instead of /etc.
  test::TempDir dir;
  std::string script = camera_access_root_script({});
  const fs::path target = dir.path() / "70-vesperine-cameras.rules";
  const std::string etc = kCameraRuleTarget;
  // Each search starts again at the front, so the loop ends only because the private path does not
  // contain the /etc one.
  for (auto pos = script.find(etc); pos != std::string::npos; pos = script.find(etc)) script.replace(pos, etc.size(), target.string());
  // Dropping everything from the first udevadm on keeps the test from reloading the machine's
  // rules or triggering its devices.
  script = script.substr(0, script.find(" && udevadm"));
  SpawnOptions options;
  auto spawned = spawn_process({"sh", "-c", script}, options);
  ASSERT_TRUE(spawned.ok());
  ASSERT_TRUE(spawned.process->wait().success());
  EXPECT_EQ(test::read_file(target), std::string(kCameraRuleText) + "\n");
  // This is mode 0644, what a shell redirection leaves of 0666 under umask 022.
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// The shape is digits, a dash, digits, then any number of dot-and-digits groups, with nothing
// before or after. A dot ahead of the dash (1.2-3) and a trailing newline both fail.
TEST(CameraAccessScript, PortPathShape) {
  for (const char* ok : {"1-2", "12-3.4.5", "0-0"}) EXPECT_TRUE(is_usb_port_path(ok)) << ok;
  for (const char* bad : {"", "1", "1-", "-1", "1-2.", "1.2-3", "1-2 ", "1-a", "1-2\n"})
    EXPECT_FALSE(is_usb_port_path(bad)) << bad;
}

// A stand-in for pkexec: records its arguments and exits with the code in its name.
fs::path fake_elevator(const fs::path& dir, int exit_code) {
  // The code in the name also keeps the records apart: elevate-126 writes elevate-126.args.
  const fs::path p = dir / ("elevate-" + std::to_string(exit_code));
  // The shell's printf repeats its format for each argument, so each starts on a new line; a
  // script argument with line breaks spans several.
  test::write_file(p, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args\"\nexit " + std::to_string(exit_code) + "\n");
  fs::permissions(p, fs::perms::owner_all);
  return p;
}

TEST(FixCameraAccess, ExitCodesBecomeAnswers) {
  test::TempDir dir;
  // No value means success. 126 and 127 are how pkexec itself reports a dismissed or refused
  // authorization, so they read as the user's choice and not as a failure.
  const std::vector<std::pair<int, std::optional<std::string>>> cases = {
      {0, std::nullopt}, {126, "cancelled"}, {127, "cancelled"}, {1, "the system didn't allow it"}};
  for (const auto& [code, expected] : cases) {
    const fs::path elevate = fake_elevator(dir.path(), code);
    EXPECT_EQ(fix_camera_access({}, elevate), expected) << code;
    const std::string args = test::read_file(elevate.string() + ".args");
    EXPECT_TRUE(args.starts_with("sh\n-c\numask 022")) << args;
  }
  // A program that cannot be started must still give a message, because no value would read as
  // success.
  const auto missing = fix_camera_access({}, dir.path() / "no-such-program");
  ASSERT_TRUE(missing.has_value());
  EXPECT_FALSE(missing->empty());
}

TEST(FixCameraAccess, PortsComeFromSysfsNotLabels) {
  // A fake sysfs: video3's device link ends in a USB interface below port 2-1.4.
  test::TempDir dir;
  const fs::path sys = dir.path() / "class";
  // The last folder is the USB interface, named port:configuration.interface; the expected port
  // 2-1.4 is the part before the colon.
  const fs::path usb_iface = dir.path() / "devices/pci0000:00/usb2/2-1/2-1.4/2-1.4:1.0";
  fs::create_directories(usb_iface);
  fs::create_directories(sys / "video3");
  fs::create_directory_symlink(usb_iface, sys / "video3" / "device");
  fs::create_directories(dir.path() / "dev");
  test::write_file(dir.path() / "dev/video3", "");
  V4l2Roots roots{sys, dir.path() / "dev", dir.path() / "by-id"};
  const std::vector<SourceChoice> choices = {
      {(dir.path() / "dev/video3").string() + "|9-9", "9-9", 0},  // the label is a decoy
      {"screen:desktop|Whole desktop", "Whole desktop", 1}};
  // 9-9 has a valid port shape, so a lookup that trusted labels would return it. The screen adds
  // no port, and the by-id folder, never created here, must not be an error.
  EXPECT_EQ(camera_usb_ports(choices, roots), (std::vector<std::string>{"2-1.4"}));
}

#endif

}  // namespace
}  // namespace vesperine
