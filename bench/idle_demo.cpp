// The baseline for the program's idle and start-up figures: an event-driven
// Dear ImGui window (GLFW, OpenGL 3, the ImGui demo window) of the main window's
// size. It draws a frame only when an event arrives, and once a second for a
// clock, as a status bar with a once-a-second figure needs: a window that waits
// forever costs nothing at all, which no ratio can be taken to.
// "--no-clock" waits for events alone. scripts/measure-idle runs it beside Vesperine.
#define GLFW_INCLUDE_GLEXT
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <backends/imgui_impl_glfw.h>
#include <backends/imgui_impl_opengl3.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

int main(int argc, char** argv) {
  const bool clock = !(argc > 1 && std::strcmp(argv[1], "--no-clock") == 0);
  if (!glfwInit()) {
    std::fprintf(stderr, "idle_demo: no display\n");
    return 1;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
  GLFWwindow* window = glfwCreateWindow(1600, 940, "Dear ImGui idle demo", nullptr, nullptr);
  if (window == nullptr) {
    glfwTerminate();
    return 1;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 130");

  // ImGui settles hover and window sizes over a couple of frames after an event.
  int settle_frames = 3;
  while (!glfwWindowShouldClose(window)) {
    if (settle_frames > 0) {
      glfwPollEvents();
      --settle_frames;
    } else if (clock) {
      const double now = glfwGetTime();
      glfwWaitEventsTimeout(std::ceil(now + 1e-3) - now);  // the next whole second
    } else {
      glfwWaitEvents();
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::ShowDemoWindow();
    if (clock) {
      const std::time_t t = std::time(nullptr);
      char text[32];
      std::strftime(text, sizeof text, "%H:%M:%S", std::localtime(&t));
      ImGui::SetNextWindowPos(ImVec2(20, ImGui::GetIO().DisplaySize.y - 60));
      ImGui::Begin("Clock", nullptr, ImGuiWindowFlags_AlwaysAutoResize);
      ImGui::Text("%s", text);
      ImGui::End();
    }
    ImGui::Render();
    int w = 0, h = 0;
    glfwGetFramebufferSize(window, &w, &h);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.1f, 0.12f, 1.f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
  }
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  return 0;
}
