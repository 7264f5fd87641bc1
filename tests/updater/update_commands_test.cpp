// The four updater commands driven the way the page drives them: through dispatch_command,
// with JSON arguments, answers on the call's reply and events on the calling window.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "backend/command_channel.h"
#include "detail/async_runtime.h"
#include "support/pdf_fixtures.h"
#include "updater/updater_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using backend::Json;

// Points the command layer at the bench's config for each test and restores the built-in config
// afterwards.
class UpdateCommandsTest : public fixtures::UpdaterBench {
 protected:
  UpdateCommandsTest() { updater::use_command_config(config); }
  ~UpdateCommandsTest() override {
    // Background tasks are awaited first, so none is still using the test config or the bench's
    // recorder when the config is swapped back.
    backend::detail::async_runtime::wait_idle();
    updater::use_command_config(updater::built_in_updater_config());
  }

  struct Reply {
    backend::Answer answer;
    std::thread::id thread;
  };

  // Dispatches name with args on window and app, then blocks until the reply callback runs. It
  // returns the answer together with the thread that delivered it. The promise is shared because
  // the callback is moved into the Call and may run on a worker thread.
  Reply call(const std::string& name, nlohmann::json args) {
    auto promise = std::make_shared<std::promise<Reply>>();
    backend::Call call{
        name, std::move(args), window, &app, nullptr, [promise](backend::Answer answer) {
          promise->set_value({std::move(answer), std::this_thread::get_id()});
        }};
    EXPECT_TRUE(backend::dispatch_command(std::move(call)));
    auto reply = promise->get_future();
    // After 30 seconds without an answer, the test fails and gets an error answer with an empty
    // thread id, instead of hanging.
    if (reply.wait_for(30s) != std::future_status::ready) {
      ADD_FAILURE() << name << " was not answered";
      return {fail("no answer"), {}};
    }
    return reply.get();
  }
};

// check_for_update and download_update must answer from a thread other than the test's own. The
// download of 70000 random bytes must report at least three progress events, the last at 100
// percent.
TEST_F(UpdateCommandsTest, NetworkCommandsAnswerFromATask) {
  const updater::UpdateManifest manifest = publish("1.2.0", fixtures::random_bytes(70000));
  serve_manifest(updater::manifest_json(manifest).dump());

  const Reply checked = call("check_for_update", Json::object());
  ASSERT_TRUE(checked.answer.has_value()) << checked.answer.error().text();
  EXPECT_NE(checked.thread, std::this_thread::get_id());
  EXPECT_EQ(checked.answer->dump(), updater::manifest_json(manifest).dump());

  // The page hands the manifest back exactly as it received it.
  const Reply downloaded =
      call("download_update", {{"manifest", nlohmann::json::parse(checked.answer->dump())}});
  ASSERT_TRUE(downloaded.answer.has_value()) << downloaded.answer.error().text();
  EXPECT_NE(downloaded.thread, std::this_thread::get_id());
  // The installer is saved in the updates folder under installer_name of the manifest's version.
  EXPECT_EQ(*downloaded.answer, (updates_folder() / "Tarnwick-update-1.2.0.dmg").string());
  const auto events = progress_events();
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back()["percent"], 100.0);
}

// Arguments that cannot be read give their exact message, framed by the argument and command
// names. A null args value is treated like a missing key. bytes 0 is accepted by
// valid_update_manifest, yet download_update refuses it with a fixed validation message. The
// positional array form, with an extra unknown argument, is then accepted.
TEST_F(UpdateCommandsTest, ManifestArgumentIsReadAsTheRecord) {
  const updater::UpdateManifest manifest = publish("1.2.0", "bytes");
  nlohmann::json as_object = nlohmann::json::parse(updater::manifest_json(manifest).dump());
  const std::string frame = "invalid args `manifest` for command `download_update`: ";

  nlohmann::json without_date = as_object;
  without_date.erase("publishedAt");
  nlohmann::json fractional = as_object;
  fractional["bytes"] = 5.0;
  nlohmann::json empty = as_object;
  empty["bytes"] = 0;
  struct Case {
    nlohmann::json args;
    std::string error;
  };
  const Case refused[] = {
      {nlohmann::json::object(), frame + "command download_update missing required key manifest"},
      {nullptr, frame + "command download_update missing required key manifest"},
      {{{"manifest", without_date}}, frame + "missing field `publishedAt`"},
      {{{"manifest", fractional}},
       frame + "invalid value for field `bytes`: expected a whole number from 0 to "
               "18446744073709551615"},
      {{{"manifest", "1.2.0"}},
       frame + "invalid type: expected a manifest object or an array of 7 values"},
      {{{"manifest", empty}}, "Update manifest failed validation"},
  };
  for (const Case& c : refused) {
    const Reply reply = call("download_update", c.args);
    ASSERT_FALSE(reply.answer.has_value()) << c.args;
    EXPECT_EQ(reply.answer.error().text(), c.error) << c.args;
  }
  // None of the refused calls got as far as creating the updates folder.
  EXPECT_FALSE(fs::exists(updates_folder()));

  const nlohmann::json as_array = {manifest.schema,      manifest.version, manifest.platform,
                                   manifest.url,         manifest.sha256,  manifest.bytes,
                                   manifest.published_at};
  const Reply reply = call("download_update", {{"manifest", as_array}, {"ignored", true}});
  ASSERT_TRUE(reply.answer.has_value()) << reply.answer.error().text();
  EXPECT_EQ(fixtures::slurp(reply.answer->get<std::string>()), "bytes");
}

// install_update answers null on the test's own thread. It opens the installer's canonical path
// once and asks the app to exit with status 0. A missing path argument is refused with the framed
// message.
TEST_F(UpdateCommandsTest, InstallAndOpenRunOnTheCallingThread) {
  fs::create_directories(updates_folder());
  const auto installer = fixtures::spit(updates_folder() / "Tarnwick-update-1.dmg", "x");
  EXPECT_EQ(call("install_update", Json::object()).answer.error().text(),
            "invalid args `path` for command `install_update`: command install_update missing "
            "required key path");
  const Reply installed = call("install_update", {{"path", installer.string()}});
  ASSERT_TRUE(installed.answer.has_value()) << installed.answer.error().text();
  EXPECT_EQ(installed.thread, std::this_thread::get_id());
  EXPECT_TRUE(installed.answer->is_null());
  EXPECT_EQ(opened(), std::vector<std::string>{fs::canonical(installer).string()});
  EXPECT_EQ(exits(), std::vector<int>{0});

  // open_update_download accepts an address under the download base, refuses one ending in a
  // quote, and refuses a non-string url while reading arguments. Only the accepted call reaches
  // open_item, hence two opened items in all.
  const std::string address = config.download_base + "Tarnwick-1.dmg";
  const Reply opened_address = call("open_update_download", {{"url", address}});
  ASSERT_TRUE(opened_address.answer.has_value()) << opened_address.answer.error().text();
  EXPECT_TRUE(opened_address.answer->is_null());
  EXPECT_EQ(call("open_update_download", {{"url", address + "\""}}).answer.error().text(),
            "Invalid update download URL");
  EXPECT_TRUE(call("open_update_download", {{"url", 5}})
                  .answer.error()
                  .text()
                  .starts_with("invalid args `url` for command `open_update_download`: "));
  EXPECT_EQ(opened().size(), 2u);
}

}  // namespace
}  // namespace tarnwick
