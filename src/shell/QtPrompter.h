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

  private:
    UiThreadCalls calls_;
};

}  // namespace vellox
