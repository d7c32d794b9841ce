/*
 * Sends file commands through the dispatcher and compares the replies, and often the bytes on
 * disk, with exact expected values. Each test on the fixture works in a temporary home of its own,
 * where fs_call puts the path under AppData; commands with two paths or a raw-byte body are sent
 * with options of their own. A test that writes files there directly has to call make_app_data
 * first, because a file stream creates no folders. Handles are numbers that one reply returns and
 * later calls pass back, until they are closed or read to their end. The UTF-8 check at the end is
 * called directly, without a dispatcher.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "permissions/file_scope.hpp"
#include "services/core/core_services.hpp"
#include "services/dispatch_fixture.hpp"
#include "services/fs_fixture.hpp"
#include "services/fs/file_ops.hpp"
#include "services/fs/fs_service.hpp"

namespace kestrova::testing {
namespace {

namespace fs = std::filesystem;
using bridge::Json;

// The data folder is deliberately not made beforehand: the first question has to answer false
// rather than fail when even the parents are missing, and the recursive mkdir has to create all of
// them.
TEST_F(FileService, KeepsAStoreFileTheWayTheInterfaceDoes) {
  EXPECT_EQ(DispatchFixture::json_of(fs_call("exists", "stores/webflow")), false);
  EXPECT_EQ(DispatchFixture::json_of(fs_call("mkdir", "stores/webflow", {{"recursive", true}})), nullptr);
  EXPECT_EQ(DispatchFixture::json_of(fs_call("exists", "stores/webflow")), true);

  const Json write_options = {{"create", true}, {"createNew", false}};
  EXPECT_EQ(DispatchFixture::json_of(fs_call("write_text_file", "stores/webflow/site.json", write_options,
                                             {{"data", "{}"}})),
            nullptr);
  EXPECT_EQ(DispatchFixture::json_of(fs_call("read_text_file", "stores/webflow/site.json")), "{}");

  // The é takes two bytes in UTF-8 and the ☕ three. Comparing the reply and then the file itself
  // shows that the text is stored as plain UTF-8, neither escaped nor converted on the way in and
  // back on the way out.
  const std::string content = "{\n  \"name\": \"Café ☕\"\n}";
  fs_call("write_text_file", "stores/webflow/site.json", write_options, {{"data", content}});
  EXPECT_EQ(DispatchFixture::json_of(fs_call("read_text_file", "stores/webflow/site.json")), content);
  EXPECT_EQ(slurp(app_data + "/stores/webflow/site.json"), content);
  // The same file under a doubled separator and a "." part.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("read_text_file", "stores//./webflow/site.json")), content);
  // Nothing but the file is left in its directory.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("read_dir", "stores/webflow")),
            Json::parse(R"([{"name":"site.json","isDirectory":false,"isFile":true,"isSymlink":false}])"));
}

TEST_F(FileService, ReportsFailuresWithThePathAndTheReason) {
  make_app_data();
  // In UTF-8 the byte E9 opens a sequence of three bytes, and here nothing follows it, so the file
  // cannot be read as text.
  std::ofstream(app_data + "/stores/latin1") << "caf\xe9";
  std::ofstream(app_data + "/stores/sites") << "{\"a\":1}";
  const std::string stores = app_data + "/stores";
  // The rows run in order on the same folder, and as each of them fails, none changes what the
  // next one finds. A plain mkdir names the path it was asked for (stores/a/b), while a recursive
  // one names the part that stopped it: stores/sites, which is a file, and not stores/sites/x.
  const struct {
    std::string command;
    std::string path;
    Json options, more;
    std::string error;
  } rows[] = {
      {"read_text_file", "stores/none", {}, {}, "cannot read " + stores + "/none: No such file or directory"},
      {"read_text_file", "stores/latin1", {}, {}, "cannot read " + stores + "/latin1: the file is not UTF-8 text"},
      {"read_text_file", "stores", {}, {}, "cannot read " + stores + ": Is a directory"},
      {"mkdir", "stores", {}, {}, "cannot create the directory " + stores + ": File exists"},
      {"mkdir", "stores/a/b", {}, {}, "cannot create the directory " + stores + "/a/b: No such file or directory"},
      {"mkdir", "stores/sites/x", {{"recursive", true}}, {}, "cannot create the directory " + stores + "/sites: Not a directory"},
      {"write_text_file", "stores/new", {{"create", false}}, {{"data", "x"}},
       "cannot write " + stores + "/new: No such file or directory"},
      {"write_text_file", "stores/sites", {{"createNew", true}}, {{"data", "x"}},
       "cannot write " + stores + "/sites: File exists"},
      {"remove", "stores", {}, {}, "cannot remove " + stores + ": Directory not empty"},
      {"write_text_file", "stores/x", {}, {}, "invalid args `data` for command `write_text_file`: command write_text_file missing required key data"},
      {"read_text_file", "stores/sites", {{"baseDir", 999}}, {}, "unknown base directory"},
      {"mkdir", "stores/y", {{"recursive", "yes"}}, {},
       "invalid args `options` for command `mkdir`: invalid type: string \"yes\", expected a boolean"},
      {"watch", "stores", {}, {}, "watching files is not supported"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.command + " " + row.path);
    // A row's {} makes a null Json, which here stands for no options.
    Json options = row.options.is_null() ? Json::object() : row.options;
    // Only filled in where the row has none, so that the row with 999 reaches the service as
    // written. fs_call would overwrite it with AppData, which is why the call is put together by
    // hand.
    if (!options.contains("baseDir")) options["baseDir"] = kAppData;
    Json more = row.more.is_null() ? Json::object() : row.more;
    more["path"] = row.path;
    more["options"] = options;
    EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|" + row.command, more)), row.error);
  }
  // Neither the refused createNew write nor the mkdir below this file may have touched its
  // content.
  EXPECT_EQ(slurp(stores + "/sites"), "{\"a\":1}");
  // The loop adds a path to every row, so the call without one is sent on its own.
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|exists", Json::object())),
            "invalid args `path` for command `exists`: command exists missing required key path");
}

TEST_F(FileService, ReplacesATextFileInOneStepKeepingItsPermissions) {
  make_app_data();
  const std::string file = app_data + "/stores/sites";
  std::ofstream(file) << "old content";
  ::chmod(file.c_str(), 0640);
  // A reader that opened the file before the write keeps seeing the whole old content: the new one arrives as
  // another file under the same name, never by rewriting the old one in place.
  const int reader = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);

  // The descriptor opened above stays on the old file even after its name leads to the new one, so
  // it has to be opened before this write and read after it.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("write_text_file", "stores/sites", {}, {{"data", "new"}})), nullptr);

  char buffer[64] = {};
  const ssize_t n = ::pread(reader, buffer, sizeof buffer, 0);
  ::close(reader);
  // A failed pread returns -1, which as an unsigned length would be enormous. It is turned into an
  // empty text, so that the comparison fails in the ordinary way.
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "old content");
  EXPECT_EQ(slurp(file), "new");
  // The replacement is a new file and would get default permissions, so 0640 can only be here if
  // it was carried over from the old one.
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0640));

  // Appending extends the file in place.
  fs_call("write_text_file", "stores/sites", {{"append", true}}, {{"data", "er"}});
  EXPECT_EQ(slurp(file), "newer");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(app_data + "/stores"), fs::directory_iterator()), 1);
}

TEST_F(FileService, RemovesTheTemporaryFileOfAKilledWriteAtTheNextWriteOfThatFile) {
  make_app_data();
  const std::string dir = app_data + "/stores/";
  const std::string abandoned = dir + ".sites.0123abcd.tmp";
  const std::string in_use = dir + ".sites.89abcdef.tmp";  // a write of another process under way
  // Each name departs from the two above in one place: the file it belongs to, the middle part, or
  // the leading dot. Such files may belong to somebody else and have to survive the cleanup.
  const std::string others[] = {dir + ".other.0123abcd.tmp", dir + ".sites.backup.tmp", dir + "sites.0123abcd.tmp"};
  for (const std::string& file : {abandoned, in_use}) std::ofstream(file) << "half";
  for (const std::string& file : others) std::ofstream(file) << "not a temporary file of stores/sites";
  // A flock belongs to the open file description, not to the process. The service opens the file
  // anew and therefore meets this lock as it would another process's, although both run in this
  // one. The descriptor has to stay open until the checks are done, since closing it gives up the
  // lock.
  const int held = ::open(in_use.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);

  EXPECT_EQ(DispatchFixture::json_of(fs_call("write_text_file", "stores/sites", {}, {{"data", "new"}})), nullptr);
  EXPECT_EQ(slurp(dir + "sites"), "new");
  // Both files hold the same half-written text and have names of the same form; the lock alone
  // tells the abandoned one from the one in use.
  EXPECT_FALSE(fs::exists(abandoned));
  EXPECT_TRUE(fs::exists(in_use));
  for (const std::string& file : others) EXPECT_TRUE(fs::exists(file)) << file;
  ::close(held);
}

TEST_F(FileService, WritesAndReadsBytes) {
  make_app_data();
  // The zeros would cut a C string short, and FF and FE never occur in UTF-8, so handling these
  // bytes as text at any point would show.
  const bridge::Bytes bytes{0, 1, 2, 0xff, 0xfe, '\n', 0};
  // Raw bytes, with the other arguments in the headers.
  const auto written = host.send_payload(
      "plugin:fs|write_file", bytes, {{"path", "stores%2Fblob%20one.bin"}, {"options", "%7B%22baseDir%22%3A14%7D"}});
  // The headers decode to the path "stores/blob one.bin" and the options {"baseDir":14}. The 14 is
  // kAppData written out, so the two have to be changed together.
  EXPECT_EQ(DispatchFixture::json_of(written), nullptr);
  EXPECT_EQ(slurp(app_data + "/stores/blob one.bin"), std::string(bytes.begin(), bytes.end()));
  const auto read = fs_call("read_file", "stores/blob one.bin");
  ASSERT_TRUE(std::holds_alternative<bridge::Bytes>(read)) << DispatchFixture::error_of(read);
  EXPECT_EQ(std::get<bridge::Bytes>(read), bytes);

  // A list of byte values in the JSON arguments.
  fs_call("write_file", "stores/list.bin", {}, {{"data", {104, 105, 0}}});
  // 104 and 105 are "h" and "i". The length is given because a string made from the bare literal
  // would end before the NUL.
  EXPECT_EQ(slurp(app_data + "/stores/list.bin"), std::string("hi\0", 3));
  // 256 is the first value too large for a byte. It has to be refused, not wrapped round to 0.
  EXPECT_EQ(DispatchFixture::error_of(fs_call("write_file", "stores/list.bin", {}, {{"data", {256}}})),
            "invalid args `data` for command `write_file`: invalid type: integer `256`, expected u8");
  // Without a path header, a byte call has no path.
  EXPECT_EQ(DispatchFixture::error_of(host.send_payload("plugin:fs|write_file", bytes)),
            "invalid args `path` for command `write_file`: command write_file missing required key path");
}

TEST_F(FileService, WorksWithDirectoriesAndMetadata) {
  make_app_data();
  fs::create_directories(app_data + "/stores/webflow");
  std::ofstream(app_data + "/stores/b.json") << "12345";
  // The target is relative, so it is looked up from the link's own folder, stores.
  fs::create_symlink("b.json", app_data + "/stores/a-link");

  // Arrays compare in order. The entries were made as webflow, b.json, a-link and are expected by
  // name, so the listing has to be sorted and not left in the order the file system gives.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("read_dir", "stores")), Json::parse(R"([
    {"name":"a-link","isDirectory":false,"isFile":false,"isSymlink":true},
    {"name":"b.json","isDirectory":false,"isFile":true,"isSymlink":false},
    {"name":"webflow","isDirectory":true,"isFile":false,"isSymlink":false}])"));

  // stat follows the link: 5 is the length of "12345", whereas the link itself would report 6, the
  // length of its target's name. lstat below looks at the link instead.
  const Json info = DispatchFixture::json_of(fs_call("stat", "stores/a-link"));
  EXPECT_EQ(info["isFile"], true);
  EXPECT_EQ(info["size"], 5);
  // A time in seconds would be about a thousand times smaller and fail here.
  EXPECT_GT(info["mtime"].get<std::int64_t>(), 1'600'000'000'000);  // milliseconds since 1970
  EXPECT_EQ(DispatchFixture::json_of(fs_call("lstat", "stores/a-link"))["isSymlink"], true);

  // The replies to this copy and the rename after it are not looked at. If either failed, d.json
  // would be missing, slurp would return an empty text, and the content check would catch it.
  host.send("plugin:fs|copy_file", {{"fromPath", "stores/b.json"},
                                    {"toPath", "stores/webflow/c.json"},
                                    {"options", {{"fromPathBaseDir", kAppData}, {"toPathBaseDir", kAppData}}}});
  host.send("plugin:fs|rename", {{"oldPath", "stores/webflow/c.json"},
                                 {"newPath", "stores/d.json"},
                                 {"options", {{"oldPathBaseDir", kAppData}, {"newPathBaseDir", kAppData}}}});
  EXPECT_EQ(slurp(app_data + "/stores/d.json"), "12345");
  // A copy takes the permissions along, and is never made onto the file itself (which it would empty).
  fs::permissions(app_data + "/stores/d.json", fs::perms(0640));
  host.send("plugin:fs|copy_file", {{"fromPath", "stores/d.json"},
                                    {"toPath", "stores/e.json"},
                                    {"options", {{"fromPathBaseDir", kAppData}, {"toPathBaseDir", kAppData}}}});
  EXPECT_EQ(slurp(app_data + "/stores/e.json"), "12345");
  EXPECT_EQ(fs::status(app_data + "/stores/e.json").permissions(), fs::perms(0640));
  // The "." part makes the two paths differ as text although they name one file, so comparing the
  // arguments as given would not be enough to notice it.
  EXPECT_EQ(DispatchFixture::error_of(host.send(
                "plugin:fs|copy_file", {{"fromPath", "stores/d.json"},
                                        {"toPath", "stores/./d.json"},
                                        {"options", {{"fromPathBaseDir", kAppData}, {"toPathBaseDir", kAppData}}}})),
            "cannot copy " + app_data + "/stores/d.json: File exists");
  fs_call("truncate", "stores/d.json", {}, {{"len", 2}});
  // This also shows that the refused copy left the content alone: an emptied file could not give
  // "12" back.
  EXPECT_EQ(slurp(app_data + "/stores/d.json"), "12");

  // Works without the recursive option only because the rename moved c.json out and left the
  // folder empty.
  EXPECT_EQ(DispatchFixture::json_of(fs_call("remove", "stores/webflow")), nullptr);
  fs::create_directories(app_data + "/stores/deep/er");
  EXPECT_EQ(DispatchFixture::json_of(fs_call("remove", "stores", {{"recursive", true}})), nullptr);
  EXPECT_FALSE(fs::exists(app_data + "/stores"));
}

TEST_F(FileService, KeepsOpenFilesAsHandles) {
  make_app_data();
  const Json opened =
      DispatchFixture::json_of(fs_call("open", "stores/h.bin", {{"read", true}, {"write", true}, {"create", true}}));
  // On failure json_of returns a text with the error, on which the conversion to a number below
  // would throw. Stopping here prints that text instead.
  ASSERT_TRUE(opened.is_number()) << opened;
  const std::uint32_t rid = opened.get<std::uint32_t>();

  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:fs|write", {{"rid", rid}, {"data", "hello world"}})), 11);
  // Whence 2 counts from the end: 11 - 5 = 6, and the reply is the new position. Without the seek
  // the read would start at 11, behind the last byte, and find nothing.
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:fs|seek", {{"rid", rid}, {"offset", -5}, {"whence", 2}})), 6);
  const auto read = host.send("plugin:fs|read", {{"rid", rid}, {"len", 100}});
  ASSERT_TRUE(std::holds_alternative<bridge::Bytes>(read)) << DispatchFixture::error_of(read);
  const auto& bytes = std::get<bridge::Bytes>(read);
  // 100 bytes were asked for and 5 were left, so the reply has to shrink to what was read, without
  // padding.
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "world");
  host.send("plugin:fs|ftruncate", {{"rid", rid}, {"len", 5}});
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:fs|fstat", {{"rid", rid}}))["size"], 5);

  // The handle is closed through another service than the one that opened it, so both have to look
  // ids up in the same place. Afterwards the file service no longer knows the id.
  EXPECT_EQ(DispatchFixture::json_of(host.send("plugin:resources|close", {{"rid", rid}})), nullptr);
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|read", {{"rid", rid}, {"len", 1}})),
            "The resource id " + std::to_string(rid) + " is invalid.");
  EXPECT_EQ(slurp(app_data + "/stores/h.bin"), "hello");

  EXPECT_EQ(DispatchFixture::error_of(fs_call("open", "stores/h.bin", {{"truncate", true}})),
            "creating or truncating a file needs write or append access");
  // Relies on h.bin still being there from the steps above: createNew accepts only a name that is
  // free.
  EXPECT_EQ(DispatchFixture::error_of(fs_call("open", "stores/h.bin", {{"write", true}, {"createNew", true}})),
            "cannot open " + app_data + "/stores/h.bin: File exists");
}

TEST_F(FileService, ReadsATextFileLineByLine) {
  make_app_data();
  // Covers a CRLF ending, a plain LF, an empty line and a last line without any ending. The CR has
  // to go along with the LF, or the first line would come back as "first\r".
  std::ofstream(app_data + "/stores/lines") << "first\r\nsecond\n\nlast";
  const Json rid = DispatchFixture::json_of(fs_call("read_text_file_lines", "stores/lines"));
  ASSERT_TRUE(rid.is_number()) << rid;
  std::vector<Json> lines;
  // Four calls fetch the lines and the fifth gets null, the sign of the end. An empty line is an
  // empty text, so the two cannot be confused.
  for (int i = 0; i < 5; ++i) lines.push_back(DispatchFixture::json_of(host.send("plugin:fs|read_text_file_lines_next", {{"rid", rid}})));
  EXPECT_EQ(lines, (std::vector<Json>{"first", "second", "", "last", nullptr}));
  // After the last line the handle is gone.
  EXPECT_EQ(DispatchFixture::error_of(host.send("plugin:fs|read_text_file_lines_next", {{"rid", rid}})),
            "The resource id " + rid.dump() + " is invalid.");
}

TEST(FileText, TellsUtf8FromOtherBytes) {
  // Overlong forms spell a character in more bytes than it needs: C0 AF carries the bits 00000
  // 101111, which is 2F, the "/". The last code point is tested from both sides, as F4 8F BF BF
  // gives 10FFFF and F4 90 80 80 gives 110000.
  const struct {
    // Made from a literal, the view ends at the first NUL, so a row with a NUL inside would need
    // an explicit length. A hex escape also swallows any hex digits after it, so such a letter
    // cannot directly follow one.
    std::string_view bytes;
    bool utf8;
  } rows[] = {
      {"", true},
      {"plain {}", true},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9d\x84\x9e", true},  // two, three and four bytes
      {"\xf4\x8f\xbf\xbf", true},                             // U+10FFFF, the last one
      {"caf\xe9", false},                                       // Latin-1
      {"\xc3", false},                                          // cut short
      {"\xe2\x82", false},
      {"\x80", false},                                          // a continuation byte alone
      {"\xc0\xaf", false},                                     // overlong "/"
      {"\xe0\x80\xaf", false},
      {"\xed\xa0\x80", false},                                // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", false},                           // above U+10FFFF
      {"\xff", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.bytes));
    EXPECT_EQ(services::files::is_utf8(row.bytes), row.utf8);
  }
}

}  // namespace
}  // namespace kestrova::testing
