// Linux side of camera access: GNOME's privacy pages, and the udev rule
// installed through pkexec (see camera_access.h).
#include "platform/camera_access.h"

#include <algorithm>
#include <cstdlib>

#include "platform/process.h"

namespace vesperine {
namespace fs = std::filesystem;
namespace {

bool label_is_port_path(std::string_view label) {
  if (label.empty() || label.find('-') == std::string_view::npos) return false;
  return std::all_of(label.begin(), label.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.' || c == '-'; });
}

std::string cycle_port(std::string_view port) {
  const std::string p(port);
  return " ; echo 0 > /sys/bus/usb/devices/" + p + "/authorized ; sleep 1 ; echo 1 > /sys/bus/usb/devices/" + p +
         "/authorized";
}

}  // namespace

std::string camera_access_script(std::string_view temp_rule_path, const std::vector<SourceChoice>& choices) {
  std::string path(temp_rule_path);
  path.erase(std::remove(path.begin(), path.end(), '\''), path.end());
  std::string script = "install -m644 '" + path + "' " + kCameraRuleTarget +
                       " && udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=change";
  for (const auto& c : choices)
    if (label_is_port_path(c.label)) script += cycle_port(c.label);
  return script;
}

std::string camera_access_root_script(const std::vector<std::string>& usb_ports) {
  // The rule text holds no "'" so it sits safely inside single quotes.
  std::string script = std::string("umask 022 && printf '%s\\n' '") + kCameraRuleText + "' > " + kCameraRuleTarget +
                       " && chmod 644 " + kCameraRuleTarget +
                       " && udevadm control --reload-rules && udevadm trigger --subsystem-match=usb --action=change";
  for (const auto& port : usb_ports)
    if (is_usb_port_path(port)) script += cycle_port(port);
  return script;
}

std::vector<std::string> camera_usb_ports(const std::vector<SourceChoice>& choices, const V4l2Roots& roots) {
  std::vector<std::string> ports;
  for (const auto& choice : choices) {
    if (choice.kind != 0) continue;
    const std::string_view id = std::string_view(choice.id).substr(0, choice.id.find('|'));
    std::error_code ec;
    // The id is a device path (or a by-id link to one); its node name leads to sysfs.
    const fs::path device = fs::canonical(fs::path(id), ec);
    if (ec) continue;
    const std::string node = device.filename().string();
    if (!node.starts_with("video")) continue;
    auto port = usb_port_of_node(roots.sysfs_class, node);
    if (port && is_usb_port_path(*port) && std::find(ports.begin(), ports.end(), *port) == ports.end())
      ports.push_back(*port);
  }
  return ports;
}

std::optional<std::string> camera_access_result(int exit_code) {
  if (exit_code == 0) return std::nullopt;
  if (exit_code == 126 || exit_code == 127) return "cancelled";
  return "the system didn't allow it";
}

}  // namespace vesperine

namespace vesperine {

std::optional<std::string> fix_camera_access(const std::vector<SourceChoice>& choices, const fs::path& elevate,
                                             const V4l2Roots& roots) {
  const std::string script = camera_access_root_script(camera_usb_ports(choices, roots));
  SpawnOptions options;
  options.stdin_mode = Stdio::Null;
  options.stdout_mode = Stdio::Inherit;
  options.stderr_mode = Stdio::Inherit;
  SpawnResult spawned = spawn_process({elevate.string(), "sh", "-c", script}, options);
  if (!spawned.ok()) return spawned.error;
  const ExitStatus status = spawned.process->wait();
  if (!status.exited) return "the system didn't allow it";
  return camera_access_result(status.code);
}

void camera_access_job(std::vector<SourceChoice> choices, std::function<void(std::optional<std::string>)> send) {
  auto result = fix_camera_access(choices);
  if (send) send(std::move(result));
}

void open_privacy_settings(bool is_screen) {
  // No desktop-wide settings address exists on Linux; GNOME's settings have
  // camera and privacy pages. Elsewhere the button does nothing.
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  if (!desktop || std::string_view(desktop).find("GNOME") == std::string_view::npos) return;
  SpawnResult started = spawn_process({"gnome-control-center", is_screen ? "privacy" : "camera"}, SpawnOptions{});
  (void)started;  // nothing waits for it; a failure to start shows nothing
}

}  // namespace vesperine
