#include "ManifestTestSupport.h"

#include "testctl.h"

#include <functional>
#include <new>

namespace {

struct Outcome {
  ManifestResult code;
  std::string errorText;
  std::string displayName;
};

using Reader = std::function<Outcome(const std::wstring&)>;

Outcome readComponent(const std::wstring& path) {
  Outcome o{-1, "stale", ""};
  o.displayName = CComponentManifestParser::parse(path, o.code, o.errorText).displayName;
  return o;
}

Outcome readDependency(const std::wstring& path) {
  Outcome o{-1, "stale", ""};
  o.displayName = CDependencyManifestParser::parse(path, o.code, o.errorText).displayName;
  return o;
}

class ManifestFileTest : public testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(testctl::openFileHandles(), 0u); }

  struct Road {
    const char* name;
    Reader read;
    std::string fixture;
    std::string displayName;
  };
  const Road roads_[2] = {
      {"component", readComponent, "component.json", "Ludric for Windows x64"},
      {"dependency", readDependency, "dependency.json", "Brackel"},
  };
};

TEST_F(ManifestFileTest, ReadsTheFileByItsPath) {
  // A link's path reads the file it leads to.
  const wchar_t* const paths[] = {L"C:\\Install\\m.json", L"C:\\Install\\link.json"};
  for (const auto& road : roads_) {
    for (const wchar_t* path : paths) {
      SCOPED_TRACE(std::string(road.name) + (path == paths[1] ? ", through a link" : ""));
      testctl::reset();
      testctl::writeFile(L"C:\\Install\\m.json", fixture(road.fixture));
      testctl::makeLink(L"C:\\Install\\link.json", L"C:\\Install\\m.json");
      Outcome o = road.read(path);
      EXPECT_EQ(o.code, 0);
      EXPECT_EQ(o.errorText, "");
      EXPECT_EQ(o.displayName, road.displayName);
      EXPECT_EQ(testctl::openFileHandles(), 0u);
    }
  }
}

TEST_F(ManifestFileTest, FileThatCannotBeOpenedOrReadGivesOne) {
  const std::wstring path = L"C:\\Install\\m.json";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::wstring path;
    unsigned reads;  // ReadFile calls made before giving up
  } cases[] = {
      {"absent", [] {}, L"C:\\Install\\absent.json", 0},
      {"folder absent", [] {}, L"C:\\Nowhere\\m.json", 0},
      {"a directory", [] { testctl::makeDirectory(L"C:\\Install\\folder.json"); }, L"C:\\Install\\folder.json", 0},
      {"open denied", [] { testctl::armFault("CreateFileW", 1, ERROR_ACCESS_DENIED); }, path, 0},
      {"shared away", [] { testctl::armFault("CreateFileW", 1, ERROR_SHARING_VIOLATION); }, path, 0},
      {"size unknown", [] { testctl::armFault("GetFileSizeEx", 1, ERROR_ACCESS_DENIED); }, path, 0},
      {"read fails mid-file", [] { testctl::failReadsAt(100, ERROR_CRC); }, path, 2},
      {"read fails at once", [] { testctl::armFault("ReadFile", 1, ERROR_CRC); }, path, 1},
  };
  for (const auto& road : roads_) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(road.name) + ": " + c.name);
      testctl::reset();
      testctl::writeFile(path, fixture(road.fixture));
      c.arrange();
      Outcome o = road.read(c.path);
      EXPECT_EQ(o.code, 1);
      EXPECT_EQ(o.errorText, "");
      EXPECT_EQ(testctl::callCount("ReadFile"), c.reads);
      EXPECT_EQ(testctl::openFileHandles(), 0u);
    }
  }
}

TEST_F(ManifestFileTest, FileHeldWithoutSharingGivesOne) {
  testctl::writeFile(L"C:\\Install\\m.json", fixture("component.json"));
  HANDLE held = CreateFileW(L"C:\\Install\\m.json", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(readComponent(L"C:\\Install\\m.json").code, 1);
  EXPECT_EQ(testctl::openFileHandles(), 1u);
  CloseHandle(held);
  EXPECT_EQ(readComponent(L"C:\\Install\\m.json").code, 0);
}

TEST_F(ManifestFileTest, SizeThatCannotBeAllocatedIsRefused) {
  for (const auto& road : roads_) {
    SCOPED_TRACE(road.name);
    testctl::writeFile(L"C:\\Install\\m.json", fixture(road.fixture));
    testctl::reportFileSize(int64_t(1) << 62);
    Outcome o = road.read(L"C:\\Install\\m.json");
    EXPECT_EQ(o.code, 31);
    EXPECT_EQ(o.errorText, std::bad_alloc().what());
    EXPECT_EQ(testctl::callCount("ReadFile"), 0u);
    testctl::reset();
  }
}

TEST_F(ManifestFileTest, TextModeAndByteOrderMark) {
  for (const auto& road : roads_) {
    SCOPED_TRACE(road.name);
    const std::string text = fixture(road.fixture);
    struct Case {
      const char* name;
      std::string bytes;
      ManifestResult code;
    } cases[] = {
      {"byte-order mark", "\xEF\xBB\xBF" + text, 0},
      {"trailing Ctrl-Z", text + "\x1A" + "garbage after it", 0},
      {"CR LF line ends", [&] {
         std::string crlf;
         for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
         return crlf;
       }(), 0},
      {"Ctrl-Z mid-text", text.substr(0, 40) + "\x1A" + text.substr(40), 31},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      testctl::writeFile(L"C:\\Install\\m.json", c.bytes);
      Outcome o = road.read(L"C:\\Install\\m.json");
      EXPECT_EQ(o.code, c.code);
      if (c.code == 0) {
        EXPECT_EQ(o.displayName, road.displayName);
      }
    }
  }
}

TEST_F(ManifestFileTest, PathsOutsideTheAnsiCodePageOpenTheirOwnFile) {
  // U+0101 best-fits to "a" in code page 1252: an ANSI-named open would read
  // the decoy.
  testctl::writeFile(L"C:\\Install\\\x0101.json", fixture("component.json"));
  testctl::writeFile(L"C:\\Install\\a.json", "{\"component\": []}");
  testctl::writeFile(L"C:\\Install\\\x4E2D\\\x4E2D.json", fixture("dependency.json"));
  for (UINT codePage : {1252u, 65001u}) {
    SCOPED_TRACE(codePage);
    testctl::setAnsiCodePage(codePage);
    Outcome o = readComponent(L"C:\\Install\\\x0101.json");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.displayName, "Ludric for Windows x64");
    o = readDependency(L"C:\\Install\\\x4E2D\\\x4E2D.json");
    EXPECT_EQ(o.code, 0);
    EXPECT_EQ(o.displayName, "Brackel");
  }
}

TEST_F(ManifestFileTest, DeepNestingIsRefusedNotRecursedInto) {
  testctl::writeFile(L"C:\\Install\\deep.json", std::string(1000000, '['));
  for (const auto& road : roads_) {
    SCOPED_TRACE(road.name);
    Outcome o = road.read(L"C:\\Install\\deep.json");
    EXPECT_EQ(o.code, 31);
    EXPECT_EQ(o.errorText, "<unspecified file>(1): too deeply nested");
  }
}

}  // namespace
