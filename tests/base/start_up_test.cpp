// What a program pays before main: the table of live temporaries (base/output_file.h) is 4 MiB
// of zeros that must stay untouched until a temporary is listed, so that the kernel maps its
// pages only as they are used. A constructor run at start-up would write every page of it.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

namespace tarnwick {
namespace {

// Resident kibibytes of the program's writable data and the zero-filled part that follows it
// (.data and .bss), read from /proc/self/smaps.
[[maybe_unused]] uint64_t resident_static_data_kib() {
  char exe[4096];
  const ssize_t length = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return 0;
  const std::string program(exe, static_cast<size_t>(length));
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  uint64_t total = 0;
  bool counting = false;
  std::string previous_end;
  while (std::getline(smaps, line)) {
    std::istringstream fields(line);
    std::string range, perms, offset, device, inode, path;
    fields >> range >> perms >> offset >> device >> inode;
    std::getline(fields >> std::ws, path);  // the rest of the line: a path may hold spaces
    const size_t dash = range.find('-');
    const bool is_mapping = dash != std::string::npos && perms.size() == 4;
    if (is_mapping) {
      const std::string start = range.substr(0, dash);
      // The program's own writable mapping, or the anonymous one right after it.
      counting = perms == "rw-p" &&
                 (path == program || (path.empty() && counting && start == previous_end));
      previous_end = range.substr(dash + 1);
      continue;
    }
    if (counting && line.rfind("Rss:", 0) == 0) {
      uint64_t kib = 0;
      std::istringstream(line.substr(4)) >> kib;
      total += kib;
    }
  }
  return total;
}

TEST(StartUp, TheTableOfLiveTemporariesIsNotWrittenBeforeMain) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizers' runtimes touch the program's static data at start-up";
#else
  // Everything else this program keeps in .data and .bss fits in far less than the table. Some
  // of it is always resident: none at all means the program's mappings were not found, and the
  // bound below would hold whatever start-up wrote.
  const uint64_t resident = resident_static_data_kib();
  ASSERT_GT(resident, 0u) << "the program's data was not found in /proc/self/smaps";
  EXPECT_LT(resident, 1024u);
#endif
}

}  // namespace
}  // namespace tarnwick
