// Reading update archives and installing them over a bundle in a temporary directory.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/tar_writer.hpp"
#include "../support/temp_dir.hpp"
#include "../support/text_match.hpp"
#include "updater/archive.hpp"
#include "updater/install.hpp"

namespace kestrova::updater {
namespace {

using testing::TarWriter;
using testing::TempDir;

// Folds the outcome of a read into one string, "read" on success or the error's text, so a test
// can compare it with a single expectation. Only ArchiveError is caught; an exception of another
// type escapes and fails the test.
std::string error_of(const std::vector<std::uint8_t>& archive) {
  try {
    read_bundle_archive(archive);
    return "read";
  } catch (const ArchiveError& error) {
    return error.what();
  }
}

TEST(UpdateArchive, ReadsFilesDirectoriesAndLinksThatStayInsideTheBundle) {
  // 17 + 120 = 137 characters. A tar header has 100 bytes for the name, and the last component
  // alone is longer than that, so the path needs one of the long-name forms.
  const std::string long_name = "App.app/Contents/" + std::string(120, 'n');
  // A symlink target counts from the directory of the link: "up" sits in App.app/Contents/MacOS,
  // so "../../Info.plist" ends at App.app/Info.plist, still inside. Neither symlink target is in
  // the archive, so a target need not exist to be accepted. A hard link names its target from the
  // top of the archive instead.
  const auto entries = read_bundle_archive(TarWriter()
                                               .directory("App.app/")
                                               .file("App.app/Contents/MacOS/app", "binary", 0755)
                                               .symlink("App.app/Contents/current", "MacOS/../Resources/x")
                                               .symlink("App.app/Contents/MacOS/up", "../../Info.plist")
                                               .hardlink("App.app/copy", "App.app/Contents/MacOS/app")
                                               .file(long_name, "long")
                                               .pax_path("App.app/renamed")
                                               .file("ignored-name", "pax")
                                               .gzip());
  // Eight calls on the writer give seven entries, because the pax header is no entry of its own:
  // it only changes the file after it.
  ASSERT_EQ(entries.size(), 7u);
  EXPECT_EQ(entries[0].kind, ArchiveEntry::Kind::directory);
  EXPECT_EQ(entries[1].kind, ArchiveEntry::Kind::file);
  EXPECT_EQ(entries[1].parts, (std::vector<std::string>{"App.app", "Contents", "MacOS", "app"}));
  EXPECT_EQ(std::string(entries[1].data.begin(), entries[1].data.end()), "binary");
  EXPECT_EQ(entries[1].mode, 0755u);
  EXPECT_EQ(entries[2].kind, ArchiveEntry::Kind::symlink);
  EXPECT_EQ(entries[2].link_target, "MacOS/../Resources/x");
  EXPECT_EQ(entries[4].kind, ArchiveEntry::Kind::hardlink);
  EXPECT_EQ(entries[5].path, long_name);
  // The path from the pax header wins over "ignored-name" in the file's own header.
  EXPECT_EQ(entries[6].path, "App.app/renamed");
}

// Symlinks are followed by counting: from App.app/a, "../../x" climbs two levels and lands beside
// App.app, and from App.app, "a/../../x" goes one down and two up to the same place. A top-level
// link is refused even without "..", since its target would lie beside it and not below a bundle
// directory. Paths and hard link targets may not hold ".." at all.
TEST(UpdateArchive, RefusesTheWholeArchiveForAnyUnsafeEntry) {
  const struct {
    const char* what;
    TarWriter bad;
    const char* error;
  } rows[] = {
      {"absolute path", TarWriter().file("/etc/cron.d/x", "x"), "the update archive holds an absolute path: /etc/cron.d/x"},
      {"parent component", TarWriter().file("App.app/../../x", "x"),
       "the update archive holds a path with \"..\": App.app/../../x"},
      {"parent component at the start", TarWriter().file("../x", "x"), "the update archive holds a path with \"..\": ../x"},
      {"parent component in a directory entry", TarWriter().directory("App.app/a/../../.."),
       "the update archive holds a path with \"..\": App.app/a/../../.."},
      {"parent component behind a pax header", TarWriter().pax_path("../x").file("harmless", "x"),
       "the update archive holds a path with \"..\": ../x"},
      {"parent component in a long name",
       TarWriter().file("App.app/" + std::string(100, 'a') + "/../../../x", "x"),
       "the update archive holds a path with \"..\": App.app/…"},
      {"absolute link", TarWriter().symlink("App.app/l", "/etc/passwd"),
       "the update archive holds a link that points outside the bundle: App.app/l -> /etc/passwd"},
      {"link climbing out", TarWriter().symlink("App.app/a/l", "../../x"),
       "the update archive holds a link that points outside the bundle: App.app/a/l -> ../../x"},
      {"link climbing out after going down", TarWriter().symlink("App.app/l", "a/../../x"),
       "the update archive holds a link that points outside the bundle: App.app/l -> a/../../x"},
      {"top-level link", TarWriter().symlink("app", "real-app"),
       "the update archive holds a link that points outside the bundle: app -> real-app"},
      {"absolute hard link", TarWriter().hardlink("App.app/l", "/etc/shadow"),
       "the update archive holds an absolute link target: /etc/shadow"},
      {"hard link climbing out", TarWriter().hardlink("App.app/l", "App.app/../../x"),
       "the update archive holds a link target with \"..\": App.app/../../x"},
      {"device", TarWriter().add("App.app/dev", '3', "", "", 0600),
       "the update archive holds an entry of an unsupported kind ('3'): App.app/dev"},
      {"fifo", TarWriter().add("App.app/fifo", '6', "", "", 0600),
       "the update archive holds an entry of an unsupported kind ('6'): App.app/fifo"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The unsafe entry comes after a good one: nothing may be taken from an archive that holds it.
    TarWriter archive = TarWriter().file("App.app/good", "good");
    const auto bad = row.bad.tar();
    auto bytes = archive.tar();
    // Cuts off the two 512-byte zero blocks that end a tar. With them left in, a reader could take
    // the archive as finished before it reached the bad entry.
    bytes.resize(bytes.size() - 1024);
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    // Comparing the exact text shows that the intended check refused the entry, and not some other
    // one.
    EXPECT_TRUE(testing::text_matches(error_of(TarWriter::gzip_bytes(bytes)), row.error));
  }
}

// Damage is placed in one layer at a time: the gzip wrapping, or the tar inside a sound gzip
// stream that is compressed again after the change.
TEST(UpdateArchive, RefusesDamagedData) {
  const auto good = TarWriter().file("app", std::string(3000, 'x')).gzip();
  auto truncated_gzip = good;
  truncated_gzip.resize(good.size() / 2);
  auto tar = TarWriter().file("app", std::string(3000, 'x')).tar();
  auto bad_checksum = tar;
  // Byte 0 is the first letter of the name, so "app" becomes "bpp" while the stored header
  // checksum stays as it was.
  bad_checksum[0] = 'b';
  auto short_tar = tar;
  short_tar.resize(512 + 1024);  // the header promises 3000 bytes

  // These are the first four bytes of a zip file.
  EXPECT_EQ(error_of({'P', 'K', 3, 4}), "the update archive is not gzip-compressed");
  EXPECT_EQ(error_of(truncated_gzip), "the update archive is truncated");
  EXPECT_EQ(error_of(TarWriter::gzip_bytes(bad_checksum)), "the update archive has a damaged entry header");
  // The gzip stream is whole here, so the missing data is noticed only when the tar is read; the
  // text is the same as for a cut gzip stream.
  EXPECT_EQ(error_of(TarWriter::gzip_bytes(short_tar)), "the update archive is truncated");
  auto trailing = good;
  trailing.push_back('x');
  EXPECT_EQ(error_of(trailing), "the update archive has data after its end");
  auto corrupt = good;
  // Flips all eight bits of one byte in the middle, leaving the length and the gzip header alone.
  corrupt[corrupt.size() / 2] ^= 0xff;
  EXPECT_EQ(error_of(corrupt), "the update archive is not valid gzip data");

  // Two gzip members are one stream, as gzip itself reads them.
  const auto first = TarWriter::gzip_bytes(std::vector<std::uint8_t>(tar.begin(), tar.begin() + 1024));
  // The cut falls inside the file's data, after the 512-byte header and 512 of the 3000 bytes. A
  // reader that stopped at the end of the first member would return only 1024 bytes.
  const auto rest = TarWriter::gzip_bytes(std::vector<std::uint8_t>(tar.begin() + 1024, tar.end()));
  auto members = first;
  members.insert(members.end(), rest.begin(), rest.end());
  EXPECT_EQ(gunzip(members), tar);
}

TEST(UpdateArchive, RefusesAFileThatUnpacksBeyondTheLimit) {
  constexpr std::uint64_t kLimit = 64 * 1024;
  // A small archive of a large file: refused while it unpacks, not after.
  const auto bomb = TarWriter().file("app", std::string(1 << 20, '\0')).gzip();
  // One MiB of zeros packs into less than 4096 bytes, far below the limit of 65536, so a refusal
  // cannot come from the size of the compressed input.
  ASSERT_LT(bomb.size(), 4096u);
  try {
    read_bundle_archive(bomb, kLimit);
    ADD_FAILURE() << "read";
  } catch (const ArchiveError& error) {
    EXPECT_EQ(std::string(error.what()), "the update archive unpacks to more than 64 KiB");
  }
  // The limit is inclusive and leaves room for the tar's own blocks: a file of exactly 65536 bytes
  // is read although its header and padding make the tar larger than that. One byte more is
  // refused.
  EXPECT_EQ(read_bundle_archive(TarWriter().file("app", std::string(kLimit, 'x')).gzip(), kLimit)[0].data.size(), kLimit);
  EXPECT_THROW(read_bundle_archive(TarWriter().file("app", std::string(kLimit + 1, 'x')).gzip(), kLimit), ArchiveError);
  // Called directly, gunzip reports the limit with a type of its own, so a caller can tell it from
  // damaged data.
  EXPECT_THROW(gunzip(bomb, kLimit), ArchiveTooLarge);
}

// On Linux the bundle is the executable itself, whatever the directories above it are called.
TEST(BundlePath, IsTheExecutableItself) {
  for (const char* path : {"/usr/bin/kestrova-desktop-syncer", "/home/u/my.app/bin/app",
                           "/Applications/Kestrova.app/Contents/MacOS/kestrova", "/a.app/b.app/c"}) {
    EXPECT_EQ(bundle_path(path), path);
  }
}

// Every test starts with a new directory that holds the old executable and nothing else, so a
// count of one afterwards means that no staged file remains.
class InstallBundle : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(bundle, std::string("old executable"));
    ::chmod(bundle.c_str(), 0755);
  }
  std::string bundle_text() const { return testing::read_text(bundle); }
  // Counts the direct children, directories included; the empty braces are the end iterator.
  std::size_t files_in_dir() const {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir.path()), {}));
  }

  TempDir dir;
  // Must be declared after dir, because its initializer uses dir.
  std::filesystem::path bundle = dir / "kestrova-desktop-syncer";
};

TEST_F(InstallBundle, ReplacesTheExecutableWithTheArchivesOneFile) {
  // The leading "./" and the entry for the directory itself do not count against the rule of a
  // single file.
  install_archive(TarWriter().directory("./").file("./kestrova-desktop-syncer", "new executable", 0755).gzip(),
                  bundle);
  EXPECT_EQ(bundle_text(), "new executable");
  struct stat info {};
  ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0755u);
  EXPECT_EQ(files_in_dir(), 1u);  // nothing staged is left behind

  // The entry's name plays no part: the file goes to the path given as bundle. This also installs
  // over the result of an earlier install.
  install_archive(TarWriter().file("any-name", "newer executable", 0700).gzip(), bundle);
  EXPECT_EQ(bundle_text(), "newer executable");
}

TEST_F(InstallBundle, InstallsTheExecutableWithMode0755WhateverTheArchiveSays) {
  for (const std::uint32_t mode : {0644u, 0700u, 0777u, 0u}) {
    SCOPED_TRACE(mode);
    ::chmod(bundle.c_str(), 0600);
    // The installed file was just set to 0600 and no archive here says 0755, so the mode expected
    // below can come from neither of them.
    install_archive(TarWriter().file("app", "new executable", mode).gzip(), bundle);
    struct stat info {};
    ASSERT_EQ(::stat(bundle.c_str(), &info), 0);
    // The wider mask also covers the setuid, setgid and sticky bits, which must be clear.
    EXPECT_EQ(info.st_mode & 07777, 0755u);
  }
}

TEST_F(InstallBundle, KeepsTheOldExecutableWhenTheArchiveDoesNotFitTheBundle) {
  const struct {
    const char* what;
    TarWriter archive;
  } rows[] = {
      {"two files", TarWriter().file("a", "1").file("b", "2")},
      {"a file below the bundle", TarWriter().file("kestrova/bin/kestrova", "x")},
      {"a directory", TarWriter().directory("kestrova/").file("kestrova", "x")},
      {"a link inside the bundle", TarWriter().symlink("kestrova/x", "y")},
      {"nothing", TarWriter()},
      {"an unsafe entry", TarWriter().file("kestrova", "x").file("../kestrova-desktop-syncer", "evil")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    // The rows share one bundle, so the old text and the file count are checked after each
    // refusal.
    EXPECT_THROW(install_archive(row.archive.gzip(), bundle), ArchiveError);
    EXPECT_EQ(bundle_text(), "old executable");
    EXPECT_EQ(files_in_dir(), 1u);
  }
  // This is where the "../" entry of the last row would have landed, one level above the temporary
  // directory.
  EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "kestrova-desktop-syncer"));
}

TEST_F(InstallBundle, FailsWithoutTouchingAnythingWhenTheBundleIsMissingOrNotAFile) {
  // The archive itself is good, so the failures below come from the destination, and they are
  // filesystem errors rather than ArchiveError.
  const auto archive = TarWriter().file("kestrova", "new").gzip();
  EXPECT_THROW(install_archive(archive, dir / "missing"), std::filesystem::filesystem_error);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
  std::filesystem::create_directory(dir / "a-directory");
  EXPECT_THROW(install_archive(archive, dir / "a-directory"), std::filesystem::filesystem_error);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a-directory"));
  EXPECT_EQ(bundle_text(), "old executable");
}

}  // namespace
}  // namespace kestrova::updater
