// The built-in configuration, the thread that builds it, the shell's permissions, how the web
// view is asked to paint, and the start-up failures that need no display.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "engine/image_codec.h"
#include "shell/app_config.h"
#include "shell/config_thread.h"
#include "shell/permissions.h"
#include "shell/web_view_painting.h"
#include "support/run_program.h"
#include "support/temp_folder.h"

namespace tarnwick {
namespace {

// An exact string comparison: any change in the order, spacing or separators of the directives
// fails.
TEST(Configuration, PolicyPutsTheShellsOwnOriginsInPlace) {
  EXPECT_EQ(shell::content_security_policy(),
            "default-src 'self' tarnwick://localhost; "
            "img-src 'self' tarnwick://localhost data: blob:; "
            "style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; "
            "connect-src https://tarnwick.app");
}

TEST(Configuration, HoldsTheOneWindowMain) {
  auto config = shell::build_app_config(shell::embedded_page());
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_EQ(config->identity.version, "1.0.0-rc.15");
  // The configuration carries the very text that content_security_policy() returns.
  EXPECT_EQ(config->content_security_policy, shell::content_security_policy());
  ASSERT_EQ(config->windows.size(), 1u);
  const auto& main = config->windows.front();
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Tarnwick");
  EXPECT_EQ(std::pair(main.width, main.height), std::pair(1000, 660));
  EXPECT_EQ(std::pair(main.min_width, main.min_height), std::pair(820, 560));
  EXPECT_EQ(std::tuple(main.background.red, main.background.green, main.background.blue,
                       main.background.alpha),
            std::tuple(0xF4, 0xF5, 0xF0, 0xFF));
  EXPECT_EQ(shell::start_page_address(main), "tarnwick://localhost/index.html");

  // The icon's pixels are stored as drawn: 512 x 512 RGBA, 1,048,576 bytes.
  const auto& icon = config->identity.default_icon;
  EXPECT_EQ(std::pair(icon.width, icon.height), std::pair(512u, 512u));
  auto drawn = image_codec::decode_file(TARNWICK_ICON_PNG);
  ASSERT_TRUE(drawn) << drawn.error().text();
  ASSERT_EQ(drawn->format, image_codec::PixelFormat::rgba8);
  EXPECT_EQ(icon.rgba.size(), 1'048'576u);
  // Byte for byte equal to the PNG decoded while the test runs, so any conversion or resizing of
  // the icon fails here.
  EXPECT_TRUE(std::ranges::equal(icon.rgba, drawn->pixels));
}

// The script's stream is empty with a size of 0; the missing /index.html alone is reported, with
// this exact text.
TEST(Configuration, RefusesAPageWithoutItsEntryDocument) {
  static const unsigned char nothing[] = {0};
  const shell::EmbeddedFile only_script[] = {{"/assets/index-1.js", "text/javascript", nothing, 0}};
  auto config = shell::build_app_config(only_script);
  ASSERT_FALSE(config);
  EXPECT_EQ(config.error().text(), "the embedded page has no /index.html");
}

// The builder records, from inside the thread it runs on, whether that thread differs from the
// caller and how large its stack is; pthread_getattr_np reports the attributes of the running
// thread. 8 MiB is 8,388,608 bytes.
TEST(ConfigThread, BuildsOnAThreadOfItsOwnWithAn8MiBStack) {
  pthread_t caller = pthread_self();
  bool other_thread = false;
  size_t stack = 0;
  auto config = shell::build_on_config_thread([&]() -> Result<shell::AppConfig> {
    other_thread = !pthread_equal(pthread_self(), caller);
    pthread_attr_t attributes;
    pthread_getattr_np(pthread_self(), &attributes);
    pthread_attr_getstacksize(&attributes, &stack);
    pthread_attr_destroy(&attributes);
    return shell::build_app_config(shell::embedded_page());
  });
  ASSERT_TRUE(config) << config.error().text();
  EXPECT_TRUE(other_thread);
  EXPECT_GE(stack, 8u * 1024 * 1024);
  EXPECT_EQ(config->windows.front().label, "main");
}

// The second argument is the stack size to ask for; 1 << 62 bytes cannot be given, so thread
// creation fails, yet the message still says 8MiB because its prefix is fixed.
TEST(ConfigThread, ReportsEachFailureWithItsStartUpMessage) {
  auto unstartable = shell::build_on_config_thread(
      [] { return shell::build_app_config(shell::embedded_page()); }, size_t{1} << 62);
  ASSERT_FALSE(unstartable);
  EXPECT_TRUE(unstartable.error().text().starts_with("unable to create thread with 8MiB stack: "))
      << unstartable.error().text();
  EXPECT_TRUE(unstartable.error().text().ends_with(")")) << "a system error text with its number";

  // A builder's own error is kept as the first line, and the creation failure is added as a second
  // line.
  auto failing = shell::build_on_config_thread(
      []() -> Result<shell::AppConfig> { return fail("the window record is broken"); });
  ASSERT_FALSE(failing);
  EXPECT_EQ(failing.error().text(),
            "the window record is broken\n"
            "generated application context failed during its creation");
}

TEST(Permissions, AllowOnlyTheTableOfWindowMain) {
  const char* permitted[] = {"app:version",       "window:set_title", "dialog:open",
                             "event:listen",      "event:unlisten",   "window:is_visible",
                             "window:inner_size", "menu:popup",       "resources:close"};
  for (const char* name : permitted) EXPECT_TRUE(shell::is_permitted(name)) << name;
  // The refused names show that matching is exact on the whole name: a different case, a trailing
  // space, an empty part or an extra segment are all refused.
  const char* refused[] = {"dialog:save",
                           "dialog:message",
                           "dialog:ask",
                           "dialog:confirm",
                           "window:close",
                           "window:destroy",
                           "window:set_position",
                           "window:set_size",
                           "window:minimize",
                           "window:start_dragging",
                           "fs:read_file",
                           "shell:open",
                           "Window:set_title",
                           "window:set_title ",
                           "window:",
                           ":",
                           "app:version:x"};
  for (const char* name : refused) EXPECT_FALSE(shell::is_permitted(name)) << name;
  EXPECT_EQ(shell::not_allowed_text("window:close"),
            "Command window:close not allowed on window main");
}

// A set drops duplicates, so equal sizes mean no name appears twice; each name must also be a
// shell command.
TEST(Permissions, TableNamesEachShellCommandOnce) {
  auto table = shell::main_window_permissions();
  std::set<std::string_view> distinct(table.begin(), table.end());
  EXPECT_EQ(distinct.size(), table.size());
  for (auto name : table) EXPECT_TRUE(shell::is_shell_command(name)) << name;
}

TEST(Permissions, BackendCommandsAreNoShellCommands) {
  for (const char* name : {"startup_files", "compress_pdfs", "open_update_download", ""}) {
    EXPECT_FALSE(shell::is_shell_command(name)) << name;
  }
}

// Runs the program through /usr/bin/env, where "-u NAME" removes a variable and "NAME=value" sets
// one. With WAYLAND_DISPLAY removed and GDK_BACKEND=x11, only X is tried: an unset DISPLAY leaves
// the name after "display: " empty, while ":97" appears in the message. Each case must end with
// status 101, this one line on standard error and nothing on standard output.
TEST(StartUp, WithoutADisplayEndsWithStatus101AndOneMessage) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-u", "DISPLAY"}, "error while running Tarnwick: cannot open display: \n"},
      {{"DISPLAY=:97"}, "error while running Tarnwick: cannot open display: :97\n"},
  };
  for (const auto& [display, message] : cases) {
    std::vector<std::string> environment{"-u", "WAYLAND_DISPLAY"};
    environment.insert(environment.end(), display.begin(), display.end());
    environment.insert(environment.end(), {"GDK_BACKEND=x11", TARNWICK_DESKTOP_PATH, "a.pdf"});
    auto run = fixtures::run_program("/usr/bin/env", environment);
    EXPECT_EQ(run.status, 101) << message;
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(run.out, "");
  }
}

TEST(WebViewPainting, GlIsSoftwareWithoutARenderNodeOrWhenMesaIsToldSo) {
  fixtures::TempFolder devices;
  // Recreates the folder so that it holds only the named empty files, which stand in for a device
  // folder.
  const auto with = [&](std::initializer_list<const char*> names) {
    std::filesystem::remove_all(devices.path());
    std::filesystem::create_directories(devices.path());
    for (const char* name : names) std::ofstream(devices / name).put('\0');
    return devices.path();
  };
  struct Case {
    std::initializer_list<const char*> devices;
    std::string_view always_software;
    bool software;
  };
  // Traced through the cases: with no render node the result is software, and with renderD128 and
  // an empty variable it is hardware. "1", "YES" and "true" force software, while "0" and "false"
  // do not.
  const Case cases[] = {
      {{}, "", true},
      {{"card0"}, "", true},  // a display without a GPU (simpledrm, a virtual card without 3D)
      {{"card0", "renderD128"}, "", false},
      {{"card0", "renderD128"}, "1", true},
      {{"renderD129"}, "YES", true},
      {{"renderD128"}, "true", true},
      {{"renderD128"}, "0", false},
      {{"renderD128"}, "false", false},
  };
  for (const auto& [names, always_software, software] : cases) {
    auto folder = with(names);
    EXPECT_EQ(shell::gl_is_software(folder, always_software), software)
        << names.size() << " devices, LIBGL_ALWAYS_SOFTWARE=" << always_software;
  }
  // A device folder that does not exist counts as having no render node.
  EXPECT_TRUE(shell::gl_is_software(devices / "absent", ""));
}

// choose_web_view_painting reads LIBGL_ALWAYS_SOFTWARE from the process environment itself, so the
// test sets and unsets the variable around each call. The result is composited only when a render
// node exists and software is not forced; otherwise it is on_processor.
TEST(WebViewPainting, SoftwareGlPaintsOnTheProcessorWithoutComposedLayers) {
  fixtures::TempFolder devices;
  std::ofstream(devices / "renderD128").put('\0');
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
  EXPECT_EQ(shell::choose_web_view_painting(devices.path()), shell::WebViewPainting::composited);
  EXPECT_EQ(shell::choose_web_view_painting(devices / "absent"),
            shell::WebViewPainting::on_processor);

  setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
  EXPECT_EQ(shell::choose_web_view_painting(devices.path()), shell::WebViewPainting::on_processor);
  // Unset again so that the variable does not stay set for the tests that follow in this process.
  unsetenv("LIBGL_ALWAYS_SOFTWARE");
}

}  // namespace
}  // namespace tarnwick
