// The platform layer's Windows behaviour: names beyond the ANSI code page,
// paths beyond 260 characters, paths given as "\\?\C:\..." and as shares
// ("\\server\share\..."), the system's normalisation of paths, names it
// refuses and its error texts, and writes after Ctrl+C. Only the Windows test executable holds
// these.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/platform.h"
#include "support/files.h"

namespace {

using testing_support::read_file;
using testing_support::temp_dir;
using testing_support::write_file;

std::string utf8(std::u8string_view text) { return std::string(text.begin(), text.end()); }
std::string path_text(const std::filesystem::path& path) { return utf8(path.u8string()); }

// Creates every directory of an absolute path, whatever its length.
void make_directories(const std::filesystem::path& path) {
  std::filesystem::path partial;
  for (const auto& part : path) {
    partial /= part;
    ::CreateDirectoryW((L"\\\\?\\" + partial.wstring()).c_str(), nullptr);
  }
}

// Writes a file through the output side and reads it back through the input
// side, both by the same UTF-8 path.
void round_trip(const std::string& path) {
  platform::output_file out;
  ASSERT_TRUE(out.open(path)) << out.error();
  ASSERT_TRUE(out.write("0123456789", 10));
  ASSERT_TRUE(out.close());
  platform::input_file in;
  ASSERT_TRUE(in.open(path)) << in.error();
  EXPECT_EQ(in.length(), 10u);
  char bytes[4];
  EXPECT_EQ(in.read_at(6, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "6789");
}

TEST(WindowsPlatform, NamesBeyondTheAnsiCodePage) {
  temp_dir dir;
  const auto model = dir.path() / u8"草地";
  std::filesystem::create_directory(model);
  round_trip(path_text(model) + utf8(u8"\\网格_2000_01_1.asc"));
  EXPECT_EQ(read_file(model / u8"网格_2000_01_1.asc"), "0123456789");
}

TEST(WindowsPlatform, PathsBeyond260Characters) {
  temp_dir dir;
  std::string relative;
  for (char part = 'a'; part < 'f'; ++part) relative += std::string(60, part) + "\\";
  make_directories(dir.path() / relative);
  const std::string absolute = dir.path().string() + "\\" + relative + "grid.asc";
  ASSERT_GT(absolute.size(), 300u);
  round_trip(absolute);

  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  round_trip(relative + "relative.asc");
  std::filesystem::current_path(before);
  EXPECT_EQ(std::filesystem::file_size(dir.path() / relative / "relative.asc"), 10u);
}

// A path given with "\\?\" already is taken as the system takes it: whole,
// with no normalisation and no limit of 260 characters.
TEST(WindowsPlatform, ExtendedLengthPathsAreTakenAsGiven) {
  temp_dir dir;
  std::string folder = dir.path().string();
  for (char& c : folder) c = c == '/' ? '\\' : c;
  const std::string long_name = std::string(200, 'g');
  ::CreateDirectoryW((L"\\\\?\\" + (dir.path() / long_name).wstring()).c_str(), nullptr);
  const std::string path = "\\\\?\\" + folder + "\\" + long_name + "\\" + long_name + ".asc";
  ASSERT_GT(path.size(), 400u);
  round_trip(path);
  EXPECT_EQ(read_file(dir.path() / long_name / (long_name + ".asc")), "0123456789");
}

// Under Wine, \\server\share is the folder dosdevices\unc\server\share of
// its prefix; on Windows itself, the administrative share of the drive the
// temporary folder is on. Either way the same file is reached by its local
// name and by the share's.
TEST(WindowsPlatform, SharePathsReachTheSameFiles) {
  temp_dir dir;
  std::string share;
  std::filesystem::path local;
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr) {
    std::string unix_folder = std::string(prefix) + "/dosdevices/unc/rangeasc-test/share";
    for (char& c : unix_folder) c = c == '/' ? '\\' : c;
    local = std::filesystem::path("Z:" + unix_folder);
    std::filesystem::create_directories(local);
    share = "\\\\rangeasc-test\\share";
  } else {
    local = dir.path();
    std::string folder = dir.path().string();
    for (char& c : folder) c = c == '/' ? '\\' : c;
    share = "\\\\localhost\\" + folder.substr(0, 1) + "$" + folder.substr(2);
  }
  const std::string name = "grid_" + std::to_string(::GetCurrentProcessId());
  round_trip(share + "\\" + name + "_a.asc");
  EXPECT_EQ(read_file(local / (name + "_a.asc")), "0123456789");
  round_trip("\\\\?\\UNC\\" + share.substr(2) + "\\" + name + "_b.asc");
  EXPECT_EQ(read_file(local / (name + "_b.asc")), "0123456789");
  const auto by_share = platform::identify_file(share + "\\" + name + "_a.asc");
  ASSERT_TRUE(by_share.has_value());
  EXPECT_EQ(platform::identify_file((local / (name + "_a.asc")).string()), by_share);
  std::filesystem::remove(local / (name + "_a.asc"));
  std::filesystem::remove(local / (name + "_b.asc"));
}

TEST(WindowsPlatform, PathsAreNormalisedAsTheSystemDoes) {
  temp_dir dir;
  std::filesystem::create_directory(dir.path() / "sub");
  write_file(dir.path() / "a.bin", "abc");
  platform::input_file in;
  for (const std::string& path :
       {dir.path().string() + "/sub/../a.bin", dir.path().string() + "\\.\\sub\\..\\a.bin",
        dir.path().string() + "\\a.bin. . "}) {
    EXPECT_TRUE(in.open(path)) << path << ": " << in.error();
    EXPECT_EQ(in.length(), 3u) << path;
  }
}

// Names as NTFS compares them: either separator, any case (beyond ASCII too).
TEST(WindowsPlatform, SamePathNameIgnoresCaseAndSeparator) {
  EXPECT_TRUE(platform::same_path_name("out\\grid_2000_01_1.asc", "OUT/GRID_2000_01_1.ASC"));
  EXPECT_TRUE(platform::same_path_name("\xc3\xa9t\xc3\xa9\\g.asc", "\xc3\x89T\xc3\x89\\g.asc"));
  EXPECT_FALSE(platform::same_path_name("out\\grid_2000_01_1.asc", "out\\grid_2000_01_2.asc"));
  EXPECT_FALSE(platform::same_path_name("out\\grid", "out\\grid_"));
}

TEST(WindowsPlatform, RefusedNamesAndErrorTexts) {
  temp_dir dir;
  for (const char* name : {"gr*d", "gr?d", "gr|d", "gr<d", "gr>d", "gr\"d"}) {
    platform::output_file out;
    EXPECT_FALSE(out.open(dir.path().string() + "\\" + name + "_2000_01_1.asc")) << name;
    EXPECT_FALSE(out.error().empty()) << name;
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  // The system's own text, without the line end and the closing period.
  platform::input_file in;
  EXPECT_FALSE(in.open(dir.path().string() + "\\missing.bin"));
  const std::string& text = in.error();
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find("Windows error"), std::string::npos) << text;
  EXPECT_NE(text.back(), '.') << text;
  EXPECT_NE(text.back(), '\n') << text;
  EXPECT_NE(text.back(), ' ') << text;
}

TEST(WindowsPlatform, DevicesAreNotRegularFiles) {
  temp_dir dir;
  platform::input_file in;
  EXPECT_FALSE(in.open("NUL"));
  EXPECT_EQ(in.error(), platform::not_a_regular_file);
  platform::output_file out;
  EXPECT_FALSE(out.open(dir.path().string() + "\\NUL"));
  EXPECT_EQ(out.error(), platform::not_a_regular_file);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// The hold on a grid is its share mode: readers are let in, writers are not.
TEST(WindowsPlatform, AGridBeingWrittenIsHeldAgainstWriters) {
  temp_dir dir;
  const std::string path = dir.path().string() + "\\grid.asc";
  platform::output_file first;
  platform::output_file second;
  ASSERT_TRUE(first.open(path)) << first.error();
  EXPECT_FALSE(second.open(path));
  EXPECT_EQ(second.error(), platform::being_written_elsewhere);
  platform::input_file reader;
  EXPECT_TRUE(reader.open(path)) << reader.error();
  ASSERT_TRUE(first.close());
  EXPECT_TRUE(second.open(path)) << second.error();
}

TEST(WindowsPlatform, IdentitiesAreVolumeAndFileIndex) {
  temp_dir dir;
  const std::string base = dir.path().string();
  write_file(dir.path() / "a.bin", "a");
  write_file(dir.path() / "c.bin", "c");
  std::filesystem::create_hard_link(dir.path() / "a.bin", dir.path() / "b.bin");
  const auto a = platform::identify_file(base + "\\a.bin");
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(platform::identify_file(base + "/b.bin"), a);
  EXPECT_EQ(platform::identify_file(base + "\\A.BIN"), a);
  EXPECT_NE(platform::identify_file(base + "\\c.bin"), a);
  EXPECT_FALSE(platform::identify_file(base + "\\missing.bin").has_value());
  platform::output_file out;
  ASSERT_TRUE(out.open(base + "\\b.bin")) << out.error();
  EXPECT_EQ(out.identity(), *a);
}

// Ctrl+C while standard output and the error stream share a pipe nobody
// reads: each stream gets a bounded try, then is given up, so the run can
// end. In a process of its own, since the interrupt stays for the rest of
// the process; a watchdog thread ends it should a write wait anyway.
// A job object or start /affinity that gives the run one core must keep it
// to one busy thread, however many cores the machine has.
TEST(WindowsPlatform, UsableCoresAreThoseTheProcessMayRunOn) {
  DWORD_PTR before = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &before, &system));
  DWORD_PTR lowest = before & (~before + 1);
  if (!::SetProcessAffinityMask(::GetCurrentProcess(), lowest)) {
    GTEST_SKIP() << "this host does not let a process narrow its cores";
  }
  const unsigned usable = platform::usable_cores();
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), before));
  EXPECT_EQ(usable, 1u);
}

TEST(WindowsPlatformDeathTest, AfterCtrlCAPipeNobodyReadsHoldsNoWrite) {
  EXPECT_EXIT(
      {
        const auto watchdog = [](LPVOID) -> DWORD {
          ::Sleep(60000);
          std::_Exit(99);
        };
        ::CreateThread(nullptr, 0, watchdog, nullptr, 0, nullptr);
        HANDLE reader = nullptr;
        HANDLE writer = nullptr;
        if (!::CreatePipe(&reader, &writer, nullptr, 4096)) std::_Exit(98);
        // Filled without waiting, then set to wait as pipes are.
        DWORD mode = PIPE_NOWAIT;
        ::SetNamedPipeHandleState(writer, &mode, nullptr, nullptr);
        const char filler[512] = {};
        DWORD done = 0;
        while (::WriteFile(writer, filler, sizeof filler, &done, nullptr) && done > 0) {
        }
        mode = PIPE_WAIT;
        ::SetNamedPipeHandleState(writer, &mode, nullptr, nullptr);
        ::SetStdHandle(STD_OUTPUT_HANDLE, writer);
        ::SetStdHandle(STD_ERROR_HANDLE, writer);
        platform::console_event(CTRL_C_EVENT);
        platform::write_console("line\r\n", 6);
        platform::write_error_stream("rangeasc: interrupted\n");
        std::_Exit(platform::interrupt_signal() == 2 && !platform::console_failure() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
