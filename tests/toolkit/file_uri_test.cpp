// Local files as URIs, both ways.
#include "toolkit/file_uri.h"

#include <gtest/gtest.h>

namespace sorvalen {
namespace {

TEST(FileUriTest, EveryByteOfAPathSurvivesTheTrip) {
    // Paths are bytes, not text: \xe5 and \xff are ill-formed UTF-8 here and must still come back.
    // A literal %25 must return as three characters, so the percent sign itself has to be escaped.
    for (const std::string path :
         {"/", "/a b/c.txt", "/m\xe5l/\xff\tx", "/line\nbreak", "/%25#?&", "/100%", "/ä/ö"}) {
        const std::string uri = FileUriOf(path);
        // A raw line break would split the URI in a list of one URI a line, and a raw # or ? would
        // make LocalPathOfUri refuse it.
        EXPECT_EQ(uri.find_first_of(" \t\n#?"), std::string::npos) << uri;
        EXPECT_EQ(LocalPathOfUri(uri), std::optional<std::string>(path)) << uri;
    }
    // The round trip alone would not fix the spelling: ä is the bytes C3 A4, each escaped in
    // capitals.
    EXPECT_EQ(FileUriOf("/a b/ä"), "file:///a%20b/%C3%A4");
}

struct UriCase {
    const char* uri;
    // nullopt means that the URI must be refused.
    std::optional<std::string> path;
};

TEST(FileUriTest, OnlyThisMachinesFilesArePaths) {
    const std::vector<UriCase> cases = {
        {"file:///home/u/a.txt", "/home/u/a.txt"},
        {"FILE:///home/u/a.txt", "/home/u/a.txt"},
        {"file://localhost/home/u/a.txt", "/home/u/a.txt"},
        {"file:/home/u/a.txt", "/home/u/a.txt"},
        {"file:///home/u/folder/", "/home/u/folder"},
        {"file:///", "/"},
        {"file:///a%2Fb", "/a/b"},
        {"file://server/share/a.txt", std::nullopt},
        {"sftp://host/home/u/a.txt", std::nullopt},
        {"smb://server/share/a", std::nullopt},
        {"trash:/a.txt", std::nullopt},
        {"/home/u/a.txt", std::nullopt},
        {"file://", std::nullopt},
        {"file:relative", std::nullopt},
        {"file:///a%00b", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///a%4", std::nullopt},
        {"file:///a?query", std::nullopt},
        {"file:///a#fragment", std::nullopt},
    };
    for (const UriCase& c : cases) EXPECT_EQ(LocalPathOfUri(c.uri), c.path) << c.uri;
}

}  // namespace
}  // namespace sorvalen
