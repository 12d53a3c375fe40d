// What stands in a game file's place when it is not a file: a picture, a sound file or the
// clip that is a directory, a named pipe or a symbolic link leading nowhere is reported for
// what it is, and nothing waits on a pipe.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "harness.h"
#include "scene/file_lookup.h"
#include "scene/picture.h"

namespace {

namespace fs = std::filesystem;

// The message opening `name` from `dir` gives, or "" if it opened.
using Opening = std::function<std::string(const fs::path& dir, const std::string& name)>;

std::string picture_message(const fs::path& dir, const std::string& name) {
  try {
    scene::load_picture(dir, name);
  } catch (const scene::PictureError& e) {
    return e.what();
  }
  return "";
}

// Sound files and the clip are opened while the window is built, from the current directory.
std::string creation_message(const fs::path& dir, const std::string&) {
  return za_test::creation_failure({.current_dir = dir});
}

struct StandIn {
  const char* what;
  std::function<void(const fs::path& place)> make;
  const char* message;
};

const StandIn kStandIns[] = {
    {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "is a directory, not a file"},
    {"a named pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "is a named pipe, not a file"},
    {"a link to itself", [](const fs::path& p) { fs::create_symlink(p.filename(), p); },
     "is a symbolic link that loops"},
    {"a link to a missing file", [](const fs::path& p) { fs::create_symlink("gone", p); },
     "is a symbolic link to a missing file (gone)"},
    {"a link to a directory", [](const fs::path& p) { fs::create_symlink(".", p); },
     "is a symbolic link to a directory, not to a file"},
    {"a directory spelled in other letters",
     [](const fs::path& p) { fs::create_directory(p.parent_path() / scene::lower_ascii(p.filename().string())); },
     "is a directory, not a file"},
};

TEST(GameFiles, WhatStandsInAFilesPlaceIsNamed) {
  struct Kind {
    const char* name;
    const char* opening;
    Opening open;
  };
  for (const Kind& kind : {Kind{"BG1.jpg", "Cannot load the picture \"BG1.jpg\": ", picture_message},
                           Kind{"InGame.mp3", "Cannot open the sound file \"InGame.mp3\": ", creation_message},
                           Kind{"Mine_Black.avi", "Cannot open the clip \"Mine_Black.avi\": ", creation_message}}) {
    for (const StandIn& s : kStandIns) {
      SCOPED_TRACE(std::string(kind.name) + " as " + s.what);
      const za_test::GameDirWithout dir(kind.name);
      s.make(dir.path() / kind.name);
      const std::string message = kind.open(dir.path(), kind.name);
      EXPECT_EQ(message.rfind(kind.opening, 0), 0u) << message;
      EXPECT_NE(message.find(dir.path().string() + "/"), std::string::npos) << message;
      EXPECT_NE(message.find(s.message), std::string::npos) << message;
      EXPECT_EQ(message.find("no such file"), std::string::npos) << message;
    }
  }
}

TEST(GameFiles, AFileUnderAnotherSpellingWinsOverADirectoryOfTheExactName) {
  const za_test::GameDirWithout dir("BG1.jpg");
  fs::create_directory(dir.path() / "BG1.jpg");
  fs::copy_file(za_test::game_dir() / "BG1.jpg", dir.path() / "bg1.JPG");
  EXPECT_EQ(scene::load_picture(dir.path(), "BG1.jpg").width(), 640);
}

TEST(GameFiles, NothingInAFilesPlaceIsStillNoSuchFile) {
  const za_test::GameDirWithout dir("BG1.jpg");
  EXPECT_EQ(picture_message(dir.path(), "BG1.jpg"),
            "Cannot load the picture \"BG1.jpg\": no such file in " + dir.path().string());
}

// A named pipe handed to the reader directly is refused without being opened.
TEST(GameFiles, AWholeFileReadNeverOpensANamedPipe) {
  const za_test::GameDirWithout dir(std::vector<std::string>{});
  const fs::path pipe = dir.path() / "pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  try {
    scene::read_whole_file(pipe, scene::kLargestGameFile);
    ADD_FAILURE() << "a named pipe was read";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "is not a plain file");
  }
}

}  // namespace
