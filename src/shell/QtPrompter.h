#pragma once
// The desktop program's prompter: a message box on the user-interface thread.
#include "platform/Prompter.h"
#include "pages/UiThreadCalls.h"

namespace vellox {

class QtPrompter : public Prompter {
  public:
    // Construct on the user-interface thread: boxes run there, and a caller
    // on another thread waits until its box is answered.
    QtPrompter();
    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override;
    // A box that stays on top of every window and that Escape or the
    // window's close button does not answer.
    int AskRequired(const std::string& text, const std::string& caption,
                    PromptIcon icon) override;

    // The program is ending: the open required questions close unanswered
    // (kAnswerCancel, so nothing is undone) and later ones are not shown.
    static void EndQuestions();

  private:
    UiThreadCalls calls_;
};

}  // namespace vellox
