// make_art is a pure function of its source: two fresh runs write byte-identical files, equal to
// the ones the build made; and so are the sharper copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <filesystem>
#include <string>

#include "art_view.h"

namespace za_art_test {
namespace {

namespace fs = std::filesystem;

fs::path fresh_run(const fs::path& root, const std::string& tag) {
  const fs::path dir = root / tag;
  fs::create_directories(dir / "game");
  fs::create_directories(dir / "data");
  const std::string cmd =
      std::string("'") + ZA_TEST_MAKE_ART + "' '" + (dir / "game").string() + "' '" + (dir / "data").string() + "'";
  EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  return dir;
}

TEST(MakeArt, RepeatsByteForByte) {
  const fs::path root = fs::temp_directory_path() / ("za_art_repeat_" + std::to_string(::getpid()));
  fs::remove_all(root);
  const fs::path a = fresh_run(root, "a"), b = fresh_run(root, "b");
  int files = 0;
  for (const auto& [sub, built] :
       {std::pair{"game", std::string(ZA_TEST_GAME_DIR)}, {"data", std::string(ZA_TEST_DATA_DIR)}}) {
    for (const auto& entry : fs::directory_iterator(a / sub)) {
      const std::string name = entry.path().filename().string();
      ++files;
      EXPECT_EQ(bytes(entry.path().string()), bytes((b / sub / name).string())) << name << " differs between runs";
      EXPECT_EQ(bytes(entry.path().string()), bytes(built + "/" + name)) << name << " differs from the build's copy";
    }
  }
  EXPECT_EQ(files, 25);
  fs::remove_all(root);
}

// A sharper copy is drawn the same way every time too: a fresh one equals the build's, for a
// bitmap and a JPEG at each scale.
TEST(MakeArt, RepeatsTheSharperCopies) {
  const fs::path dir = fs::temp_directory_path() / ("za_art_sharper_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const char* scale : {"2", "3"}) {
    const std::string cmd = std::string("'") + ZA_TEST_MAKE_ART + "' --sharper " + scale + " '" + dir.string() +
                            "' Mission.Bmp BG2.jpg";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    for (const std::string& name : {"Mission@" + std::string(scale) + "x.Bmp", "BG2@" + std::string(scale) + "x.jpg"})
      EXPECT_EQ(bytes((dir / name).string()), bytes(std::string(ZA_TEST_GAME_DIR) + "/" + name))
          << name << " differs from the build's copy";
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 4) << "only the copies asked for";
  fs::remove_all(dir);
}

TEST(MakeArt, RejectsBadArgumentsAndUnwritableFolders) {
  const std::string tool = std::string("'") + ZA_TEST_MAKE_ART + "'";
  EXPECT_NE(std::system((tool + " 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " /nonexistent/zorvan/game /nonexistent/zorvan/data 2>/dev/null").c_str()), 0);
  EXPECT_NE(std::system((tool + " --sharper 4 /tmp 2>/dev/null").c_str()), 0) << "no copies at scale 4";
}

}  // namespace
}  // namespace za_art_test
