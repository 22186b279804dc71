/*
 * Show records the box, runs a waiting WhileOpen action and only then picks the answer; the other
 * methods filter the recorded boxes.
 */
#include "fakes/regmon_scripted_prompter.h"

namespace vellox::testing {

int ScriptedPrompter::Show(const std::string& text, const std::string& caption,
                           PromptButtons buttons, PromptIcon icon) {
    boxes_.push_back({text, caption, buttons, icon});
    if (whileOpen_) {
        // Moved out first, so the action can set its successor through WhileOpen without replacing
        // itself while running. If it shows a question of its own, that one takes the first
        // scripted answer and the outer box the second.
        auto action = std::move(whileOpen_);
        action();
    }
    if (buttons != PromptButtons::YesNo && buttons != PromptButtons::YesNoCancel) return kAnswerOk;
    if (answers_.empty()) return fallback_;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

std::vector<std::string> ScriptedPrompter::Texts() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_) texts.push_back(box.text);
    return texts;
}

std::vector<std::string> ScriptedPrompter::Questions() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_)
        if (box.buttons == PromptButtons::YesNo) texts.push_back(box.text);
    return texts;
}

// A YesNoCancel box is listed here, though Show answers it from the script.
std::vector<std::string> ScriptedPrompter::Messages() const {
    std::vector<std::string> texts;
    for (const auto& box : boxes_)
        if (box.buttons != PromptButtons::YesNo) texts.push_back(box.text);
    return texts;
}

}  // namespace vellox::testing
