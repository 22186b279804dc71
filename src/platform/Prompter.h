#pragma once
// Every modal message or question of the core goes through a Prompter, so
// the desktop program shows a box, tests script the answers and the headless
// monitor answers without a person.
#include <string>

namespace vellox {

enum class PromptButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class PromptIcon { None, Error, Warning, Question, Information };

// Answers, with the message-box numbers.
enum PromptAnswer : int {
    kAnswerOk = 1,
    kAnswerCancel = 2,
    kAnswerYes = 6,
    kAnswerNo = 7,
};

class Prompter {
  public:
    virtual ~Prompter() = default;
    // Shows `text` modally and returns the button chosen.
    virtual int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
                     PromptIcon icon) = 0;

    // A Yes/No question that only Yes or No answers, kept in front of every
    // other window (the start-up guard's questions): Escape or closing the
    // box is no answer, it stays open. Returns kAnswerYes or kAnswerNo, or
    // kAnswerCancel when the box ended without an answer (the program is
    // ending): the question then counts as not asked. A prompter without
    // such a box shows an ordinary one, and anything but Yes counts as No.
    virtual int AskRequired(const std::string& text, const std::string& caption, PromptIcon icon) {
        return Show(text, caption, PromptButtons::YesNo, icon) == kAnswerYes ? kAnswerYes
                                                                             : kAnswerNo;
    }
};

}  // namespace vellox
