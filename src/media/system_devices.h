// This computer's camera, display and capture lists: what the platform layer
// lists, read by the parsers of media/device_lists.h into what the choosers show.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "media/device_lists.h"

namespace vesperine {

// ---- Displays and capture choices ----

// The display list of this computer.
std::vector<DisplayInfo> list_displays();

struct CaptureChoices {
  std::vector<CaptureChoice> choices;
  std::string note;
};
// Whole desktop, each display, then the other programs' windows.
CaptureChoices capture_choices();

// ---- Cameras ----

// The camera list of this computer. The FFmpeg path is what the Windows form runs;
// the Linux form reads V4L2 directly.
std::vector<SourceChoice> list_capture_devices(const std::filesystem::path& ffmpeg);

// The Windows form: FFmpeg's DirectShow listing of `ffmpeg`, parsed. An empty list
// (not even the desktop) when FFmpeg cannot be started; its error exit is normal.
std::vector<SourceChoice> list_dshow_capture_devices(const std::filesystem::path& ffmpeg);

// Thread body: lists the cameras once and hands the list to `send`.
void camera_list_job(std::filesystem::path ffmpeg, std::function<void(std::vector<SourceChoice>)> send);

}  // namespace vesperine
