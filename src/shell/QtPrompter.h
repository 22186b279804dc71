#pragma once
// The desktop program's prompter: a message box on the user-interface thread.
#include <QObject>

#include "platform/Prompter.h"

namespace vellox {

class QtPrompter : public Prompter {
public:
    // Boxes get `context`'s thread as their thread; calls from another thread
    // wait there until the box is answered.
    explicit QtPrompter(QObject* context) : context_(context) {}
    int Show(const std::string& text, const std::string& caption, PromptButtons buttons,
             PromptIcon icon) override;

private:
    QObject* context_;
};

}  // namespace vellox
