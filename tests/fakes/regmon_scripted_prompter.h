#pragma once
// A Prompter that records every box and answers questions from a script.
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/Prompter.h"

namespace vellox::testing {

class ScriptedPrompter : public Prompter {
  public:
    struct Box {
        std::string text;
        std::string caption;
        PromptButtons buttons;
        PromptIcon icon;
    };

    // Answers the next questions (Yes/No boxes) in this order; a question
    // past the script is answered `fallback`.
    void Script(std::initializer_list<int> answers) { answers_.insert(answers_.end(), answers); }
    void SetFallback(int answer) { fallback_ = answer; }
    // Runs while a box is open, as a timer tick would in a modal loop.
    void WhileOpen(std::function<void()> action) { whileOpen_ = std::move(action); }

    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override;

    const std::vector<Box>& Boxes() const { return boxes_; }
    std::vector<std::string> Texts() const;
    // Only the Yes/No boxes, or only the others.
    std::vector<std::string> Questions() const;
    std::vector<std::string> Messages() const;
    void Clear() { boxes_.clear(); }

  private:
    std::deque<int> answers_;
    int fallback_ = kAnswerNo;
    std::function<void()> whileOpen_;
    std::vector<Box> boxes_;
};

}  // namespace vellox::testing
