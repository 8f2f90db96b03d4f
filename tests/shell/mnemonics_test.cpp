// Alt letters for the buttons of the run view's questions.
#include <gtest/gtest.h>

#include "shell/mnemonics.h"
#include "shell/qt_bridge.h"

namespace sorvalen {
namespace {

// taken holds letters already in use elsewhere, and expected lists the marked texts in the same
// order as texts.
struct MnemonicCase {
    const char* name;
    std::vector<const char*> texts;
    const char* taken;
    std::vector<const char*> expected;
};

class MnemonicsTest : public ::testing::TestWithParam<MnemonicCase> {};

TEST_P(MnemonicsTest, EachTextGetsALetterOfItsOwn) {
    const MnemonicCase& c = GetParam();
    QStringList texts;
    for (const char* text : c.texts) texts.push_back(QString::fromUtf8(text));
    // The whole list goes in at once, because each text's letter depends on those of the others.
    const QStringList marked = WithMnemonics(texts, QString::fromUtf8(c.taken));
    // ASSERT, so that the loop below cannot index past the end of expected.
    ASSERT_EQ(marked.size(), static_cast<qsizetype>(c.expected.size()));
    for (qsizetype i = 0; i < marked.size(); ++i) {
        EXPECT_EQ(ToUtf8(marked[i]), c.expected[static_cast<std::size_t>(i)]);
    }
}

// In the second case "Skip" takes S, "Skip all" moves on to the first letter of its next word, and
// "Stop" falls back to t. In the third, "Retry" brings its own R, so "Redo" gets e. In the last, a
// and b are both gone by the third text, which stays unmarked.
INSTANTIATE_TEST_SUITE_P(
    Cases, MnemonicsTest,
    ::testing::Values(MnemonicCase{"FirstLetters",
                                   {"Ersätt", "Behåll båda", "Hoppa över"},
                                   "",
                                   {"&Ersätt", "&Behåll båda", "&Hoppa över"}},
                      MnemonicCase{"NextWordThenAnyLetter",
                                   {"Skip", "Skip all", "Stop"},
                                   "",
                                   {"&Skip", "Skip &all", "S&top"}},
                      MnemonicCase{"OwnLetterKeptAndCountedAsTaken",
                                   {"OK", "&Retry", "Redo"},
                                   "",
                                   {"&OK", "&Retry", "R&edo"}},
                      MnemonicCase{
                          "TakenLettersAvoidedWithoutCase", {"Replace"}, "R", {"R&eplace"}},
                      MnemonicCase{"AnAmpersandShowsAsItself", {"R&&D"}, "r", {"R&&&D"}},
                      MnemonicCase{"NoLetterLeft", {"ab", "ba", "ab"}, "", {"&ab", "&ba", "ab"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sorvalen
