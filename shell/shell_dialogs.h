// Every dialog the desktop program shows goes through ShellDialogs, so that tests can script
// the answers. QtShellDialogs is the real one.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "runview/conflict_texts.h"
#include "shell/prompt_choice.h"
#include "toolkit/dialogs.h"

class QWidget;

namespace sorvalen {

class CopyOrMovePrompt;
class FileSystem;

class ShellDialogs {
  public:
    virtual ~ShellDialogs() = default;
    // The next multi-file open dialog or folder chooser opens in folder ("": wherever the
    // dialog likes); the window remembers the last folder used for each purpose.
    virtual void StartIn(const std::string& /*folder*/) {}
    // The multi-file open dialog: the picked paths as bytes in the dialog's order, or nothing
    // when it was cancelled.
    virtual std::optional<std::vector<std::string>> OpenFiles(QWidget* owner,
                                                              const std::string& title) = 0;
    // The folder chooser with the prompt text: exactly the folder typed or selected, as an
    // absolute path (no trailing "/" except for the root), or nothing when none was chosen. The
    // folder exists (a typed new one was created on the user's word).
    virtual std::optional<std::string> ChooseFolder(QWidget* owner, const std::string& prompt) = 0;
    // A file dialog for one existing file: its path as bytes, or nothing when cancelled.
    virtual std::optional<std::string> OpenFile(QWidget* owner, const std::string& title) = 0;
    // A save dialog (it asks before replacing a file): the path as bytes, or nothing when
    // cancelled.
    virtual std::optional<std::string> SaveFile(QWidget* owner, const std::string& title) = 0;
    // The copy-or-move prompt with Move enabled or not: Copy or Move as pressed, None when no
    // choice was made.
    // subject: what is to be copied or moved, and where to, as the prompt names it.
    virtual PromptChoice CopyOrMove(bool moveEnabled, const PromptSubject& subject) = 0;
    // A message box with the icon and buttons, the first button the default; the pressed button,
    // or None when it was closed without one.
    virtual BoxAnswer MessageBox(QWidget* owner, BoxIcon icon, BoxButtons buttons,
                                 const std::string& title, const std::string& message) = 0;
    // A box with buttons of the program's own (their texts with mnemonics), the first the
    // default: the index of the pressed one, -1 when it was closed without one.
    virtual int Choose(QWidget* /*owner*/, BoxIcon /*icon*/, const std::string& /*title*/,
                       const std::string& /*message*/,
                       const std::vector<std::string>& /*buttons*/) {
        return -1;
    }
    // The question about an existing destination file: Replace (the default), Skip or Keep both
    // and the check box for the rest of the run; Skip when it was closed without an answer.
    virtual ConflictAnswer AskConflict(QWidget* owner, const ConflictTexts& texts) = 0;
};

// The dialogs of Qt and the program's own copy-or-move prompt.
class QtShellDialogs : public ShellDialogs {
  public:
    // swedish: the language of the dialogs' own labels and buttons; fs: where a chosen folder is
    // looked at (nullptr: the system's).
    explicit QtShellDialogs(bool swedish = false, FileSystem* fs = nullptr);
    ~QtShellDialogs() override;

    // Uses the given prompt (created by the program entry after the main window) for CopyOrMove;
    // without one a prompt is made the first time it is needed.
    void SetCopyOrMovePrompt(CopyOrMovePrompt* prompt) { prompt_ = prompt; }

    void StartIn(const std::string& folder) override { startFolder_ = folder; }
    std::optional<std::vector<std::string>> OpenFiles(QWidget* owner,
                                                      const std::string& title) override;
    std::optional<std::string> ChooseFolder(QWidget* owner, const std::string& prompt) override;
    std::optional<std::string> OpenFile(QWidget* owner, const std::string& title) override;
    std::optional<std::string> SaveFile(QWidget* owner, const std::string& title) override;
    PromptChoice CopyOrMove(bool moveEnabled, const PromptSubject& subject) override;
    BoxAnswer MessageBox(QWidget* owner, BoxIcon icon, BoxButtons buttons, const std::string& title,
                         const std::string& message) override;
    int Choose(QWidget* owner, BoxIcon icon, const std::string& title, const std::string& message,
               const std::vector<std::string>& buttons) override;
    ConflictAnswer AskConflict(QWidget* owner, const ConflictTexts& texts) override;

  private:
    // Asks whether to create a chosen folder that does not exist yet: true once it exists.
    bool OfferToCreate(QWidget* owner, const std::string& folder);

    bool swedish_;
    FileSystem* fs_;
    std::string startFolder_;  // where the next open dialog or folder chooser starts
    CopyOrMovePrompt* prompt_ = nullptr;
    CopyOrMovePrompt* ownPrompt_ = nullptr;
};

}  // namespace sorvalen
