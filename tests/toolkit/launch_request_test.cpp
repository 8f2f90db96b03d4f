// What a start of the desktop program asks for.
#include "toolkit/launch_request.h"

#include <gtest/gtest.h>

namespace sorvalen {
namespace {

// A row's request names only the fields that its arguments should change; the others keep their
// defaults and are compared too.
struct RequestCase {
    const char* name;
    std::vector<std::string> arguments;
    LaunchRequest request;
};

TEST(LaunchRequestTest, SwitchesAndTheirFolders) {
    // Relative names are resolved against the folder /home/u passed below, so a becomes /home/u/a,
    // and a trailing slash is dropped, so /b/ becomes /b. /ENGLISH yields no path, although it
    // begins with a slash. The word after --to is taken as its folder even when it looks like a
    // switch.
    const std::vector<RequestCase> cases = {
        {"nothing", {}, {}},
        {"paths only", {"/ENGLISH", "a", "/b/"}, {.paths = {"/home/u/a", "/b"}}},
        {"copy to",
         {"--copy", "--to", "dst", "a"},
         {.paths = {"/home/u/a"},
          .operation = LaunchOperation::Copy,
          .destination = "/home/u/dst"}},
        {"move to= and run",
         {"--move", "--to=/d/", "--run", "--", "--copy", "-x"},
         {.paths = {"/home/u/--copy", "/home/u/-x"},
          .operation = LaunchOperation::Move,
          .destination = "/d",
          .run = true}},
        {"the folder of --to is no path", {"--to", "--copy"}, {.destination = "/home/u/--copy"}},
        {"paste", {"--paste", "/d", "--run"}, {.run = true, .pasteFolder = "/d"}},
        {"switches after -- are paths",
         {"--", "--paste", "x"},
         {.paths = {"/home/u/--paste", "/home/u/x"}}},
    };
    for (const RequestCase& c : cases) {
        // Starting from an error proves that a successful parse resets it to None.
        LaunchError error = LaunchError::CopyAndMove;
        std::string name;
        const std::optional<LaunchRequest> request =
            ParseLaunchRequest(c.arguments, "/home/u", &error, &name);
        // This has to be an ASSERT, since the next line dereferences the request.
        ASSERT_TRUE(request) << c.name;
        EXPECT_EQ(*request, c.request) << c.name;
        EXPECT_EQ(error, LaunchError::None) << c.name;
    }
}

struct RefusalCase {
    std::vector<std::string> arguments;
    LaunchError error;
    // The switch to be named in the refusal: the second of two that clash, and --to without its
    // equals sign for an empty --to=.
    std::string switchName;
};

TEST(LaunchRequestTest, ContradictionsAreRefused) {
    const std::vector<RefusalCase> cases = {
        {{"--copy", "--move", "a"}, LaunchError::CopyAndMove, "--move"},
        {{"a", "--to"}, LaunchError::MissingFolder, "--to"},
        {{"--to="}, LaunchError::MissingFolder, "--to"},
        {{"--paste"}, LaunchError::MissingFolder, "--paste"},
        {{"--paste", "/d", "a"}, LaunchError::PasteWithPaths, "--paste"},
        {{"--paste", "/d", "--copy"}, LaunchError::PasteWithPaths, "--paste"},
        {{"--paste", "/d", "--to", "/e"}, LaunchError::PasteWithPaths, "--paste"},
    };
    for (const RefusalCase& c : cases) {
        LaunchError error = LaunchError::None;
        std::string name;
        EXPECT_FALSE(ParseLaunchRequest(c.arguments, "/home/u", &error, &name));
        // The failure text uses front(), so each row needs at least one argument.
        EXPECT_EQ(error, c.error) << c.arguments.front();
        EXPECT_EQ(name, c.switchName) << c.arguments.front();
    }
}

}  // namespace
}  // namespace sorvalen
