// Rows that leave the list undone take the partial copies of their large files with them, in
// both ways a row leaves: removed, or cleared with the rest.
#include <gmock/gmock.h>
#include <sys/xattr.h>

#include <QItemSelectionModel>
#include <QTreeView>

#include "engine/leftovers.h"
#include "engine/resume_record.h"
#include "shell_fixture.h"
#include "toolkit/ini_file.h"

namespace sorvalen::test {
namespace {

class PartialCopiesTest : public ShellTest {
  protected:
    // A partial copy of src/name in dst, as a cut-off run leaves it.
    void LeavePartialCopy(const std::string& name) {
        const std::string partial = dst + PartialCopyName(name);
        WriteFile(partial, "the first part");
        ResumeRecord record;
        record.sourcePath = src + name;
        record.destinationName = name;
        record.partSize = 64 << 20;
        const std::string text = FormatRecord(record);
        ASSERT_EQ(setxattr(partial.c_str(), kRecordAttribute, text.data(), text.size(), 0), 0);
    }

    std::string src = temp / "src/", dst = temp / "dst/";
};

TEST_F(PartialCopiesTest, RemovedAndClearedRowsTakeTheirPartialCopies) {
    MakeDirs(src);
    MakeDirs(dst);
    MainWindow& w = MakeWindow();
    for (const char* name : {"a.iso", "b.iso", "c.iso"}) {
        WriteFile(src + name, name);
        LeavePartialCopy(name);
        w.Jobs().Append(JobItem{name, src, dst, Operation::Copy});
    }
    w.lvMain->selectionModel()->select(w.Model().index(1, 0),
                                       QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(w.RemoveSelectedRows(), 1u);
    EXPECT_THAT(ListDirectory(dst), ::testing::UnorderedElementsAre(PartialCopyName("a.iso"),
                                                                    PartialCopyName("c.iso")));
    dialogs.answers = {BoxAnswer::Ok};
    w.onClearAllClicked();
    EXPECT_EQ(w.Jobs().Count(), 0u);
    EXPECT_TRUE(ListDirectory(dst).empty());
}

TEST_F(PartialCopiesTest, ResumingIsOnByDefaultAndItsOptionIsKept) {
    {
        MainWindow& w = MakeWindow();
        EXPECT_TRUE(w.mnuMainOptionsResume->isCheckable());
        EXPECT_TRUE(w.mnuMainOptionsResume->isChecked());
        w.mnuMainOptionsResume->setChecked(false);
        window.reset();
    }
    EXPECT_EQ(ReadIniString(iniPath, "Main", "ResumeCopies"), "0");
    EXPECT_FALSE(MakeWindow().mnuMainOptionsResume->isChecked());
}

}  // namespace
}  // namespace sorvalen::test
