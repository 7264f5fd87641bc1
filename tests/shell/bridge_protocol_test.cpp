// What travels between the page and the shell: requests, event scripts, subscriptions, the
// open dialog's options and answers, and dropped files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "shell/bridge_protocol.h"
#include "shell/dialog_options.h"
#include "shell/uri_list.h"

namespace tarnwick {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(Request, ReadsTheNameAndArguments) {
  // A parsed request has a command name and its arguments, which stay as JSON.
  auto request = shell::parse_request(R"({"cmd":"split_pdf","args":{"path":"/a.pdf"}})");
  ASSERT_TRUE(request) << request.error().text();
  EXPECT_EQ(request->cmd, "split_pdf");
  EXPECT_EQ(request->args, json({{"path", "/a.pdf"}}));

  // When "args" is missing, the arguments default to an empty object rather than failing.
  auto bare = shell::parse_request(R"({"cmd":"startup_files"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, json::object());
}

TEST(Request, RefusesMalformedMessages) {
  // Empty text, bare words, arrays and truncated JSON all give the same "not a JSON object"
  // message. A missing command, or one that is not a string such as 7, gives "no command name".
  const std::pair<const char*, const char*> cases[] = {
      {"", "malformed message: not a JSON object"},
      {"startup_files", "malformed message: not a JSON object"},
      {R"(["startup_files"])", "malformed message: not a JSON object"},
      {R"({"cmd":"startup_files")", "malformed message: not a JSON object"},
      {R"({"args":{}})", "malformed message: no command name"},
      {R"({"cmd":7})", "malformed message: no command name"},
  };
  for (const auto& [message, error] : cases) {
    auto request = shell::parse_request(message);
    ASSERT_FALSE(request) << message;
    EXPECT_EQ(request.error().text(), error) << message;
  }
}

// The events of a group's function body, read back as JSON: [[event, payload], ...].
ordered_json delivered_group(const std::string& script) {
  // The script is a return statement that calls deliverAll only when the bridge object exists.
  // Removing the prefix and the final two characters ");" leaves the JSON array. For example,
  // …deliverAll([["a",1]]); yields [["a",1]].
  const std::string prefix =
      "return window.__TARNWICK_IPC__ && window.__TARNWICK_IPC__.deliverAll(";
  EXPECT_TRUE(script.starts_with(prefix)) << script;
  EXPECT_TRUE(script.ends_with(");")) << script;
  return ordered_json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 2));
}

// A filter that hears every event.
const auto everyone = [](const std::string&) { return true; };

TEST(EventScript, CarriesAnyTextIntactAndInOrder) {
  ordered_json payload;
  // These values would break a script built by pasting text in raw: quotes, a closing script tag,
  // U+2028, and text that would end the deliverAll call early.
  payload["inputPath"] = "/tmp/\"quoted\" </script> \u2028 línea.pdf";
  payload["index"] = 0;
  payload["result"] = nullptr;
  payload["a"] = "]); alert(1); ([";
  auto script = shell::group_delivery_script(
      {shell::event_entry("compression-progress", payload), shell::event_entry("sentinel", 7)},
      everyone);

  // Every byte below 0x80 means that all non-ASCII characters in the payload were written as
  // escapes.
  for (unsigned char c : script) ASSERT_LT(c, 0x80) << "the script is ASCII only";
  auto events = delivered_group(script);
  EXPECT_EQ(events, ordered_json::array({ordered_json::array({"compression-progress", payload}),
                                         ordered_json::array({"sentinel", 7})}));
  // ordered_json keeps keys in insertion order, so inputPath, added first, must still come first.
  EXPECT_EQ(events[0][1].begin().key(), "inputPath") << "keys keep their order";
}

TEST(EventScript, ReplacesInvalidUtf8InsteadOfFailing) {
  // The byte 0xFF never occurs in valid UTF-8. It must come back as U+FFFD instead of making the
  // encoding throw.
  ordered_json payload{{"inputPath", std::string("/tmp/bad\xff.pdf")}};
  auto events = delivered_group(shell::group_delivery_script(
      {shell::event_entry("compression-progress", payload)}, everyone));
  EXPECT_EQ(events[0][1]["inputPath"], "/tmp/bad\uFFFD.pdf");
}

TEST(EventScript, KeepsOnlyTheEventsThePageListensTo) {
  const std::vector<shell::PendingEvent> waiting{
      shell::event_entry("compression-progress", 1), shell::event_entry("no-listener", 2),
      shell::event_entry("compression-progress", 3), shell::event_entry("shell:drag-over", 4)};
  // Only "no-listener" is dropped. The other events keep their relative order, and both
  // compression-progress entries stay.
  auto heard = [](const std::string& event) { return event != "no-listener"; };
  EXPECT_EQ(
      delivered_group(shell::group_delivery_script(waiting, heard)),
      ordered_json::parse(
          R"([["compression-progress",1],["compression-progress",3],["shell:drag-over",4]])"));
  // When the filter rejects every event, or nothing is waiting, no script is produced at all.
  EXPECT_EQ(shell::group_delivery_script(waiting, [](const std::string&) { return false; }), "")
      << "no script when nobody listens";
  EXPECT_EQ(shell::group_delivery_script({}, everyone), "");
}

TEST(EventOutbox, HandsOverEveryEventOnceInTheOrderEachThreadAddedThem) {
  shell::EventOutbox outbox;
  constexpr int kThreads = 4, kEach = 2000;
  std::atomic<int> arranged{0};
  std::vector<shell::PendingEvent> taken;
  std::atomic<bool> adding{true};
  std::thread taker([&] {
    // The taker keeps draining until the emitters have finished and the outbox is empty, so events
    // added just before adding turns false are still taken.
    while (adding || !outbox.empty()) {
      for (auto& event : outbox.take()) taken.push_back(std::move(event));
    }
  });
  std::vector<std::thread> emitters;
  for (int t = 0; t < kThreads; ++t) {
    emitters.emplace_back([&, t] {
      for (int n = 0; n < kEach; ++n) {
        // add returns true when it asks for a delivery; arranged counts those requests.
        if (outbox.add(shell::event_entry("e" + std::to_string(t), n))) ++arranged;
      }
    });
  }
  for (auto& emitter : emitters) emitter.join();
  adding = false;
  taker.join();

  ASSERT_EQ(taken.size(), size_t{kThreads * kEach});
  std::vector<int> next(kThreads, 0);
  for (const auto& event : taken) {
    // Event names are "e" followed by the thread number, so the text after the first character
    // gives the emitting thread.
    const int thread = std::stoi(event.event.substr(1));
    // Each entry is the JSON array [name, n]. Each thread's n must appear as 0, 1, 2 … in turn;
    // together with the total size, this proves nothing was lost, repeated or reordered within a
    // thread.
    EXPECT_EQ(ordered_json::parse(event.entry)[1], next[thread]++) << event.entry;
  }
  // The first add found the outbox empty, so at least one request was made. There can be at most
  // one request per add.
  EXPECT_GE(arranged, 1);
  EXPECT_LE(arranged, kThreads * kEach);
  EXPECT_TRUE(outbox.empty());
}

TEST(EventOutbox, AsksForADeliveryOnlyWhenItWasEmpty) {
  shell::EventOutbox outbox;
  // Only an add to an empty outbox returns true. The two adds after it find events already
  // waiting.
  EXPECT_TRUE(outbox.add(shell::event_entry("a", 1)));
  EXPECT_FALSE(outbox.add(shell::event_entry("a", 2)));
  EXPECT_FALSE(outbox.add(shell::event_entry("b", 3)));
  auto first = outbox.take();
  ASSERT_EQ(first.size(), 3u);
  // take returns all waiting events in the order they were added, each stored as the text
  // [name,payload].
  EXPECT_EQ(first[2].entry, R"(["b",3])");
  EXPECT_TRUE(outbox.take().empty());
  EXPECT_TRUE(outbox.add(shell::event_entry("a", 4))) << "empty again after a take";
}

TEST(EventGroups, GoAtTheNextFrameButAtMostTenTimesASecond) {
  constexpr int64_t now = 50'000'000;  // microseconds on the monotonic clock
  // Times are in microseconds and the delay is in milliseconds. The delay is the rest of the 100
  // ms since the last group, but never less than a 16 ms frame. For example, 50 ms ago leaves 50;
  // 84 ms ago leaves 16; 10.5 ms ago leaves 89.5, reported as 90.
  const std::pair<int64_t, unsigned> cases[] = {
      {0, 16},                // no group yet: the next frame
      {now - 5'000'000, 16},  // a quiet while
      {now - 100'000, 16},
      {now - 84'000, 16},
      {now - 50'000, 50},  // within the tenth: what is left of it
      {now - 10'500, 90},
      {now, 100},
  };
  for (const auto& [last, delay] : cases) {
    EXPECT_EQ(shell::group_delivery_delay_ms(last, now), delay) << (now - last) << " us after";
  }
}

TEST(Subscriptions, AnEventIsHeardUntilItsLastSubscriptionEnds) {
  shell::EventSubscriptions subscriptions;
  auto first = subscriptions.listen("compression-progress");
  auto second = subscriptions.listen("compression-progress");
  auto other = subscriptions.listen("update-download-progress");
  // Subscription numbers are never 0 and are distinct, even for the same event.
  EXPECT_NE(first, 0u);
  EXPECT_NE(first, second);
  EXPECT_NE(second, other);

  subscriptions.unlisten("compression-progress", first);
  // Removing a number that belongs to another event, or one that was never given out, changes
  // nothing.
  subscriptions.unlisten("compression-progress", other);  // another event's number: ignored
  subscriptions.unlisten("compression-progress", 999);
  EXPECT_TRUE(subscriptions.has_listeners("compression-progress"));
  subscriptions.unlisten("compression-progress", second);
  EXPECT_FALSE(subscriptions.has_listeners("compression-progress"));
  EXPECT_TRUE(subscriptions.has_listeners("update-download-progress"));
  EXPECT_FALSE(subscriptions.has_listeners("shell:drag-drop"));
}

TEST(OpenDialog, ReadsItsOptions) {
  // A null "directory" is read the same as a missing one, which is false.
  auto options = shell::read_open_dialog_options(json::parse(R"({
    "multiple": true, "title": "Choose PDFs", "directory": null,
    "filters": [{"name": "PDF documents", "extensions": ["pdf"]},
                {"name": "Images", "extensions": ["jpg", "jpeg", "png"]}]})"));
  ASSERT_TRUE(options) << options.error().text();
  EXPECT_TRUE(options->multiple);
  EXPECT_FALSE(options->directory);
  EXPECT_EQ(options->title, "Choose PDFs");
  ASSERT_EQ(options->filters.size(), 2u);
  EXPECT_EQ(options->filters[1].name, "Images");
  EXPECT_EQ(options->filters[1].extensions, (std::vector<std::string>{"jpg", "jpeg", "png"}));

  // An empty object gives all defaults: single choice, files rather than folders, and no title.
  auto defaults = shell::read_open_dialog_options(json::object());
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->multiple || defaults->directory || defaults->title);
}

TEST(OpenDialog, NamesTheFirstBadOption) {
  // Each message names the bad option and the command. The filter checks run in order: the list
  // itself first, then the name, then the extensions list, then each extension.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"multiple": "yes"})",
       "invalid args `multiple` for command `dialog:open`: expected a boolean"},
      {R"({"directory": 1})",
       "invalid args `directory` for command `dialog:open`: expected a boolean"},
      {R"({"title": ["x"]})", "invalid args `title` for command `dialog:open`: expected a text"},
      {R"({"filters": {"name": "PDF"}})",
       "invalid args `filters` for command `dialog:open`: expected a list of filters"},
      {R"({"filters": [{"extensions": ["pdf"]}]})",
       "invalid args `filters` for command `dialog:open`: a filter needs a text name"},
      {R"({"filters": [{"name": "PDF", "extensions": "pdf"}]})",
       "invalid args `filters` for command `dialog:open`: a filter needs a list of extensions"},
      {R"({"filters": [{"name": "PDF", "extensions": [1]}]})",
       "invalid args `filters` for command `dialog:open`: an extension must be a text"},
  };
  for (const auto& [args, error] : cases) {
    auto options = shell::read_open_dialog_options(json::parse(args));
    ASSERT_FALSE(options) << args;
    EXPECT_EQ(options.error().text(), error);
  }
}

TEST(OpenDialog, FiltersMatchExtensionsInAnyCase) {
  // Every letter becomes a bracket of its lower- and upper-case forms, while dots and digits stay
  // as they are. This makes the glob match the extension in any case.
  EXPECT_EQ(shell::extension_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(shell::extension_pattern("tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(shell::extension_pattern("mp3"), "*.[mM][pP]3");
}

TEST(OpenDialog, AnswersNullAListOrOnePath) {
  // An empty choice gives null whether or not multiple was asked for. With multiple set, even one
  // path comes back as a list.
  EXPECT_EQ(shell::open_dialog_answer({}, true), nullptr);
  EXPECT_EQ(shell::open_dialog_answer({}, false), nullptr);
  EXPECT_EQ(shell::open_dialog_answer({"/a.pdf"}, true), ordered_json::array({"/a.pdf"}));
  EXPECT_EQ(shell::open_dialog_answer({"/a.pdf"}, false), "/a.pdf");
}

TEST(DroppedFiles, BecomeLocalPathsInListOrder) {
  char name[256] = {};
  // One byte is held back so the buffer ends in a zero even if gethostname truncates the name.
  gethostname(name, sizeof name - 1);
  std::string host = name;
  // Lines are separated by CRLF. Comment lines and other schemes are skipped, and so are hosts
  // other than localhost or this machine. Percent escapes are decoded as UTF-8, with invalid bytes
  // becoming U+FFFD, and an empty list gives no paths.
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"file:///tmp/a%20b.pdf\r\nfile:///x/Y.PDF\r\n", {"/tmp/a b.pdf", "/x/Y.PDF"}},
      {"# a comment\r\nfile:///tmp/one.pdf", {"/tmp/one.pdf"}},
      {"https://example.com/a.pdf\r\nfile:///tmp/b.pdf", {"/tmp/b.pdf"}},
      {"file://localhost/tmp/c.pdf", {"/tmp/c.pdf"}},
      {"file://" + host + "/tmp/d.pdf", {"/tmp/d.pdf"}},
      {"file://fileserver/share/e.pdf", {}},
      {"file:///tmp/caf%C3%A9.pdf", {"/tmp/caf\u00e9.pdf"}},
      {"file:///tmp/bad%FF.pdf", {"/tmp/bad\uFFFD.pdf"}},
      {"", {}},
  };
  for (const auto& [list, paths] : cases) {
    EXPECT_EQ(shell::paths_from_uri_list(list), paths) << list;
  }
}

}  // namespace
}  // namespace tarnwick
